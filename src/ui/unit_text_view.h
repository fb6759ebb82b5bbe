// One of the window's four text views: plain lines of the listing in a
// fixed-pitch font, lime on navy, highlighted. The text stays editable (the
// document's modified flag tells that it differs from the listing); the
// listing itself is kept elsewhere and never read back from the view.
//
// The Source view also has a gutter with line numbers and bookmarks
// (Shift+Ctrl+0..9 sets or clears, Ctrl+0..9 jumps) and goes to the
// declaration of the name at the caret (F12 or Ctrl+click); with a
// navigator, also into other units, to the references of the name
// (Shift+F12), and back and forward (Alt+Left, Alt+Right).
#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>
#include <array>
#include <string>
#include <vector>

#include "output/text_list.h"

namespace morvia::ui {

class PascalHighlighter;
class LineGutter;
class UnitTextView;

// What the window does for the keys of a view that go beyond its text.
class ViewNavigator {
 public:
  virtual bool goToDeclaration(UnitTextView* View) = 0;
  virtual bool findReferences(UnitTextView* View) = 0;
  virtual bool goBack() = 0;
  virtual bool goForward() = 0;

 protected:
  ~ViewNavigator() = default;
};

class UnitTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit UnitTextView(bool SourceView, QWidget* Parent = nullptr);

  void setLines(const TTextList& Lines);
  void clearLines();

  // The word at the caret: the identifier under it, dotted names whole.
  QString caretWord() const;

  // Finds Text from the caret on (or backwards), wrapping around the ends,
  // and puts the hit near the middle of the view. Without CaseSensitive the
  // case of letters does not matter.
  bool findText(const QString& Text, bool Backward, bool CaseSensitive);

  // Bookmarks 0..9 (Source view): the line of a bookmark, or -1.
  void toggleBookmark(int Digit);
  bool jumpToBookmark(int Digit);
  int bookmarkLine(int Digit) const;

  void setNavigator(ViewNavigator* N) { navigator_ = N; }
  // Moves the caret to the line that declares the name at the caret: the
  // navigator's go-to, or without one the line of this text that declares
  // it. False (caret unchanged) when there is none.
  bool goToDeclaration();
  bool goToDeclarationInText();
  // The navigator's back and forward. False when there is nowhere.
  bool goBack();
  bool goForward();
  // The caret on Line (0-based), on Name within it when the line holds it,
  // the line in the middle of the view.
  void showLine(int Line, const QString& Name = QString());

  int gutterWidth() const;

 signals:
  void caretWordChanged(const QString& Word);
  // A note for the status bar (a name without declaration, ...); an empty
  // one after a jump that worked, which makes the last note stale.
  void notice(const QString& Text);

 protected:
  void keyPressEvent(QKeyEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;
  void dragEnterEvent(QDragEnterEvent* E) override;
  void dragMoveEvent(QDragMoveEvent* E) override;
  void dropEvent(QDropEvent* E) override;

 private:
  friend class LineGutter;
  void paintGutter(QPaintEvent* E);
  void updateGutterWidth();
  void updateGutter(const QRect& Rect, int Dy);
  void moveCaretToLine(int Line);

  bool sourceView_;
  PascalHighlighter* highlighter_;
  LineGutter* gutter_ = nullptr;
  std::array<QTextCursor, 10> bookmarks_;
  ViewNavigator* navigator_ = nullptr;
};

}  // namespace morvia::ui
