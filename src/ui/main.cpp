// morvia-gui [-I DIR]... [--find TEXT] [--screenshot OUT.png] [--] [FILE.dcu]: the
// unit browser. A unit file named on the command line is shown at once; -I
// adds a folder to the library search path for its used units. --find puts
// the Source view's caret on the first TEXT once the unit is shown.
// --screenshot saves a picture of the window once the unit is shown, and ends.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "settings/settings.h"
#include "ui/main_window.h"
#include "ui/unit_text_view.h"
#include "ui/uses_tree.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Morvia"));

  morvia::SettingsLoad loaded = morvia::LoadSettings();
  morvia::TSettings settings = loaded.Settings;

  QString file, screenshot, find;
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
    } else if (file.isEmpty()) {
      file = a;
    }
  }

  morvia::ui::TMainForm window(settings, file);
  if (!loaded.Error.empty()) window.setMessage(QString::fromStdString("Settings: " + loaded.Error));
  if (!find.isEmpty()) window.findOnceShown(find);
  if (!screenshot.isEmpty()) {
    window.resize(1100, 720);
    window.show();
    auto grab = [&window, screenshot] {
      // Give the views a moment to lay out and highlight before the picture.
      // The uses tree opened down to its groups, for the picture.
      window.usesTree()->expandToDepth(2);
      QTimer::singleShot(300, &window, [&window, screenshot] {
        bool ok = window.grab().save(screenshot);
        if (!ok) std::fprintf(stderr, "morvia-gui: cannot write %s\n", qPrintable(screenshot));
        QApplication::exit(ok ? 0 : 1);
      });
    };
    if (window.isListing())
      QObject::connect(&window, &morvia::ui::TMainForm::unitShown, &window, grab);
    else
      grab();
    return QApplication::exec();
  }
  window.showMaximized();
  int rc = QApplication::exec();

  // The library folders of this run are not settings.
  morvia::TSettings toSave = window.settings();
  toSave.Listing.Library = loaded.Settings.Listing.Library;
  std::string why = morvia::SaveSettings(toSave);
  if (!why.empty()) {
    std::fprintf(stderr, "morvia-gui: settings not saved: %s\n", why.c_str());
    QMessageBox::warning(nullptr, QStringLiteral("Morvia"),
                         QStringLiteral("The settings could not be saved:\n%1").arg(QString::fromStdString(why)));
  }
  return rc;
}
