/*
 * Supplies the text of the help pages and the dialog that shows the longer ones. KeysPageHtml and
 * AboutText return HTML, ListingGuideMarkdown returns Markdown, and the caller has to hand each to
 * the matching setter. TMainForm creates a HelpPage on first use, fills it through browser() and
 * shows the same one again later, while the About text goes to a message box. The functions share
 * no changing state, so they can be called in any order.
 */
#include "ui/help_pages.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#ifndef MORVIA_VERSION
// Has to be a string literal, since AboutText passes it to QStringLiteral; a bare number would not
// compile.
#define MORVIA_VERSION "0"
#endif

namespace morvia::ui {

namespace {

// Both fields hold plain UTF-8 text, not HTML, because KeysPageHtml escapes them.
struct KeyRow {
  const char* Keys;
  const char* What;
};

// The keys of the README's table, and those of the menus.
constexpr KeyRow kKeys[] = {
    {"Ctrl+O", "File, Open: show a unit file"},
    {"Ctrl+S", "File, Save: save the listing as text"},
    {"Ctrl+Q", "File, Quit"},
    {"F1", "Help, Keys: this page"},
    {"Ctrl+F, F3, Shift+F3",
     "find, next, previous in the current view (case ignored unless \"Match case\"); the hit goes to the middle "
     "of the view; Escape closes the find bar"},
    {"F12 or Ctrl+click",
     "Source and Pascal: go to the declaration of the name at the caret: a label or local of the routine around "
     "the caret, a declaration of the unit, or of another unit of its folder and search path, which is opened "
     "there; on a declaration's own name, to its code and back"},
    {"Alt+Left, Alt+Right", "Go, Back and Forward: to the places left before, across units, each with its view, caret "
                            "and scroll"},
    {"Shift+F12",
     "Go, Find References: what refers to the name at the caret (or to the declaration picked in the outline), in "
     "the panel below the views, the unit shown first; Enter or a double click opens a place"},
    {"Ctrl+Shift+O",
     "Go, Outline: the declarations of the unit shown, beside the uses tree, with a filter box (Enter goes to the "
     "first kept); a click goes to a declaration, and the outline follows the caret"},
    {"Shift+Ctrl+0..9, Ctrl+0..9", "Source: set (or clear) a bookmark on the line, jump to it; the gutter shows them"},
    {"Double click or Enter", "in the folders: change into one; in the unit files: show one; in the references and "
                              "the outline: go to the place"},
};

}  // namespace

QString KeysPageHtml() {
  QString html = QStringLiteral(
      "<h3>Keys</h3><table cellspacing='0' cellpadding='4' border='1' style='border-collapse: collapse'>"
      "<tr><th align='left'>keys</th><th align='left'>what they do</th></tr>");
  // Escaping turns the quotes around "Match case" into &quot;, and would keep a < or & in a row
  // from being read as markup. Both values go into one arg() call, so a %2 inside the key text
  // would not be taken for a placeholder.
  for (const KeyRow& r : kKeys)
    html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                .arg(QString::fromUtf8(r.Keys).toHtmlEscaped(), QString::fromUtf8(r.What).toHtmlEscaped());
  html += QStringLiteral(
      "</table><p>The views can be edited; a tab whose text was changed is marked with * and offers to list the "
      "unit again. Saving always writes the listing as it was printed.</p>"
      "<p>The declarations of other units, the references and the outline come from the index of the folder of "
      "the unit shown and the units they use, built in the background; the status bar tells how far it is.</p>");
  return html;
}

QString ListingGuideMarkdown() {
  QFile f(QStringLiteral(":/docs/listing.md"));
  // TMainForm::showListingGuide tests for the empty string and shows a one-line text instead.
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

QString AboutText() {
  // The leading tag lets QMessageBox detect rich text; with the fallback version the heading reads
  // "Morvia 0".
  return QStringLiteral(
             "<h3>Morvia %1</h3><p>Opens compiled Delphi unit files (.dcu, format generations 2 to 5), decodes "
             "them and prints them back as Object Pascal: the interface and implementation parts with their "
             "declarations, and the code of every routine.</p>")
      .arg(QStringLiteral(MORVIA_VERSION));
}

HelpPage::HelpPage(const QString& Title, QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(Title);
  setModal(false);
  browser_ = new QTextBrowser(this);
  // Web links open in the desktop's browser instead of replacing the page in this window.
  browser_->setOpenExternalLinks(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so it ends in the same reject() as Escape, which hides
  // the dialog without deleting it.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  // The stretch of 1 gives the extra height to the text.
  layout->addWidget(browser_, 1);
  layout->addWidget(buttons);
}

}  // namespace morvia::ui
