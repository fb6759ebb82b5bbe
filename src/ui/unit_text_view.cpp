/*
 * Shows a listing as editable, highlighted text and, in the source view, adds a line number
 * gutter, bookmarks and jumps to declarations. Text enters through setLines, which also drops the
 * bookmarks; from then on searches and jumps work on the document as it stands, edits included.
 * Keys and Ctrl+click are turned into calls that go to the navigator when one is set, and in some
 * cases fall back to this text alone. Jumps end in moveCaretToLine, and messages leave through the
 * notice signal. The gutter is a child widget that owns no data: it follows the editor's scroll
 * and repaint signals and has the view paint it.
 */
#include "ui/unit_text_view.h"

#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>

#include "ui/pascal_highlighter.h"
#include "ui/text_lookup.h"

namespace morvia::ui {

// A thin shell around the view: the block geometry needed for painting is protected in
// QPlainTextEdit, so the painting itself is done in UnitTextView::paintGutter.
class LineGutter : public QWidget {
 public:
  explicit LineGutter(UnitTextView* View) : QWidget(View), view_(View) {
    setToolTip(QStringLiteral("Set Bookmark = 'Shift + Ctrl + 0..9"));
  }
  QSize sizeHint() const override { return QSize(view_->gutterWidth(), 0); }

 protected:
  void paintEvent(QPaintEvent* E) override { view_->paintGutter(E); }

 private:
  UnitTextView* view_;
};

namespace {

QFont ViewFont() {
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  f.setPixelSize(16);
  // QFontInfo describes the font really matched, not the one requested, so this notices when the
  // substitute for Courier New is not fixed pitch. The system font comes with its own size, which
  // is why the pixel size is set again.
  if (!QFontInfo(f).fixedPitch()) {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(16);
  }
  return f;
}

// The digit of a bookmark key: the digit keys themselves, and the symbols
// that Shift makes of them on common layouts.
int BookmarkDigit(const QKeyEvent* E) {
  int k = E->key();
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return k - Qt::Key_0;
  // The index is the digit: with Shift, the 2 key may arrive as Key_At, which stands at index 2,
  // and the 0 key as Key_ParenRight at index 0.
  static const int shifted[10] = {Qt::Key_ParenRight, Qt::Key_Exclam,     Qt::Key_At,       Qt::Key_NumberSign,
                                  Qt::Key_Dollar,     Qt::Key_Percent,    Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                  Qt::Key_Asterisk,   Qt::Key_ParenLeft};
  for (int d = 0; d < 10; ++d)
    if (k == shifted[d]) return d;
  return -1;
}

}  // namespace

UnitTextView::UnitTextView(bool SourceView, QWidget* Parent) : QPlainTextEdit(Parent), sourceView_(SourceView) {
  setFont(ViewFont());
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(0, 0, 128));
  p.setColor(QPalette::Text, QColor(0, 255, 0));
  setPalette(p);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setCursorWidth(2);
  setTabChangesFocus(SourceView);
  setUndoRedoEnabled(true);
  setHorizontalScrollBarPolicy(SourceView ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The document becomes the highlighter's parent and deletes it.
  highlighter_ = new PascalHighlighter(document());
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { emit caretWordChanged(caretWord()); });
  // In the other views gutter_ stays null, and the gutter code tests for that.
  if (SourceView) {
    gutter_ = new LineGutter(this);
    // The width depends on the number of digits in the line count, so it is computed again when
    // lines come or go, and once below for the initial text.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &UnitTextView::updateGutter);
    updateGutterWidth();
  }
}

// Replaces the whole text. The pieces are joined first and set in one step, so the document is
// laid out and highlighted for one change rather than for each piece.
void UnitTextView::setLines(const TTextList& Lines) {
  QString text;
  // UTF-8 never has fewer bytes than UTF-16 has code units, so the byte count is enough room for
  // the whole text.
  text.reserve(static_cast<qsizetype>(Lines.Bytes()));
  Lines.ForEachPiece([&text](std::string_view Piece) { text += QString::fromUtf8(Piece.data(), static_cast<qsizetype>(Piece.size())); });
  if (!text.isEmpty()) text.chop(1);  // no line break after the last line
  // Bookmarks are cursors into the document; they are dropped here so that none carries over to a
  // line of the new text.
  for (QTextCursor& c : bookmarks_) c = QTextCursor();
  setPlainText(text);
  // The text is the listing again: nothing edited.
  document()->setModified(false);
}

void UnitTextView::clearLines() { setLines({}); }

QString UnitTextView::caretWord() const {
  QTextCursor c = textCursor();
  return CaretWord(c.block().text(), c.positionInBlock());
}

bool UnitTextView::findText(const QString& Text, bool Backward, bool CaseSensitive) {
  if (Text.isEmpty()) return false;
  QTextDocument::FindFlags flags;
  if (Backward) {
    flags |= QTextDocument::FindBackward;
    // From the start of the match shown, not from its end.
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
      c.setPosition(c.selectionStart());
      setTextCursor(c);
    }
  }
  if (CaseSensitive) flags |= QTextDocument::FindCaseSensitively;
  // The hit goes near the middle of the view, with lines to see around it.
  if (find(Text, flags)) {
    centerCursor();
    return true;
  }
  // Around the end: once more from the other end.
  QTextCursor saved = textCursor();
  // The second pass covers the whole text from the other end, so it can come back to the match
  // where the search began when that is the only one.
  QTextCursor c(document());
  c.movePosition(Backward ? QTextCursor::End : QTextCursor::Start);
  setTextCursor(c);
  if (find(Text, flags)) {
    centerCursor();
    emit notice(Backward ? tr("Search went on from the end") : tr("Search went on from the start"));
    return true;
  }
  // The failed second pass left the caret at an end of the text; this brings back the old caret
  // and selection.
  setTextCursor(saved);
  emit notice(tr("\"%1\" not found").arg(Text));
  return false;
}

// Each digit marks at most one line: pressed on its own line it clears the mark, on another line
// it moves it there. Several digits may share a line.
void UnitTextView::toggleBookmark(int Digit) {
  if (Digit < 0 || Digit > 9) return;
  int line = textCursor().blockNumber();
  QTextCursor& b = bookmarks_[static_cast<size_t>(Digit)];
  if (!b.isNull() && b.blockNumber() == line) {
    b = QTextCursor();
  } else {
    // A cursor is kept instead of a number because the document adjusts it on edits: a line
    // inserted above moves the bookmark along.
    b = QTextCursor(document()->findBlockByNumber(line));
  }
  if (gutter_) gutter_->update();
}

bool UnitTextView::jumpToBookmark(int Digit) {
  int line = bookmarkLine(Digit);
  if (line < 0) {
    emit notice(tr("No bookmark %1").arg(Digit));
    return false;
  }
  moveCaretToLine(line);
  emit notice(QString());
  return true;
}

int UnitTextView::bookmarkLine(int Digit) const {
  if (Digit < 0 || Digit > 9) return -1;
  const QTextCursor& b = bookmarks_[static_cast<size_t>(Digit)];
  return b.isNull() ? -1 : b.blockNumber();
}

bool UnitTextView::goToDeclaration() { return navigator_ ? navigator_->goToDeclaration(this) : goToDeclarationInText(); }

bool UnitTextView::goToDeclarationInText() {
  QTextCursor c = textCursor();
  QString name = IdentifierAt(c.block().text(), c.positionInBlock());
  if (name.isEmpty()) return false;
  // Splitting the current text, not the stored listing, keeps the indices equal to block numbers
  // after edits.
  QStringList lines = toPlainText().split('\n');
  // The caret line lets a label or local of the surrounding routine win over the same name
  // elsewhere.
  int line = DeclarationLine(lines, name, c.blockNumber());
  if (line < 0) {
    emit notice(tr("No declaration of %1 in this listing").arg(name));
    return false;
  }
  showLine(line, name);
  // A jump that worked: the note of one that did not is stale.
  emit notice(QString());
  return true;
}

void UnitTextView::showLine(int Line, const QString& Name) {
  // A line outside the text ends up on the first or last one. The caret stays at the start of the
  // line if the name is empty or not found in it.
  moveCaretToLine(std::clamp(Line, 0, std::max(blockCount() - 1, 0)));
  if (Name.isEmpty()) return;
  // Put the caret on the name within its line.
  QTextBlock b = textCursor().block();
  // Lookarounds replace \b because '@' is part of an identifier here: "Foo" must not match inside
  // "@Foo".
  QRegularExpression word(QStringLiteral("(?<![\\w@])%1(?![\\w@])").arg(QRegularExpression::escape(Name)),
                          QRegularExpression::CaseInsensitiveOption);
  auto m = word.match(b.text());
  if (m.hasMatch()) {
    QTextCursor at(b);
    at.setPosition(b.position() + static_cast<int>(m.capturedStart()));
    setTextCursor(at);
  }
}

bool UnitTextView::goBack() { return navigator_ && navigator_->goBack(); }
bool UnitTextView::goForward() { return navigator_ && navigator_->goForward(); }

// Expects a line within the text: showLine clamps it, and jumpToBookmark takes it from a live
// bookmark.
void UnitTextView::moveCaretToLine(int Line) {
  QTextCursor c(document()->findBlockByNumber(Line));
  setTextCursor(c);
  centerCursor();
}

void UnitTextView::keyPressEvent(QKeyEvent* E) {
  if (sourceView_) {
    // Other modifier bits, such as the one for the keypad, are masked out so that the exact
    // comparisons below still hold.
    const auto mods = E->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    int digit = BookmarkDigit(E);
    if (digit >= 0 && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
      toggleBookmark(digit);
      return;
    }
    if (digit >= 0 && mods == Qt::ControlModifier) {
      jumpToBookmark(digit);
      return;
    }
    if (E->key() == Qt::Key_F12 && mods == Qt::NoModifier) {
      goToDeclaration();
      return;
    }
    // Without a navigator the key goes on to the base class.
    if (E->key() == Qt::Key_F12 && mods == Qt::ShiftModifier && navigator_) {
      navigator_->findReferences(this);
      return;
    }
    if (E->key() == Qt::Key_Left && mods == Qt::AltModifier) {
      goBack();
      return;
    }
    if (E->key() == Qt::Key_Right && mods == Qt::AltModifier) {
      goForward();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(E);
}

void UnitTextView::mousePressEvent(QMouseEvent* E) {
  if (sourceView_ && E->button() == Qt::LeftButton && (E->modifiers() & Qt::ControlModifier)) {
    // The caret moves first, because goToDeclaration reads the name at the caret.
    setTextCursor(cursorForPosition(E->position().toPoint()));
    goToDeclaration();
    return;
  }
  QPlainTextEdit::mousePressEvent(E);
}

// Files dropped on a view go to the window, which opens them.
void UnitTextView::dragEnterEvent(QDragEnterEvent* E) {
  // An ignored event passes on to the parent widget, whereas the base class might take the drag
  // for text. The move and drop handlers make the same test, so that a file drag is treated alike
  // throughout.
  if (E->mimeData()->hasUrls()) {
    E->ignore();
    return;
  }
  QPlainTextEdit::dragEnterEvent(E);
}
void UnitTextView::dragMoveEvent(QDragMoveEvent* E) {
  if (E->mimeData()->hasUrls()) {
    E->ignore();
    return;
  }
  QPlainTextEdit::dragMoveEvent(E);
}
void UnitTextView::dropEvent(QDropEvent* E) {
  if (E->mimeData()->hasUrls()) {
    E->ignore();
    return;
  }
  QPlainTextEdit::dropEvent(E);
}

int UnitTextView::gutterWidth() const {
  if (!gutter_) return 0;
  int digits = 1;
  // Counts the digits of the last line number: 1234 lines give 4, so the width is 6 pixels plus 6
  // characters, two of them spare for the mark.
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  // Room for the line number and a bookmark mark, at least 30 pixels.
  int w = 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * (digits + 2);
  return std::max(30, w);
}

void UnitTextView::updateGutterWidth() {
  // The margin keeps the text clear of the gutter, which lies in the space freed at the left;
  // resizeEvent places it there.
  if (gutter_) setViewportMargins(gutterWidth(), 0, 0, 0);
}

void UnitTextView::updateGutter(const QRect& Rect, int Dy) {
  if (!gutter_) return;
  // On scrolling, the pixels already painted are shifted by the same distance as the text;
  // otherwise only the strip that changed is repainted.
  if (Dy)
    gutter_->scroll(0, Dy);
  else
    gutter_->update(0, Rect.y(), gutter_->width(), Rect.height());
  if (Rect.contains(viewport()->rect())) updateGutterWidth();
}

void UnitTextView::resizeEvent(QResizeEvent* E) {
  QPlainTextEdit::resizeEvent(E);
  if (gutter_) {
    QRect cr = contentsRect();
    gutter_->setGeometry(QRect(cr.left(), cr.top(), gutterWidth(), cr.height()));
  }
}

void UnitTextView::paintGutter(QPaintEvent* E) {
  QPainter p(gutter_);
  p.fillRect(E->rect(), QColor(0, 0, 96));
  p.setFont(font());
  const int charW = fontMetrics().horizontalAdvance(QLatin1Char('9'));
  const int markW = charW + 4;
  QTextBlock block = firstVisibleBlock();
  int number = block.blockNumber();
  // Block positions are relative to the content, and contentOffset turns them into viewport
  // coordinates. The gutter starts at the same height, so numbers line up with their lines.
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  const int h = fontMetrics().height();
  while (block.isValid() && top <= E->rect().bottom()) {
    if (block.isVisible() && bottom >= E->rect().top()) {
      p.setPen(QColor(128, 160, 255));
      p.drawText(markW, top, gutter_->width() - markW - 3, h, Qt::AlignRight, QString::number(number + 1));
      // The lowest digit wins when several bookmarks share a line, as there is room for one mark.
      for (int d = 0; d < 10; ++d) {
        if (bookmarkLine(d) != number) continue;
        QRect box(1, top + 1, markW, h - 2);
        p.fillRect(box, QColor(255, 255, 128));
        p.setPen(QColor(0, 0, 128));
        p.drawText(box, Qt::AlignCenter, QString::number(d));
        break;
      }
    }
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
    ++number;
  }
}

}  // namespace morvia::ui
