#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "settings/ini_file.h"
#include "settings/option_boxes.h"
#include "settings/settings.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

std::string ReadText(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteText(const fs::path& P, const std::string& Text) {
  std::ofstream f(P, std::ios::binary);
  f << Text;
}

const TSettings kDefaults;

const std::string kDefaultText =
    "[Flags]\n"
    "InterfaceOnly=0\n"
    "ShowImpNames=1\n"
    "ShowTypeTbl=0\n"
    "ShowAddrTbl=0\n"
    "ShowDataBlock=0\n"
    "ShowFixupTbl=0\n"
    "ShowAuxValues=0\n"
    "ResolveMethods=1\n"
    "ResolveConsts=1\n"
    "ShowDotTypes=0\n"
    "ShowVMT=0\n"
    "DebugMode=1\n"
    "\n"
    "[Dirs]\n"
    "LastSourceDir=\n"
    "LastDestDir=\n"
    "DefaultDestExt=.int\n"
    "\n"
    "[Listing]\n"
    "LineWidth=75\n"
    "\n"
    "[Library]\n"
    "DelphiRoot=\n"
    "SearchPath=\n"
    "IgnoreStamps=0\n";

TSettings Flipped() {
  TSettings s;
  for (const TOptionBox& box : OptionBoxes) s.Listing.*box.Flag = !(s.Listing.*box.Flag);
  s.LastSourceDir = "/home/ann/units";
  s.LastDestDir = "/home/ann/Listings Ü";
  s.DefaultDestExt = ".txt";
  s.Listing.Library.DelphiRoot = "/opt/delphi5";
  s.Listing.Library.SearchPath = "$(DELPHI)\\Lib;$(DELPHI)\\Imports";
  s.Listing.Library.IgnoreStamps = true;
  s.Listing.LineWidth = 0;
  s.Window = TWindowState{-40, 25, 1200, 760, true, {{{310, 890}, {220, 180}, {}}}};
  s.RecentFiles = {"/home/ann/units/Last.dcu", "/home/ann/units/Before Ü.dcu"};
  return s;
}

bool SameValues(const TSettings& A, const TSettings& B) {
  return static_cast<const TOptionFlags&>(A.Listing) == static_cast<const TOptionFlags&>(B.Listing) &&
         A.LastSourceDir == B.LastSourceDir && A.LastDestDir == B.LastDestDir && A.DefaultDestExt == B.DefaultDestExt &&
         A.Listing.LineWidth == B.Listing.LineWidth && A.Window == B.Window && A.RecentFiles == B.RecentFiles &&
         A.Listing.Library.DelphiRoot == B.Listing.Library.DelphiRoot &&
         A.Listing.Library.SearchPath == B.Listing.Library.SearchPath &&
         A.Listing.Library.IgnoreStamps == B.Listing.Library.IgnoreStamps;
}

TEST(Settings, NoFileGivesTheDefaults) {
  TempDir dir;
  SettingsLoad r = LoadSettings(dir.File("morvia/Morvia.INI"));
  EXPECT_FALSE(r.FileFound);
  EXPECT_EQ(r.Error, "");
  const TOptionFlags& f = r.Settings.Listing;
  std::vector<std::string_view> on;
  for (const TOptionBox& box : OptionBoxes)
    if (f.*box.Flag) on.push_back(box.Key);
  EXPECT_EQ(on, (std::vector<std::string_view>{"ShowImpNames", "ResolveMethods", "ResolveConsts", "DebugMode"}));
  EXPECT_EQ(r.Settings.LastSourceDir, "");
  EXPECT_EQ(r.Settings.LastDestDir, "");
  EXPECT_EQ(r.Settings.DefaultDestExt, ".int");
  // An empty file, or one with other sections only, gives them too.
  EXPECT_TRUE(SameValues(SettingsFromText(""), kDefaults));
  EXPECT_TRUE(SameValues(SettingsFromText("[Other]\nShowVMT=1\n"), kDefaults));
}

// Each value is read into an option that is off by default and one that is on.
TEST(Settings, FlagValuesReadAsNumbers) {
  struct Case {
    const char* Text;
    std::optional<bool> Value;  // none: the default
  } cases[] = {
      {"0x10", true}, {"abc", {}},   {"0", false},  {"1", true},    {"$ff", true},   {"$0", false},
      {"0X0", false}, {"-1", true},  {" 1 ", true}, {"\"1\"", true}, {"", {}},        {"1x", {}},
      {"0x", {}},     {"$", {}},     {"2147483648", {}}, {"-2147483648", true}, {"0xFFFFFFFF", true},
      {"0x100000000", {}},
  };
  for (const Case& c : cases)
    for (const char* key : {"ShowVMT", "DebugMode"}) {
      TSettings s = SettingsFromText(std::string("[Flags]\n") + key + "=" + c.Text + "\n");
      bool fallback = std::string_view(key) == "DebugMode";
      bool got = std::string_view(key) == "DebugMode" ? s.Listing.DebugMode : s.Listing.ShowVMT;
      EXPECT_EQ(got, c.Value.value_or(fallback)) << key << "=" << c.Text;
    }
}

TEST(Settings, ProfileRules) {
  // Names match without regard to case, blanks around names and values go,
  // the first occurrence of a key counts, comments and CR LF are understood.
  TSettings s = SettingsFromText(
      "\xEF\xBB\xBF; written by hand\r\n"
      "[ flags ]\r\n"
      "  showvmt = 1  \r\n"
      "ShowVMT=0\r\n"
      ";ShowDotTypes=1\r\n"
      "[DIRS]\r\n"
      "lastsourcedir = /src/units \r\n"
      "DefaultDestExt=\r\n");
  EXPECT_TRUE(s.Listing.ShowVMT);
  EXPECT_FALSE(s.Listing.ShowDotTypes);
  EXPECT_EQ(s.LastSourceDir, "/src/units");
  EXPECT_EQ(s.DefaultDestExt, "");  // present but empty is not missing
  EXPECT_EQ(s.LastDestDir, "");

  // Texts are read up to 2048 characters (not bytes).
  std::string longDir(3000, 'a');
  EXPECT_EQ(SettingsFromText("[Dirs]\nLastDestDir=" + longDir + "\n").LastDestDir, std::string(2048, 'a'));
  std::string wide;
  for (int k = 0; k < 2100; ++k) wide += "\xC3\x9C";
  EXPECT_EQ(SettingsFromText("[Dirs]\nLastDestDir=" + wide + "\n").LastDestDir, wide.substr(0, 4096));
}

TEST(Settings, WrittenInTableOrderEveryTime) {
  EXPECT_EQ(SettingsText(kDefaults), kDefaultText);
  // Over an old file: the eighteen values go back in table order, whatever
  // order they had; other keys, sections and comments stay.
  std::string old =
      "; my settings\n"
      "[Dirs]\n"
      "DefaultDestExt=.pas\n"
      "Extra=keep me\n"
      "[Flags]\n"
      "DebugMode=0\n"
      "InterfaceOnly=1\n"
      "\n"
      "[Other]\n"
      "Width=800\n";
  EXPECT_EQ(SettingsText(kDefaults, old),
            "; my settings\n"
            "[Dirs]\n"
            "Extra=keep me\n"
            "LastSourceDir=\n"
            "LastDestDir=\n"
            "DefaultDestExt=.int\n"
            "[Flags]\n"
            "InterfaceOnly=0\nShowImpNames=1\nShowTypeTbl=0\nShowAddrTbl=0\nShowDataBlock=0\nShowFixupTbl=0\n"
            "ShowAuxValues=0\nResolveMethods=1\nResolveConsts=1\nShowDotTypes=0\nShowVMT=0\nDebugMode=1\n"
            "\n"
            "[Other]\n"
            "Width=800\n"
            "\n"
            "[Listing]\n"
            "LineWidth=75\n"
            "\n"
            "[Library]\n"
            "DelphiRoot=\n"
            "SearchPath=\n"
            "IgnoreStamps=0\n");
  // Saving what was read gives the same file.
  EXPECT_EQ(SettingsText(SettingsFromText(kDefaultText), kDefaultText), kDefaultText);
}

// The library settings live in their own section; a value that is not a
// number leaves IgnoreStamps off. The folders of MORVIA_PATH are split at
// ':' and ';', empty ones left out, and follow the folders given before.
TEST(Settings, TheLibrarySectionAndTheEnvironmentPath) {
  TSettings s = SettingsFromText(
      "[library]\ndelphiroot=/opt/d5\nSearchPath=$(DELPHI)\\Lib;/more\nIgnoreStamps=$1\n[Flags]\nIgnoreStamps=0\n");
  EXPECT_EQ(s.Listing.Library.DelphiRoot, "/opt/d5");
  EXPECT_EQ(s.Listing.Library.SearchPath, "$(DELPHI)\\Lib;/more");
  EXPECT_TRUE(s.Listing.Library.IgnoreStamps);
  EXPECT_FALSE(SettingsFromText("[Library]\nIgnoreStamps=yes\n").Listing.Library.IgnoreStamps);
  EXPECT_TRUE(SettingsFromText("[Library]\nIgnoreStamps=0x10\n").Listing.Library.IgnoreStamps);
  EXPECT_TRUE(SettingsFromText("").Listing.Library.ExtraDirs.empty());

  struct Case {
    const char* Value;  // none: unset
    std::vector<std::string> Dirs;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"/a", {"/a"}},
      {"/a:/b;c d", {"/a", "/b", "c d"}},
      {"::/a;;/b:", {"/a", "/b"}},
  };
  for (const Case& c : cases) {
    ScopedEnv env("MORVIA_PATH", c.Value);
    EXPECT_EQ(EnvironmentLibraryDirs(), c.Dirs) << (c.Value ? c.Value : "(unset)");
    TLibrarySettings lib;
    lib.ExtraDirs = {"/first"};
    AppendEnvironmentLibraryDirs(lib);
    std::vector<std::string> expected = {"/first"};
    expected.insert(expected.end(), c.Dirs.begin(), c.Dirs.end());
    EXPECT_EQ(lib.ExtraDirs, expected);
  }
}

// The line width: a number from 0 (no wrapping) to 1000, else the default.
TEST(Settings, LineWidth) {
  EXPECT_NE(SettingsText(Flipped()).find("[Listing]\nLineWidth=0\n"), std::string::npos);
  struct Case {
    const char* Value;
    int32_t Width;
  } cases[] = {{"120", 120}, {"$10", 16}, {"0", 0}, {"1000", 1000}, {"-1", 75}, {"1001", 75}, {"wide", 75}, {"", 75}};
  for (const Case& c : cases)
    EXPECT_EQ(SettingsFromText(std::string("[Listing]\nLineWidth=") + c.Value + "\n").Listing.LineWidth, c.Width)
        << c.Value;
}

// The window's place and panes and the recent files: what makes no sense is
// not taken, and the window writes its keys only once it has a place.
TEST(Settings, WindowAndRecentFiles) {
  const std::string full = SettingsText(Flipped());
  EXPECT_NE(full.find("[Window]\nLeft=-40\nTop=25\nWidth=1200\nHeight=760\nMaximized=1\nSplitter1=310,890\n"
                      "Splitter2=220,180\n\n"),
            std::string::npos)
      << full;
  EXPECT_NE(full.find("[Recent]\nFile1=/home/ann/units/Last.dcu\nFile2=/home/ann/units/Before Ü.dcu\n"),
            std::string::npos)
      << full;
  EXPECT_TRUE(SameValues(SettingsFromText(full), Flipped()));
  EXPECT_EQ(SettingsText(kDefaults).find("[Window]"), std::string::npos);
  EXPECT_EQ(SettingsText(kDefaults).find("[Recent]"), std::string::npos);

  struct Case {
    const char* Text;
    TWindowState Window;
  } cases[] = {
      {"[Window]\nLeft=5\nTop=6\nWidth=700\nHeight=500\nSplitter2= 80 , 120",
       {5, 6, 700, 500, false, {{{}, {80, 120}, {}}}}},
      // No size, no place; a list of sizes that is not one is left out.
      {"[Window]\nLeft=5\nTop=6\nWidth=700\nMaximized=1", {}},
      {"[Window]\nWidth=0\nHeight=500", {}},
      {"[Window]\nWidth=700\nHeight=500\nSplitter1=300,\nSplitter2=-3,20\nSplitter3=1,2,3,4,5,6,7,8,9",
       {0, 0, 700, 500, false, {}}},
  };
  for (const Case& c : cases) EXPECT_TRUE(SettingsFromText(c.Text).Window == c.Window) << c.Text;

  // Ten files at most, each once, empty entries skipped.
  std::string recent = "[Recent]\nFile1=/a.dcu\nFile2=\nFile3=/a.dcu\nFile4=/b.dcu\nFile11=/z.dcu\n";
  EXPECT_EQ(SettingsFromText(recent).RecentFiles, (std::vector<std::string>{"/a.dcu", "/b.dcu"}));
  std::vector<std::string> files;
  for (int k = 0; k < 12; ++k) AddRecentFile(files, "/u" + std::to_string(k) + ".dcu");
  ASSERT_EQ(files.size(), MaxRecentFiles);
  EXPECT_EQ(files.front(), "/u11.dcu");
  EXPECT_EQ(files.back(), "/u2.dcu");
  AddRecentFile(files, "/u5.dcu");  // to the front, not twice
  EXPECT_EQ(files.size(), MaxRecentFiles);
  EXPECT_EQ(files[0], "/u5.dcu");
  EXPECT_EQ(files[1], "/u11.dcu");
  EXPECT_EQ(std::count(files.begin(), files.end(), "/u5.dcu"), 1);
  // Fewer files than before: the old keys go.
  TSettings fewer;
  fewer.RecentFiles = {"/only.dcu"};
  EXPECT_EQ(SettingsFromText(SettingsText(fewer, full)).RecentFiles, std::vector<std::string>{"/only.dcu"});
}

TEST(Settings, TextsSurviveTheRoundTrip) {
  for (const char* dir : {" /lead", "/trail ", "\"quoted\"", "'single'", "a=b;c", "[x]"}) {
    TSettings s;
    s.LastSourceDir = dir;
    EXPECT_EQ(SettingsFromText(SettingsText(s)).LastSourceDir, dir) << dir;
  }
  // A line break cannot be kept; the value ends there and the file stays whole.
  TSettings broken;
  broken.LastDestDir = "/one\n[Flags]\nShowVMT=1";
  TSettings back = SettingsFromText(SettingsText(broken));
  EXPECT_EQ(back.LastDestDir, "/one");
  EXPECT_FALSE(back.Listing.ShowVMT);
}

TEST(Settings, SaveAndLoadAFile) {
  TempDir dir;
  fs::path path = dir.Path() / "new" / "morvia" / "Morvia.INI";
  // The missing folders are created.
  EXPECT_EQ(SaveSettings(kDefaults, path.string()), "");
  EXPECT_EQ(ReadText(path), kDefaultText);
  TSettings s = Flipped();
  EXPECT_EQ(SaveSettings(s, path.string()), "");
  SettingsLoad r = LoadSettings(path.string());
  EXPECT_TRUE(r.FileFound);
  EXPECT_EQ(r.Error, "");
  EXPECT_TRUE(SameValues(r.Settings, s));
  // Written again when nothing changed, keeping the file's permissions; no
  // temporary file is left behind.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(SaveSettings(r.Settings, path.string()), "");
  EXPECT_TRUE(SameValues(LoadSettings(path.string()).Settings, s));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(path.parent_path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);

  // A settings file that is a link stays a link; its target gets the text.
  fs::path real = dir.Path() / "dotfiles" / "Morvia.INI";
  fs::create_directories(real.parent_path());
  WriteText(real, "");
  fs::path link = dir.Path() / "linked" / "Morvia.INI";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);
  EXPECT_EQ(SaveSettings(s, link.string()), "");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(SameValues(SettingsFromText(ReadText(real)), s));
}

// Failures come back as text, once, and leave the old file as it was; nothing
// throws.
TEST(Settings, SaveFailuresAreReported) {
  TempDir dir;
  // The folder cannot be made: its parent is a regular file (works as root).
  WriteText(dir.Path() / "plain", "x");
  std::string underFile = (dir.Path() / "plain" / "morvia" / "Morvia.INI").string();
  std::string why = SaveSettings(kDefaults, underFile);
  EXPECT_EQ(why.rfind("cannot save the settings to " + underFile + ": ", 0), 0u) << why;
  EXPECT_EQ(LoadSettings(underFile).Error, "");  // nothing there, nothing to report

  // The file cannot be replaced: a folder stands where it should be.
  fs::path folder = dir.Path() / "cfg" / "Morvia.INI";
  fs::create_directories(folder);
  why = SaveSettings(kDefaults, folder.string());
  EXPECT_EQ(why, "cannot save the settings to " + folder.string() + ": is a directory");
  SettingsLoad unreadable = LoadSettings(folder.string());
  EXPECT_TRUE(unreadable.FileFound);
  EXPECT_EQ(unreadable.Error, folder.string() + ": cannot read the settings file: is a directory");
  EXPECT_TRUE(SameValues(unreadable.Settings, kDefaults));

  // Nor is a device replaced by a file.
  if (fs::exists("/dev/null")) {
    fs::path dev = dir.Path() / "dev" / "Morvia.INI";
    fs::create_directories(dev.parent_path());
    fs::create_symlink("/dev/null", dev);
    EXPECT_NE(SaveSettings(kDefaults, dev.string()), "");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }

  // A read-only folder: the old file stays. Root writes anyway, so the case
  // only means something for other users.
  if (geteuid() != 0) {
    fs::path ro = dir.Path() / "ro" / "Morvia.INI";
    fs::create_directories(ro.parent_path());
    WriteText(ro, kDefaultText);
    fs::permissions(ro.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    why = SaveSettings(Flipped(), ro.string());
    fs::permissions(ro.parent_path(), fs::perms::owner_all);
    EXPECT_EQ(why, "cannot save the settings to " + ro.string() + ": Permission denied");
    EXPECT_EQ(ReadText(ro), kDefaultText);
  }
}

TEST(Settings, DefaultPathFollowsXdgConfigHome) {
  TempDir dir;
  ScopedEnv home("HOME", "/home/ann");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", dir.Path().c_str());
    EXPECT_EQ(DefaultSettingsPath(), (dir.Path() / "morvia" / "Morvia.INI").string());
    // The defaults for the path find and create the file there.
    EXPECT_EQ(SaveSettings(Flipped()), "");
    EXPECT_TRUE(fs::is_regular_file(dir.Path() / "morvia" / "Morvia.INI"));
    EXPECT_TRUE(SameValues(LoadSettings().Settings, Flipped()));
  }
  for (const char* ignored : {"", "relative/dir"}) {
    ScopedEnv xdg("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(DefaultSettingsPath(), "/home/ann/.config/morvia/Morvia.INI") << ignored;
  }
  ScopedEnv noXdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DefaultSettingsPath(), "/home/ann/.config/morvia/Morvia.INI");
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(DefaultSettingsPath(), "");
  EXPECT_NE(LoadSettings().Error, "");
  EXPECT_TRUE(SameValues(LoadSettings().Settings, kDefaults));
  EXPECT_NE(SaveSettings(kDefaults), "");
}

// The dialog's model: one box per option, in the order of the file, each
// bound to its own flag.
TEST(OptionBoxes, OneBoxPerOption) {
  std::set<std::string_view> names, captions;
  TOptionFlags all{};
  for (const TOptionBox& box : OptionBoxes) {
    names.insert(box.Name);
    captions.insert(box.Caption);
    TOptionFlags one{};
    one.*box.Flag = !(one.*box.Flag);
    EXPECT_NE(one, TOptionFlags{}) << box.Name;
    all.*box.Flag = !(all.*box.Flag);
  }
  EXPECT_EQ(names.size(), 12u);
  EXPECT_EQ(captions.size(), 12u);
  // Flipping every box flips every option: no option is left without a box.
  TOptionFlags flipped;
  flipped.InterfaceOnly = flipped.ShowTypeTbl = flipped.ShowAddrTbl = flipped.ShowDataBlock = true;
  flipped.ShowFixupTbl = flipped.ShowAuxValues = flipped.ShowDotTypes = flipped.ShowVMT = true;
  flipped.ShowImpNames = flipped.ResolveMethods = flipped.ResolveConsts = flipped.DebugMode = false;
  EXPECT_EQ(all, flipped);
  EXPECT_EQ(OptionBoxes[1].Caption, "Show IMP Names");
  EXPECT_EQ(OptionBoxes[5].Name, "cbShowFixUpTBL");
  EXPECT_EQ(OptionBoxes[11].Key, "DebugMode");
}

TEST(IniFile, ReadsWritesAndKeepsTheRest) {
  TIniFile ini = TIniFile::Parse("top=1\n[A]\nx=1\n\n[B]\ny = 'two'\n");
  EXPECT_EQ(ini.ReadString("a", "X"), "1");
  EXPECT_EQ(ini.ReadString("B", "y"), "two");
  EXPECT_EQ(ini.ReadString("A", "top"), std::nullopt);  // before any section: no section's key
  EXPECT_EQ(ini.ReadString("C", "x"), std::nullopt);
  ini.WriteString("A", "z", "3");
  ini.WriteString("B", "Y", "2");
  ini.WriteString("C", "w", "4");
  ini.DeleteKey("A", "X");
  EXPECT_EQ(ini.Text(), "top=1\n[A]\nz=3\n\n[B]\nY=2\n\n[C]\nw=4\n");
}

}  // namespace
}  // namespace morvia
