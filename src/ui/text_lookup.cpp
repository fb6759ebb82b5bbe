#include "ui/text_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace morvia::ui {

namespace {

bool IsIdentChar(QChar C) { return C.isLetterOrNumber() || C == '_' || C == '@'; }

bool IsWordChar(QChar C) { return IsIdentChar(C) || C == '$'; }

}  // namespace

QString CaretWord(const QString& Line, int Pos) {
  const int n = static_cast<int>(Line.size());
  Pos = std::clamp(Pos, 0, n);
  auto word = [&](int K) { return K >= 0 && K < n && IsWordChar(Line[K]); };
  // A single dot between two words joins them.
  auto joining = [&](int Dot) { return Dot >= 0 && Dot < n && Line[Dot] == '.' && word(Dot - 1) && word(Dot + 1); };
  if (!word(Pos) && !joining(Pos)) {
    if (!word(Pos - 1)) return QString();
    --Pos;
  }
  int start = Pos, end = Pos;
  while (word(start - 1) || joining(start - 1)) --start;
  while (word(end) || joining(end)) ++end;
  return Line.mid(start, end - start);
}

QString IdentifierAt(const QString& Line, int Pos) {
  const int n = static_cast<int>(Line.size());
  Pos = std::clamp(Pos, 0, n);
  if ((Pos == n || !IsIdentChar(Line[Pos])) && Pos > 0 && IsIdentChar(Line[Pos - 1])) --Pos;
  if (Pos >= n || !IsIdentChar(Line[Pos])) return QString();
  int start = Pos, end = Pos;
  while (start > 0 && IsIdentChar(Line[start - 1])) --start;
  while (end < n && IsIdentChar(Line[end])) ++end;
  return Line.mid(start, end - start);
}

int DeclarationLine(const QStringList& Lines, const QString& Name, int FromLine) {
  if (Name.isEmpty()) return -1;
  const QString name = QRegularExpression::escape(Name);
  const auto ci = QRegularExpression::CaseInsensitiveOption;
  // "Name=" or "Name =" (not "Name:="), "Name:" or "Name :" (not "Name:="),
  // headings, and enumeration members inside "= (…)".
  const QRegularExpression typeOrConst(QStringLiteral("^\\s*%1\\s*=").arg(name), ci);
  const QRegularExpression variable(QStringLiteral("^\\s*%1\\s*:(?!=)").arg(name), ci);
  const QRegularExpression heading(
      QStringLiteral("^\\s*(class\\s+)?(procedure|function|constructor|destructor|property)\\s+"
                     "([A-Za-z_@][\\w@]*\\.)*%1\\b")
          .arg(name),
      ci);
  const QRegularExpression enumMember(QStringLiteral("=\\s*\\(([^)]*[\\s,(])?%1\\s*[,)]").arg(name), ci);
  auto declares = [&](const QString& L) {
    return typeOrConst.match(L).hasMatch() || variable.match(L).hasMatch() || heading.match(L).hasMatch() ||
           enumMember.match(L).hasMatch();
  };
  auto search = [&](int From, int To) {
    for (int i = From; i <= To; ++i)
      if (declares(Lines[i])) return i;
    return -1;
  };
  const int last = static_cast<int>(Lines.size()) - 1;
  if (FromLine >= 0 && FromLine <= last) {
    // The routine around FromLine: a heading at the line start above it,
    // and the "end;" that closes its body, with no other heading between.
    static const QRegularExpression routine(
        QStringLiteral("^(class\\s+)?(procedure|function|constructor|destructor)\\b"), ci);
    int start = FromLine;
    while (start >= 0 && !routine.match(Lines[start]).hasMatch() && Lines[start] != QLatin1String("end;")) --start;
    if (start >= 0 && Lines[start] != QLatin1String("end;")) {
      int end = FromLine;
      while (end < last && Lines[end] != QLatin1String("end;") &&
             !(end > FromLine && routine.match(Lines[end]).hasMatch()))
        ++end;
      if (end > FromLine && routine.match(Lines[end]).hasMatch()) --end;
      if (int near = search(start, end); near >= 0) return near;
    }
  }
  return search(0, last);
}

QString SaveProposal(const QString& CurrentFile, const QString& LastDestDir, const QString& DefaultExt) {
  QString base = QFileInfo(CurrentFile).fileName();
  int dot = static_cast<int>(base.indexOf('.'));
  if (dot >= 0) base.truncate(dot);
  QString name = base + DefaultExt;
  if (LastDestDir.isEmpty()) return name;
  return QDir(LastDestDir).filePath(name);
}

QString SavedExtension(const QString& Path) {
  QString name = QFileInfo(Path).fileName();
  int dot = static_cast<int>(name.lastIndexOf('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

}  // namespace morvia::ui
