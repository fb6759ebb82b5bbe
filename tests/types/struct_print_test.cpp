// Printing structured types whose definitions nest: the depth is bounded.
#include <gtest/gtest.h>

#include <initializer_list>

#include "listing/listing_api.h"
#include "loader/unit.h"
#include "output/options.h"
#include "support/test_support.h"
#include "writer/decl_writer.h"

namespace morvia {
namespace {

using namespace testing;

// Depth records, each one the type of the fields Fields of the record
// around it; the innermost is type 1 and the outermost is declared as Name.
std::vector<uint8_t> RecordChain(int Depth, std::initializer_list<const char*> Fields, const char* Name) {
  UnitWriter w = StartUnit(5);
  for (int k = 0; k < Depth; ++k) RecordHead(w, 4);
  for (int k = Depth; k > 0; --k) {
    if (k < Depth)
      for (const char* f : Fields) Field(w, f, kPublic, static_cast<uint32_t>(k + 1), 0);
    w.EndBlock();
  }
  return w.TypeDecl(Name, 1).Tag(0x90).Finish();
}

// Records written out inside each other, each the type of the only field of
// the one around it.
std::vector<uint8_t> NestedRecords(int Depth) { return RecordChain(Depth, {"F"}, "TDeep"); }

TEST(StructPrint, NestedRecordsPrintAtDeeperIndentationUpToALimit) {
  ResetOptionsToDefaults();
  auto shallow = LoadImage(NestedRecords(3));
  std::string text = ListingOf(shallow.get());
  EXPECT_NE(text.find("  TDeep=record \n    F: record \n      F: record \n      end;\n    end;\n  end;"),
            std::string::npos)
      << text;

  // Far deeper than any source: printing stops with a format error, before
  // the stack runs out. It arises while printing: it has no file offsets.
  auto deep = LoadImage(NestedRecords(300));
  try {
    ListingOf(deep.get());
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Type definitions nested too deep");
    EXPECT_EQ(e.Offset(), -1);
  }
  // The same through the facade, after the unit was read.
  ListingResult r = ListUnitImage(NestedRecords(300), "Deep.dcu", ListingOptions{});
  ASSERT_TRUE(r.Error);
  EXPECT_EQ(r.Error->Line(), "Type definitions nested too deep");
  EXPECT_EQ(r.Error->Offset, -1);
}

// Records whose two fields are both of the next record's type, Depth of
// them: written out in full, the text doubles with every level.
std::vector<uint8_t> SharedRecords(int Depth) { return RecordChain(Depth, {"A", "B"}, "TWide"); }

TEST(StructPrint, SharedAnonymousTypesAreWrittenOutWithinALimit) {
  ResetOptionsToDefaults();
  // A few levels: every record is written out where it is used.
  auto few = LoadImage(SharedRecords(3));
  std::string text = ListingOf(few.get());
  EXPECT_NE(text.find("  TWide=record \n    A: record \n      A: record \n      end;\n      B: record \n      end;\n"
                      "    end;\n    B: record \n      A: record \n      end;\n      B: record \n      end;\n    end;\n"
                      "  end;"),
            std::string::npos)
      << text;

  // Forty levels would be 2^40 records written out: the text stops growing
  // once the listing's steps for types are used up, and the rest is named.
  auto wide = LoadImage(SharedRecords(40));
  text = ListingOf(wide.get());
  EXPECT_LT(text.size(), size_t{4} << 20);
  EXPECT_NE(text.find("  TWide=record \n    A: record \n      A: record \n        A: record"), std::string::npos);
  EXPECT_NE(text.find("A: ?;"), std::string::npos) << text.substr(text.size() - 2000);
}

}  // namespace
}  // namespace morvia
