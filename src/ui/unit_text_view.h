// One of the window's four text views: plain lines of the listing in a
// fixed-pitch font, lime on navy, highlighted. The text stays editable (the
// document's modified flag tells that it differs from the listing); the
// listing itself is kept elsewhere and never read back from the view.
//
// The Source view also has a gutter with line numbers and bookmarks
// (Shift+Ctrl+0..9 sets or clears, Ctrl+0..9 jumps) and goes to the
// declaration of the name at the caret (F12 or Ctrl+click, Alt+Left back).
#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVector>
#include <array>
#include <string>
#include <vector>

#include "output/text_list.h"

namespace morvia::ui {

class PascalHighlighter;
class LineGutter;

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

  // Moves the caret to the line that declares the name at the caret,
  // remembering where it was. False (caret unchanged) when there is none.
  bool goToDeclaration();
  // Back to where the last go-to started. False when there is nowhere.
  bool goBack();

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
  QVector<int> backStack_;  // caret positions before each go-to
};

}  // namespace morvia::ui
