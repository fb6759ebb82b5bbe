#include "ui/help_pages.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#ifndef MORVIA_VERSION
#define MORVIA_VERSION "0"
#endif

namespace morvia::ui {

namespace {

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
    {"F12 or Ctrl+click, Alt+Left",
     "Source: go to the line that declares the name at the caret (looking in the routine around the caret "
     "first, so a jump finds its own label), and back"},
    {"Shift+Ctrl+0..9, Ctrl+0..9", "Source: set (or clear) a bookmark on the line, jump to it; the gutter shows them"},
    {"Double click or Enter", "in the folders: change into one; in the unit files: show one"},
};

}  // namespace

QString KeysPageHtml() {
  QString html = QStringLiteral(
      "<h3>Keys</h3><table cellspacing='0' cellpadding='4' border='1' style='border-collapse: collapse'>"
      "<tr><th align='left'>keys</th><th align='left'>what they do</th></tr>");
  for (const KeyRow& r : kKeys)
    html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                .arg(QString::fromUtf8(r.Keys).toHtmlEscaped(), QString::fromUtf8(r.What).toHtmlEscaped());
  html += QStringLiteral(
      "</table><p>The views can be edited; a tab whose text was changed is marked with * and offers to list the "
      "unit again. Saving always writes the listing as it was printed.</p>");
  return html;
}

QString ListingGuideMarkdown() {
  QFile f(QStringLiteral(":/docs/listing.md"));
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

QString AboutText() {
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
  browser_->setOpenExternalLinks(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_, 1);
  layout->addWidget(buttons);
}

}  // namespace morvia::ui
