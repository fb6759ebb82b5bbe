/*
 * Writes small units into temporary folders and checks how names become paths and how loaded units
 * are shared. Settings are turned into the search path by InitLibrarySearchPath, ResolveUnitPath
 * looks a name up there, and OpenUnitByName loads the file and keeps it in UnitTable. That table
 * is global, so the fixture empties it and resets its settings around each test. Used units are
 * not loaded with their user but on the first call of UsedUnitObject.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "loader/unit.h"
#include "loader/unit_table.h"
#include "support/test_support.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::TempDir;
using testing::UnitWriter;

// Each entry of Uses becomes a block of its own with one imported type, named T plus the unit
// name, and the stamp expected of that unit.
std::vector<uint8_t> UnitImage(int Version, std::string_view Name, uint32_t Stamp,
                               std::vector<std::pair<std::string, uint32_t>> Uses = {}) {
  UnitWriter w(Version);
  w.Header(Stamp).SourceFile(std::string(Name) + ".pas");
  for (const auto& [used, stamp] : Uses) w.Uses('d', used, stamp).ImportType("T" + used, 1).EndBlock();
  w.Tag(0x90);
  return w.Finish();
}

class UnitTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Units go first, then the settings, and last the path, which is derived from the settings and
    // would otherwise keep the old folders.
    FreeAllUnits();
    UnitTable.LibrarySettings = TLibrarySettings{};
    InitLibrarySearchPath();
  }
  void TearDown() override {
    FreeAllUnits();
    UnitTable.LibrarySettings = TLibrarySettings{};
    InitLibrarySearchPath();
  }
  // Changing the setting alone has no effect on lookups until the path is built from it again.
  void UsePath(const std::string& Path) {
    UnitTable.LibrarySettings.SearchPath = Path;
    InitLibrarySearchPath();
  }
  TempDir dir_;
};

TEST_F(UnitTableTest, LoadsEachUnitOnce) {
  dir_.Write("SysUtils.dcu", UnitImage(4, "SysUtils", 0x77));
  UsePath(dir_.Path().string());
  TUnit* a = OpenUnitByName("SysUtils", 4, 0x77);
  ASSERT_NE(a, nullptr);
  // A name in other letter case has to find the loaded unit; otherwise the same file would be
  // loaded twice and its declarations would exist in two copies.
  TUnit* b = OpenUnitByName("sysutils", 4, 0x77);
  EXPECT_EQ(a, b);
  EXPECT_EQ(UnitTable.LoadedUnits.size(), 1u);
}

TEST_F(UnitTableTest, VersionAndStampChecks) {
  dir_.Write("Old.dcu", UnitImage(3, "Old", 0x10));
  dir_.Write("Two.dcu", UnitImage(2, "Two", 0));
  UsePath(dir_.Path().string());
  EXPECT_EQ(OpenUnitByName("Old", 4, 0), nullptr);
  // The header-only unit stays in the table under an empty name and is
  // read again for the next request.
  ASSERT_EQ(UnitTable.LoadedUnits.size(), 1u);
  EXPECT_TRUE(UnitTable.LoadedUnits[0].Name.empty());
  EXPECT_TRUE(UnitTable.LoadedUnits[0].Unit->HeaderOnly);
  TUnit* old = OpenUnitByName("Old", 3, 0x10);
  ASSERT_NE(old, nullptr);
  // The unnamed header-only entry is still there, so the full load makes two.
  EXPECT_EQ(UnitTable.LoadedUnits.size(), 2u);
  EXPECT_EQ(OpenUnitByName("Old", 3, 0x11), nullptr);  // stamp mismatch
  EXPECT_EQ(OpenUnitByName("Old", 3, 0), old);         // stamp 0 is any
  EXPECT_EQ(OpenUnitByName("Old", 0, 0x99), old);      // no version asked: no stamp check
  EXPECT_NE(OpenUnitByName("Two", 2, 0x1234), nullptr);  // generation 2 has no stamps
}

TEST_F(UnitTableTest, ExplicitPathsAndExtensions) {
  std::string p = dir_.Write("Foo.dcu", UnitImage(5, "Foo", 1));
  std::string noExt = (dir_.Path() / "Foo").string();
  EXPECT_EQ(ResolveUnitPath(noExt), p);
  EXPECT_EQ(ResolveUnitPath((dir_.Path() / "FOO").string()), p);  // case-insensitive file name
  // A name with an extension is taken as written. Foo.dcu exists beside it, but .dcu does not
  // replace another extension.
  EXPECT_EQ(ResolveUnitPath((dir_.Path() / "Foo.bin").string()), "");
  EXPECT_EQ(ResolveUnitPath((dir_.Path() / "Missing").string()), "");
}

TEST_F(UnitTableTest, SearchPathOrderAndCase) {
  TempDir lib, other;
  lib.Write("SYSUTILS.DCU", UnitImage(5, "SysUtils", 1));
  other.Write("sysutils.dcu", UnitImage(5, "SysUtils", 2));
  // The empty parts are passed over. Folder order decides before spelling does: both folders hold
  // a match that differs in case, and the first one wins.
  UsePath(";;" + lib.Path().string() + ";" + other.Path().string() + ";");
  EXPECT_EQ(ResolveUnitPath("SysUtils"), lib.File("SYSUTILS.DCU"));
  // The exact spelling is preferred within one directory.
  lib.Write("SysUtils.dcu", UnitImage(5, "SysUtils", 3));
  FreeAllUnits();  // forget the directory listings
  EXPECT_EQ(ResolveUnitPath("SysUtils"), lib.File("SysUtils.dcu"));
  EXPECT_EQ(ResolveUnitPath("Nothing"), "");
  // A folder written with backslashes, as in a search path for Windows.
  std::filesystem::create_directories(other.Path() / "Lib" / "Sub");
  other.Write("Lib/Sub/Deep.dcu", UnitImage(5, "Deep", 4));
  UsePath(other.Path().string() + "\\Lib\\Sub");
  EXPECT_EQ(ResolveUnitPath("Deep"), other.File("Lib/Sub/Deep.dcu"));
  // Folder names match without regard to case, as on Windows, where the
  // folder is not there as written; the spelling written wins where it is.
  UsePath(other.Path().string() + "\\LIB\\sub\\");
  EXPECT_EQ(ResolveUnitPath("Deep"), other.File("Lib/Sub/Deep.dcu"));
  // Lib/Sub and lib/sub can exist side by side only on a case-sensitive file system, which this
  // part of the test relies on.
  std::filesystem::create_directories(other.Path() / "lib" / "sub");
  other.Write("lib/sub/Deep.dcu", UnitImage(5, "Deep", 5));
  UsePath(other.Path().string() + "/lib/sub");
  EXPECT_EQ(ResolveUnitPath("Deep"), other.File("lib/sub/Deep.dcu"));
  UsePath(other.Path().string() + "/Lib/Nowhere;" + other.Path().string() + "/../Nowhere");
  EXPECT_EQ(ResolveUnitPath("Deep"), "");
}

TEST_F(UnitTableTest, DelphiRootReplacesTheMacro) {
  UnitTable.LibrarySettings.DelphiRoot = "/opt/d4/";
  UnitTable.LibrarySettings.SearchPath = "$(DELPHI)/Lib;$(delphi)/Imports";
  UnitTable.LibrarySettings.ExtraDirs = {"/extra/a", "/extra/b"};
  InitLibrarySearchPath();
  // The trailing slash of the root is dropped, so that "$(DELPHI)/Lib" does not become a path with
  // two slashes. The macro matches in either case, and the extra folders follow the search path.
  EXPECT_EQ(UnitTable.DelphiRoot, "/opt/d4");
  EXPECT_EQ(UnitTable.LibrarySearchPath, "/opt/d4/Lib;/opt/d4/Imports;/extra/a;/extra/b");
  // A root that contains the macro itself is inserted once, not again.
  UnitTable.LibrarySettings = TLibrarySettings{"/x/$(DELPHI)", "$(DELPHI)", {}};
  // Replacing until no macro is left would not end here, because each insertion brings the macro
  // in again.
  InitLibrarySearchPath();
  EXPECT_EQ(UnitTable.LibrarySearchPath, "/x/$(DELPHI)");
}

TEST_F(UnitTableTest, OpenedDirectoriesGoInFrontOfThePath) {
  TempDir a, b;
  std::string x = a.Write("X.dcu", UnitImage(5, "X", 1));
  std::string y = b.Write("Y.dcu", UnitImage(5, "Y", 1));
  UsePath("/lib");
  ASSERT_NE(OpenUnitByName(x, 0, 0), nullptr);
  FreeAllUnits();
  ASSERT_NE(OpenUnitByName(y, 0, 0), nullptr);
  // The folder opened last comes first, and FreeAllUnits takes neither out: it forgets the units
  // but not the path.
  EXPECT_EQ(UnitTable.LibrarySearchPath, b.Path().string() + ";" + a.Path().string() + ";/lib");
}

TEST_F(UnitTableTest, NamesFromFilesAreNeverPaths) {
  for (const char* bad : {"", "../Secret", "a/b", "a\\b", "C:Foo", ".."})
    EXPECT_FALSE(IsBareUnitName(bad)) << bad;
  // The length is passed explicitly because a plain C string would end at the zero byte and leave
  // the valid name "a".
  EXPECT_FALSE(IsBareUnitName(std::string_view("a\0b", 3)));
  EXPECT_TRUE(IsBareUnitName("SysUtils"));

  // A unit whose uses block names ../Outside: never resolved, even though
  // such a file exists next to the folder.
  TempDir outer;
  std::filesystem::create_directories(outer.Path() / "in");
  outer.Write("Outside.dcu", UnitImage(5, "Outside", 1));
  std::string main = outer.Write("in/Main.dcu", UnitImage(5, "Main", 1, {{"../Outside", 1}}));
  // Main itself is opened by a full path, which is allowed for a name given by the caller. The
  // bare-name rule applies to the names read from its uses blocks.
  TUnit* u = OpenUnitByName(main, 0, 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->UsedUnitObject(0), nullptr);
  EXPECT_TRUE(u->UsedUnits[0]->LoadFailed);
  // Main is the sole entry, so the failed lookup added none for Outside.
  EXPECT_EQ(UnitTable.LoadedUnits.size(), 1u);
}

TEST_F(UnitTableTest, UsedUnitsResolveOnceAndCyclesLoadEachUnitOnce) {
  std::string a = dir_.Write("A.dcu", UnitImage(5, "A", 0xA, {{"B", 0xB}, {"Gone", 1}}));
  dir_.Write("b.dcu", UnitImage(5, "B", 0xB, {{"A", 0xA}}));
  // No search path is set. B is found because opening A by its path put A's folder on it, and
  // b.dcu matches in spite of its case.
  TUnit* ua = OpenUnitByName(a, 0, 0);
  ASSERT_NE(ua, nullptr);
  TUnit* ub = ua->UsedUnitObject(0);
  ASSERT_NE(ub, nullptr);
  EXPECT_EQ(ub->UnitName, "B");
  // B's use of A must lead back to the unit already loaded, or the cycle would load new copies
  // without end. The unit Gone has no file, which gives null and sets LoadFailed instead of
  // raising an error.
  EXPECT_EQ(ub->UsedUnitObject(0), ua);
  EXPECT_EQ(ua->UsedUnitObject(0), ub);
  EXPECT_EQ(ua->UsedUnitObject(1), nullptr);
  EXPECT_TRUE(ua->UsedUnits[1]->LoadFailed);
  EXPECT_EQ(UnitTable.LoadedUnits.size(), 2u);
}

TEST_F(UnitTableTest, LoadErrorsPropagateAndRestoreTheCursor) {
  auto broken = UnitImage(5, "Broken", 1);
  broken[0] = 0;
  std::string a = dir_.Write("A.dcu", UnitImage(5, "A", 1, {{"Broken", 1}}));
  dir_.Write("Broken.dcu", broken);
  TUnit* ua = OpenUnitByName(a, 0, 0);
  ASSERT_NE(ua, nullptr);
  // ActiveUnit is set by hand and the tag saved so that there is a known state to return to.
  // Loading Broken uses the same globals and leaves by an exception.
  ActiveUnit = ua;
  uint8_t tag = InputCursor.CurTag;
  EXPECT_THROW(ua->UsedUnitObject(0), Exception);
  EXPECT_EQ(ActiveUnit, ua);
  EXPECT_EQ(InputCursor.CurTag, tag);
  // LoadFailed marks a unit that could not be resolved. A file that was found but is damaged
  // raises its error and leaves the mark unset, and the table keeps no entry for it.
  EXPECT_FALSE(ua->UsedUnits[0]->LoadFailed);
  EXPECT_EQ(UnitTable.LoadedUnits.size(), 1u);
}

}  // namespace
}  // namespace morvia
