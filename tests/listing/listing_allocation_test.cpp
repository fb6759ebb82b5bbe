// Once its buffers have grown, printing a unit allocates nothing per line or
// per declaration: a unit of ten times the classes and routines takes only the
// few more allocations of the tables of a listing run, which double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "listing/unit_listing.h"
#include "loader/unit.h"
#include "output/options.h"
#include "output/printer.h"
#include "support/alloc_counter.h"
#include "support/test_support.h"
#include "writer/decl_writer.h"

namespace morvia {
namespace {

using namespace testing;

// N classes, each with a field, two methods resolved to their routines and a
// property, and the two routines with their parameters.
std::vector<uint8_t> ClassesUnit(int N) {
  enum : uint32_t { tInteger = 1, tObject };
  UnitWriter w = StartUnit(5);
  w.Uses('d', "System", 0).ImportType("Integer", 1).ImportType("TObject", 2).EndBlock();
  for (int k = 0; k < N; ++k) {
    const uint32_t a = 3 + 10 * static_cast<uint32_t>(k);  // the address before the copy's first
    const uint32_t t = 3 + static_cast<uint32_t>(k);       // the class's type
    const std::string name = "TSomethingNumbered" + std::to_string(k);
    ClassHead(w, 8, tObject);
    Field(w, "FCount", kPrivate, tInteger, 4);
    Method(w, '-', "GetCount", kPrivate, 0, a + 6);
    Method(w, '-', "SetCount", kProtected | kVirtual, 0, a + 8);
    Property(w, {.Name = "Count", .Type = tInteger, .Read = a + 6, .Write = a + 8, .Default = 0});
    w.EndBlock().TypeDecl(name, t);
    ProcHead(w, {.Name = name + ".GetCount", .Result = tInteger});
    Local(w, '!', "Self", t, 0).EndBlock();
    ProcHead(w, {.Name = name + ".SetCount"});
    Local(w, '!', "Self", t, 0);
    Local(w, '!', "AValueWithAName", tInteger, 1).EndBlock();
  }
  return w.Tag(0x90).Finish();
}

struct Printing {
  size_t Lines = 0;
  size_t Allocations = 0;
};

// The unit printed once to grow the buffers, then again into a list with
// room for all its lines.
Printing PrintTwice(TUnit* U) {
  ResetOutput();
  ShowUnit(U);
  FlushLine();
  Printing p;
  p.Lines = Lists.MainLines.size();
  TTextList room;
  room.reserve(p.Lines, Lists.MainLines.Bytes());
  ResetOutput();
  Lists.MainLines.swap(room);
  {
    AllocationCounter count;
    ShowUnit(U);
    FlushLine();
    p.Allocations = count.Count();
  }
  EXPECT_EQ(Lists.MainLines.size(), p.Lines);
  return p;
}

TEST(ListingAllocation, PrintingAUnitAllocatesNothingPerLine) {
  if (!AllocationCounter::Available()) GTEST_SKIP() << "allocations are not counted under the address sanitizer";
  for (bool aux : {false, true}) {
    SCOPED_TRACE(aux ? "with aux values" : "without aux values");
    ResetOptionsToDefaults();
    Options.ShowAuxValues = aux;
    std::unique_ptr<TUnit> small = LoadImage(ClassesUnit(10));
    std::unique_ptr<TUnit> large = LoadImage(ClassesUnit(100));
    const std::string text = ListingOf(large.get());
    EXPECT_NE(text.find("read TSomethingNumbered99.GetCount"), std::string::npos) << text.substr(0, 4000);
    const Printing s = PrintTwice(small.get());
    const Printing l = PrintTwice(large.get());
    ASSERT_GT(l.Lines, s.Lines + 1000);
    EXPECT_LE(l.Allocations, s.Allocations + 10) << s.Lines << " and " << l.Lines << " lines";
  }
  ResetOptionsToDefaults();
}

}  // namespace
}  // namespace morvia
