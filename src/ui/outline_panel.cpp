/*
 * Shows one unit's declarations as a tree and turns what the user picks there into a declaration
 * number. showUnit makes an item for each declaration that has a line in the listing and keeps it
 * in items_ by number; follow looks up the caret's declaration in that map, while the filter and
 * its keys walk the tree and its hidden flags. Section headings and notes carry no number, so
 * declOf gives kNoEntry for them. items_ holds bare pointers to items the tree deletes, so it is
 * cleared whenever the tree is.
 */
#include "ui/outline_panel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace morvia::ui {

namespace {

constexpr int kDeclRole = Qt::UserRole + 10;
constexpr int kNameRole = Qt::UserRole + 11;  // what the filter looks at: the name within the unit

enum class Shape { Square, Disc, Diamond };

struct KindLook {
  QChar Letter;
  Shape Form;
  QColor Fill, Edge;
  const char* Words;
};

// Types as orange squares, routines as green discs, data as blue diamonds.
KindLook LookOf(DeclKind K, const QString& Line) {
  const QColor typeFill(250, 150, 60), typeEdge(150, 70, 10);
  const QColor codeFill(90, 190, 110), codeEdge(20, 110, 40);
  const QColor dataFill(110, 150, 235), dataEdge(30, 60, 150);
  switch (K) {
    case DeclKind::Type: {
      // The listing tells what the type is made of after its "=".
      const qsizetype eq = Line.indexOf('=');
      // For "TFoo = class(TObject)" this is "class(TObject)". A line without "=" or an empty one
      // gives an empty text, which passes none of the tests below and ends as the plain 'T'.
      const QString made = eq < 0 ? QString() : Line.mid(eq + 1).trimmed();
      // Matches a whole word: "class(TObject)" passes for "class" since the bracket ends the word,
      // while "classes" does not. The size is compared first so that the character after the word
      // is read only when there is one.
      auto is = [&made](const char* W) {
        return made.startsWith(QLatin1String(W)) &&
               (made.size() == qsizetype(qstrlen(W)) || !made[qstrlen(W)].isLetterOrNumber());
      };
      // "class of TFoo" would pass the word test too, so it is taken out here and falls through to
      // 'T'.
      if (is("class") && !made.startsWith(QLatin1String("class of"))) return {'C', Shape::Square, typeFill, typeEdge, "class"};
      if (is("record") || made.startsWith(QLatin1String("packed record"))) return {'R', Shape::Square, typeFill, typeEdge, "record"};
      if (is("interface") || is("dispinterface")) return {'I', Shape::Square, typeFill, typeEdge, "interface"};
      if (is("object")) return {'O', Shape::Square, typeFill, typeEdge, "object"};
      if (made.startsWith('(')) return {'E', Shape::Square, typeFill, typeEdge, "enumeration"};
      return {'T', Shape::Square, typeFill, typeEdge, "type"};
    }
    case DeclKind::Procedure: return {'P', Shape::Disc, codeFill, codeEdge, "procedure"};
    case DeclKind::Function: return {'F', Shape::Disc, codeFill, codeEdge, "function"};
    case DeclKind::UnitProcedure: return {'U', Shape::Disc, codeFill, codeEdge, "unit procedure"};
    case DeclKind::Method: return {'M', Shape::Disc, codeFill, codeEdge, "method"};
    case DeclKind::Constructor: return {'C', Shape::Disc, codeFill, codeEdge, "constructor"};
    case DeclKind::Destructor: return {'D', Shape::Disc, codeFill, codeEdge, "destructor"};
    case DeclKind::Var: return {'V', Shape::Diamond, dataFill, dataEdge, "variable"};
    case DeclKind::TypedConst: return {'K', Shape::Diamond, dataFill, dataEdge, "typed constant"};
    case DeclKind::Const: return {'K', Shape::Diamond, dataFill, dataEdge, "constant"};
    case DeclKind::ResourceString: return {'S', Shape::Diamond, dataFill, dataEdge, "resource string"};
    case DeclKind::Field: return {'f', Shape::Diamond, dataFill, dataEdge, "field"};
    case DeclKind::Property: return {'p', Shape::Diamond, QColor(190, 130, 230), QColor(100, 40, 140), "property"};
    case DeclKind::Label: return {'L', Shape::Diamond, dataFill, dataEdge, "label"};
    case DeclKind::Export: return {'X', Shape::Disc, codeFill, codeEdge, "export"};
    default: return {'?', Shape::Diamond, QColor(180, 180, 180), QColor(90, 90, 90), DeclKindName(K)};
  }
}

// Key of the icon cache: a class gives "0#fa963cC". The letter alone would not do, since a class
// and a constructor both use C; the edge is left out because looks with the same fill have the
// same edge.
QString IconKey(const KindLook& L) { return QStringLiteral("%1%2%3").arg(int(L.Form)).arg(L.Fill.name()).arg(L.Letter); }

QIcon MakeIcon(const KindLook& L) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(L.Edge);
  p.setBrush(L.Fill);
  const QRectF r(1.5, 1.5, 13, 13);
  switch (L.Form) {
    case Shape::Square: p.drawRoundedRect(r, 2, 2); break;
    case Shape::Disc: p.drawEllipse(r); break;
    case Shape::Diamond: {
      const QPointF pts[] = {{8, 0.5}, {15.5, 8}, {8, 15.5}, {0.5, 8}};
      p.drawPolygon(pts, 4);
      break;
    }
  }
  QFont f = p.font();
  f.setPixelSize(L.Form == Shape::Diamond ? 9 : 10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QString(L.Letter));
  p.end();
  return QIcon(pm);
}

// Enter in the filter box chooses the first declaration shown, Down goes
// into the tree.
class FilterKeys : public QObject {
 public:
  FilterKeys(QObject* Parent, std::function<void()> Enter, std::function<void()> Down)
      : QObject(Parent), enter_(std::move(Enter)), down_(std::move(Down)) {}

 protected:
  bool eventFilter(QObject* O, QEvent* E) override {
    if (E->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(E)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        enter_();
        return true;
      }
      if (key == Qt::Key_Down) {
        down_();
        return true;
      }
    }
    return QObject::eventFilter(O, E);
  }

 private:
  std::function<void()> enter_, down_;
};

}  // namespace

OutlinePanel::OutlinePanel(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("OutlineFilter"));
  filter_->setPlaceholderText(tr("Filter"));
  filter_->setClearButtonEnabled(true);
  filter_->setToolTip(tr("Keeps the declarations whose name holds the text; Enter goes to the first"));
  layout->addWidget(filter_);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("OutlineTree"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setExpandsOnDoubleClick(false);
  layout->addWidget(tree_, 1);

  connect(filter_, &QLineEdit::textChanged, this, &OutlinePanel::applyFilter);
  filter_->installEventFilter(new FilterKeys(
      this, [this] { chooseFirst(); },
      [this] {
        // Down lands on the first declaration left by the filter, stepping over the section
        // heading. Moving the current item is not a click, so chosen is not emitted, and the tree
        // gets the keys even when nothing matched.
        for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::NotHidden); *it; ++it)
          if (declOf(*it) != kNoEntry) {
            tree_->setCurrentItem(*it);
            break;
          }
        tree_->setFocus();
      }));
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item) {
    if (uint32_t d = declOf(Item); d != kNoEntry) emit chosen(d, false);
  });
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* Item) {
    if (uint32_t d = declOf(Item); d != kNoEntry) emit chosen(d, true);
  });
}

uint32_t OutlinePanel::declOf(const QTreeWidgetItem* Item) const {
  if (!Item) return kNoEntry;
  // The validity test matters: toUInt on a missing value gives 0, which would read as declaration
  // 0.
  const QVariant v = Item->data(0, kDeclRole);
  return v.isValid() ? v.toUInt() : kNoEntry;
}

uint32_t OutlinePanel::currentDecl() const { return declOf(tree_->currentItem()); }

void OutlinePanel::showNote(const QString& Text) {
  // Without an index shows() is false and follow() returns at once, so caret moves leave the note
  // alone.
  index_.reset();
  unit_ = kNoEntry;
  items_.clear();
  tree_->clear();
  auto* note = new QTreeWidgetItem(tree_, {Text});
  note->setFlags(Qt::ItemIsEnabled);
  note->setForeground(0, palette().color(QPalette::PlaceholderText));
}

void OutlinePanel::showUnit(const IndexRef& Index, uint32_t Unit, const std::function<QString(int)>& LineText) {
  index_ = Index;
  unit_ = Unit;
  items_.clear();
  tree_->clear();
  if (!Index || Unit >= Index->Units().size()) return;
  const RefUnit& u = Index->Units()[Unit];
  QFont bold = tree_->font();
  bold.setBold(true);
  // Headings are made outside the tree and belong to nobody until they are added or deleted at the
  // end. With the enabled flag alone they cannot be selected.
  auto section = [&](const char* Name) {
    auto* s = new QTreeWidgetItem({QString::fromLatin1(Name)});
    s->setFont(0, bold);
    s->setFlags(Qt::ItemIsEnabled);
    return s;
  };
  QTreeWidgetItem* sections[2] = {section("interface"), section("implementation")};
  // The items first, then each under its parent (a parent's line comes
  // before its members', but nothing depends on it).
  std::vector<uint32_t> shown;
  // The first entry of the unit's range is passed over: FirstDecl 10 with DeclCount 4 visits 11,
  // 12 and 13.
  for (uint32_t d = u.FirstDecl + 1; d < u.FirstDecl + u.DeclCount; ++d) {
    const RefDecl r = Index->Decl(d);
    if (r.Line == 0) continue;  // not printed
    const QString name = QString::fromUtf8(Index->DeclName(d).data(), static_cast<qsizetype>(Index->DeclName(d).size()));
    const KindLook look = LookOf(r.Kind, r.Kind == DeclKind::Type && LineText ? LineText(static_cast<int>(r.Line)) : QString());
    auto* item = new QTreeWidgetItem({name});
    const QString key = IconKey(look);
    if (!icons_.contains(key)) icons_.insert(key, MakeIcon(look));
    item->setIcon(0, icons_.value(key));
    item->setData(0, kDeclRole, d);
    item->setData(0, kNameRole, QString::fromStdString(Index->LocalName(d)));
    QString tip = QStringLiteral("%1 %2, line %3").arg(QString::fromLatin1(look.Words), item->data(0, kNameRole).toString()).arg(r.Line);
    if (r.BodyLine != 0 && r.BodyLine != r.Line) tip += tr(", code at line %1").arg(r.BodyLine);
    item->setToolTip(0, tip);
    items_.insert(d, item);
    shown.push_back(d);
  }
  // A declaration whose parent is missing or was not printed goes straight under the section its
  // own Interface flag names.
  for (uint32_t d : shown) {
    const RefDecl r = Index->Decl(d);
    if (QTreeWidgetItem* parent = items_.value(r.Parent, nullptr))
      parent->addChild(items_.value(d));
    else
      sections[r.Interface ? 0 : 1]->addChild(items_.value(d));
  }
  // A heading is expanded after it is added, since an item outside a tree has no view to open it
  // in. Types below it stay closed.
  for (QTreeWidgetItem* s : sections) {
    if (s->childCount() == 0) {
      delete s;
      continue;
    }
    tree_->addTopLevelItem(s);
    s->setExpanded(true);
  }
  if (!filter_->text().isEmpty()) applyFilter();
}

int OutlinePanel::visibleDecls() const {
  int n = 0;
  for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::NotHidden); *it; ++it)
    if (declOf(*it) != kNoEntry) ++n;
  return n;
}

void OutlinePanel::applyFilter() {
  const QString text = filter_->text().trimmed();
  // An item stays when its name holds the text or one of its members does;
  // while filtering the types open to show the members kept.
  std::function<bool(QTreeWidgetItem*)> keep = [&](QTreeWidgetItem* Item) {
    bool any = false;
    // Children are settled before their parent, and |= runs keep for every child even after one
    // has matched; with || the rest would keep their old hidden flags.
    for (int i = 0; i < Item->childCount(); ++i) any |= keep(Item->child(i));
    const bool own = declOf(Item) != kNoEntry && Item->data(0, kNameRole).toString().contains(text, Qt::CaseInsensitive);
    // Headings have no name of their own to match: they stay for a kept child, or when the filter
    // is empty.
    const bool stays = text.isEmpty() || own || any;
    Item->setHidden(!stays);
    if (declOf(Item) != kNoEntry && Item->childCount() > 0) Item->setExpanded(!text.isEmpty() && any);
    return stays;
  };
  tree_->setUpdatesEnabled(false);
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) keep(tree_->topLevelItem(i));
  tree_->setUpdatesEnabled(true);
  if (QTreeWidgetItem* c = tree_->currentItem(); c && !c->isHidden()) tree_->scrollToItem(c);
}

void OutlinePanel::chooseFirst() {
  for (QTreeWidgetItemIterator it(tree_, QTreeWidgetItemIterator::NotHidden); *it; ++it) {
    // The first item kept for its own name, not one kept for its members.
    if (declOf(*it) == kNoEntry) continue;
    // With "add" typed, TList may be kept for its Add, and this line passes it by to choose
    // TList.Add. An empty filter matches the first declaration; with no match nothing is emitted.
    if (!(*it)->data(0, kNameRole).toString().contains(filter_->text().trimmed(), Qt::CaseInsensitive)) continue;
    tree_->setCurrentItem(*it);
    emit chosen(declOf(*it), true);
    return;
  }
}

void OutlinePanel::follow(int Line) {
  if (!index_ || Line <= 0) return;
  // The line may belong to a declaration that has no item, so the loop climbs to the nearest
  // ancestor that has one, or to kNoEntry.
  uint32_t d = index_->DeclAt(unit_, static_cast<uint32_t>(Line));
  while (d != kNoEntry && !items_.contains(d)) d = index_->Decl(d).Parent;
  QTreeWidgetItem* item = d == kNoEntry ? nullptr : items_.value(d);
  // isHidden tells about the item's own flag, so the whole chain of parents is looked at.
  for (QTreeWidgetItem* p = item; p; p = p->parent())
    if (p->isHidden()) item = nullptr;
  if (!item) {
    tree_->setCurrentItem(nullptr);
    return;
  }
  // Moves of the caret within one declaration stop here, so they do not undo the user's scrolling
  // of the tree.
  if (tree_->currentItem() == item) return;
  // Sets the current item without a click, so following the caret does not emit chosen and send
  // the caret back.
  tree_->setCurrentItem(item);
  tree_->scrollToItem(item);
}

}  // namespace morvia::ui
