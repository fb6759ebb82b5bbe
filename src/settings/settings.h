// The settings file: the twelve listing options and the line width, three
// remembered values, the window's place and panes and the units opened last,
// and the library settings (the Delphi root, the search path and whether
// stamps are ignored), kept in "Morvia.INI" under $XDG_CONFIG_HOME/morvia (default
// ~/.config/morvia). The settings are a value: a program loads them once,
// hands them to whatever edits them (the options dialog, the window, the
// command line) and saves them once at its end.
//
// The window's use:
//   SettingsLoad s = LoadSettings();                  // at start
//   ... s.Settings.Listing is what every listing call gets ...
//   std::string why = SaveSettings(s.Settings);       // at exit
//   if (!why.empty()) report it once; exit normally.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/listing_api.h"

namespace morvia {

// The window as it was left: its normal place and size (Width 0: none kept
// yet, the window chooses), whether it was maximised, and the sizes of the
// panes of its three splitters (Splitter1 between the left column and the
// pages, Splitter2 between folders and files, Splitter3 above the uses tree;
// empty: the window's first layout).
struct TWindowState {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  bool Maximized = false;
  std::array<std::vector<int32_t>, 3> Splitters;
  bool HasGeometry() const { return Width > 0 && Height > 0; }
  bool operator==(const TWindowState&) const = default;
};

inline constexpr size_t MaxRecentFiles = 10;

struct TSettings {
  // The twelve options live in here (the TOptionFlags part) with the line
  // width, and in Listing.Library the Delphi root, the search path and
  // IgnoreStamps (section "Library"); the library's ExtraDirs and RawBytes
  // are not part of the file.
  ListingOptions Listing;
  std::string LastSourceDir;
  std::string LastDestDir;
  std::string DefaultDestExt = ".int";
  TWindowState Window;
  // The unit files opened last, the latest first, at most MaxRecentFiles.
  std::vector<std::string> RecentFiles;
};

// Puts Path at the front of the list of recent files, taking it out further
// down, and keeps the list to MaxRecentFiles.
void AddRecentFile(std::vector<std::string>& Files, const std::string& Path);

inline constexpr const char* SettingsFileName = "Morvia.INI";

// $XDG_CONFIG_HOME/morvia/Morvia.INI when XDG_CONFIG_HOME is an absolute
// path, otherwise $HOME/.config/morvia/Morvia.INI; empty when neither is set.
std::string DefaultSettingsPath();

struct SettingsLoad {
  TSettings Settings;  // the defaults where the file gives no value
  bool FileFound = false;
  // Why a file that is there could not be read (or why there is no path);
  // empty when the file was read or is missing.
  std::string Error;
};

// Reads the settings file at Path. A missing file gives the defaults.
SettingsLoad LoadSettings(const std::string& Path);
SettingsLoad LoadSettings();  // at DefaultSettingsPath()

// Writes all values to the settings file at Path, keeping whatever
// else the file holds. The new text goes to a temporary file in the same
// folder (created when missing), which then replaces the old file, so a
// failure leaves the old file as it was. Returns why it failed, or empty.
// Never throws.
std::string SaveSettings(const TSettings& S, const std::string& Path) noexcept;
std::string SaveSettings(const TSettings& S) noexcept;  // at DefaultSettingsPath()

// The settings file's text for S on top of an existing file's text.
std::string SettingsText(const TSettings& S, const std::string& OldText = std::string());
// Reads the values from a settings file's text.
TSettings SettingsFromText(const std::string& Text);

// The library folders the environment names: MORVIA_PATH, directories
// separated by ':' or ';' (empty ones left out), in order.
std::vector<std::string> EnvironmentLibraryDirs();
// Appends them to the library search path, after its ExtraDirs (the -I
// folders of a command line).
void AppendEnvironmentLibraryDirs(TLibrarySettings& Library);

}  // namespace morvia
