/*
 * Rebuilds a tree of folder rows from scratch each time another folder is shown. setDirectory
 * walks up from the folder to the chosen top, adds one nested row per step, then puts the
 * subfolders under the last. Each row keeps its full path under PathRole, which the activation
 * handler reads back to call setDirectory again through the event queue.
 */
#include "ui/directory_list.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>

namespace morvia::ui {

namespace {
constexpr int PathRole = Qt::UserRole + 1;
}

DirectoryList::DirectoryList(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setIndentation(10);
  setIconSize(QSize(16, 16));
  setUniformRowHeights(true);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* Item) {
    QString path = Item->data(0, PathRole).toString();
    // The list is rebuilt after the item's signal has returned.
    if (!path.isEmpty() && path != dir_)
      QMetaObject::invokeMethod(this, [this, path] { setDirectory(top_, path, true); }, Qt::QueuedConnection);
  });
}

QList<QTreeWidgetItem*> DirectoryList::entries() const {
  QList<QTreeWidgetItem*> all;
  for (QTreeWidgetItemIterator it(const_cast<DirectoryList*>(this)); *it; ++it) all << *it;
  return all;
}

void DirectoryList::setDirectory(const QString& Top, const QString& Dir, bool Notify) {
  top_ = QDir::cleanPath(Top);
  dir_ = QDir::cleanPath(Dir);
  clear();
  QFileIconProvider icons;
  const QIcon folder = icons.icon(QFileIconProvider::Folder);

  // The chain from the place down to the folder, each under the one before.
  QStringList chain;
  // Walks upwards and prepends, so the chain comes out outermost first: Top "/home" and Dir
  // "/home/a/b" give "/home", "/home/a", "/home/a/b". The root test ends the loop when Top does
  // not lie above Dir.
  for (QString p = dir_;; p = QFileInfo(p).absolutePath()) {
    chain.prepend(p);
    if (p == top_ || QDir(p).isRoot()) break;
  }
  QTreeWidgetItem* current = nullptr;
  for (const QString& p : chain) {
    QString name = current ? QFileInfo(p).fileName() : p;
    auto* item = current ? new QTreeWidgetItem(current, QStringList{name}) : new QTreeWidgetItem(this, QStringList{name});
    item->setIcon(0, folder);
    item->setData(0, PathRole, p);
    item->setToolTip(0, p);
    current = item;
  }
  QDir d(dir_);
  for (const QString& sub : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QTreeWidgetItem(current, QStringList{sub});
    item->setIcon(0, folder);
    item->setData(0, PathRole, d.filePath(sub));
    item->setToolTip(0, d.filePath(sub));
  }
  // Needs the rows in place. With setItemsExpandable(false) the user cannot open a row, so a
  // collapsed one would keep its children hidden.
  expandAll();
  if (current) {
    QFont f = current->font(0);
    f.setBold(true);
    current->setFont(0, f);
    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtCenter);
  }
  if (Notify) emit directoryChanged(dir_);
}

}  // namespace morvia::ui
