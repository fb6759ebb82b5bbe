// morvia-gui [-I DIR]... [--find TEXT] [--screenshot OUT.png [--show PAGE]] [--] [FILE.dcu]:
// the unit browser. A unit file named on the command line is shown at once,
// found as the tool finds it; -I adds a folder to the library search path for
// its used units. --find puts the Source view's caret on the first TEXT once
// the unit is shown. --screenshot saves a picture of the window once the unit
// is shown, and ends; with --show keys, listing or options, of that page;
// with --show pascal, of the window with its Pascal view; with --show refs,
// of the window with the outline and the references of the name at the
// caret (put there by --find), once the index is built.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "cli/unit_file_name.h"
#include "settings/settings.h"
#include "ui/help_pages.h"
#include "ui/main_window.h"
#include "ui/navigation.h"
#include "ui/options_dialog.h"
#include "ui/unit_text_view.h"
#include "ui/uses_tree.h"

#ifndef MORVIA_VERSION
#define MORVIA_VERSION "0"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: morvia-gui [-I DIR]... [--find TEXT] [--] [FILE.dcu]\n"
    "Opens the window of Morvia: a file browser, the tree of used units and the listing of a compiled\n"
    "Delphi unit (.dcu) with its address, type and fixup tables.\n"
    "\n"
    "  FILE.dcu             the unit file to show at once; one that is not there as written is looked\n"
    "                       for without regard to case, then with .dcu added, as the tool does\n"
    "  -I DIR               add DIR to the library search path for the used units (repeatable)\n"
    "  --find TEXT          put the caret of the Source view on the first TEXT once the unit is shown\n"
    "  --screenshot OUT.png save a picture of the window once the unit is shown, and end\n"
    "  --show PAGE          with --screenshot: the picture of a page instead of the window: keys or\n"
    "                       listing (the Help menu's keys and guide to the listing), options (the\n"
    "                       options dialog); pascal: the window with its Pascal view; refs: the\n"
    "                       window with the outline and the references of the name at the caret\n"
    "  --                   the next argument is the unit file, even where it starts with '-'\n"
    "  --help               show this help\n"
    "  --version            show the version\n"
    "\n"
    "The folders of MORVIA_PATH (separated by ':' or ';') are searched after those of -I.\n"
    "The settings (the listing options, the library's root, search path and Ignore stamps, the\n"
    "folders, the window's place and panes, the last ten units) are kept in\n"
    "$XDG_CONFIG_HOME/morvia/Morvia.INI, or ~/.config/morvia/Morvia.INI.\n";

}  // namespace

int main(int argc, char** argv) {
  // Asked before there is a window: no display is needed for them.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("morvia-gui %s\n", MORVIA_VERSION);
      return 0;
    }
    // The values of the options that take one are skipped.
    if (std::strcmp(argv[i], "-I") == 0 || std::strcmp(argv[i], "--find") == 0 ||
        std::strcmp(argv[i], "--screenshot") == 0 || std::strcmp(argv[i], "--show") == 0)
      ++i;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Morvia"));
  QApplication::setApplicationVersion(QStringLiteral(MORVIA_VERSION));

  morvia::SettingsLoad loaded = morvia::LoadSettings();
  morvia::TSettings settings = loaded.Settings;

  QString file, screenshot, find, page;
  const QStringList args = QApplication::arguments();
  bool filesOnly = false;  // after "--" the file is taken as it is, even "-I..."
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (filesOnly || a == QLatin1String("--")) {
      if (filesOnly && file.isEmpty()) file = a;
      filesOnly = true;
    } else if (a == QLatin1String("-I") && i + 1 < args.size()) {
      settings.Listing.Library.ExtraDirs.push_back(QFile::encodeName(args[++i]).toStdString());
    } else if (a.startsWith(QLatin1String("-I")) && a.size() > 2) {
      settings.Listing.Library.ExtraDirs.push_back(QFile::encodeName(a.mid(2)).toStdString());
    } else if (a == QLatin1String("--screenshot") && i + 1 < args.size()) {
      screenshot = args[++i];
    } else if (a == QLatin1String("--find") && i + 1 < args.size()) {
      find = args[++i];
    } else if (a == QLatin1String("--show") && i + 1 < args.size()) {
      page = args[++i];
    } else if (file.isEmpty()) {
      file = a;
    }
  }
  morvia::AppendEnvironmentLibraryDirs(settings.Listing.Library);
  if (!file.isEmpty())
    file = QFile::decodeName(QByteArray::fromStdString(morvia::FindUnitFileName(QFile::encodeName(file).toStdString())));

  morvia::ui::TMainForm window(settings, file);
  if (!loaded.Error.empty()) window.setMessage(QString::fromStdString("Settings: " + loaded.Error));
  if (!find.isEmpty()) window.findOnceShown(find);
  if (!screenshot.isEmpty()) {
    // Without a window manager nothing is maximised: a window that would
    // be takes the screen as it would on a desktop.
    if (window.settings().Window.Maximized && window.screen())
      window.setGeometry(window.screen()->availableGeometry());
    window.show();
    auto grab = [&window, screenshot, page] {
      // Give the views a moment to lay out and highlight before the picture.
      // The uses tree opened down to its groups, for the picture.
      window.usesTree()->expandToDepth(2);
      QWidget* shown = &window;
      if (page == QLatin1String("keys")) shown = window.showKeysPage();
      if (page == QLatin1String("listing")) shown = window.showListingGuide();
      if (page == QLatin1String("pascal")) window.pages()->setCurrentIndex(morvia::ui::vwPascal);
      if (page == QLatin1String("options")) {
        window.miOptionsClick();
        shown = window.optionsDialog();
      }
      auto take = [&window, shown, screenshot] {
        QTimer::singleShot(1000, &window, [shown, screenshot] {
          bool ok = shown->grab().save(screenshot);
          if (!ok) std::fprintf(stderr, "morvia-gui: cannot write %s\n", qPrintable(screenshot));
          QApplication::exit(ok ? 0 : 1);
        });
      };
      if (page == QLatin1String("refs")) {
        morvia::ui::Navigation* nav = window.navigation();
        nav->whenIndexReady([&window, nav, take] {
          nav->showOutline();
          nav->findReferences(window.view(morvia::ui::vwSource));
          take();
        });
        return;
      }
      take();
    };
    if (window.isListing())
      QObject::connect(&window, &morvia::ui::TMainForm::unitShown, &window, grab);
    else
      grab();
    return QApplication::exec();
  }
  window.showAsKept();
  int rc = QApplication::exec();

  // The library folders of this run (-I, MORVIA_PATH) are not settings;
  // the root, the search path and IgnoreStamps are, as the Options set them.
  window.keepWindowState();
  morvia::TSettings toSave = window.settings();
  toSave.Listing.Library.ExtraDirs.clear();
  std::string why = morvia::SaveSettings(toSave);
  if (!why.empty()) {
    std::fprintf(stderr, "morvia-gui: settings not saved: %s\n", why.c_str());
    QMessageBox::warning(nullptr, QStringLiteral("Morvia"),
                         QStringLiteral("The settings could not be saved:\n%1").arg(QString::fromStdString(why)));
  }
  return rc;
}
