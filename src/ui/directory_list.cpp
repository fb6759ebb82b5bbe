#include "ui/directory_list.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

namespace morvia::ui {

namespace {
constexpr int PathRole = Qt::UserRole + 1;
}

DirectoryList::DirectoryList(QWidget* Parent) : QListWidget(Parent) {
  setIconSize(QSize(16, 16));
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* Item) {
    QString path = Item->data(PathRole).toString();
    // The list is rebuilt after the item's signal has returned.
    if (!path.isEmpty() && path != dir_)
      QMetaObject::invokeMethod(this, [this, path] { setDirectory(top_, path, true); }, Qt::QueuedConnection);
  });
}

void DirectoryList::setDirectory(const QString& Top, const QString& Dir, bool Notify) {
  top_ = QDir::cleanPath(Top);
  dir_ = QDir::cleanPath(Dir);
  clear();
  QFileIconProvider icons;
  const QIcon closed = icons.icon(QFileIconProvider::Folder);

  // The chain from the place down to the folder.
  QStringList chain;
  for (QString p = dir_;; p = QFileInfo(p).absolutePath()) {
    chain.prepend(p);
    if (p == top_ || QDir(p).isRoot()) break;
  }
  int level = 0;
  QListWidgetItem* current = nullptr;
  for (const QString& p : chain) {
    QString name = level == 0 ? p : QFileInfo(p).fileName();
    auto* item = new QListWidgetItem(closed, QString(level * 2, ' ') + name, this);
    item->setData(PathRole, p);
    item->setToolTip(p);
    current = item;
    ++level;
  }
  QDir d(dir_);
  for (const QString& sub : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    QString p = d.filePath(sub);
    auto* item = new QListWidgetItem(closed, QString(level * 2, ' ') + sub, this);
    item->setData(PathRole, p);
    item->setToolTip(p);
  }
  if (current) {
    QFont f = current->font();
    f.setBold(true);
    current->setFont(f);
    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtCenter);
  }
  if (Notify) emit directoryChanged(dir_);
}

}  // namespace morvia::ui
