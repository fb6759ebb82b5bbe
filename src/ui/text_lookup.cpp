/*
 * Works on plain strings and line numbers: it cuts the word or name around a caret position, finds
 * the line that declares a name, and builds file names for saving. The declaration searches turn
 * the name into a set of patterns and run them over lines fetched by index, so the same code
 * serves a string list and a line source. They first fix the bounds of the routine around the
 * caret, because a name declared there takes precedence over the same name elsewhere. No state is
 * kept between calls.
 */
#include "ui/text_lookup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace morvia::ui {

namespace {

bool IsIdentChar(QChar C) { return C.isLetterOrNumber() || C == '_' || C == '@'; }

bool IsWordChar(QChar C) { return IsIdentChar(C) || C == '$'; }

// The identifier at Pos or just before it, as [Start, End); false when there
// is none.
bool IdentifierSpan(const QString& Line, int Pos, int& Start, int& End) {
  const int n = static_cast<int>(Line.size());
  Pos = std::clamp(Pos, 0, n);
  // A caret just behind a word still belongs to it: in "Foo;" position 3 is the ';', so Pos steps
  // back to 2. Position n is handled the same way, before any access to Line[n].
  if ((Pos == n || !IsIdentChar(Line[Pos])) && Pos > 0 && IsIdentChar(Line[Pos - 1])) --Pos;
  if (Pos >= n || !IsIdentChar(Line[Pos])) return false;
  Start = End = Pos;
  while (Start > 0 && IsIdentChar(Line[Start - 1])) --Start;
  while (End < n && IsIdentChar(Line[End])) ++End;
  return true;
}

}  // namespace

QString CaretWord(const QString& Line, int Pos) {
  const int n = static_cast<int>(Line.size());
  Pos = std::clamp(Pos, 0, n);
  // Answers false outside the line, so the tests and loops below may probe start - 1 and end
  // without bounds checks of their own.
  auto word = [&](int K) { return K >= 0 && K < n && IsWordChar(Line[K]); };
  // A single dot between two words joins them.
  auto joining = [&](int Dot) { return Dot >= 0 && Dot < n && Line[Dot] == '.' && word(Dot - 1) && word(Dot + 1); };
  if (!word(Pos) && !joining(Pos)) {
    if (!word(Pos - 1)) return QString();
    --Pos;
  }
  // A dot counts only between two word characters, so "System.Integer" stays whole while "1..5"
  // falls apart: each of its dots has another dot beside it.
  int start = Pos, end = Pos;
  while (word(start - 1) || joining(start - 1)) --start;
  while (word(end) || joining(end)) ++end;
  return Line.mid(start, end - start);
}

QString IdentifierAt(const QString& Line, int Pos) {
  int start = 0, end = 0;
  return IdentifierSpan(Line, Pos, start, end) ? Line.mid(start, end - start) : QString();
}

QString QualifiedNameAt(const QString& Line, int Pos) {
  int start = 0, end = 0;
  if (!IdentifierSpan(Line, Pos, start, end)) return QString();
  // The parts before it, each after a single dot.
  while (start >= 2 && Line[start - 1] == '.' && IsIdentChar(Line[start - 2])) {
    // Lands on the last character of the part before the dot; the inner loop then runs to its
    // start. In "TFoo.Bar" start goes from 5 to 3 and then to 0.
    start -= 2;
    while (start > 0 && IsIdentChar(Line[start - 1])) --start;
  }
  return Line.mid(start, end - start);
}

namespace {

// Tells the lines that declare a name.
class Declares {
 public:
  explicit Declares(const QString& Name) {
    // Escaped, so that the name is matched literally within the patterns.
    const QString name = QRegularExpression::escape(Name);
    const auto ci = QRegularExpression::CaseInsensitiveOption;
    // "Name=" or "Name =" (not "Name:="), "Name:" or "Name :" (not "Name:="),
    // headings, and enumeration members inside "= (…)".
    typeOrConst_ = QRegularExpression(QStringLiteral("^\\s*%1\\s*=").arg(name), ci);
    variable_ = QRegularExpression(QStringLiteral("^\\s*%1\\s*:(?!=)").arg(name), ci);
    heading_ = QRegularExpression(
        QStringLiteral("^\\s*(class\\s+)?(procedure|function|constructor|destructor|property)\\s+"
                       "([A-Za-z_@][\\w@]*\\.)*%1\\b")
            .arg(name),
        ci);
    // Sees only members on the same line as the "= (". For clBlue in "TColor = (clRed, clBlue)"
    // the optional part takes "clRed, " and the ')' ends the name.
    enumMember_ = QRegularExpression(QStringLiteral("=\\s*\\(([^)]*[\\s,(])?%1\\s*[,)]").arg(name), ci);
  }
  bool operator()(const QString& L) const {
    return typeOrConst_.match(L).hasMatch() || variable_.match(L).hasMatch() || heading_.match(L).hasMatch() ||
           enumMember_.match(L).hasMatch();
  }
  // The first line from From to To that declares the name, or -1.
  int search(const LineSource& LineAt, int From, int To) const {
    for (int i = From; i <= To; ++i)
      if ((*this)(LineAt(i))) return i;
    return -1;
  }

 private:
  QRegularExpression typeOrConst_, variable_, heading_, enumMember_;
};

// The routine around FromLine: a heading at the line start above it, and
// the "end;" that closes its body, with no other heading between. False
// when FromLine is in no routine.
bool RoutineAround(const LineSource& LineAt, int Count, int FromLine, int& Start, int& End) {
  const int last = Count - 1;
  // Also turns away the default FromLine of -1 and an empty listing, where last is -1.
  if (FromLine < 0 || FromLine > last) return false;
  static const QRegularExpression routine(QStringLiteral("^(class\\s+)?(procedure|function|constructor|destructor)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
  // Anchored at column 0, so the indented method headings of a class do not start a routine.
  auto heading = [&](int I) { return routine.match(LineAt(I)).hasMatch(); };
  auto ends = [&](int I) { return LineAt(I) == QLatin1String("end;"); };
  int start = FromLine;
  while (start >= 0 && !heading(start) && !ends(start)) --start;
  // Meeting an "end;" before a heading means that FromLine lies between routines.
  if (start < 0 || ends(start)) return false;
  int end = FromLine;
  while (end < last && !ends(end) && !(end > FromLine && heading(end))) ++end;
  // The next heading is not part of this routine: with headings at 10 and 14 and no "end;"
  // between, the range is 10 to 13.
  if (end > FromLine && heading(end)) --end;
  Start = start;
  End = end;
  return true;
}

// The result refers to Lines without copying it, so it must not outlive the list.
LineSource LinesOf(const QStringList& Lines) {
  return [&Lines](int I) -> QString { return Lines[I]; };
}

}  // namespace

int DeclarationLine(const QStringList& Lines, const QString& Name, int FromLine) {
  if (Name.isEmpty()) return -1;
  const Declares declares(Name);
  const LineSource at = LinesOf(Lines);
  const int count = static_cast<int>(Lines.size());
  int start = 0, end = 0;
  if (RoutineAround(at, count, FromLine, start, end))
    if (int near = declares.search(at, start, end); near >= 0) return near;
  return declares.search(at, 0, count - 1);
}

int RoutineDeclarationLine(const LineSource& LineAt, int LineCount, const QString& Name, int FromLine) {
  if (Name.isEmpty()) return -1;
  int start = 0, end = 0;
  if (!RoutineAround(LineAt, LineCount, FromLine, start, end)) return -1;
  // Starts below the heading, so the routine's own name is not taken for a local; there is no
  // fallback to the rest of the text.
  return Declares(Name).search(LineAt, start + 1, end);
}

int RoutineDeclarationLine(const QStringList& Lines, const QString& Name, int FromLine) {
  return RoutineDeclarationLine(LinesOf(Lines), static_cast<int>(Lines.size()), Name, FromLine);
}

QString SaveProposal(const QString& CurrentFile, const QString& LastDestDir, const QString& DefaultExt) {
  QString base = QFileInfo(CurrentFile).fileName();
  // The first dot counts here, but the last one in SavedExtension: "Foo.a.b" with ".txt" is
  // proposed as "Foo.txt", while its saved extension is ".b".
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
