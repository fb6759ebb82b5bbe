// Printing names and members straight to the printer: the same text as the
// string-building path, and no allocation per member once the printer's
// buffers have grown.
#include <gtest/gtest.h>

#include "records/decl_chain.h"
#include "loader/unit.h"
#include "output/options.h"
#include "records/data_decls.h"
#include "support/alloc_counter.h"
#include "support/test_support.h"
#include "writer/decl_writer.h"

namespace morvia {
namespace {

using namespace testing;

TEST(MemberPrint, NamesPrintAsTheirText) {
  struct Case {
    std::vector<uint8_t> Record;  // tag byte and length-prefixed name
    int32_t Index;
    bool WithIndex;
  };
  const Case cases[] = {
      {{'*', 0}, 0x1F, false},           {{'*', 0}, -1, true},
      {{'*', 1, '.'}, 2, true},          {{'*', 4, '.', 'F', 'o', 'o'}, 3, false},
      {{'*', 3, 'B', 'a', 'r'}, 0x1A, true}, {{'*', 3, 'B', 'a', 'r'}, 0x1A, false},
  };
  for (const Case& c : cases) {
    TNameDecl d;
    d.DeclPos = c.Record.data();
    d.AddrIndex = c.Index;
    std::string want = NameText(&d, c.Index, c.WithIndex);
    EXPECT_EQ(Printed([&] { EmitNameText(&d, c.Index, c.WithIndex); }), want);
  }
  EXPECT_EQ(Printed([] { EmitNameText(nullptr, 5, true); }), NameText(nullptr, 5, true));
}

// A class with fields, resolved methods with parameters, and properties with
// accessors, printed a second time into a dry run: nothing is allocated.
TEST(MemberPrint, PrintingAClassAllocatesNothing) {
  enum : uint32_t { tInteger = 1, tObject, tThing };
  enum : uint32_t { aGetCount = 9, aSetCount = 11 };
  UnitWriter w = StartUnit(5);
  w.Uses('d', "System", 0).ImportType("Integer", 1).ImportType("TObject", 2).EndBlock();
  ClassHead(w, 8, tObject);
  Field(w, "FCount", kPrivate, tInteger, 4);                            // A4
  Method(w, '-', "GetCount", kPrivate, 0, aGetCount);                   // A5
  Method(w, '-', "SetCount", kProtected | kVirtual, 0, aSetCount);      // A6
  Property(w, {.Name = "Count", .Type = tInteger, .Read = aGetCount, .Write = aSetCount, .Default = 0});  // A7
  w.EndBlock().TypeDecl("TSomethingWithALongerName", tThing);           // A8
  ProcHead(w, {.Name = "TSomethingWithALongerName.GetCount", .Result = tInteger});  // A9
  Local(w, '!', "Self", tThing, 0).EndBlock();
  ProcHead(w, {.Name = "TSomethingWithALongerName.SetCount"});        // A11
  Local(w, '!', "Self", tThing, 0);
  Local(w, '!', "AValueWithAName", tInteger, 1).EndBlock();
  auto u = LoadImage(w.Tag(0x90).Finish());
  TTypeDecl* decl = nullptr;
  for (TDCURec* r = u->DeclList; r; r = r->Next)
    if (auto* t = dynamic_cast<TTypeDecl*>(r)) decl = t;
  ASSERT_NE(decl, nullptr);

  ResetOptionsToDefaults();
  std::string text = Printed([&] { decl->Print(); });
  EXPECT_NE(text.find("function GetCount{9} (Self: TSomethingWithALongerName): System.Integer;"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("read TSomethingWithALongerName.GetCount {0x9}\n"),
            std::string::npos)
      << text;

  if (!AllocationCounter::Available()) GTEST_SKIP() << "allocations are not counted under the address sanitizer";
  // The count works: the lines of a real print are allocated.
  {
    AllocationCounter count;
    Printed([&] { decl->Print(); });
    EXPECT_GT(count.Count(), 0u);
  }

  Printer.DryRun = true;
  decl->Print();
  FlushLine();
  size_t dry;
  {
    AllocationCounter count;
    decl->Print();
    FlushLine();
    dry = count.Count();
  }
  Printer.DryRun = false;
  EXPECT_EQ(dry, 0u);
}

}  // namespace
}  // namespace morvia
