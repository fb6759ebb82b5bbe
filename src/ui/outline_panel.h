// The outline of the unit shown: its declarations under "interface" and
// "implementation" in the order of the listing, the members of classes,
// records and interfaces under their type, nested routines under theirs,
// each with a picture of its kind. A filter box above keeps the names that
// hold its text (without regard to case; "TList." keeps TList's members)
// with the types they belong to. A click, Enter or a double click chooses a
// declaration; the panel follows the caret of the Source view.
#pragma once

#include <QHash>
#include <QIcon>
#include <QWidget>
#include <functional>

#include "ui/index_builder.h"

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace morvia::ui {

class OutlinePanel : public QWidget {
  Q_OBJECT
 public:
  explicit OutlinePanel(QWidget* Parent = nullptr);

  // The declarations of Unit in Index; LineText gives a line of the unit's
  // listing (1-based), which tells what kind of type a type is.
  void showUnit(const IndexRef& Index, uint32_t Unit, const std::function<QString(int)>& LineText);
  // A note in place of the declarations (the index is being built, the
  // unit could not be indexed).
  void showNote(const QString& Text);
  bool shows(const IndexRef& Index, uint32_t Unit) const { return index_ == Index && unit_ == Unit && index_; }

  // Picks the declaration whose text holds Line of the listing (1-based),
  // without choosing it; none when the line is before the first or the
  // filter hides it.
  void follow(int Line);

  QLineEdit* filterEdit() const { return filter_; }
  QTreeWidget* tree() const { return tree_; }
  // The declaration of an item, kNoEntry for a section or a note.
  uint32_t declOf(const QTreeWidgetItem* Item) const;
  QTreeWidgetItem* itemOf(uint32_t Decl) const { return items_.value(Decl, nullptr); }
  uint32_t currentDecl() const;
  const IndexRef& index() const { return index_; }
  // The items shown with the filter as it is.
  int visibleDecls() const;

 signals:
  // Clicked (Focus false), or Enter or a double click (Focus true: the
  // Source view takes the keys).
  void chosen(uint32_t Decl, bool Focus);

 private:
  void applyFilter();
  void chooseFirst();

  QLineEdit* filter_;
  QTreeWidget* tree_;
  IndexRef index_;
  uint32_t unit_ = kNoEntry;
  QHash<uint32_t, QTreeWidgetItem*> items_;
  QHash<QString, QIcon> icons_;  // by kind
};

}  // namespace morvia::ui
