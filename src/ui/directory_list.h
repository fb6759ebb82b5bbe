// The directory list: the folders from the chosen place down to the current
// folder, each indented one step further, then the current folder's
// subfolders. Activating an entry (double click or Enter) makes it current.
#pragma once

#include <QTreeWidget>

namespace morvia::ui {

class DirectoryList : public QTreeWidget {
  Q_OBJECT
 public:
  explicit DirectoryList(QWidget* Parent = nullptr);

  // Shows Dir with its chain starting at Top (a place holding it). Emits
  // directoryChanged when Notify is set.
  void setDirectory(const QString& Top, const QString& Dir, bool Notify);
  QString directory() const { return dir_; }
  QString top() const { return top_; }
  // The entries from top to bottom.
  QList<QTreeWidgetItem*> entries() const;

 signals:
  void directoryChanged(const QString& Dir);

 private:
  QString top_;
  QString dir_;
};

}  // namespace morvia::ui
