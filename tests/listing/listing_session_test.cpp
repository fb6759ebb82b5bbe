// A listing session keeps the units it read for the listings after it; every
// result must still equal the single listing of the same file.
#include <gtest/gtest.h>

#include <filesystem>

#include "listing/listing_api.h"
#include "support/test_support.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::UnitWriter;

std::string Text(const ListingResult& R) {
  std::string s;
  for (const TTextList* l : {&R.Source, &R.TypeTable, &R.AddrTable, &R.FixupTable}) {
    for (std::string_view line : *l) s.append(line).push_back('\n');
    s += "----\n";
  }
  if (R.Error) s += R.Error->Describe();
  return s;
}

// A unit named Name of generation 5 whose interface uses the units in Uses
// and imports the type Integer from each.
std::vector<uint8_t> UnitUsing(const std::string& Name, const std::vector<std::string>& Uses, uint32_t Stamp = 0) {
  UnitWriter w(5);
  w.Header(Stamp ? Stamp : 0x1000 + static_cast<uint32_t>(Name.size())).SourceFile(Name + ".pas");
  for (const std::string& u : Uses) w.Uses('d', u, 0).ImportType("Integer", 1).EndBlock();
  w.Tag(0x90);
  return w.Finish();
}

void ExpectSameAsSingle(ListingSession& S, const std::string& Path, const ListingOptions& O) {
  ListingResult batch = S.ListUnitFile(Path, O);
  ListingResult single = ListUnitFile(Path, O);
  EXPECT_EQ(Text(batch), Text(single)) << Path;
  ASSERT_EQ(batch.Unit.has_value(), single.Unit.has_value());
  if (!batch.Unit) return;
  ASSERT_EQ(batch.Unit->Uses.size(), single.Unit->Uses.size());
  for (size_t k = 0; k < batch.Unit->Uses.size(); ++k)
    EXPECT_EQ(batch.Unit->Uses[k].Loaded, single.Unit->Uses[k].Loaded) << Path << " uses " << k;
}

TEST(ListingSession, ReadsEachUsedUnitOnceAndFindsItInEachUnitsOwnFolder) {
  TempDir dir;
  fs::create_directories(dir.Path() / "a");
  fs::create_directories(dir.Path() / "b");
  dir.Write("a/Base.dcu", UnitUsing("Base", {}));
  dir.Write("a/One.dcu", UnitUsing("One", {"Base"}));
  dir.Write("a/Two.dcu", UnitUsing("Two", {"Base", "One"}));
  // b has a Base of its own and no One: a single listing of b/Three finds
  // b/Base and leaves One unresolved, whatever the session listed before.
  dir.Write("b/Base.dcu", UnitUsing("Base", {}, 0x4242));
  dir.Write("b/Three.dcu", UnitUsing("Three", {"Base", "One"}));
  dir.Write("b/Broken.dcu", {0x8B, 0x14, 0x1F, 0xF2, 1, 2, 3});

  ListingOptions o;
  ListingSession s;
  for (const char* f : {"a/Two.dcu", "a/One.dcu", "b/Three.dcu", "b/Broken.dcu", "a/Base.dcu", "b/Base.dcu"})
    ExpectSameAsSingle(s, dir.File(f), o);
  // a/Base, a/One, a/Two, b/Base, b/Three: each read once, the broken unit
  // never kept.
  EXPECT_EQ(s.UnitsRead(), 5u);
  EXPECT_EQ(s.KeptUnitCount(), 5u);

  ListingResult three = s.ListUnitFile(dir.File("b/Three.dcu"), o);
  ASSERT_TRUE(three.Unit);
  ASSERT_EQ(three.Unit->Uses.size(), 2u);
  EXPECT_TRUE(three.Unit->Uses[0].Loaded);
  EXPECT_FALSE(three.Unit->Uses[1].Loaded);
}

TEST(ListingSession, KeepsNoMoreThanItsBound) {
  TempDir dir;
  std::vector<std::string> names = {"U1", "U2", "U3", "U4"};
  size_t one = UnitUsing("U1", {}).size();
  for (const std::string& n : names) dir.Write(n + ".dcu", UnitUsing(n, {}));
  ListingSession s(2 * one);
  ListingOptions o;
  for (const std::string& n : names) ExpectSameAsSingle(s, dir.File(n + ".dcu"), o);
  EXPECT_EQ(s.KeptUnitCount(), 2u);
  EXPECT_LE(s.KeptBytes(), 2 * one);
  EXPECT_EQ(s.PeakBytes(), 3 * one);  // two kept and the one being listed
  // The two kept last are not read again.
  size_t read = s.UnitsRead();
  s.ListUnitFile(dir.File("U4.dcu"), o);
  s.ListUnitFile(dir.File("U3.dcu"), o);
  EXPECT_EQ(s.UnitsRead(), read);
  s.ListUnitFile(dir.File("U1.dcu"), o);
  EXPECT_EQ(s.UnitsRead(), read + 1);
}

TEST(ListingSession, WithoutResolvingUsesOnlyWhatTheListingNeedsIsRead) {
  TempDir dir;
  dir.Write("Base.dcu", UnitUsing("Base", {}));
  std::string top = dir.Write("Top.dcu", UnitUsing("Top", {"Base"}));
  ListingOptions o;
  o.ResolveUses = false;
  ListingSession s;
  ListingResult quick = s.ListUnitFile(top, o);
  EXPECT_EQ(s.UnitsRead(), 1u);
  ASSERT_TRUE(quick.Unit);
  EXPECT_FALSE(quick.Unit->Uses[0].Loaded);
  ListingResult full = ListUnitFile(top, ListingOptions{});
  EXPECT_TRUE(full.Unit->Uses[0].Loaded);
  EXPECT_EQ(Text(quick), Text(full));
}

// A type with a made-up name (an enumeration written out where it is used)
// is found by the units that import it, whatever the listing shows: with and
// without --dot-types, in a session and alone.
TEST(ListingSession, ImportedTypesWithMadeUpNamesResolveWhateverIsShown) {
  TempDir dir;
  UnitWriter a(5);
  a.Header(0xA5).SourceFile("A.pas").RangeType('C', 1, 1, 0, 1).ConstInline("eA", 1, 0).ConstInline("eB", 1, 1);
  a.TypeDecl(".1", 1).Tag(0x90);
  dir.Write("A.dcu", a.Finish());
  UnitWriter b(5);
  b.Header(0xB5).SourceFile("B.pas").Uses('d', "A", 0xA5).ImportType(".1", 1).EndBlock();
  b.ConstInline("K", 1, 1).Tag(0x90);
  const std::string path = dir.Write("B.dcu", b.Finish());
  ListingOptions plain, dotted;
  dotted.ShowDotTypes = true;
  ListingSession s;
  for (const ListingOptions* o : {&plain, &dotted, &plain}) {
    ExpectSameAsSingle(s, dir.File("A.dcu"), *o);
    ExpectSameAsSingle(s, path, *o);
    EXPECT_NE(Text(s.ListUnitFile(path, *o)).find("K = eB;"), std::string::npos) << Text(ListUnitFile(path, *o));
  }
}

// Every corpus unit listed in one session, folder by folder and largest
// first as batch mode does, each with two sets of options one after the
// other, equals its single listing with the same options.
TEST(ListingSession, CorpusListingsEqualSingleListings) {
  auto units = testing::CorpusUnits();
  if (units.empty()) GTEST_SKIP() << "no corpus";
  const std::string lib = (testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib").string();
  std::vector<ListingOptions> sets(3);
  sets[1].ShowDotTypes = true;
  sets[1].ShowVMT = true;
  sets[2].ShowAuxValues = true;
  sets[2].ResolveMethods = false;
  sets[2].DebugMode = false;
  for (ListingOptions& o : sets) o.Library.ExtraDirs.push_back(lib);
  std::sort(units.begin(), units.end(), [](const fs::path& A, const fs::path& B) {
    return fs::file_size(A) > fs::file_size(B);
  });
  ListingSession s;
  for (size_t k = 0; k < units.size(); ++k) {
    ExpectSameAsSingle(s, units[k].string(), sets[k % sets.size()]);
    ExpectSameAsSingle(s, units[k].string(), sets[(k + 1) % sets.size()]);
  }
  // Each unit is read about once: the units kept are bounded, so a few are
  // read again.
  EXPECT_LT(s.UnitsRead(), units.size() + units.size() / 10);
}

}  // namespace
}  // namespace morvia
