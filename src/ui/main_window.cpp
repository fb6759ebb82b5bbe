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
#include <QGuiApplication>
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
#include <QScrollBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "listing/used_unit_notes.h"
#include "ui/directory_list.h"
#include "ui/help_pages.h"
#include "ui/navigation.h"
#include "ui/node_images.h"
#include "ui/options_dialog.h"
#include "ui/text_lookup.h"
#include "ui/unit_text_view.h"
#include "ui/uses_tree.h"

namespace morvia::ui {

namespace {

std::string LocalPath(const QString& P) { return QFile::encodeName(P).toStdString(); }
QString FromLocalPath(const std::string& P) { return QFile::decodeName(QByteArray::fromStdString(P)); }
// A name or a message as the status bar shows it: its control characters escaped.
QString Shown(const std::string& Text) { return QString::fromStdString(ShownText(Text)); }
QString ShownPath(const QString& P) { return Shown(LocalPath(P)); }

// A note stays this long unless another replaces it.
constexpr int kNoteMilliseconds = 8000;

// The smallest panes: a splitter cannot squeeze one below these.
constexpr int kLeftColumnMin = 150;
constexpr int kPagesMin = 300;
constexpr int kFoldersMin = 60;
constexpr int kFilesMin = 60;
constexpr int kTreeMin = 80;

}  // namespace

// The file model's rows as the file list shows them: the unit files of the
// listed folder. The model keeps a folder it was once rooted at among the
// rows of its parent, whatever its filter says; folders are left out here,
// except those on the way down to the listed one.
void UnitFilesOnly::setListedFolder(const QModelIndex& Folder) {
  folder_ = Folder;
  // The proxy caches which rows it accepted, so the new folder changes nothing in the list until
  // the filter is run again.
  invalidateFilter();
}

bool UnitFilesOnly::filterAcceptsRow(int Row, const QModelIndex& Parent) const {
  // The cast is unchecked: the source model has to be a QFileSystemModel, as buildBrowser sets it.
  auto* m = static_cast<const QFileSystemModel*>(sourceModel());
  // Only direct children of the listed folder are tested. With "/a/b" listed, the rows "a" and "b"
  // pass because their parents are other folders, while a folder "/a/b/c" is refused. Refusing a
  // folder on the way down would leave the listed one without a proxy index.
  return Parent != folder_ || !m->isDir(m->index(Row, 0, Parent));
}

namespace {

bool IsUnitFileName(const QString& Path) { return Path.endsWith(QLatin1String(".dcu"), Qt::CaseInsensitive); }

// Lists the unit and loads the used units of the tree's first level; runs on
// a worker thread, touching nothing of the window.
ShownUnit ListForWindow(const QString& Path, const ListingOptions& Options) {
  ShownUnit s;
  s.Path = Path;
  ListingOptions o = Options;
  o.Pascal = true;    // the fifth view
  o.ProbeUses = true;  // the status bar names the used units not found
  s.Listing = ListUnitFile(LocalPath(Path), o);
  if (const auto& unit = s.Listing.Unit) {
    for (const UsedUnitSummary& used : unit->Uses) {
      std::string key = UsesTree::CacheKey(used.Name, unit->Version, used.Stamp, unit->FileName);
      if (!s.UsedUnits.count(key))
        s.UsedUnits[key] = LookUpUsedUnit(used.Name, unit->Version, used.Stamp, unit->FileName, Options);
    }
  }
  return s;
}

// What the listing tells of its used units, in one line: the warnings of
// files that could not be read, then the note of the units not found.
QString UsedUnitText(const ListingResult& R) {
  const UsedUnitMessages m =
      UsedUnitMessagesOf(R, {"set the search path in Options", "see Ignore stamps in Options"});
  QStringList parts;
  for (const std::string& w : m.Warnings) parts << Shown(w);
  if (!m.Note.empty()) parts << Shown(m.Note);
  return parts.join(QStringLiteral("; "));
}

}  // namespace

TMainForm::TMainForm(const TSettings& Settings, const QString& FileArgument, QWidget* Parent)
    : QMainWindow(Parent), settings_(Settings) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Morvia"));
  setAcceptDrops(true);
  setWindowIcon(QIcon(NodePixmap(imgUnit)));  // the tree's picture of a unit
  listingPool_ = new QThreadPool(this);
  listingPool_->setMaxThreadCount(2);
  noteTimer_ = new QTimer(this);
  noteTimer_->setSingleShot(true);
  noteTimer_->setInterval(kNoteMilliseconds);
  connect(noteTimer_, &QTimer::timeout, this, [this] {
    note_.clear();
    updateMessagePanel();
  });
  buildLayout();
  buildMenus();
  firstLayout();
  restoreWindowState();
  options_ = new TfrmOptions(settings_.Listing, this);
  connect(options_, &QDialog::finished, this, [this](int Result) {
    // OK: the options take effect, also for the tree levels built from now
    // on, and the unit is listed again, read anew. Otherwise nothing changed.
    if (Result != QDialog::Accepted) return;
    tree_->setShowImpNames(settings_.Listing.ShowImpNames);
    navigation_->optionsChanged();
    if (!currentFile_.isEmpty()) ShowUnitFile(currentFile_);
  });
  tree_->setLoader([this](const std::string& Name, int32_t Version, uint32_t Stamp, const std::string& FromFile) {
    return LookUpUsedUnit(Name, Version, Stamp, FromFile, settings_.Listing);
  });
  navigation_ = new Navigation(this);

  // The folder last browsed; a unit named on the command line moves the
  // browser to its own folder once it is shown.
  QString last = FromLocalPath(settings_.LastSourceDir);
  bool usable = !last.isEmpty() && QFileInfo(last).isDir();
  setDirectory(usable ? QFileInfo(last).absoluteFilePath() : QDir::currentPath(), usable);
  if (!FileArgument.isEmpty()) ShowUnitFile(FileArgument);
}

TMainForm::~TMainForm() {
  // The index is built no further.
  delete navigation_;
  // Let running listings end before their watchers go; one that waits for a
  // pipe gives up at once.
  listingStop_.request_stop();
  for (auto* w : findChildren<QFutureWatcher<ShownUnit>*>()) w->waitForFinished();
  if (pending_ > 0) QApplication::restoreOverrideCursor();
}

void TMainForm::buildLayout() {
  auto* split1 = new QSplitter(Qt::Horizontal, this);
  split1->setObjectName(QStringLiteral("Splitter1"));
  splitters_[0] = split1;
  QWidget* left = buildBrowser();
  split1->addWidget(left);

  auto* right = new QWidget(split1);
  right->setMinimumWidth(kPagesMin);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  pages_ = new QTabWidget(right);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  const char* titles[kViewCount] = {"Source", "Address Table", "Type Table", "Fix Up Table", "Pascal"};
  const char* names[kViewCount] = {"tsSource", "tsAddressTable", "tsTypeTable", "tsFixUp", "tsPascal"};
  const char* viewNames[kViewCount] = {"PlusMemo1", "pmAddr", "pmTypes", "pmFixUp", "pmPascal"};
  for (int i = 0; i < kViewCount; ++i) {
    auto* v = new UnitTextView(i == vwSource || i == vwPascal, pages_);
    v->setObjectName(QString::fromLatin1(viewNames[i]));
    v->setProperty("page", QString::fromLatin1(names[i]));
    views_[static_cast<size_t>(i)] = v;
    titles_[static_cast<size_t>(i)] = QString::fromLatin1(titles[i]);
    pages_->addTab(v, titles_[static_cast<size_t>(i)]);
    connect(v, &UnitTextView::notice, this, &TMainForm::setMessage);
    connect(v->document(), &QTextDocument::modificationChanged, this, &TMainForm::viewEditedChanged);
  }
  connect(views_[vwSource], &UnitTextView::caretWordChanged, this, &TMainForm::PlusMemo1Context);
  connect(views_[vwPascal], &UnitTextView::caretWordChanged, this, &TMainForm::PlusMemo1Context);
  connect(pages_, &QTabWidget::currentChanged, this, &TMainForm::viewEditedChanged);
  pages_->setCurrentIndex(vwSource);
  // Below the pages, panels that are shown when asked for (the references).
  pagesSplitter_ = new QSplitter(Qt::Vertical, right);
  pagesSplitter_->setObjectName(QStringLiteral("PagesSplitter"));
  pagesSplitter_->addWidget(pages_);
  pagesSplitter_->setStretchFactor(0, 1);
  rightLayout->addWidget(pagesSplitter_, 1);

  // Below the pages while the view shown was edited: it differs from the
  // listing, and the unit can be listed again.
  editedBar_ = new QFrame(right);
  editedBar_->setObjectName(QStringLiteral("EditedBar"));
  auto* el = new QHBoxLayout(editedBar_);
  el->setContentsMargins(4, 2, 4, 2);
  editedText_ = new QLabel(editedBar_);
  el->addWidget(editedText_, 1);
  auto* listAgain = new QPushButton(tr("List again"), editedBar_);
  listAgain->setObjectName(QStringLiteral("ListAgain"));
  listAgain->setToolTip(tr("List the unit again, read anew from its file, in all the views"));
  el->addWidget(listAgain);
  connect(listAgain, &QPushButton::clicked, this, [this] {
    if (!currentFile_.isEmpty()) ShowUnitFile(currentFile_);
  });
  editedBar_->hide();
  rightLayout->addWidget(editedBar_);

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
  setCentralWidget(split1);
  for (QSplitter* sp : splitters_)
    if (sp) sp->setChildrenCollapsible(false);

  wordPanel_ = new QLabel(this);
  wordPanel_->setFixedWidth(150);
  messagePanel_ = new QLabel(this);
  messagePanel_->setMinimumWidth(500);
  messagePanel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(wordPanel_);
  statusBar()->addWidget(messagePanel_, 1);
  // The format generation of the unit shown, at the right.
  generationPanel_ = new QLabel(this);
  generationPanel_->setObjectName(QStringLiteral("GenerationPanel"));
  statusBar()->addPermanentWidget(generationPanel_);
}

// The first start: most of the screen, maximised when shown, with a left
// column wide enough for folder and file names and its three lists each some
// rows high.
void TMainForm::firstLayout() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  const QSize size(std::max(avail.width() * 9 / 10, 800), std::max(avail.height() * 9 / 10, 560));
  resize(size.boundedTo(avail.size()).expandedTo(QSize(640, 480)));
  move(avail.center() - rect().center());
  const int width = std::max(avail.width(), 640);
  const int height = std::max(avail.height(), 480);
  const int left = std::clamp(width / 4, 260, 380);
  splitters_[0]->setSizes({left, width - left});
  // Below the menu, the places and above the status bar: the folders and
  // the files share a little more than half, the uses tree the rest.
  const int column = std::max(height - 110, kFoldersMin + kFilesMin + kTreeMin + 40);
  const int fileDir = column * 11 / 20;
  splitters_[2]->setSizes({fileDir, column - fileDir});
  splitters_[1]->setSizes({fileDir * 9 / 20, fileDir - fileDir * 9 / 20});
}

// The place and panes kept from the last run, on a screen that is there now.
void TMainForm::restoreWindowState() {
  const TWindowState& w = settings_.Window;
  for (size_t k = 0; k < splitters_.size(); ++k) {
    const std::vector<int32_t>& kept = w.Splitters[k];
    if (static_cast<int>(kept.size()) != splitters_[k]->count()) continue;
    QList<int> sizes(kept.begin(), kept.end());
    if (std::accumulate(sizes.begin(), sizes.end(), 0) > 0) splitters_[k]->setSizes(sizes);
  }
  // The first start opens maximised.
  if (!w.HasGeometry()) {
    settings_.Window.Maximized = true;
    return;
  }
  QRect place(w.Left, w.Top, w.Width, w.Height);
  const QScreen* screen = QGuiApplication::screenAt(place.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    // Not larger than the screen, and moved onto it where it lies off it.
    const QRect avail = screen->availableGeometry();
    place.setSize(place.size().boundedTo(avail.size()));
    if (!avail.contains(place.center()) || place.top() < avail.top()) {
      place.moveLeft(std::clamp(place.left(), avail.left(), avail.right() - place.width() + 1));
      place.moveTop(std::clamp(place.top(), avail.top(), avail.bottom() - place.height() + 1));
    }
  }
  setGeometry(place);
}

void TMainForm::showAsKept() {
  if (settings_.Window.Maximized)
    showMaximized();
  else
    show();
}

void TMainForm::keepWindowState() {
  TWindowState& w = settings_.Window;
  const QRect place = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
  if (place.width() > 0 && place.height() > 0) {
    w.Left = place.left();
    w.Top = place.top();
    w.Width = place.width();
    w.Height = place.height();
  }
  if (isVisible()) w.Maximized = isMaximized();
  for (size_t k = 0; k < splitters_.size(); ++k) {
    const QList<int> sizes = splitters_[k]->sizes();
    w.Splitters[k].assign(sizes.begin(), sizes.end());
  }
}

void TMainForm::closeEvent(QCloseEvent* E) {
  navigation_->stop();
  keepWindowState();
  QMainWindow::closeEvent(E);
}

QWidget* TMainForm::buildBrowser() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("TreeViewPanel"));
  panel->setMinimumWidth(kLeftColumnMin);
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
  splitters_[2] = split3;
  auto* fileDir = new QFrame(split3);
  fileDir->setObjectName(QStringLiteral("FileDirPanel"));
  fileDir->setFrameShape(QFrame::Box);
  fileDir->setLineWidth(1);
  auto* fileDirLayout = new QVBoxLayout(fileDir);
  fileDirLayout->setContentsMargins(1, 1, 1, 1);
  auto* split2 = new QSplitter(Qt::Vertical, fileDir);
  split2->setObjectName(QStringLiteral("Splitter2"));
  splitters_[1] = split2;
  fileDirLayout->addWidget(split2);

  dirView_ = new DirectoryList(split2);
  dirView_->setObjectName(QStringLiteral("DLB1"));
  dirView_->setMinimumHeight(kFoldersMin);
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
  fileView_->setMinimumHeight(kFilesMin);
  fileView_->setModel(unitFiles_);
  connect(fileView_, &QListView::activated, this, &TMainForm::FLB1DblClick);
  // The folder's files come in after a while, and are sorted after that: the
  // unit shown is picked and kept in view meanwhile.
  connect(fileModel_, &QFileSystemModel::directoryLoaded, this, [this] { selectShownFile(); });
  connect(unitFiles_, &QAbstractItemModel::rowsInserted, this, [this] { selectShownFile(); });
  connect(unitFiles_, &QAbstractItemModel::layoutChanged, this, [this] { selectShownFile(); });
  split2->addWidget(dirView_);
  split2->addWidget(fileView_);
  split2->setStretchFactor(1, 1);
  fileDir->setMinimumHeight(kFoldersMin + kFilesMin + 12);

  // The uses tree, and beside it the outline of the unit shown.
  sidePages_ = new QTabWidget(split3);
  sidePages_->setObjectName(QStringLiteral("SidePages"));
  sidePages_->setDocumentMode(true);
  sidePages_->setMinimumHeight(kTreeMin);
  tree_ = new UsesTree(sidePages_);
  tree_->setObjectName(QStringLiteral("TreeView"));
  tree_->setMinimumHeight(kTreeMin);
  sidePages_->addTab(tree_, tr("Uses"));
  split3->addWidget(fileDir);
  split3->addWidget(sidePages_);
  split3->setStretchFactor(1, 1);
  layout->addWidget(split3, 1);
  return panel;
}

void TMainForm::fillPlaces() {
  // The file-system root, the home folder and the mounted volumes.
  QStringList seen;
  // Paths are stored in the cleaned form that setDirectory compares against. The first entry for a
  // path wins, so a volume mounted at the root or the home folder is not listed twice.
  auto add = [&](const QString& Text, const QString& Path) {
    QString p = QDir::cleanPath(Path);
    if (p.isEmpty() || seen.contains(p) || !QFileInfo(p).isDir()) return;
    seen << p;
    places_->addItem(Text, p);
  };
  // The root goes in first because setDirectory falls back to entry 0 when no place matches.
  add(QDir::rootPath(), QDir::rootPath());
  add(tr("Home (%1)").arg(QDir::homePath()), QDir::homePath());
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    QString root = v.rootPath();
    // Mount points of the system are left out, but removable volumes under /run/media stay:
    // "/run/user/1000" is skipped, "/run/media/u/disk" is added.
    if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
        root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/snap")) ||
        (root.startsWith(QLatin1String("/run")) && !root.startsWith(QLatin1String("/run/media"))))
      continue;
    QString name = v.displayName();
    add(name == root ? root : QStringLiteral("%1 (%2)").arg(name, root), root);
  }
  // The activated signal comes from the user's choice only, so the setCurrentIndex call in
  // setDirectory does not lead back into placeChosen.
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
    // The slash keeps a mere name prefix from matching: "/home/u" holds "/home/u/lib" but not
    // "/home/u2". The root already ends in one and must not get a second. For "/home/u/lib" both
    // "/" (length 1) and "/home/u" (length 7) match, and the longer one is taken.
    bool under = dir == p || dir.startsWith(p.endsWith('/') ? p : p + '/');
    if (under && p.size() > bestLen) {
      best = i;
      bestLen = static_cast<int>(p.size());
    }
  }
  places_->setCurrentIndex(best);
  // The directory list is told not to signal, since the file list is updated right here. With
  // Notify set, DLB1Change also records the folder as the last source folder.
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
  // Must come before mapFromSource. Going from "/a" to "/a/b" with "/a" still set as the listed
  // folder, the filter would refuse the row "b", the mapping would give an invalid index and the
  // view would show the model's top level.
  unitFiles_->setListedFolder(root);
  fileView_->setRootIndex(unitFiles_->mapFromSource(root));
}

// QFileSystemModel reads a folder in the background, so right after a change of folder the result
// can be empty or incomplete.
QStringList TMainForm::listedFiles() const {
  QStringList names;
  const QModelIndex root = fileView_->rootIndex();
  for (int i = 0; i < unitFiles_->rowCount(root); ++i) names << unitFiles_->index(i, 0, root).data().toString();
  return names;
}

// The unit shown, selected in the file list when it is in the folder listed.
void TMainForm::selectShownFile() {
  if (currentFile_.isEmpty()) return;
  const QModelIndex file = unitFiles_->mapFromSource(fileModel_->index(QFileInfo(currentFile_).absoluteFilePath()));
  if (!file.isValid() || file.parent() != fileView_->rootIndex()) return;
  // Rows that come in later move it: it is kept in view while they do.
  if (fileView_->currentIndex() == file) {
    if (!fileView_->viewport()->rect().contains(fileView_->visualRect(file)))
      fileView_->scrollTo(file, QAbstractItemView::PositionAtCenter);
    return;
  }
  fileView_->setCurrentIndex(file);
  fileView_->scrollTo(file, QAbstractItemView::PositionAtCenter);
}

void TMainForm::FLB1DblClick(const QModelIndex& Index) {
  const QModelIndex file = unitFiles_->mapToSource(Index);
  // Indexes from the view belong to the proxy and must be mapped before the file model may be
  // asked about them.
  if (!file.isValid() || fileModel_->isDir(file)) return;
  openChosenFile(fileModel_->filePath(file));
}

void TMainForm::openChosenFile(const QString& Path) { ShowUnitFile(Path); }

void TMainForm::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open..."));
  open->setObjectName(QStringLiteral("Open1"));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &TMainForm::openFileDialog);
  recentMenu_ = file->addMenu(tr("Open &Recent"));
  recentMenu_->setObjectName(QStringLiteral("RecentFiles"));
  fillRecentMenu();
  file->addSeparator();
  QAction* save = file->addAction(tr("&Save..."));
  save->setObjectName(QStringLiteral("Save1"));
  save->setShortcut(QKeySequence::Save);
  connect(save, &QAction::triggered, this, &TMainForm::Save1Click);
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"));
  quit->setObjectName(QStringLiteral("Quit1"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, this, &QWidget::close);
  QAction* options = menuBar()->addAction(tr("&Options"));
  options->setObjectName(QStringLiteral("miOptions"));
  connect(options, &QAction::triggered, this, &TMainForm::miOptionsClick);
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  QAction* keys = help->addAction(tr("&Keys"));
  keys->setObjectName(QStringLiteral("HelpKeys"));
  keys->setShortcut(QKeySequence::HelpContents);
  connect(keys, &QAction::triggered, this, [this] { showKeysPage(); });
  QAction* guide = help->addAction(tr("Reading the &listing"));
  guide->setObjectName(QStringLiteral("HelpListing"));
  connect(guide, &QAction::triggered, this, [this] { showListingGuide(); });
  help->addSeparator();
  QAction* about = help->addAction(tr("&About Morvia"));
  about->setObjectName(QStringLiteral("HelpAbout"));
  connect(about, &QAction::triggered, this, &TMainForm::showAbout);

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
  QString path = QFileDialog::getOpenFileName(this, tr("Open"), FromLocalPath(settings_.LastSourceDir),
                                              tr("Unit files (*.dcu *.DCU);;All files (*)"));
  if (!path.isEmpty()) openChosenFile(path);
}

// "&1 Classes.dcu  (/path/to/lib)", the first ten with their digit.
void TMainForm::fillRecentMenu() {
  recentMenu_->clear();
  int k = 0;
  for (const std::string& file : settings_.RecentFiles) {
    const QString path = FromLocalPath(file);
    const QFileInfo info(path);
    QString text = QStringLiteral("%1  (%2)").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    text.replace('&', QStringLiteral("&&"));
    if (++k < 10) text = QStringLiteral("&%1 ").arg(k) + text;
    if (k == 10) text = QStringLiteral("1&0 ") + text;
    QAction* a = recentMenu_->addAction(text);
    a->setData(path);
    a->setToolTip(path);
    connect(a, &QAction::triggered, this, [this, path] { openChosenFile(path); });
  }
  if (!settings_.RecentFiles.empty()) {
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction(tr("Clear the list"));
    clear->setObjectName(QStringLiteral("ClearRecent"));
    connect(clear, &QAction::triggered, this, [this] {
      settings_.RecentFiles.clear();
      fillRecentMenu();
    });
  }
  recentMenu_->setEnabled(!settings_.RecentFiles.empty());
}

HelpPage* TMainForm::showKeysPage() {
  if (!keysPage_) {
    keysPage_ = new HelpPage(tr("Keys - Morvia"), this);
    keysPage_->setObjectName(QStringLiteral("KeysPage"));
    keysPage_->browser()->setHtml(KeysPageHtml());
    keysPage_->resize(760, 580);
  }
  keysPage_->show();
  keysPage_->raise();
  keysPage_->activateWindow();
  return keysPage_;
}

HelpPage* TMainForm::showListingGuide() {
  if (!listingGuide_) {
    listingGuide_ = new HelpPage(tr("Reading the listing - Morvia"), this);
    listingGuide_->setObjectName(QStringLiteral("ListingGuide"));
    const QString guide = ListingGuideMarkdown();
    if (guide.isEmpty())
      listingGuide_->browser()->setPlainText(tr("The guide to the listing is docs/listing.md of the sources."));
    else
      listingGuide_->browser()->setMarkdown(guide);
    listingGuide_->resize(860, 640);
  }
  listingGuide_->show();
  listingGuide_->raise();
  listingGuide_->activateWindow();
  return listingGuide_;
}

void TMainForm::showAbout() {
  auto* box = new QMessageBox(QMessageBox::Information, tr("About Morvia"), AboutText(), QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("AboutBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIconPixmap(NodePixmap(imgUnit).scaled(32, 32));
  box->open();
}

// open() returns at once; the result is handled by the finished handler connected in the
// constructor.
void TMainForm::miOptionsClick() { options_->open(); }

void TMainForm::ShowUnitFile(const QString& Path) {
  int seq = ++sequence_;
  if (pending_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  // What is shown stays until the listing is there: a file that is no unit
  // changes nothing.
  setMessage(tr("Listing %1 ...").arg(ShownPath(Path)));

  auto* watcher = new QFutureWatcher<ShownUnit>(this);
  connect(watcher, &QFutureWatcher<ShownUnit>::finished, this, [this, watcher, seq] { listingDone(watcher, seq); });
  ListingOptions options = settings_.Listing;
  // A pipe or a device may keep the listing waiting: the window says so, and
  // the wait ends when another file is asked for or the window closes. The
  // window waits for its listings before it goes, so the note never reaches
  // a window that is gone.
  listingStop_.request_stop();
  listingStop_ = std::stop_source();
  options.Wait.Stop = listingStop_.get_token();
  options.Wait.Waiting = [this, seq, Path] {
    QMetaObject::invokeMethod(
        this,
        [this, seq, Path] {
          if (seq != sequence_) return;
          setMessage(tr("Waiting for data from %1 ...").arg(ShownPath(Path)));
          noteTimer_->stop();  // it stays while the listing waits
        },
        Qt::QueuedConnection);
  };
  watcher->setFuture(QtConcurrent::run(listingPool_, [Path, options] { return ListForWindow(Path, options); }));
}

void TMainForm::listingDone(QFutureWatcher<ShownUnit>* Watcher, int Sequence) {
  if (--pending_ == 0) QApplication::restoreOverrideCursor();
  Watcher->deleteLater();
  if (Sequence != sequence_) return;  // a later file was asked for meanwhile
  ShownUnit s = Watcher->result();
  ListingResult& r = s.Listing;

  if (!r.Unit) {
    // Not even a header: missing, unreadable, a folder, not a unit file.
    QString reason = r.Error ? Shown(r.Error->Line()) : tr("not a unit file");
    if (!r.Found && !r.Error) reason = tr("no such unit file");
    showBadFile(s.Path, reason);
    ++shown_;
    emit unitShown();
    return;
  }

  // Listed again: each view keeps the line its caret was on.
  const bool again = QFileInfo(s.Path) == QFileInfo(currentFile_);
  std::array<int, kViewCount> caretLines{}, scrolled{};
  for (size_t k = 0; k < views_.size(); ++k) {
    caretLines[k] = again ? views_[k]->textCursor().blockNumber() : 0;
    scrolled[k] = again ? views_[k]->verticalScrollBar()->value() : 0;
  }
  currentFile_ = s.Path;
  setWindowTitle(s.Path);
  generationPanel_->setText(tr("generation %1").arg(r.Unit->Version));
  const QString folder = QFileInfo(s.Path).absolutePath();
  if (QFileInfo(folder) != QFileInfo(currentDirectory())) setDirectory(folder);
  settings_.LastSourceDir = LocalPath(folder);
  selectShownFile();
  AddRecentFile(settings_.RecentFiles, LocalPath(QFileInfo(s.Path).absoluteFilePath()));
  fillRecentMenu();

  tree_->setShowImpNames(settings_.Listing.ShowImpNames);
  tree_->setPreloaded(std::move(s.UsedUnits));
  tree_->BuildUsesTree(nullptr, r.Unit ? std::make_shared<const UnitSummary>(*r.Unit) : nullptr);

  sourceLines_ = r.Source;
  views_[vwSource]->setLines(r.Source);
  views_[vwAddrTable]->setLines(r.AddrTable);
  views_[vwTypeTable]->setLines(r.TypeTable);
  views_[vwFixupTable]->setLines(r.FixupTable);
  pascalLines_ = r.Pascal;
  views_[vwPascal]->setLines(r.Pascal);
  if (again)
    for (size_t k = 0; k < views_.size(); ++k) {
      QTextCursor c(views_[k]->document()->findBlockByNumber(caretLines[k]));
      if (!c.isNull()) views_[k]->setTextCursor(c);
      views_[k]->verticalScrollBar()->setValue(scrolled[k]);
    }

  // The listing's error stays with it; the note of the listing is done.
  listingError_ = r.Error ? Shown(r.Error->Describe()) : UsedUnitText(r);
  setMessage(QString());
  ++shown_;
  emit unitShown();
}

void TMainForm::showBadFile(const QString& Path, const QString& Reason) {
  setMessage(tr("Cannot show %1: %2").arg(ShownPath(Path), Reason));
  // A recent file that is gone goes from the list.
  if (!QFileInfo::exists(Path)) {
    auto& files = settings_.RecentFiles;
    const std::string local = LocalPath(QFileInfo(Path).absoluteFilePath());
    if (std::erase(files, local) > 0) fillRecentMenu();
  }
  if (!badFileBox_) {
    badFileBox_ = new QMessageBox(QMessageBox::Warning, tr("Morvia"), QString(), QMessageBox::Ok, this);
    badFileBox_->setObjectName(QStringLiteral("BadFileBox"));
  }
  badFileBox_->setText(tr("%1 cannot be shown.").arg(ShownPath(QDir::toNativeSeparators(Path))));
  badFileBox_->setInformativeText(Reason);
  badFileBox_->open();
}

// With the Pascal view shown, Save writes the Pascal form, named .pas.
bool TMainForm::savingPascal() const { return pages_->currentIndex() == vwPascal; }

QString TMainForm::saveProposal() const {
  return SaveProposal(currentFile_, QString::fromStdString(settings_.LastDestDir),
                      savingPascal() ? QStringLiteral(".pas") : QString::fromStdString(settings_.DefaultDestExt));
}

void TMainForm::Save1Click() {
  QString proposal = saveProposal();
  const QString filter = savingPascal() ? tr("Pascal source (*.pas);;All files (*)") : tr("All files (*)");
  QString path = askSaveName_ ? askSaveName_(proposal) : QFileDialog::getSaveFileName(this, tr("Save"), proposal, filter);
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
    return tr("Cannot write %1: it is the unit file shown; it is not written over").arg(ShownPath(Path));
  QSaveFile f(Path);
  if (!f.open(QIODevice::WriteOnly)) return tr("Cannot write %1: %2").arg(ShownPath(Path), f.errorString());
  const bool pascal = savingPascal();
  (pascal ? pascalLines_ : sourceLines_).ForEachPiece([&f](std::string_view Piece) {
    f.write(Piece.data(), static_cast<qint64>(Piece.size()));
  });
  if (!f.commit()) return tr("Cannot write %1: %2").arg(ShownPath(Path), f.errorString());
  settings_.LastDestDir = LocalPath(QFileInfo(Path).absolutePath());
  // The listing's extension is remembered; the Pascal form's is always .pas.
  if (!pascal) settings_.DefaultDestExt = SavedExtension(Path).toStdString();
  setMessage(tr("Saved %1").arg(ShownPath(Path)));
  return QString();
}

void TMainForm::showFindBar() {
  findBar_->show();
  findEdit_->setFocus();
  findEdit_->selectAll();
}

bool TMainForm::findNext(bool Backward) {
  // F3 also works while the bar is hidden and repeats the last text. Only with nothing to search
  // for does it bring up the bar.
  if (findEdit_->text().isEmpty()) {
    showFindBar();
    return false;
  }
  // Cleared before the search, because the views' notices go to the same panel and one sent by
  // findText must remain readable.
  setMessage(QString());
  return view(pages_->currentIndex())->findText(findEdit_->text(), Backward, findCase_->isChecked());
}

void TMainForm::findOnceShown(const QString& Text) {
  auto findIt = [this, Text] {
    UnitTextView* v = view(vwSource);
    // Not found: the listing's error, if any, stays in view.
    if (!v->findText(Text, false, false) && !listingError_.isEmpty()) setMessage(QString());
  };
  if (isListing())
    connect(this, &TMainForm::unitShown, this, findIt, Qt::SingleShotConnection);
  else
    findIt();
}

void TMainForm::PlusMemo1Context(const QString& CaretWord) { wordPanel_->setText(CaretWord); }

QString TMainForm::caretWordPanel() const { return wordPanel_->text(); }
QString TMainForm::messagePanel() const { return messagePanel_->text(); }
QString TMainForm::generationPanel() const { return generationPanel_->text(); }

void TMainForm::setMessage(const QString& Text) {
  note_ = Text;
  if (Text.isEmpty())
    noteTimer_->stop();
  else
    noteTimer_->start();
  updateMessagePanel();
}

void TMainForm::setNoteTimeout(int Milliseconds) { noteTimer_->setInterval(Milliseconds); }

void TMainForm::updateMessagePanel() { messagePanel_->setText(note_.isEmpty() ? listingError_ : note_); }

bool TMainForm::viewEdited(int I) const { return view(I)->document()->isModified(); }

// A view edited since it was listed has its tab marked; the bar below the
// pages says so for the view shown and offers the listing again.
void TMainForm::viewEditedChanged() {
  for (int i = 0; i < kViewCount; ++i) {
    const bool edited = viewEdited(i);
    pages_->setTabText(i, titles_[static_cast<size_t>(i)] + (edited ? QStringLiteral(" *") : QString()));
    pages_->setTabToolTip(i, edited ? tr("Edited: this text differs from the listing") : QString());
  }
  const int shown = pages_->currentIndex();
  const bool edited = shown >= 0 && viewEdited(shown);
  if (edited)
    editedText_->setText(tr("The %1 view was edited and differs from the listing.").arg(titles_[static_cast<size_t>(shown)]));
  editedBar_->setVisible(edited);
}

namespace {
// Returns the first local, existing file with the unit extension, or an empty string. Further
// files in the same drop are ignored. Both drag handlers use it, so a drag is accepted on entry by
// the same test that picks the file on drop.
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
