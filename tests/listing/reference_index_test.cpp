// The reference index over two synthetic units, Shapes and Drawing, where
// Drawing uses Shapes: every kind of reference within a unit and across the
// two, names that cannot be followed (System is not there), damaged units,
// the lines of the listings, lookups, and building on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "listing/listing_api.h"
#include "listing/reference_index.h"
#include "support/test_support.h"
#include "writer/cross_units.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::CrossDrawingUnit;
using testing::CrossShapesUnit;
using testing::TempDir;

// Only the paths and the number of jobs are set, and the other options keep their defaults. With
// no Jobs given two workers run, so the tests below use a threaded build unless they ask for one.
ReferenceIndex Build(const std::vector<std::string>& Paths, unsigned Jobs = 2) {
  ReferenceIndexOptions o;
  o.Paths = Paths;
  o.Jobs = Jobs;
  return BuildReferenceIndex(o);
}

// Expects exactly one entry for Name but does not stop the test: no match gives kNoEntry, several
// give the first, and either way the failure is recorded under the name looked up.
uint32_t Only(const ReferenceIndex& I, const std::string& Name) {
  std::vector<uint32_t> found = I.Find(Name);
  EXPECT_EQ(found.size(), 1u) << Name;
  return found.empty() ? kNoEntry : found.front();
}

// "Unit.Place kind" for each reference to Name: the place the referring
// declaration, with +offset for code, values and type tables.
std::vector<std::string> Refs(const ReferenceIndex& I, const std::string& Name) {
  std::vector<std::string> out;
  // A name that is not found has already failed in Only, so an empty result can be told from a
  // declaration that is there but has no references, as Drawing.TCircle.Grow is expected to be.
  const uint32_t d = Only(I, Name);
  if (d == kNoEntry) return out;
  for (const RefEntry& e : I.ReferencesTo(d)) {
    std::string s = I.QualifiedName(e.From);
    // What Detail means depends on the kind. With an offset it is that offset in decimal, so 16 in
    // a jump gives "Drawing.Paint+16 jump"; for a parameter it is a number that Name turns into
    // text, which gives "Drawing.Paint(S) param".
    if (e.HasOffset()) s.append(1, '+').append(std::to_string(e.Detail));
    if (e.Kind() == RefKind::Param) s.append(1, '(').append(I.Name(e.Detail)).append(1, ')');
    s.append(1, ' ').append(RefKindName(e.Kind()));
    out.push_back(s);
  }
  return out;
}

// The test parameter is the generation, and both units are written in the same one. The
// expectations do not depend on it, so every generation has to give the same names, offsets and
// kinds.
class CrossUnits : public ::testing::TestWithParam<int> {
 protected:
  // GoogleTest makes a new fixture for each test, so each one starts with its own folder holding
  // just these two files. Some tests pass the folder to Build, others the two paths kept here.
  void SetUp() override {
    shapes_ = dir_.Write("Shapes.dcu", CrossShapesUnit(GetParam()));
    drawing_ = dir_.Write("Drawing.dcu", CrossDrawingUnit(GetParam()));
  }
  TempDir dir_;
  std::string shapes_, drawing_;
};

TEST_P(CrossUnits, EveryKindOfReferenceIsFoundWithinAUnitAndAcrossUnits) {
  ReferenceIndex index = Build({dir_.Path().string()});
  EXPECT_TRUE(index.Errors().empty());
  ASSERT_EQ(index.Units().size(), 2u);
  // In the order of the units' files, then of the places.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Shapes.Helper",
       {"Drawing import", "Drawing.Hook+0 value", "Drawing.Paint+1 call", "Drawing.Paint+16 jump",
        "Shapes.TShape.Grow+1 call"}},
      {"Shapes.Counter", {"Drawing import", "Drawing.Paint+6 address"}},
      {"Shapes.TShape.Grow", {"Drawing import", "Drawing.Paint+20 data", "Drawing.TCircle.Grow+1 call"}},
      {"Shapes.TShape",
       {"Drawing import", "Drawing.Paint(S) param", "Drawing.Paint result", "Drawing.TCircle ancestor",
        "Drawing.TCircle.FOwner type", "Drawing.TCircle.Owner type"}},
      {"Shapes.TShape.FSize", {"Shapes.TShape.Size read"}},
      {"Shapes.TShape.SetSize", {"Shapes.TShape.Size write"}},
      {"Shapes", {"Drawing uses"}},
      // Declared in no unit read: kept by the name it is imported by.
      {"System.@LStrAsg",
       {"Drawing import", "Drawing.Paint+11 call", "Shapes import", "Shapes.TShape.SetSize+1 call"}},
      {"System", {"Drawing uses", "Shapes uses"}},
      {"Drawing.TCircle.Grow", {}},
  };
  // Whole lists are compared, so an extra, missing, repeated or reordered reference fails. The
  // offsets in Drawing.Paint fit items of one opcode byte and a four-byte operand: items at 0, 5,
  // 10 and 15 have their operands at 1, 6, 11 and 16, and the data entry at 20 has no opcode
  // before it.
  for (const auto& [name, refs] : expected) EXPECT_EQ(Refs(index, name), refs) << name;

  // A declaration whose unit was not read has no unit entry, yet its unit's name is still known
  // from the import. Code that takes Unit as an index into Units() must therefore check for
  // kNoEntry first.
  const RefDecl lstrAsg = index.Decl(Only(index, "System.@LStrAsg"));
  EXPECT_EQ(lstrAsg.Unit, kNoEntry);
  EXPECT_EQ(lstrAsg.Kind, DeclKind::Imported);
  EXPECT_EQ(index.UnitName(Only(index, "System.@LStrAsg")), "System");
  EXPECT_EQ(index.Decl(Only(index, "System")).Unit, kNoEntry);
  EXPECT_EQ(index.Decl(Only(index, "Shapes")).Kind, DeclKind::Unit);
}

TEST_P(CrossUnits, PlacesAreLinesOfTheListings) {
  ReferenceIndex index = Build({shapes_, drawing_});
  auto listing = [&](const std::string& File) {
    ListingOptions o;
    o.Library.ExtraDirs = {dir_.Path().string()};
    return ListUnitFile(File, o).Source;
  };
  const TTextList shapes = listing(shapes_), drawing = listing(drawing_);
  // Line numbers count from 1 while the list counts from 0. A number outside the listing, 0
  // included, becomes "-", so the search for the expected text fails instead of reading past the
  // list.
  auto line = [](const TTextList& L, uint32_t N) { return N >= 1 && N <= L.size() ? std::string(L[N - 1]) : "-"; };

  // A method: where its class declares it, and where its code is.
  const RefDecl grow = index.Decl(Only(index, "Shapes.TShape.Grow"));
  EXPECT_NE(line(shapes, grow.Line).find("procedure Grow"), std::string::npos) << line(shapes, grow.Line);
  EXPECT_NE(line(shapes, grow.BodyLine).find("procedure TShape.Grow"), std::string::npos);
  EXPECT_GT(grow.CodeIndex, 0);
  // The slot of the code leads back to the same entry as the qualified name. In an identity the
  // unit's name is matched without regard to case, and index -1 stands for the unit itself.
  EXPECT_EQ(index.FindSlot(grow.Unit, grow.CodeIndex), Only(index, "Shapes.TShape.Grow"));
  EXPECT_EQ(index.FindId(DeclId{"shapes", grow.CodeIndex}), Only(index, "Shapes.TShape.Grow"));
  EXPECT_EQ(index.FindId(DeclId{"Shapes", -1}), Only(index, "Shapes"));
  EXPECT_NE(line(shapes, index.Decl(Only(index, "TShape.FSize")).Line).find("FSize:"), std::string::npos);
  EXPECT_NE(line(shapes, index.Decl(Only(index, "Shapes.Counter")).Line).find("Counter:"), std::string::npos);
  EXPECT_EQ(index.FileOf(Only(index, "Shapes.Counter")), shapes_);

  // Each reference: the item of the code that holds it, the declaration,
  // the uses entry.
  std::map<std::string, std::string> at;
  for (const char* name : {"Shapes.Helper", "Shapes.TShape.Grow", "Shapes.TShape", "Shapes.TShape.FSize"})
    for (const RefEntry& e : index.ReferencesTo(Only(index, name))) {
      // A reference's line counts in the listing of the unit that refers, not of the one that
      // declares the target: the jump to Shapes.Helper is a line of Drawing's listing.
      const TTextList& l = index.Decl(e.From).Unit == index.UnitOfFile(shapes_) ? shapes : drawing;
      std::string key(name);
      // The key leaves out who refers, so a later reference replaces an earlier one with the same
      // key. "Shapes.Helper call 1" comes first from Drawing.Paint and then from
      // Shapes.TShape.Grow, and the line kept is the one in Shapes.
      key.append(1, ' ').append(RefKindName(e.Kind())).append(1, ' ').append(std::to_string(e.HasOffset() ? e.Detail : 0));
      at[key] = line(l, e.Line());
    }
  auto holds = [&](const std::string& Key, const std::string& Text) {
    // Looking up a key that was never stored adds an empty line to the map, so a reference that is
    // missing fails here too, with nothing after the colon in its message.
    EXPECT_NE(at[Key].find(Text), std::string::npos) << Key << ": " << at[Key];
  };
  holds("Shapes.Helper call 1", "CALL  Helper");
  holds("Shapes.Helper jump 16", "JMP   Helper");
  holds("Shapes.Helper import 0", "Shapes");
  holds("Shapes.Helper value 0", "Hook");
  holds("Shapes.TShape.Grow data 20", "DD    TShape.Grow");
  holds("Shapes.TShape ancestor 0", "TCircle=class");
  holds("Shapes.TShape.FSize read 0", "property Size");

  // The declaration a line of the listing belongs to.
  EXPECT_EQ(index.DeclAt(grow.Unit, grow.BodyLine + 2), Only(index, "Shapes.TShape.Grow"));
  EXPECT_EQ(index.DeclAt(grow.Unit, grow.Line), Only(index, "Shapes.TShape.Grow"));
  EXPECT_EQ(index.DeclAt(grow.Unit, 0), kNoEntry);
}

TEST_P(CrossUnits, NamesAreFoundQualifiedOrBareAndFromTheUnitThatWritesThem) {
  ReferenceIndex index = Build({dir_.Path().string()});
  const uint32_t shapesGrow = Only(index, "Shapes.TShape.Grow");
  const uint32_t circleGrow = Only(index, "Drawing.TCircle.Grow");
  // The unit may be left out of a name and case does not matter, but a part in the middle may not
  // be skipped: "Shapes.Grow" finds nothing because Grow is a member of TShape.
  EXPECT_EQ(index.Find("TShape.Grow"), std::vector<uint32_t>{shapesGrow});
  EXPECT_EQ(index.Find("shapes.tshape.GROW"), std::vector<uint32_t>{shapesGrow});
  EXPECT_EQ(index.Find("Grow"), (std::vector<uint32_t>{circleGrow, shapesGrow}));  // by unit file
  EXPECT_TRUE(index.Find("Shapes.Grow").empty());
  EXPECT_TRUE(index.Find("Nowhere").empty());
  EXPECT_TRUE(index.Find("").empty());
  const uint32_t drawing = index.UnitOfFile(drawing_);
  // The same bare name gives a different entry depending on the unit that asks: its own
  // declaration wins, and Helper, which Drawing does not declare, is found in the unit it uses.
  EXPECT_EQ(index.FindFrom(drawing, "Grow"), circleGrow);
  EXPECT_EQ(index.FindFrom(index.UnitOfFile(shapes_), "Grow"), shapesGrow);
  EXPECT_EQ(index.FindFrom(drawing, "Helper"), Only(index, "Shapes.Helper"));
  EXPECT_EQ(index.FindFrom(drawing, "Nowhere"), kNoEntry);
  EXPECT_EQ(index.QualifiedName(circleGrow), "Drawing.TCircle.Grow");
  // A used unit that was not read keeps its place in the list as kNoEntry, so System stays first
  // and Shapes second.
  EXPECT_EQ(index.Units()[drawing].Uses, (std::vector<uint32_t>{kNoEntry, index.UnitOfFile(shapes_)}));
}

TEST_P(CrossUnits, UnusedInterfaceRoutinesAreThoseOfTheNamedUnitsThatNothingRefersTo) {
  auto unused = [](const ReferenceIndex& I) {
    std::vector<std::string> names;
    for (uint32_t d : I.UnusedInterfaceRoutines()) names.push_back(I.QualifiedName(d));
    return names;
  };
  // Internal is of the implementation part; Helper, Grow and SetSize are
  // referred to; TCircle.Grow has no table that names it here.
  EXPECT_EQ(unused(Build({dir_.Path().string()})),
            (std::vector<std::string>{"Drawing.Paint", "Drawing.Unrelated", "Drawing.TCircle.Grow", "Shapes.Unused"}));
  // Shapes is indexed as the unit Drawing uses, but not named.
  ReferenceIndex one = Build({drawing_});
  ASSERT_EQ(one.Units().size(), 2u);
  // Naming only Drawing still brings in Shapes, but with Given false, and that is why
  // Shapes.Unused drops out of the list below.
  EXPECT_FALSE(one.Units()[one.UnitOfFile(shapes_)].Given);
  EXPECT_EQ(unused(one), (std::vector<std::string>{"Drawing.Paint", "Drawing.Unrelated", "Drawing.TCircle.Grow"}));
}

// The four parameterised tests run once for each of the four generations, sixteen runs in all. The
// suffix, such as Gen5, keeps to letters and digits because GoogleTest accepts no punctuation in
// these names.
INSTANTIATE_TEST_SUITE_P(Generations, CrossUnits, ::testing::Values(3, 4, 5, 6),
                         [](const ::testing::TestParamInfo<int>& P) { return std::string("Gen").append(std::to_string(P.param)); });

// Every reference of an index, as text, for comparing two indexes.
std::string Dump(const ReferenceIndex& I) {
  // Entries are written in index order and Detail as its bare number, so two dumps are equal only
  // if the declarations and the numbers behind parameter names were given out in the same order,
  // not merely if the same references were found.
  std::string s;
  for (uint32_t d = 0; d < I.DeclCount(); ++d) {
    const RefDecl r = I.Decl(d);
    s.append(I.QualifiedName(d)).append(1, ' ').append(DeclKindName(r.Kind)).append(1, ' ');
    s.append(std::to_string(r.Line)).append(1, '/').append(std::to_string(r.BodyLine)).append(1, '\n');
    for (const RefEntry& e : I.ReferencesTo(d)) {
      s.append("  ").append(I.QualifiedName(e.From)).append(1, ' ').append(RefKindName(e.Kind())).append(1, ' ');
      s.append(std::to_string(e.Detail)).append(1, ' ').append(std::to_string(e.Line())).append(1, '\n');
    }
  }
  return s;
}

TEST(ReferenceIndex, ADamagedUnitIsLeftOutWithItsErrorOnceAndTheRestIsIndexed) {
  TempDir dir;
  dir.Write("Shapes.dcu", CrossShapesUnit(5));
  dir.Write("Drawing.dcu", CrossDrawingUnit(5));
  const std::string broken = dir.Write("Broken.dcu", {'H', 'e', 'l', 'l', 'o', 0, 1, 2});
  ReferenceIndex index = Build({dir.Path().string(), broken});  // named twice: reported once
  ASSERT_EQ(index.Errors().size(), 1u);
  EXPECT_EQ(fs::path(index.Errors()[0].File).filename(), "Broken.dcu");
  EXPECT_NE(index.Errors()[0].Message.find("Wrong magic"), std::string::npos) << index.Errors()[0].Message;
  EXPECT_EQ(index.Units().size(), 2u);
  EXPECT_EQ(Refs(index, "Shapes.Counter"), (std::vector<std::string>{"Drawing import", "Drawing.Paint+6 address"}));

  // A used unit that cannot be read: the unit that uses it is indexed, what
  // it imports from it is kept by name, and the used unit's error is given
  // once.
  TempDir other;
  std::vector<uint8_t> shapes = CrossShapesUnit(5);
  // Half of the file is still there, so the unit is found but cannot be read to its end. That
  // differs from System, which is not there at all and gives no error.
  shapes.resize(shapes.size() / 2);
  other.Write("Shapes.dcu", shapes);
  const std::string drawing = other.Write("Drawing.dcu", CrossDrawingUnit(5));
  ReferenceIndex partial = Build({drawing});
  ASSERT_EQ(partial.Errors().size(), 1u);
  EXPECT_EQ(fs::path(partial.Errors()[0].File).filename(), "Shapes.dcu");
  ASSERT_EQ(partial.Units().size(), 1u);
  const uint32_t helper = Only(partial, "Shapes.Helper");
  EXPECT_EQ(partial.Decl(helper).Kind, DeclKind::Imported);
  // The call from Shapes.TShape.Grow is absent from this list because it was held by the unit that
  // could not be read.
  EXPECT_EQ(Refs(partial, "Shapes.Helper"),
            (std::vector<std::string>{"Drawing import", "Drawing.Hook+0 value", "Drawing.Paint+1 call",
                                      "Drawing.Paint+16 jump"}));

  // A PATH that is not there.
  ReferenceIndex none = Build({(dir.Path() / "missing").string()});
  // A missing path is reported as an error entry like a damaged unit; the build still returns an
  // index, here an empty one.
  ASSERT_EQ(none.Errors().size(), 1u);
  EXPECT_EQ(none.Errors()[0].Message, "no such file or folder");
  EXPECT_TRUE(none.Units().empty());
}

TEST(ReferenceIndex, TheUnitsThatOnceFoundFaultsAreIndexedOrLeftOutWithAnError) {
  const fs::path inputs = fs::path(MORVIA_FUZZ_REGRESSIONS_DIR) / "unit";
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(inputs)) files += e.path().extension() == ".dcu";
  // Without this check a folder with no units would let the rest of the test pass on nothing.
  ASSERT_GT(files, 0u);
  ReferenceIndex index = Build({inputs.string()});
  // Each file must end up as exactly one unit or one error, so none is dropped silently or counted
  // twice. The loop then checks that whatever was indexed refers only from entries that exist.
  EXPECT_EQ(index.Units().size() + index.Errors().size(), files);
  for (uint32_t d = 0; d < index.DeclCount(); ++d)
    for (const RefEntry& e : index.ReferencesTo(d)) EXPECT_LT(e.From, index.DeclCount());
}

TEST(ReferenceIndex, ThreadsGiveTheSameIndexAndReportProgressAndStop) {
  TempDir dir;
  // Six copies under other file names bring the folder to eight units, enough for several workers
  // to finish in varying order. The build with one job is the reference that the build with four
  // must match.
  for (int k = 0; k < 6; ++k) dir.Write("Shapes" + std::to_string(k) + ".dcu", CrossShapesUnit(5));
  dir.Write("Shapes.dcu", CrossShapesUnit(5));
  dir.Write("Drawing.dcu", CrossDrawingUnit(5));
  const std::string one = Dump(Build({dir.Path().string()}, 1));
  EXPECT_EQ(Dump(Build({dir.Path().string()}, 4)), one);

  ReferenceIndexOptions o;
  o.Paths = {dir.Path().string()};
  o.Jobs = 3;
  std::vector<size_t> done;
  size_t known = 0;
  o.Progress = [&](const ReferenceIndexProgress& P) {
    // The callback appends without a lock, so it relies on progress calls not overlapping even
    // with three workers. The expected counts, 1 to 8 without gap or repeat, check that each unit
    // is reported once and in rising order.
    done.push_back(P.UnitsDone);
    known = P.UnitsKnown;
    EXPECT_FALSE(P.File.empty());
  };
  ReferenceIndex index = BuildReferenceIndex(o);
  EXPECT_EQ(done, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(known, 8u);
  EXPECT_FALSE(index.Cancelled());
  EXPECT_EQ(index.Workers().size(), 3u);

  std::stop_source stop;
  o.Progress = [&](const ReferenceIndexProgress&) { stop.request_stop(); };
  o.Stop = stop.get_token();
  // The stop is requested in the first progress call. With a single worker no other unit is under
  // way at that moment, so the count below is exact; with more workers it could vary from run to
  // run.
  o.Jobs = 1;
  ReferenceIndex stopped = BuildReferenceIndex(o);
  EXPECT_TRUE(stopped.Cancelled());
  EXPECT_EQ(stopped.Units().size(), 1u);  // the one begun before the stop
}

}  // namespace
}  // namespace morvia
