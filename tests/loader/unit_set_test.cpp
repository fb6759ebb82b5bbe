#include <gtest/gtest.h>

#include <filesystem>

#include "loader/unit.h"
#include "loader/format_traits.h"
#include "loader/unit_set.h"
#include "support/test_support.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::TempDir;
using testing::UnitWriter;

std::vector<uint8_t> UnitImage(int Version, std::string_view Name, uint32_t Stamp,
                               std::vector<std::pair<std::string, uint32_t>> Uses = {}) {
  UnitWriter w(Version);
  w.Header(Stamp).SourceFile(std::string(Name) + ".pas");
  for (const auto& [used, stamp] : Uses) w.Uses('d', used, stamp).ImportType("T" + used, 1).EndBlock();
  w.Tag(0x90);
  return w.Finish();
}

// A set over the library search path Path; its resolution is that of a unit
// in the current folder.
class UnitSetTest : public ::testing::Test {
 protected:
  void UsePath(const std::string& Path) {
    set_.SetSettings(TLibrarySettings{"", Path, {}});
    set_.BeginResolution(nullptr, "");
  }
  static const TFormatTraits* Gen(int G) { return FormatTraitsOf(G); }
  TempDir dir_;
  TUnitSet set_;
};

TEST_F(UnitSetTest, LoadsEachUnitOnce) {
  dir_.Write("SysUtils.dcu", UnitImage(4, "SysUtils", 0x77));
  UsePath(dir_.Path().string());
  TUnit* a = set_.OpenByName("SysUtils", Gen(4), 0x77);
  ASSERT_NE(a, nullptr);
  TUnit* b = set_.OpenByName("sysutils", Gen(4), 0x77);
  EXPECT_EQ(a, b);
  EXPECT_EQ(set_.Units().size(), 1u);
  // A later resolution takes it from the set instead of reading it again.
  set_.BeginResolution(nullptr, "");
  EXPECT_EQ(set_.OpenByName("SYSUTILS", Gen(4), 0x77), a);
  EXPECT_EQ(set_.UnitsRead(), 1u);
}

TEST_F(UnitSetTest, VersionAndStampChecks) {
  dir_.Write("Old.dcu", UnitImage(3, "Old", 0x10));
  dir_.Write("Two.dcu", UnitImage(2, "Two", 0));
  UsePath(dir_.Path().string());
  EXPECT_EQ(set_.OpenByName("Old", Gen(4), 0), nullptr);
  // The unit is read as far as its header only, and read again in full for
  // a request of its own generation.
  ASSERT_EQ(set_.Units().size(), 1u);
  EXPECT_TRUE(set_.Units()[0]->UnitName.empty());
  EXPECT_TRUE(set_.Units()[0]->HeaderOnly);
  EXPECT_EQ(set_.OpenByName("Old", Gen(4), 0), nullptr);
  EXPECT_EQ(set_.Units().size(), 1u);
  TUnit* old = set_.OpenByName("Old", Gen(3), 0x10);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(set_.Units().size(), 2u);
  EXPECT_EQ(set_.OpenByName("Old", Gen(3), 0x11), nullptr);  // stamp mismatch
  EXPECT_EQ(set_.OpenByName("Old", Gen(3), 0), old);         // stamp 0 is any
  EXPECT_EQ(set_.OpenByName("Old", nullptr, 0x99), old);     // no generation asked: no stamp check
  EXPECT_NE(set_.OpenByName("Two", Gen(2), 0x1234), nullptr);  // generation 2 has no stamps
  // A set that is trimmed lets go of what was read only as far as its header.
  set_.Trim(SIZE_MAX);
  EXPECT_EQ(set_.Units().size(), 2u);
}

TEST_F(UnitSetTest, ExplicitPathsAndExtensions) {
  std::string p = dir_.Write("Foo.dcu", UnitImage(5, "Foo", 1));
  std::string noExt = (dir_.Path() / "Foo").string();
  EXPECT_EQ(set_.ResolveUnitPath(noExt), p);
  EXPECT_EQ(set_.ResolveUnitPath((dir_.Path() / "FOO").string()), p);  // case-insensitive file name
  EXPECT_EQ(set_.ResolveUnitPath((dir_.Path() / "Foo.bin").string()), "");
  EXPECT_EQ(set_.ResolveUnitPath((dir_.Path() / "Missing").string()), "");
}

TEST_F(UnitSetTest, SearchPathOrderAndCase) {
  TempDir lib, other;
  lib.Write("SYSUTILS.DCU", UnitImage(5, "SysUtils", 1));
  other.Write("sysutils.dcu", UnitImage(5, "SysUtils", 2));
  UsePath(";;" + lib.Path().string() + ";" + other.Path().string() + ";");
  EXPECT_EQ(set_.ResolveUnitPath("SysUtils"), lib.File("SYSUTILS.DCU"));
  // The exact spelling is preferred within one directory.
  lib.Write("SysUtils.dcu", UnitImage(5, "SysUtils", 3));
  set_.Clear();  // forget the directory listings
  EXPECT_EQ(set_.ResolveUnitPath("SysUtils"), lib.File("SysUtils.dcu"));
  EXPECT_EQ(set_.ResolveUnitPath("Nothing"), "");
  // A folder written with backslashes, as in a search path for Windows.
  std::filesystem::create_directories(other.Path() / "Lib" / "Sub");
  other.Write("Lib/Sub/Deep.dcu", UnitImage(5, "Deep", 4));
  UsePath(other.Path().string() + "\\Lib\\Sub");
  EXPECT_EQ(set_.ResolveUnitPath("Deep"), other.File("Lib/Sub/Deep.dcu"));
  // Folder names match without regard to case, as on Windows, where the
  // folder is not there as written; the spelling written wins where it is.
  UsePath(other.Path().string() + "\\LIB\\sub\\");
  EXPECT_EQ(set_.ResolveUnitPath("Deep"), other.File("Lib/Sub/Deep.dcu"));
  std::filesystem::create_directories(other.Path() / "lib" / "sub");
  other.Write("lib/sub/Deep.dcu", UnitImage(5, "Deep", 5));
  UsePath(other.Path().string() + "/lib/sub");
  EXPECT_EQ(set_.ResolveUnitPath("Deep"), other.File("lib/sub/Deep.dcu"));
  UsePath(other.Path().string() + "/Lib/Nowhere;" + other.Path().string() + "/../Nowhere");
  EXPECT_EQ(set_.ResolveUnitPath("Deep"), "");
}

TEST_F(UnitSetTest, DelphiRootReplacesTheMacro) {
  EXPECT_EQ(LibrarySearchPathOf(TLibrarySettings{"/opt/d4/", "$(DELPHI)/Lib;$(delphi)/Imports", {"/extra/a", "/extra/b"}}),
            "/opt/d4/Lib;/opt/d4/Imports;/extra/a;/extra/b");
  // A root that contains the macro itself is inserted once, not again.
  EXPECT_EQ(LibrarySearchPathOf(TLibrarySettings{"/x/$(DELPHI)", "$(DELPHI)", {}}), "/x/$(DELPHI)");
}

TEST_F(UnitSetTest, TheListedUnitsFolderGoesInFrontOfThePath) {
  TempDir a, b;
  std::string x = a.Write("X.dcu", UnitImage(5, "X", 1));
  std::string y = b.Write("Y.dcu", UnitImage(5, "Y", 1));
  UsePath("/lib");
  TUnit* ux = set_.OpenFile(x);
  set_.BeginResolution(ux, ux->FileName);
  EXPECT_EQ(set_.SearchPath(), a.Path().string() + ";/lib");
  // Each resolution has its own: the folders of earlier ones are not kept.
  TUnit* uy = set_.OpenFile(y);
  set_.BeginResolution(uy, uy->FileName);
  EXPECT_EQ(set_.SearchPath(), b.Path().string() + ";/lib");
}

TEST_F(UnitSetTest, NamesFromFilesAreNeverPaths) {
  for (const char* bad : {"", "../Secret", "a/b", "a\\b", "C:Foo", ".."})
    EXPECT_FALSE(IsBareUnitName(bad)) << bad;
  EXPECT_FALSE(IsBareUnitName(std::string_view("a\0b", 3)));
  EXPECT_TRUE(IsBareUnitName("SysUtils"));

  // A unit whose uses block names ../Outside: never resolved, even though
  // such a file exists next to the folder.
  TempDir outer;
  std::filesystem::create_directories(outer.Path() / "in");
  outer.Write("Outside.dcu", UnitImage(5, "Outside", 1));
  std::string main = outer.Write("in/Main.dcu", UnitImage(5, "Main", 1, {{"../Outside", 1}}));
  TUnit* u = set_.OpenFile(main);
  set_.BeginResolution(u, main);
  EXPECT_EQ(u->UsedUnitObject(0), nullptr);
  EXPECT_TRUE(set_.Asked(*u, 0));
  EXPECT_EQ(set_.Units().size(), 1u);
}

TEST_F(UnitSetTest, UsedUnitsResolveOnceAndCyclesLoadEachUnitOnce) {
  std::string a = dir_.Write("A.dcu", UnitImage(5, "A", 0xA, {{"B", 0xB}, {"Gone", 1}}));
  dir_.Write("b.dcu", UnitImage(5, "B", 0xB, {{"A", 0xA}}));
  TUnit* ua = set_.OpenFile(a);
  set_.BeginResolution(ua, a);
  TUnit* ub = ua->UsedUnitObject(0);
  ASSERT_NE(ub, nullptr);
  EXPECT_EQ(ub->UnitName, "B");
  EXPECT_EQ(ub->UsedUnitObject(0), ua);
  EXPECT_EQ(ua->UsedUnitObject(0), ub);
  EXPECT_EQ(ua->UsedUnitObject(1), nullptr);
  EXPECT_TRUE(set_.Asked(*ua, 1));
  EXPECT_EQ(set_.Units().size(), 2u);
  // A new resolution asks again, and finds the same units in the set.
  set_.BeginResolution(ua, a);
  EXPECT_FALSE(set_.Asked(*ua, 0));
  EXPECT_EQ(ua->UsedUnitObject(0), ub);
  EXPECT_EQ(set_.UnitsRead(), 2u);
  // A unit of no set finds no used units.
  auto alone = testing::LoadImage(UnitImage(5, "A", 0xA, {{"B", 0xB}}), 0, a);
  EXPECT_EQ(alone->UsedUnitObject(0), nullptr);
}

// A used unit whose file fails to load counts as not found: the failure is
// kept on the entry and once among the resolution's warnings, the file is
// not read again in that resolution, and the reader's cursor is put back.
TEST_F(UnitSetTest, LoadFailuresAreWarningsAndRestoreTheCursor) {
  auto broken = UnitImage(5, "Broken", 1);
  broken[0] = 0;
  std::string a = dir_.Write("A.dcu", UnitImage(5, "A", 1, {{"Broken", 1}, {"Gone", 1}}));
  std::string c = dir_.Write("C.dcu", UnitImage(5, "C", 1, {{"Broken", 1}}));
  std::string b = dir_.Write("Broken.dcu", broken);
  TUnit* ua = set_.OpenFile(a);
  TUnit* uc = set_.OpenFile(c);
  set_.BeginResolution(ua, a);
  uint8_t tag = InputCursor.CurTag;
  EXPECT_EQ(ua->UsedUnitObject(0), nullptr);
  EXPECT_EQ(InputCursor.CurTag, tag);
  EXPECT_TRUE(set_.Asked(*ua, 0));
  TUsedUnitStatus st = set_.Status(*ua, 0);
  EXPECT_EQ(st.State, TUsedUnitState::Unreadable);
  EXPECT_EQ(st.File, b);
  ASSERT_TRUE(st.Failure);
  EXPECT_EQ(st.Failure->File, b);
  EXPECT_NE(st.Failure->Message.find("Wrong magic"), std::string::npos) << st.Failure->Message;
  // Another unit's entry for the same file: the same failure, one warning.
  EXPECT_EQ(uc->UsedUnitObject(0), nullptr);
  EXPECT_EQ(set_.Status(*uc, 0).State, TUsedUnitState::Unreadable);
  ASSERT_EQ(set_.Warnings().size(), 1u);
  EXPECT_EQ(set_.Warnings()[0].Message, st.Failure->Message);
  // A unit that is not there is no warning.
  EXPECT_EQ(ua->UsedUnitObject(1), nullptr);
  EXPECT_EQ(set_.Status(*ua, 1).State, TUsedUnitState::NotOnPath);
  EXPECT_EQ(set_.Warnings().size(), 1u);
  EXPECT_EQ(set_.Units().size(), 2u);
  // The next resolution tries the file again and warns again.
  set_.BeginResolution(ua, a);
  EXPECT_TRUE(set_.Warnings().empty());
  EXPECT_EQ(ua->UsedUnitObject(0), nullptr);
  EXPECT_EQ(set_.Warnings().size(), 1u);
}

// A probe says what asking would find, reading no more than the header of a
// file the set does not hold: a unit whose header holds counts as found (its
// body is not read), one cut short or of another generation is unreadable
// with a warning, and another stamp is told; a unit the set holds is asked.
TEST_F(UnitSetTest, AProbeReadsOnlyTheHeader) {
  auto good = UnitImage(5, "Good", 7);
  auto cut = UnitImage(5, "Cut", 7);
  cut.resize(cut.size() - 2);
  // A constant record that the file ends in; the header holds.
  auto body = UnitWriter(5).Header(7).SourceFile("Body.pas").Tag('%').Name("X").Finish();
  dir_.Write("Good.dcu", good);
  dir_.Write("Cut.dcu", cut);
  dir_.Write("Body.dcu", body);
  dir_.Write("Old.dcu", UnitImage(4, "Old", 7));
  dir_.Write("Other.dcu", UnitImage(5, "Other", 8));
  std::string a = dir_.Write(
      "A.dcu", UnitImage(5, "A", 1, {{"Good", 7}, {"Cut", 7}, {"Body", 7}, {"Old", 7}, {"Other", 7}, {"Gone", 7}}));
  TUnit* ua = set_.OpenFile(a);
  set_.BeginResolution(ua, a);
  const TUsedUnitState expected[] = {TUsedUnitState::Found,      TUsedUnitState::Unreadable, TUsedUnitState::Found,
                                     TUsedUnitState::Unreadable, TUsedUnitState::OtherStamp, TUsedUnitState::NotOnPath};
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(set_.Probe(*ua, k).State, expected[k]) << k;
  EXPECT_EQ(set_.Probe(*ua, 4).FoundStamp, 8u);
  EXPECT_NE(set_.Probe(*ua, 1).Failure->Message.find("Wrong size"), std::string::npos);
  EXPECT_EQ(set_.Units().size(), 1u);  // nothing read but A
  ASSERT_EQ(set_.Warnings().size(), 2u);
  EXPECT_EQ(set_.Warnings()[0].File, dir_.File("Cut.dcu"));
  EXPECT_EQ(set_.Warnings()[1].File, dir_.File("Old.dcu"));
  for (int32_t k = 0; k < 6; ++k) EXPECT_FALSE(set_.Asked(*ua, k));
  // Asked in full, the body that does not hold is unreadable after all.
  EXPECT_EQ(ua->UsedUnitObject(2), nullptr);
  EXPECT_EQ(set_.Probe(*ua, 2).State, TUsedUnitState::Unreadable);
  // A unit the set holds is asked, not probed.
  EXPECT_NE(ua->UsedUnitObject(0), nullptr);
  set_.BeginResolution(ua, a);
  EXPECT_EQ(set_.Probe(*ua, 0).State, TUsedUnitState::Found);
  EXPECT_TRUE(set_.Asked(*ua, 0));
}

// A unit of the generation with another stamp is refused, or with
// IgnoreStamps taken, its names then found by name alone; another generation
// is never taken.
TEST_F(UnitSetTest, StampsAreCheckedUnlessIgnored) {
  dir_.Write("Base.dcu", UnitImage(5, "Base", 0x22));
  dir_.Write("Old.dcu", UnitImage(4, "Old", 0x11));
  std::string a = dir_.Write("A.dcu", UnitImage(5, "A", 1, {{"Base", 0x11}, {"Old", 0x11}}));
  for (bool ignore : {false, true}) {
    TLibrarySettings library;
    library.IgnoreStamps = ignore;
    set_.SetSettings(library);
    TUnit* ua = set_.OpenFile(a);
    set_.BeginResolution(ua, a);
    TUnit* base = ua->UsedUnitObject(0);
    EXPECT_EQ(base != nullptr, ignore);
    EXPECT_EQ(set_.FoundByName(*ua, 0), ignore);
    TUsedUnitStatus st = set_.Status(*ua, 0);
    EXPECT_EQ(st.State, TUsedUnitState::OtherStamp);
    EXPECT_EQ(st.FoundStamp, 0x22u);
    EXPECT_EQ(ua->UsedUnitObject(1), nullptr);
    EXPECT_EQ(set_.Status(*ua, 1).State, TUsedUnitState::Unreadable);
  }
}

// A set kept across listings holds no more than it is trimmed to, and lets
// go of the units reached longest ago first.
TEST_F(UnitSetTest, TrimKeepsTheMostRecentlyReached) {
  std::vector<std::string> paths;
  for (const char* n : {"U1", "U2", "U3"}) paths.push_back(dir_.Write(std::string(n) + ".dcu", UnitImage(5, n, 1)));
  const size_t one = set_.OpenFile(paths[0])->FileImage.size();
  set_.OpenFile(paths[1]);
  set_.OpenFile(paths[2]);
  set_.OpenFile(paths[0]);  // reached again: now the most recent
  set_.Trim(2 * one);
  ASSERT_EQ(set_.Units().size(), 2u);
  EXPECT_EQ(set_.Units()[0]->FileName, paths[0]);
  EXPECT_EQ(set_.Units()[1]->FileName, paths[2]);
  EXPECT_EQ(set_.Units()[1]->SetSlot, 2u);
  EXPECT_EQ(set_.Bytes(), 2 * one);
}

}  // namespace
}  // namespace morvia
