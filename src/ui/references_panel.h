// The references to a declaration, as the index of the folder of the unit
// shown found them: a line naming the declaration and how many refer to it,
// then the declaration itself and a group per unit file (the unit shown
// first, then the others in the order of their files), each reference with
// the place that refers (the routine and the offset in its code, the
// declaration, the uses entry), its kind and the line of that unit's
// listing. A double click or Enter on a row opens its place.
#pragma once

#include <QString>
#include <QWidget>

#include "ui/index_builder.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace morvia::ui {

class ReferencesPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ReferencesPanel(QWidget* Parent = nullptr);

  // The declaration Decl of Index and its references; ShownFile's group first.
  void showReferences(const IndexRef& Index, uint32_t Decl, const QString& ShownFile);
  // A note in place of the list: waiting for the index, a name not found.
  void showNote(const QString& Text);

  QLabel* title() const { return title_; }
  QTreeWidget* tree() const { return tree_; }
  const IndexRef& index() const { return index_; }
  uint32_t decl() const { return decl_; }
  // The references listed.
  int count() const { return count_; }
  // Opens the place of a row as Enter does; false for a row without one.
  bool open(QTreeWidgetItem* Item);

  // The place of a row: the unit file, the line of its listing (0-based)
  // and the name to put the caret on; an empty file for a row without one.
  static QString FileOf(const QTreeWidgetItem* Item);
  static int LineOf(const QTreeWidgetItem* Item);

 signals:
  void placeChosen(const QString& File, int Line, const QString& Name);

 private:
  QLabel* title_;
  QTreeWidget* tree_;
  IndexRef index_;
  uint32_t decl_ = kNoEntry;
  int count_ = 0;
};

}  // namespace morvia::ui
