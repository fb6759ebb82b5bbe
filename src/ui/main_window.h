// The program's window: a file browser (places, directories, unit files) and
// the tree of used units (with the outline beside it) on the left, the text
// views on the right (Source, Address Table, Type Table, Fix Up Table,
// Pascal) with the references panel below them, a status bar with the word
// at the caret, the last note and the index, and the menus File (Open, Open
// Recent, Save, Quit), Go (see navigation.h), Options and Help (Keys, the
// guide to the listing, About). Units are listed through the listing facade on a worker thread; a
// file that is no unit leaves the unit shown as it was. The window's place,
// its panes and the recent files are kept in the settings.
#pragma once

#include <QFutureWatcher>
#include <QMainWindow>
#include <QSortFilterProxyModel>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <vector>

#include "listing/listing_api.h"
#include "settings/settings.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QSplitter;
class QTabWidget;
class QThreadPool;
class QTimer;

namespace morvia::ui {

class DirectoryList;
class HelpPage;
class Navigation;
class TfrmOptions;
class UnitTextView;
class UsesTree;

// The file list's view of the file model (see main_window.cpp).
class UnitFilesOnly : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void setListedFolder(const QModelIndex& Folder);

 protected:
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override;

 private:
  QPersistentModelIndex folder_;
};

enum ViewIndex { vwSource = 0, vwAddrTable = 1, vwTypeTable = 2, vwFixupTable = 3, vwPascal = 4 };
inline constexpr int kViewCount = 5;

// What the worker thread hands back: the listing and the used units of the
// tree's first level.
struct ShownUnit {
  QString Path;
  ListingResult Listing;
  std::map<std::string, UsedUnitLookup> UsedUnits;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // Settings as loaded at start; FileArgument is the unit file named on the
  // command line, or empty. The window takes the place and panes kept in the
  // settings, or on the first start a layout of its own for the screen.
  TMainForm(const TSettings& Settings, const QString& FileArgument, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // The settings as they are now; the window's place and panes as of the
  // last keepWindowState().
  const TSettings& settings() const { return settings_; }
  QString currentFile() const { return currentFile_; }

  // Shows the window as it was left: maximised, or at its place.
  void showAsKept();
  // Puts the window's place and panes into the settings; closing the window
  // does it too.
  void keepWindowState();
  QSplitter* splitter(int Index) const { return splitters_[static_cast<size_t>(Index)]; }

  // The open-and-show sequence: lists the unit off the window thread and
  // shows the result, the folder browser moved to its folder; unitShown()
  // follows. A file that is no unit (missing, unreadable, not a unit file)
  // changes nothing shown: a message box names the file and the reason.
  void ShowUnitFile(const QString& Path);
  bool isListing() const { return pending_ > 0; }
  int listingsShown() const { return shown_; }

  // The File menu's Save: proposes a name, asks for the file and writes the
  // listing. The question is asked through SaveNameAsker (a file dialog by
  // default), which gets the proposal and returns the chosen path or empty.
  void Save1Click();
  using SaveNameAsker = std::function<QString(const QString& Proposal)>;
  void setSaveNameAsker(SaveNameAsker A) { askSaveName_ = std::move(A); }
  // Writes the listing to Path and remembers its folder and extension;
  // returns the reason when it could not be written, else empty.
  QString saveListingTo(const QString& Path);
  QString saveProposal() const;
  bool savingPascal() const;

  void miOptionsClick();
  // Opens the file dialog for a unit file.
  void openFileDialog();
  // Shows a unit file picked by the user (dialog, list, drop, recent files).
  void openChosenFile(const QString& Path);
  QMenu* recentMenu() const { return recentMenu_; }
  // The box that tells of a file that could not be shown (none before the
  // first), and the Help menu's pages.
  QMessageBox* badFileBox() const { return badFileBox_; }
  HelpPage* showKeysPage();
  HelpPage* showListingGuide();
  void showAbout();

  // Find in the current view (Ctrl+F, F3, Shift+F3).
  void showFindBar();
  bool findNext(bool Backward);
  // The first Text in the Source view, centred, once the unit in hand is
  // shown (the program's --find). A failed listing's error stays in the
  // status bar when there is none.
  void findOnceShown(const QString& Text);

  UnitTextView* view(int Index) const { return views_[static_cast<size_t>(Index)]; }
  QTabWidget* pages() const { return pages_; }
  UsesTree* usesTree() const { return tree_; }
  // The pages and the panels below them.
  QSplitter* pagesSplitter() const { return pagesSplitter_; }
  // The pages below the unit files: the uses tree, the outline.
  QTabWidget* sidePages() const { return sidePages_; }
  // Going between units: the index, the outline and the references panel.
  Navigation* navigation() const { return navigation_; }
  TfrmOptions* optionsDialog() const { return options_; }
  QLineEdit* findEdit() const { return findEdit_; }
  QCheckBox* findCaseBox() const { return findCase_; }
  QString caretWordPanel() const;
  QString messagePanel() const;
  QString generationPanel() const;
  // A note lasts this long, unless the next one replaces it first.
  void setNoteTimeout(int Milliseconds);
  // Whether view I was edited since it was listed; the bar that offers to
  // list the unit again.
  bool viewEdited(int I) const;
  QWidget* editedBar() const { return editedBar_; }
  QComboBox* places() const { return places_; }
  DirectoryList* directoryList() const { return dirView_; }
  QListView* fileList() const { return fileView_; }
  QFileSystemModel* fileModel() const { return fileModel_; }
  // The names in the file list, as shown.
  QStringList listedFiles() const;
  QString currentDirectory() const;
  void setDirectory(const QString& Dir, bool Notify = true);
  // A note in the status bar, for a few seconds or until the next note; the
  // error of the listing shown stands there when there is no note.
  void setMessage(const QString& Text);

 signals:
  void unitShown();

 protected:
  void dragEnterEvent(QDragEnterEvent* E) override;
  void dropEvent(QDropEvent* E) override;
  void closeEvent(QCloseEvent* E) override;

 private:
  void buildLayout();
  void buildMenus();
  void firstLayout();
  void restoreWindowState();
  void fillRecentMenu();
  void showBadFile(const QString& Path, const QString& Reason);
  void updateMessagePanel();
  void viewEditedChanged();
  QWidget* buildBrowser();
  void fillPlaces();
  void placeChosen(int Index);
  void DLB1Change(const QString& Dir);
  // The caret of the Source view moved: its word goes to the first panel.
  void PlusMemo1Context(const QString& CaretWord);
  void showFilesOf(const QString& Dir);
  void selectShownFile();
  void FLB1DblClick(const QModelIndex& Index);
  void listingDone(QFutureWatcher<ShownUnit>* Watcher, int Sequence);


  TSettings settings_;
  QString currentFile_;
  TTextList sourceLines_;  // the listing as printed, for saving
  TTextList pascalLines_;  // the Pascal form, for saving
  SaveNameAsker askSaveName_;

  int sequence_ = 0;  // of the latest listing asked for
  int pending_ = 0;   // listings still running
  // Ends the wait of the latest listing for a pipe or a device: when a later
  // file is asked for and when the window closes, so that no listing holds
  // the window up waiting for bytes that may never come.
  std::stop_source listingStop_;
  // The listings run on threads of their own, not on those the rest of the
  // window shares.
  QThreadPool* listingPool_ = nullptr;
  int shown_ = 0;

  QComboBox* places_ = nullptr;
  DirectoryList* dirView_ = nullptr;
  QListView* fileView_ = nullptr;
  QFileSystemModel* fileModel_ = nullptr;
  UnitFilesOnly* unitFiles_ = nullptr;
  UsesTree* tree_ = nullptr;
  QTabWidget* sidePages_ = nullptr;
  QTabWidget* pages_ = nullptr;
  QSplitter* pagesSplitter_ = nullptr;
  std::array<UnitTextView*, kViewCount> views_{};
  QWidget* findBar_ = nullptr;
  QLineEdit* findEdit_ = nullptr;
  QCheckBox* findCase_ = nullptr;
  QLabel* wordPanel_ = nullptr;
  QLabel* messagePanel_ = nullptr;
  QLabel* generationPanel_ = nullptr;
  TfrmOptions* options_ = nullptr;
  Navigation* navigation_ = nullptr;
  std::array<QSplitter*, 3> splitters_{};
  QMenu* recentMenu_ = nullptr;
  QMessageBox* badFileBox_ = nullptr;
  HelpPage* keysPage_ = nullptr;
  HelpPage* listingGuide_ = nullptr;
  QWidget* editedBar_ = nullptr;
  QLabel* editedText_ = nullptr;
  QTimer* noteTimer_ = nullptr;
  QString note_;          // the last note, until it times out
  // The error of the listing shown, else what it tells of its used units
  // (files that could not be read, units not found).
  QString listingError_;
  std::array<QString, kViewCount> titles_;
};

}  // namespace morvia::ui
