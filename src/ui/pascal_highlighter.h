// Highlighting of the listing in the four text views: Pascal keywords,
// instruction mnemonics inside asm blocks, strings, the three comment forms,
// directives and numbers, each category with its own colour and style on the
// views' navy background.
#pragma once

#include <QSet>
#include <QString>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace morvia::ui {

enum class HighlightCategory {
  KeywordsOOP,
  KeywordsASM,
  ASMHighlight,
  Strings,
  CommentSingleLine,
  CommentBrace,
  CommentParAst,
  Directives,
  Numbers,
};

// The two keyword lists, upper-cased (matching ignores case).
const QSet<QString>& PascalKeywords();
const QSet<QString>& AsmKeywords();

// The character format of a category.
QTextCharFormat CategoryFormat(HighlightCategory C);

class PascalHighlighter : public QSyntaxHighlighter {
 public:
  explicit PascalHighlighter(QTextDocument* Doc);

 protected:
  void highlightBlock(const QString& Text) override;

 private:
  QTextCharFormat formats_[9];
  const QTextCharFormat& fmt(HighlightCategory C) const { return formats_[static_cast<int>(C)]; }
};

}  // namespace morvia::ui
