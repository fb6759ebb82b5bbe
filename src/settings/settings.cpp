/*
 * Turns the settings file into a TSettings and back. Loading reads the file into memory and takes
 * over each value that passes its checks, leaving the default for the rest. Saving starts from the
 * old file's text, so foreign sections and keys survive, replaces the program's own keys, writes
 * the result to a temporary file and renames that over the target. Failures come back as message
 * texts, with an empty text for success. The key tables drive both directions, so a row added to
 * one is read, deleted and written alike.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

#include "settings/ini_file.h"
#include "settings/option_boxes.h"

namespace morvia {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFlags = "Flags";
constexpr const char* kDirs = "Dirs";
constexpr const char* kListing = "Listing";
constexpr const char* kLibrary = "Library";
constexpr const char* kWindow = "Window";
constexpr const char* kRecent = "Recent";
constexpr const char* kLineWidth = "LineWidth";
// Texts are read up to this many characters.
constexpr size_t kMaxTextChars = 2048;
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr uintmax_t kMaxFileSize = 1u << 20;

struct TextKey {
  const char* Key;
  std::string TSettings::*Field;
};
constexpr TextKey kTextKeys[] = {
    {"LastSourceDir", &TSettings::LastSourceDir},
    {"LastDestDir", &TSettings::LastDestDir},
    {"DefaultDestExt", &TSettings::DefaultDestExt},
};

struct LibraryKey {
  const char* Key;
  std::string TLibrarySettings::*Field;
};
constexpr LibraryKey kLibraryKeys[] = {
    {"DelphiRoot", &TLibrarySettings::DelphiRoot},
    {"SearchPath", &TLibrarySettings::SearchPath},
};
constexpr const char* kIgnoreStamps = "IgnoreStamps";

struct NumberKey {
  const char* Key;
  int32_t TWindowState::*Field;
  int32_t Least;  // smaller values are not taken
};
constexpr NumberKey kWindowNumbers[] = {
    {"Left", &TWindowState::Left, INT32_MIN},
    {"Top", &TWindowState::Top, INT32_MIN},
    {"Width", &TWindowState::Width, 1},
    {"Height", &TWindowState::Height, 1},
};
constexpr const char* kMaximized = "Maximized";
// Indexed in step with TWindowState::Splitters, so there must be at least as many keys here as
// splitters there.
constexpr const char* kSplitterKeys[] = {"Splitter1", "Splitter2", "Splitter3"};
// Splitters hold a few panes; a window is never millions of pixels wide.
constexpr size_t kMaxPanes = 8;
constexpr int32_t kMaxPixels = 1 << 20;

std::string RecentKey(size_t K) { return "File" + std::to_string(K + 1); }

// "300,980": the sizes of a splitter's panes; empty when the text is not a
// list of sizes.
std::vector<int32_t> ParseSizes(std::string_view Text) {
  std::vector<int32_t> sizes;
  while (!Text.empty()) {
    size_t comma = Text.find(',');
    std::string_view part = Text.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::optional<int32_t> n = ParseProfileInt(part);
    // One bad part rejects the whole list, as does a ninth size: "300,980" gives {300, 980}, but
    // "300,x" and "300,-1" give an empty list.
    if (!n || *n < 0 || *n > kMaxPixels || sizes.size() == kMaxPanes) return {};
    sizes.push_back(*n);
    if (comma == std::string_view::npos) break;
    Text.remove_prefix(comma + 1);
    // A trailing comma, as in "300,", leaves nothing to parse; without this check the loop would
    // end and accept {300}.
    if (Text.empty()) return {};
  }
  return sizes;
}

std::string SizesText(const std::vector<int32_t>& Sizes) {
  std::string t;
  for (int32_t n : Sizes) {
    if (!t.empty()) t.push_back(',');
    t += std::to_string(n);
  }
  return t;
}

// The first kMaxTextChars characters of a UTF-8 text.
std::string CutText(std::string Text) {
  size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. The cut falls on the
  // first byte of character 2049, so a multi-byte character is never split.
  for (size_t k = 0; k < Text.size(); ++k)
    if ((static_cast<unsigned char>(Text[k]) & 0xC0) != 0x80 && chars++ == kMaxTextChars) {
      Text.resize(k);
      break;
    }
  return Text;
}

std::string ErrnoText(int E) { return std::generic_category().message(E); }

// Reads a whole regular file of sensible size; the reason on failure.
std::string ReadSmallFile(const fs::path& Path, std::string& Text) {
  std::error_code ec;
  if (!fs::is_regular_file(Path, ec)) return fs::is_directory(Path, ec) ? "is a directory" : "not a regular file";
  std::FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) return ErrnoText(errno);
  Text.clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    Text.append(buf, n);
    // Checked while reading rather than asked for beforehand, so a file that grows meanwhile is
    // stopped too. Text then holds a partial content.
    if (Text.size() > kMaxFileSize) {
      std::fclose(f);
      return "too large for a settings file";
    }
  }
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  int e = errno;
  std::fclose(f);
  return failed ? ErrnoText(e) : std::string();
}

// Writes Text to a new file in Dir and returns its path; the reason on failure.
std::string WriteTempFile(const fs::path& Dir, const std::string& Base, const std::string& Text, fs::path& Temp) {
  std::random_device rd;
  std::FILE* f = nullptr;
  int e = 0;
  // Mode "wx" fails if the file exists, so nobody's file is overwritten. Only that failure is
  // worth another random tag; any other error ends the loop at once.
  for (int attempt = 0; attempt < 16 && !f; ++attempt) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(rd()));
    // Placed in the target's own directory, so that the later rename stays within one file system.
    Temp = Dir / ("." + Base + "." + tag + ".tmp");
    f = std::fopen(Temp.c_str(), "wx");
    e = errno;
    if (!f && e != EEXIST) break;
  }
  if (!f) return ErrnoText(e);
  bool ok = std::fwrite(Text.data(), 1, Text.size(), f) == Text.size();
  // The call stands before "&& ok" so that it runs even after a failed write; for fclose below
  // this also means the file is always closed.
  ok = std::fflush(f) == 0 && ok;
  e = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::error_code ec;
    fs::remove(Temp, ec);
    return ErrnoText(e ? e : EIO);
  }
  return std::string();
}

}  // namespace

// Returns an empty path when neither variable gives a place; LoadSettings and SaveSettings turn
// that into their error message.
std::string DefaultSettingsPath() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is not to be used.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::string();
    base = fs::path(home) / ".config";
  }
  return (base / "morvia" / SettingsFileName).string();
}

// A missing key or a number that does not parse leaves the default in place, so a damaged line
// costs only its own setting. For flags, any number other than 0 means on.
TSettings SettingsFromText(const std::string& Text) {
  TIniFile ini = TIniFile::Parse(Text);
  TSettings s;
  for (const TOptionBox& box : OptionBoxes) {
    std::optional<std::string> v = ini.ReadString(kFlags, box.Key);
    std::optional<int32_t> n = v ? ParseProfileInt(CutText(*v)) : std::nullopt;
    if (n) s.Listing.*box.Flag = *n != 0;
  }
  for (const TextKey& k : kTextKeys)
    if (std::optional<std::string> v = ini.ReadString(kDirs, k.Key)) s.*k.Field = CutText(std::move(*v));
  auto number = [&ini](const char* Section, const char* Key) -> std::optional<int32_t> {
    std::optional<std::string> v = ini.ReadString(Section, Key);
    return v ? ParseProfileInt(CutText(*v)) : std::nullopt;
  };
  // A width out of range is ignored here, whereas SettingsText clamps it when writing.
  if (std::optional<int32_t> w = number(kListing, kLineWidth); w && *w >= 0 && *w <= MaxLineWidth)
    s.Listing.LineWidth = *w;
  TLibrarySettings& lib = s.Listing.Library;
  for (const LibraryKey& k : kLibraryKeys)
    if (std::optional<std::string> v = ini.ReadString(kLibrary, k.Key)) lib.*k.Field = CutText(std::move(*v));
  if (std::optional<int32_t> n = number(kLibrary, kIgnoreStamps)) lib.IgnoreStamps = *n != 0;
  TWindowState& win = s.Window;
  for (const NumberKey& k : kWindowNumbers)
    if (std::optional<int32_t> n = number(kWindow, k.Key); n && *n >= k.Least && *n <= kMaxPixels)
      win.*k.Field = *n;
  // A place without a size is no place; the rest goes with it.
  if (!win.HasGeometry()) {
    win = TWindowState{};
  } else {
    if (std::optional<int32_t> m = number(kWindow, kMaximized)) win.Maximized = *m != 0;
    for (size_t k = 0; k < win.Splitters.size(); ++k)
      if (std::optional<std::string> v = ini.ReadString(kWindow, kSplitterKeys[k])) win.Splitters[k] = ParseSizes(*v);
  }
  // Gaps are closed and repeats dropped, the first one staying: File1=a, File2 empty, File3=a,
  // File4=b gives {a, b}.
  for (size_t k = 0; k < MaxRecentFiles; ++k)
    if (std::optional<std::string> v = ini.ReadString(kRecent, RecentKey(k)); v && !v->empty())
      if (std::string file = CutText(std::move(*v)); std::find(s.RecentFiles.begin(), s.RecentFiles.end(), file) ==
                                                      s.RecentFiles.end())
        s.RecentFiles.push_back(std::move(file));
  return s;
}

// Moves Path to the front: adding b to {a, b, c} gives {b, a, c}. Paths are compared as exact
// text. Path must not refer to an element of Files, since the erase shifts the elements before
// Path is inserted.
void AddRecentFile(std::vector<std::string>& Files, const std::string& Path) {
  if (Path.empty()) return;
  Files.erase(std::remove(Files.begin(), Files.end(), Path), Files.end());
  Files.insert(Files.begin(), Path);
  if (Files.size() > MaxRecentFiles) Files.resize(MaxRecentFiles);
}

std::string SettingsText(const TSettings& S, const std::string& OldText) {
  TIniFile ini = TIniFile::Parse(OldText);
  // Taken out first, so that they go back in table order.
  for (const TOptionBox& box : OptionBoxes) ini.DeleteKey(kFlags, box.Key);
  for (const TextKey& k : kTextKeys) ini.DeleteKey(kDirs, k.Key);
  ini.DeleteKey(kListing, kLineWidth);
  for (const LibraryKey& k : kLibraryKeys) ini.DeleteKey(kLibrary, k.Key);
  ini.DeleteKey(kLibrary, kIgnoreStamps);
  for (const NumberKey& k : kWindowNumbers) ini.DeleteKey(kWindow, k.Key);
  ini.DeleteKey(kWindow, kMaximized);
  for (const char* key : kSplitterKeys) ini.DeleteKey(kWindow, key);
  // Clears every slot, so a list that has become shorter leaves no old entries behind.
  for (size_t k = 0; k < MaxRecentFiles; ++k) ini.DeleteKey(kRecent, RecentKey(k));
  for (const TOptionBox& box : OptionBoxes) ini.WriteString(kFlags, box.Key, S.Listing.*box.Flag ? "1" : "0");
  for (const TextKey& k : kTextKeys) ini.WriteString(kDirs, k.Key, S.*k.Field);
  ini.WriteString(kListing, kLineWidth, std::to_string(std::clamp(S.Listing.LineWidth, 0, MaxLineWidth)));
  const TLibrarySettings& lib = S.Listing.Library;
  for (const LibraryKey& k : kLibraryKeys) ini.WriteString(kLibrary, k.Key, lib.*k.Field);
  ini.WriteString(kLibrary, kIgnoreStamps, lib.IgnoreStamps ? "1" : "0");
  // The window's keys once it has a place; the recent files while there are any.
  const TWindowState& win = S.Window;
  // Without a geometry the window keys deleted above stay out of the file.
  if (win.HasGeometry()) {
    for (const NumberKey& k : kWindowNumbers) ini.WriteString(kWindow, k.Key, std::to_string(win.*k.Field));
    ini.WriteString(kWindow, kMaximized, win.Maximized ? "1" : "0");
    for (size_t k = 0; k < win.Splitters.size(); ++k)
      if (!win.Splitters[k].empty()) ini.WriteString(kWindow, kSplitterKeys[k], SizesText(win.Splitters[k]));
  }
  for (size_t k = 0; k < std::min(S.RecentFiles.size(), MaxRecentFiles); ++k)
    ini.WriteString(kRecent, RecentKey(k), S.RecentFiles[k]);
  return ini.Text();
}

// Both ':' and ';' separate directories and empty parts are skipped: ":a;;b" gives {a, b}.
std::vector<std::string> EnvironmentLibraryDirs() {
  std::vector<std::string> dirs;
  const char* v = std::getenv("MORVIA_PATH");
  if (!v) return dirs;
  std::string_view rest(v);
  while (!rest.empty()) {
    const size_t cut = rest.find_first_of(":;");
    const std::string_view dir = rest.substr(0, cut);
    if (!dir.empty()) dirs.emplace_back(dir);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return dirs;
}

// Adds behind the directories already there without looking for repeats, so a second call adds
// them again. SettingsText does not write ExtraDirs, so they never reach the settings file.
void AppendEnvironmentLibraryDirs(TLibrarySettings& Library) {
  for (std::string& d : EnvironmentLibraryDirs()) Library.ExtraDirs.push_back(std::move(d));
}

SettingsLoad LoadSettings(const std::string& Path) {
  SettingsLoad r;
  if (Path.empty()) {
    r.Error = "no place for the settings file: neither XDG_CONFIG_HOME nor HOME is set";
    return r;
  }
  std::error_code ec;
  // A file that does not exist is no error: the defaults are returned with FileFound false and
  // Error empty.
  if (!fs::exists(Path, ec)) {
    if (ec && ec != std::errc::no_such_file_or_directory) r.Error = Path + ": " + ec.message();
    return r;
  }
  r.FileFound = true;
  std::string text;
  std::string why = ReadSmallFile(Path, text);
  if (!why.empty()) {
    r.Error = Path + ": cannot read the settings file: " + why;
    return r;
  }
  r.Settings = SettingsFromText(text);
  return r;
}

SettingsLoad LoadSettings() { return LoadSettings(DefaultSettingsPath()); }

std::string SaveSettings(const TSettings& S, const std::string& Path) noexcept {
  try {
    if (Path.empty()) return "cannot save the settings: neither XDG_CONFIG_HOME nor HOME is set";
    auto failed = [&](const std::string& Why) { return "cannot save the settings to " + Path + ": " + Why; };
    std::error_code ec;
    fs::path target = Path;
    // A settings file that is a link stays a link: its target is replaced.
    if (fs::is_symlink(target, ec)) {
      // Renaming onto the link itself would replace the link with a plain file. The weak form also
      // resolves a link whose target does not exist yet.
      fs::path resolved = fs::weakly_canonical(target, ec);
      if (!ec) target = resolved;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    fs::create_directories(dir, ec);
    if (ec) return failed(ec.message());
    if (fs::is_directory(target, ec)) return failed("is a directory");
    // Never put a file in place of a device or a pipe.
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) return failed("not a regular file");
    std::string old;
    // An old file that cannot be read counts as empty: the save goes ahead, but no foreign keys
    // are carried over. The clear drops any part already read.
    if (fs::exists(target, ec) && !ReadSmallFile(target, old).empty()) old.clear();
    fs::path temp;
    std::string why = WriteTempFile(dir, target.filename().string(), SettingsText(S, old), temp);
    if (!why.empty()) return failed(why);
    // The new file keeps the old one's permissions (a private file stays private).
    if (fs::exists(target, ec)) {
      fs::perms perms = fs::status(target, ec).permissions();
      if (!ec) fs::permissions(temp, perms, ec);
    }
    // On POSIX systems the rename replaces the target in one step, so a reader finds either the
    // old file or the complete new one.
    fs::rename(temp, target, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return failed(ec.message());
    }
    return std::string();
  } catch (const std::exception& e) {
    return std::string("cannot save the settings: ") + e.what();
  } catch (...) {
    return "cannot save the settings";
  }
}

std::string SaveSettings(const TSettings& S) noexcept {
  try {
    // DefaultSettingsPath runs before the inner function's try block is entered, so an exception
    // from it has to be caught here.
    return SaveSettings(S, DefaultSettingsPath());
  } catch (...) {
    return "cannot save the settings";
  }
}

}  // namespace morvia
