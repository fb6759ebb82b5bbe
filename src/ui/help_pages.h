// The Help menu's pages: the keys of the window, the reader's guide to the
// listing (docs/listing.md, built into the program) and About.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace morvia::ui {

// The keys page as HTML: one row per key or group of keys.
QString KeysPageHtml();
// The guide to the listing's notations as Markdown; empty if it is missing
// from the program.
QString ListingGuideMarkdown();
// What About says: the name, the version and what the program does.
QString AboutText();

// A window of text for reading beside the main window: not modal, closed by
// Escape or its button, kept for the next time it is asked for.
class HelpPage : public QDialog {
  Q_OBJECT
 public:
  HelpPage(const QString& Title, QWidget* Parent = nullptr);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace morvia::ui
