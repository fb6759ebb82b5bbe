/*
 * Lists what refers to a declaration and reports the place the user picks. showReferences takes
 * the entries from the index, groups them by unit, sorts each group by line and stores file, line
 * and name in the rows; when a row is activated, open reads them back and emits placeChosen. Rows
 * without a stored file, such as the unit groups, emit nothing. Lines are 1-based in the index and
 * in the Line column, but 0-based in the stored role and in the signal.
 */
#include "ui/references_panel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace morvia::ui {

namespace {

constexpr int kFileRole = Qt::UserRole + 20;
constexpr int kLineRole = Qt::UserRole + 21;
constexpr int kNameRole = Qt::UserRole + 22;

QString Q(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
// File names are decoded by the platform's file name encoding, unlike the UTF-8 names Q reads;
// both pass the length because a string_view need not end in a zero.
QString FromLocal(std::string_view S) { return QFile::decodeName(QByteArray(S.data(), static_cast<qsizetype>(S.size()))); }

QString LastPart(const QString& Name) { return Name.mid(Name.lastIndexOf('.') + 1); }

// Where a reference stands, as the tool writes it: the routine and the
// offset of the fixup, the declaration (a parameter after its routine), or
// the uses entry.
QString PlaceText(const ReferenceIndex& I, const RefEntry& E, uint32_t To) {
  const RefKind k = E.Kind();
  if (k == RefKind::Import || k == RefKind::Uses) return QStringLiteral("uses ") + Q(I.UnitName(To));
  QString s = QString::fromStdString(I.LocalName(E.From));
  // Detail means different things by kind: a code offset here, where 26 gives "+0x1A", and for a
  // Param entry the number of the parameter's declaration.
  if (E.HasOffset()) s += QStringLiteral("+0x") + QString::number(E.Detail, 16).toUpper();
  if (k == RefKind::Param) s += '.' + Q(I.Name(E.Detail));
  return s;
}

void SetPlace(QTreeWidgetItem* Item, const QString& File, int Line, const QString& Name) {
  Item->setData(0, kFileRole, File);
  Item->setData(0, kLineRole, Line);
  Item->setData(0, kNameRole, Name);
}

}  // namespace

ReferencesPanel::ReferencesPanel(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(2);
  auto* head = new QHBoxLayout;
  head->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("ReferencesTitle"));
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  title_->setText(tr("Shift+F12 on a name lists what refers to it."));
  head->addWidget(title_, 1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("CloseReferences"));
  close->setText(QStringLiteral("\u2715"));
  close->setAutoRaise(true);
  close->setToolTip(tr("Close the references"));
  connect(close, &QToolButton::clicked, this, &QWidget::hide);
  head->addWidget(close);
  layout->addLayout(head);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("ReferencesTree"));
  tree_->setColumnCount(3);
  tree_->setHeaderLabels({tr("Place"), tr("Kind"), tr("Line")});
  tree_->setUniformRowHeights(true);
  tree_->setExpandsOnDoubleClick(true);
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  layout->addWidget(tree_, 1);
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* Item) { open(Item); });
}

QString ReferencesPanel::FileOf(const QTreeWidgetItem* Item) {
  return Item ? Item->data(0, kFileRole).toString() : QString();
}
// An item without a place gives 0, which is also a real line, so FileOf is the test for a place.
int ReferencesPanel::LineOf(const QTreeWidgetItem* Item) { return Item ? Item->data(0, kLineRole).toInt() : -1; }

bool ReferencesPanel::open(QTreeWidgetItem* Item) {
  const QString file = FileOf(Item);
  if (file.isEmpty()) return false;
  emit placeChosen(file, LineOf(Item), Item->data(0, kNameRole).toString());
  return true;
}

void ReferencesPanel::showNote(const QString& Text) {
  index_.reset();
  decl_ = kNoEntry;
  count_ = 0;
  tree_->clear();
  title_->setText(Text);
}

void ReferencesPanel::showReferences(const IndexRef& Index, uint32_t Decl, const QString& ShownFile) {
  index_ = Index;
  decl_ = Decl;
  tree_->clear();
  // Index must not be null: it is used without a test. refs below is a view into it, and the
  // groups keep pointers into that view.
  const ReferenceIndex& I = *Index;
  const RefDecl d = I.Decl(Decl);
  const QString qualified = QString::fromStdString(I.QualifiedName(Decl));
  const QString name = LastPart(Q(I.DeclName(Decl)));
  const std::span<const RefEntry> refs = I.ReferencesTo(Decl);
  count_ = static_cast<int>(refs.size());

  // The declaration first.
  QString where;
  if (d.Unit == kNoEntry)
    where = tr("imported from %1, which is not among the units read").arg(Q(I.UnitName(Decl)));
  else
    where = tr("%1 in %2").arg(QString::fromLatin1(DeclKindName(d.Kind)), QFileInfo(FromLocal(I.FileOf(Decl))).fileName());
  auto* declared = new QTreeWidgetItem(tree_, {tr("Declaration: %1").arg(qualified), QString::fromLatin1(DeclKindName(d.Kind)),
                                               d.Line ? QString::number(d.Line) : QString()});
  QFont bold = declared->font(0);
  bold.setBold(true);
  declared->setFont(0, bold);
  if (d.Unit != kNoEntry && d.Line) {
    SetPlace(declared, FromLocal(I.FileOf(Decl)), static_cast<int>(d.Line) - 1, name);
    declared->setToolTip(0, FromLocal(I.FileOf(Decl)));
  }

  // A group per unit file, in the order of the index; the unit shown first.
  struct Group {
    uint32_t Unit;
    std::vector<const RefEntry*> Refs;
  };
  std::vector<Group> groups;
  for (const RefEntry& e : refs) {
    const uint32_t u = I.Decl(e.From).Unit;
    // A new group starts when the unit changes, which relies on the entries of a unit standing
    // together in the index: units 3, 3, 7 give two groups, but 3, 7, 3 would give three.
    if (groups.empty() || groups.back().Unit != u) groups.push_back({u, {}});
    groups.back().Refs.push_back(&e);
  }
  const QFileInfo shown(ShownFile);
  // Moves the shown unit's group to the front and keeps the others in their order. The range test
  // comes first because a unit number out of range must not index Units().
  std::stable_partition(groups.begin(), groups.end(), [&](const Group& G) {
    return G.Unit < I.Units().size() && QFileInfo(FromLocal(I.Units()[G.Unit].File)) == shown;
  });
  // Long lists open the unit shown only.
  const bool openAll = count_ <= 200;
  tree_->setUpdatesEnabled(false);
  for (const Group& g : groups) {
    if (g.Unit >= I.Units().size()) continue;
    const RefUnit& u = I.Units()[g.Unit];
    const QString file = FromLocal(u.File);
    auto* group = new QTreeWidgetItem(tree_, {QStringLiteral("%1  (%2)").arg(QFileInfo(file).fileName()).arg(g.Refs.size())});
    group->setToolTip(0, file);
    group->setFirstColumnSpanned(false);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(g.Refs.size()));
    // In the order of the unit's listing.
    auto lineOf = [&I](const RefEntry* E) { return E->Line() ? E->Line() : I.Decl(E->From).Line; };
    // A copy, since the groups are const in this loop. An entry without a line of its own is
    // placed by the line of the declaration it stands in, and entries on the same line keep the
    // index's order.
    std::vector<const RefEntry*> ordered = g.Refs;
    std::stable_sort(ordered.begin(), ordered.end(), [&](const RefEntry* A, const RefEntry* B) { return lineOf(A) < lineOf(B); });
    for (const RefEntry* e : ordered) {
      const uint32_t line = lineOf(e);
      auto* row = new QTreeWidgetItem({PlaceText(I, *e, Decl), QString::fromLatin1(RefKindName(e->Kind())),
                                       line ? QString::number(line) : QString()});
      if (line) SetPlace(row, file, static_cast<int>(line) - 1, name);
      rows << row;
    }
    group->addChildren(rows);
    group->setExpanded(openAll || QFileInfo(file) == shown);
  }
  tree_->setUpdatesEnabled(true);
  auto counted = [](size_t N, const char* One, const char* Many) {
    return N == 1 ? QStringLiteral("1 %1").arg(QLatin1String(One)) : QStringLiteral("%1 %2").arg(N).arg(QLatin1String(Many));
  };
  QString count = counted(refs.size(), "reference", "references");
  if (!groups.empty()) count += tr(" in ") + counted(groups.size(), "unit", "units");
  // Names are escaped because the label takes this as rich text, where an angle bracket in a name
  // would start a tag. One arg call with three texts also keeps a "%1" inside a name from being
  // replaced.
  title_->setText(QStringLiteral("<b>%1</b>: %2; %3").arg(qualified.toHtmlEscaped(), where.toHtmlEscaped(), count));
  tree_->setCurrentItem(declared);
}

}  // namespace morvia::ui
