// Going between units in the window: the reference index of the folder of
// the unit shown (built off the window's thread, its progress in the status
// bar, built again when the folder or the options change), F12 and
// Ctrl+click on a name declared in another unit, Shift+F12 for its
// references in a panel below the pages, an outline of the unit shown beside the uses
// tree, and the history of
// the places left (Alt+Left, Alt+Right), each place a unit with its view,
// caret and scroll. The Go menu holds the keys and shows the panels.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "ui/index_builder.h"
#include "ui/unit_text_view.h"

class QAction;
class QLabel;

namespace morvia::ui {

class OutlinePanel;
class ReferencesPanel;
class TMainForm;

// A place in a unit: its file, the view shown, the caret's line (kFindName:
// the line of the listing that declares Name) and column (-1: on Name
// within the line, or its start) and the scroll (-1: the line in the middle
// of the view).
inline constexpr int kFindName = -1;
struct Place {
  QString File;
  int View = 0;
  int Line = 0;
  int Column = -1;
  int Scroll = -1;
  QString Name;
};

class Navigation : public QObject, public ViewNavigator {
  Q_OBJECT
 public:
  explicit Navigation(TMainForm* Window);
  ~Navigation() override;

  // The name at the caret of View: in the routine around the caret (a
  // label, a local), in the unit shown, in the units of its folder and
  // search path (the unit opened at its declaration). On the name of a
  // declaration where it is declared it goes to its code, and back.
  bool goToDeclaration(UnitTextView* View) override;
  // The references of the name at the caret in the references panel (once
  // the index is built, when it is not yet).
  bool findReferences(UnitTextView* View) override;
  bool goBack() override;
  bool goForward() override;
  bool canGoBack() const { return !back_.empty(); }
  bool canGoForward() const { return !forward_.empty(); }

  // Shows the place (its unit listed first when it is not shown), and
  // keeps the place left for going back.
  void openPlace(const Place& To, bool Focus = false);
  // The place shown now (or being opened).
  Place here() const;

  // The options of the listing changed: the index is built again.
  void optionsChanged();
  // The window closes: a build stops.
  void stop();
  void setJobs(unsigned Jobs);

  IndexBuilder* builder() const { return builder_; }
  // The index holds the unit shown, with the options it is listed with.
  bool indexReady() const;
  // Calls Fn once it does (at once when it does).
  void whenIndexReady(std::function<void()> Fn);
  OutlinePanel* outline() const { return outline_; }
  // The outline's page beside the uses tree shown, its filter box focused.
  void showOutline();
  ReferencesPanel* references() const { return references_; }
  // The references panel shown below the pages.
  void showReferencesPanel();
  QLabel* indexLabel() const { return indexLabel_; }

 signals:
  // The index at hand changed.
  void indexChanged();

 protected:
  bool eventFilter(QObject* O, QEvent* E) override;

 private:
  struct Pending {
    Place To;
    bool Focus = false;
  };
  // What the query at the caret of a view asks for.
  struct Query {
    QString File;
    int Line = 0;  // 0-based
    QString Name, Qualified;
  };
  void buildMenu();
  void unitShown();
  void indexBuilt();
  void updateIndexLabel();
  void refreshOutline();
  void followCaret();
  void track();
  void go(const Place& To, bool Focus);
  void apply(const Place& To);
  void record(const Place& From);
  void updateActions();
  void note(const QString& Text);
  void listReferences(const Query& Q);
  bool openDeclaration(uint32_t Decl, bool Focus);
  UnitTextView* focusedView() const;
  uint32_t shownUnit() const;
  bool indexComing() const;
  Query queryAt(UnitTextView* View) const;

  TMainForm* window_;
  IndexBuilder* builder_;
  OutlinePanel* outline_;
  ReferencesPanel* references_;
  QLabel* indexLabel_;
  QAction* backAction_ = nullptr;
  QAction* forwardAction_ = nullptr;
  QAction* referencesAction_ = nullptr;
  bool referencesSized_ = false;

  std::vector<Place> back_, forward_;
  std::optional<Pending> pending_;  // a place in a unit being listed
  QString trackedFile_;             // the unit whose place lastPlace_ is
  Place lastPlace_;
  std::optional<Query> waitingQuery_;  // Shift+F12 before the index was there
  bool referencesStale_ = false;       // listed with the options before
  std::vector<std::function<void()>> whenReady_;
  std::vector<QString> errorsSeen_;    // each error of the index shown once
  QString freshErrors_;                // those the index at hand met first
};

}  // namespace morvia::ui
