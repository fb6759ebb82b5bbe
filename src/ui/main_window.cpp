#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

#include "ui/directory_list.h"
#include "ui/node_images.h"
#include "ui/options_dialog.h"
#include "ui/text_lookup.h"
#include "ui/unit_text_view.h"
#include "ui/uses_tree.h"

namespace morvia::ui {

namespace {

std::string LocalPath(const QString& P) { return QFile::encodeName(P).toStdString(); }

}  // namespace

// The file model's rows as the file list shows them: the unit files of the
// listed folder. The model keeps a folder it was once rooted at among the
// rows of its parent, whatever its filter says; folders are left out here,
// except those on the way down to the listed one.
void UnitFilesOnly::setListedFolder(const QModelIndex& Folder) {
  folder_ = Folder;
  invalidateFilter();
}

bool UnitFilesOnly::filterAcceptsRow(int Row, const QModelIndex& Parent) const {
  auto* m = static_cast<const QFileSystemModel*>(sourceModel());
  return Parent != folder_ || !m->isDir(m->index(Row, 0, Parent));
}

namespace {

bool IsUnitFileName(const QString& Path) { return Path.endsWith(QLatin1String(".dcu"), Qt::CaseInsensitive); }

// Lists the unit and loads the used units of the tree's first level; runs on
// a worker thread, touching nothing of the window.
ShownUnit ListForWindow(const QString& Path, const ListingOptions& Options) {
  ShownUnit s;
  s.Path = Path;
  s.Listing = ListUnitFile(LocalPath(Path), Options);
  if (const auto& unit = s.Listing.Unit) {
    for (const UsedUnitSummary& used : unit->Uses) {
      std::string key = UsesTree::CacheKey(used.Name, unit->Version, used.Stamp, unit->FileName);
      if (!s.UsedUnits.count(key))
        s.UsedUnits[key] = FindUsedUnit(used.Name, unit->Version, used.Stamp, unit->FileName, Options);
    }
  }
  return s;
}

}  // namespace

TMainForm::TMainForm(const TSettings& Settings, const QString& FileArgument, QWidget* Parent)
    : QMainWindow(Parent), settings_(Settings) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Morvia"));
  resize(918, 649);
  setAcceptDrops(true);
  setWindowIcon(QIcon(NodePixmap(imgUnit)));  // the tree's picture of a unit
  buildLayout();
  buildMenus();
  options_ = new TfrmOptions(settings_.Listing, this);
  connect(options_, &QDialog::finished, this, [this](int Result) {
    // OK: the options take effect, also for the tree levels built from now
    // on, and the unit is listed again, read anew. Otherwise nothing changed.
    if (Result != QDialog::Accepted) return;
    tree_->setShowImpNames(settings_.Listing.ShowImpNames);
    if (!currentFile_.isEmpty()) ShowUnitFile(currentFile_);
  });
  tree_->setLoader([this](const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile) {
    return FindUsedUnit(Name, Version, Stamp, FromFile, settings_.Listing);
  });

  if (!FileArgument.isEmpty()) {
    // The directory list stays where it starts; the file's folder is
    // remembered for the next start.
    setDirectory(QDir::currentPath(), false);
    currentFile_ = FileArgument;
    settings_.LastSourceDir = LocalPath(QFileInfo(FileArgument).absolutePath());
    ShowUnitFile(currentFile_);
  } else {
    QString last = QString::fromStdString(settings_.LastSourceDir);
    bool usable = !last.isEmpty() && QFileInfo(last).isDir();
    setDirectory(usable ? QFileInfo(last).absoluteFilePath() : QDir::currentPath(), usable);
  }
}

TMainForm::~TMainForm() {
  // Let running listings end before their watchers go.
  for (auto* w : findChildren<QFutureWatcher<ShownUnit>*>()) w->waitForFinished();
  if (pending_ > 0) QApplication::restoreOverrideCursor();
}

void TMainForm::buildLayout() {
  auto* split1 = new QSplitter(Qt::Horizontal, this);
  split1->setObjectName(QStringLiteral("Splitter1"));
  QWidget* left = buildBrowser();
  split1->addWidget(left);

  auto* right = new QWidget(split1);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  pages_ = new QTabWidget(right);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  const char* titles[4] = {"Source", "Address Table", "Type Table", "Fix Up Table"};
  const char* names[4] = {"tsSource", "tsAddressTable", "tsTypeTable", "tsFixUp"};
  const char* viewNames[4] = {"PlusMemo1", "pmAddr", "pmTypes", "pmFixUp"};
  for (int i = 0; i < 4; ++i) {
    auto* v = new UnitTextView(i == vwSource, pages_);
    v->setObjectName(QString::fromLatin1(viewNames[i]));
    v->setProperty("page", QString::fromLatin1(names[i]));
    views_[static_cast<size_t>(i)] = v;
    pages_->addTab(v, QString::fromLatin1(titles[i]));
    connect(v, &UnitTextView::notice, this, &TMainForm::setMessage);
  }
  connect(views_[vwSource], &UnitTextView::caretWordChanged, this, &TMainForm::PlusMemo1Context);
  pages_->setCurrentIndex(vwSource);
  rightLayout->addWidget(pages_, 1);

  // The find bar below the pages.
  findBar_ = new QWidget(right);
  auto* fl = new QHBoxLayout(findBar_);
  fl->setContentsMargins(4, 2, 4, 2);
  fl->addWidget(new QLabel(tr("Find:"), findBar_));
  findEdit_ = new QLineEdit(findBar_);
  findEdit_->setObjectName(QStringLiteral("findEdit"));
  fl->addWidget(findEdit_, 1);
  findCase_ = new QCheckBox(tr("Match case"), findBar_);
  fl->addWidget(findCase_);
  auto* next = new QPushButton(tr("Next"), findBar_);
  auto* prev = new QPushButton(tr("Previous"), findBar_);
  auto* close = new QToolButton(findBar_);
  close->setText(QStringLiteral("\u2715"));
  fl->addWidget(next);
  fl->addWidget(prev);
  fl->addWidget(close);
  connect(findEdit_, &QLineEdit::returnPressed, this, [this] { findNext(false); });
  connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
  connect(prev, &QPushButton::clicked, this, [this] { findNext(true); });
  connect(close, &QToolButton::clicked, this, [this] {
    findBar_->hide();
    view(pages_->currentIndex())->setFocus();
  });
  auto* escape = new QAction(findBar_);
  escape->setShortcut(Qt::Key_Escape);
  escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QAction::triggered, close, &QToolButton::click);
  findBar_->addAction(escape);
  findBar_->hide();
  rightLayout->addWidget(findBar_);

  split1->addWidget(right);
  split1->setStretchFactor(0, 0);
  split1->setStretchFactor(1, 1);
  split1->setSizes({185, 733});
  setCentralWidget(split1);

  wordPanel_ = new QLabel(this);
  wordPanel_->setFixedWidth(150);
  messagePanel_ = new QLabel(this);
  messagePanel_->setMinimumWidth(500);
  messagePanel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(wordPanel_);
  statusBar()->addWidget(messagePanel_, 1);
}

QWidget* TMainForm::buildBrowser() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("TreeViewPanel"));
  panel->setMinimumWidth(150);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  places_ = new QComboBox(panel);
  places_->setObjectName(QStringLiteral("DCB1"));
  fillPlaces();
  layout->addWidget(places_);

  // The folders over the unit files, in a framed panel; the uses tree below.
  auto* split3 = new QSplitter(Qt::Vertical, panel);
  split3->setObjectName(QStringLiteral("Splitter3"));
  auto* fileDir = new QFrame(split3);
  fileDir->setObjectName(QStringLiteral("FileDirPanel"));
  fileDir->setFrameShape(QFrame::Box);
  fileDir->setLineWidth(1);
  auto* fileDirLayout = new QVBoxLayout(fileDir);
  fileDirLayout->setContentsMargins(1, 1, 1, 1);
  auto* split2 = new QSplitter(Qt::Vertical, fileDir);
  split2->setObjectName(QStringLiteral("Splitter2"));
  fileDirLayout->addWidget(split2);

  dirView_ = new DirectoryList(split2);
  dirView_->setObjectName(QStringLiteral("DLB1"));
  connect(dirView_, &DirectoryList::directoryChanged, this, &TMainForm::DLB1Change);

  fileModel_ = new QFileSystemModel(this);
  fileModel_->setFilter(QDir::Files | QDir::Hidden | QDir::System);
  // Matched without regard to case: *.dcu and *.DCU alike.
  fileModel_->setNameFilters({QStringLiteral("*.dcu")});
  fileModel_->setNameFilterDisables(false);
  unitFiles_ = new UnitFilesOnly(this);
  unitFiles_->setSourceModel(fileModel_);
  fileView_ = new QListView(split2);
  fileView_->setObjectName(QStringLiteral("FLB1"));
  fileView_->setModel(unitFiles_);
  connect(fileView_, &QListView::activated, this, &TMainForm::FLB1DblClick);
  split2->addWidget(dirView_);
  split2->addWidget(fileView_);
  split2->setSizes({80, 102});
  split2->setStretchFactor(1, 1);

  tree_ = new UsesTree(split3);
  tree_->setObjectName(QStringLiteral("TreeView"));
  split3->addWidget(fileDir);
  split3->addWidget(tree_);
  split3->setSizes({182, 300});
  split3->setStretchFactor(1, 1);
  layout->addWidget(split3, 1);
  return panel;
}

void TMainForm::fillPlaces() {
  // The file-system root, the home folder and the mounted volumes.
  QStringList seen;
  auto add = [&](const QString& Text, const QString& Path) {
    QString p = QDir::cleanPath(Path);
    if (p.isEmpty() || seen.contains(p) || !QFileInfo(p).isDir()) return;
    seen << p;
    places_->addItem(Text, p);
  };
  add(QDir::rootPath(), QDir::rootPath());
  add(tr("Home (%1)").arg(QDir::homePath()), QDir::homePath());
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    QString root = v.rootPath();
    if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
        root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/snap")) ||
        (root.startsWith(QLatin1String("/run")) && !root.startsWith(QLatin1String("/run/media"))))
      continue;
    QString name = v.displayName();
    add(name == root ? root : QStringLiteral("%1 (%2)").arg(name, root), root);
  }
  connect(places_, &QComboBox::activated, this, &TMainForm::placeChosen);
}

void TMainForm::placeChosen(int Index) {
  QString place = places_->itemData(Index).toString();
  if (!place.isEmpty()) setDirectory(place);
}

QString TMainForm::currentDirectory() const { return dirView_->directory(); }

void TMainForm::setDirectory(const QString& Dir, bool Notify) {
  QString dir = QDir::cleanPath(QFileInfo(Dir).absoluteFilePath());
  // The place holding the folder: the longest matching one.
  int best = 0, bestLen = -1;
  for (int i = 0; i < places_->count(); ++i) {
    QString p = places_->itemData(i).toString();
    bool under = dir == p || dir.startsWith(p.endsWith('/') ? p : p + '/');
    if (under && p.size() > bestLen) {
      best = i;
      bestLen = static_cast<int>(p.size());
    }
  }
  places_->setCurrentIndex(best);
  dirView_->setDirectory(places_->itemData(best).toString(), dir, false);
  showFilesOf(dir);
  if (Notify) DLB1Change(dir);
}

void TMainForm::DLB1Change(const QString& Dir) {
  settings_.LastSourceDir = LocalPath(Dir);
  showFilesOf(Dir);
}

void TMainForm::showFilesOf(const QString& Dir) {
  QModelIndex root = fileModel_->setRootPath(Dir);
  unitFiles_->setListedFolder(root);
  fileView_->setRootIndex(unitFiles_->mapFromSource(root));
}

QStringList TMainForm::listedFiles() const {
  QStringList names;
  const QModelIndex root = fileView_->rootIndex();
  for (int i = 0; i < unitFiles_->rowCount(root); ++i) names << unitFiles_->index(i, 0, root).data().toString();
  return names;
}

void TMainForm::FLB1DblClick(const QModelIndex& Index) {
  const QModelIndex file = unitFiles_->mapToSource(Index);
  if (!file.isValid() || fileModel_->isDir(file)) return;
  openChosenFile(fileModel_->filePath(file));
}

void TMainForm::openChosenFile(const QString& Path) {
  currentFile_ = Path;
  settings_.LastSourceDir = LocalPath(QFileInfo(Path).absolutePath());
  ShowUnitFile(currentFile_);
}

void TMainForm::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("File"));
  QAction* open = file->addAction(tr("Open"));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &TMainForm::openFileDialog);
  QAction* save = file->addAction(tr("Save"));
  save->setObjectName(QStringLiteral("Save1"));
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, &TMainForm::Save1Click);
  QAction* options = menuBar()->addAction(tr("Options"));
  options->setObjectName(QStringLiteral("miOptions"));
  connect(options, &QAction::triggered, this, &TMainForm::miOptionsClick);

  auto shortcut = [this](const QKeySequence& Keys, auto&& Fn) {
    auto* a = new QAction(this);
    a->setShortcut(Keys);
    connect(a, &QAction::triggered, this, Fn);
    addAction(a);
  };
  shortcut(QKeySequence::Find, [this] { showFindBar(); });
  shortcut(QKeySequence(Qt::Key_F3), [this] { findNext(false); });
  shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { findNext(true); });
}

void TMainForm::openFileDialog() {
  QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString::fromStdString(settings_.LastSourceDir),
                                              tr("Unit files (*.dcu *.DCU);;All files (*)"));
  if (!path.isEmpty()) openChosenFile(path);
}

void TMainForm::miOptionsClick() { options_->open(); }

void TMainForm::ShowUnitFile(const QString& Path) {
  int seq = ++sequence_;
  if (pending_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  for (UnitTextView* v : views_) v->clearLines();
  sourceLines_.clear();
  tree_->BuildUsesTree(nullptr, nullptr);
  setWindowTitle(Path);
  setMessage(tr("Listing %1 ...").arg(Path));

  auto* watcher = new QFutureWatcher<ShownUnit>(this);
  connect(watcher, &QFutureWatcher<ShownUnit>::finished, this, [this, watcher, seq] { listingDone(watcher, seq); });
  ListingOptions options = settings_.Listing;
  watcher->setFuture(QtConcurrent::run([Path, options] { return ListForWindow(Path, options); }));
}

void TMainForm::listingDone(QFutureWatcher<ShownUnit>* Watcher, int Sequence) {
  if (--pending_ == 0) QApplication::restoreOverrideCursor();
  Watcher->deleteLater();
  if (Sequence != sequence_) return;  // a later file was asked for meanwhile
  ShownUnit s = Watcher->result();
  ListingResult& r = s.Listing;

  tree_->setShowImpNames(settings_.Listing.ShowImpNames);
  tree_->setPreloaded(std::move(s.UsedUnits));
  tree_->BuildUsesTree(nullptr, r.Unit ? std::make_shared<const UnitSummary>(*r.Unit) : nullptr);

  sourceLines_ = r.Source;
  views_[vwSource]->setLines(r.Source);
  views_[vwAddrTable]->setLines(r.AddrTable);
  views_[vwTypeTable]->setLines(r.TypeTable);
  views_[vwFixupTable]->setLines(r.FixupTable);

  if (r.Error)
    setMessage(QString::fromStdString(r.Error->Describe()));
  else if (!r.Found)
    setMessage(tr("%1 is not a unit file").arg(s.Path));
  else
    setMessage(QString());
  ++shown_;
  emit unitShown();
}

QString TMainForm::saveProposal() const {
  return SaveProposal(currentFile_, QString::fromStdString(settings_.LastDestDir),
                      QString::fromStdString(settings_.DefaultDestExt));
}

void TMainForm::Save1Click() {
  QString proposal = saveProposal();
  QString path = askSaveName_ ? askSaveName_(proposal)
                              : QFileDialog::getSaveFileName(this, tr("Save"), proposal, tr("All files (*)"));
  if (path.isEmpty()) return;
  QString why = saveListingTo(path);
  if (!why.isEmpty()) {
    setMessage(why);
    if (!askSaveName_) QMessageBox::warning(this, tr("Save"), why);
  }
}

QString TMainForm::saveListingTo(const QString& Path) {
  // The listing saved over the unit file shown (a name picked by mistake, or
  // ".dcu" remembered as the extension) would lose the only copy of a unit
  // whose sources are gone.
  std::error_code ec;
  const std::string target = QFile::encodeName(Path).toStdString();
  if (!currentFile_.isEmpty() && std::filesystem::equivalent(target, QFile::encodeName(currentFile_).toStdString(), ec))
    return tr("Cannot write %1: it is the unit file shown; it is not written over").arg(Path);
  QSaveFile f(Path);
  if (!f.open(QIODevice::WriteOnly)) return tr("Cannot write %1: %2").arg(Path, f.errorString());
  sourceLines_.ForEachPiece([&f](std::string_view Piece) { f.write(Piece.data(), static_cast<qint64>(Piece.size())); });
  if (!f.commit()) return tr("Cannot write %1: %2").arg(Path, f.errorString());
  settings_.LastDestDir = LocalPath(QFileInfo(Path).absolutePath());
  settings_.DefaultDestExt = SavedExtension(Path).toStdString();
  setMessage(tr("Saved %1").arg(Path));
  return QString();
}

void TMainForm::showFindBar() {
  findBar_->show();
  findEdit_->setFocus();
  findEdit_->selectAll();
}

bool TMainForm::findNext(bool Backward) {
  if (findEdit_->text().isEmpty()) {
    showFindBar();
    return false;
  }
  setMessage(QString());
  return view(pages_->currentIndex())->findText(findEdit_->text(), Backward, findCase_->isChecked());
}

void TMainForm::findOnceShown(const QString& Text) {
  auto findIt = [this, Text] {
    const QString before = messagePanel();
    UnitTextView* v = view(vwSource);
    if (v->findText(Text, false, false))
      v->centerCursor();
    else if (!before.isEmpty())
      setMessage(before);
  };
  if (isListing())
    connect(this, &TMainForm::unitShown, this, findIt, Qt::SingleShotConnection);
  else
    findIt();
}

void TMainForm::PlusMemo1Context(const QString& CaretWord) { wordPanel_->setText(CaretWord); }

QString TMainForm::caretWordPanel() const { return wordPanel_->text(); }
QString TMainForm::messagePanel() const { return messagePanel_->text(); }

void TMainForm::setMessage(const QString& Text) { messagePanel_->setText(Text); }

namespace {
QString DroppedUnit(const QMimeData* M) {
  if (!M->hasUrls()) return QString();
  for (const QUrl& u : M->urls())
    if (u.isLocalFile() && IsUnitFileName(u.toLocalFile()) && QFileInfo(u.toLocalFile()).isFile())
      return u.toLocalFile();
  return QString();
}
}  // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* E) {
  if (!DroppedUnit(E->mimeData()).isEmpty()) E->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* E) {
  QString path = DroppedUnit(E->mimeData());
  if (path.isEmpty()) return;
  E->acceptProposedAction();
  openChosenFile(path);
}

}  // namespace morvia::ui
