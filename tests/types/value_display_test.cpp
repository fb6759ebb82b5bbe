/*
 * Checks how raw data bytes become display text, from single integers, booleans and characters
 * through quoted strings to values described by a unit's type table. The ValueText tests need no
 * unit: they hand bytes straight to the formatting functions and compare text and, for string
 * blocks, the count of bytes consumed. The ValueDisplayTest cases build a small unit in memory
 * with a writer, load it, then display bytes by type number. Options and printer output are shared
 * state, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "loader/fixups.h"
#include "loader/unit.h"
#include "output/options.h"
#include "support/alloc_counter.h"
#include "support/test_support.h"
#include "types/value_display.h"

namespace morvia {
namespace {

using testing::LoadImage;
using testing::Printed;
using testing::StartUnit;
using testing::UnitWriter;

TEST(ValueText, IntegersBooleansAndCharacters) {
  struct Case {
    std::vector<uint8_t> Bytes;
    bool Signed;
    const char* Text;
  };
  // Bytes run from lowest to highest. Signed 00 00 00 80 is the most negative 32-bit value, so its
  // magnitude prints as $80000000 after the minus. Unsigned 01 00 keeps two digits per byte,
  // $0001.
  const Case ints[] = {
      {{0, 0, 0, 0x80}, true, "-$80000000"},
      {{0xFF}, true, "-$1"},
      {{0x7F}, true, "$7F"},
      {{1, 0}, false, "$0001"},
      {{1, 2, 3}, true, "$030201"},  // a signed size of no machine type: its bytes
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, "-$1"},
      {{}, false, "$"},
  };
  for (const Case& c : ints)
    EXPECT_EQ(IntValueText(c.Bytes.data(), static_cast<int32_t>(c.Bytes.size()), c.Signed), c.Text);
  // Sizes of no bytes never read: the text shows that nothing is there.
  const uint8_t none[1] = {0x55};
  // The byte 0x55 would show up in the text if a size of -4 or 0 let it be read.
  EXPECT_EQ(IntValueText(none, -4, false), "$");
  EXPECT_EQ(BoolValueText(none, -4), "true{$}");
  EXPECT_EQ(BoolValueText(none, 0), "true{$}");

  // Only the value 1, at whatever width, is a plain true. Another nonzero value adds its bytes,
  // highest first: 00 00 00 01 gives $01000000.
  const std::vector<std::pair<std::vector<uint8_t>, const char*>> bools = {
      {{2}, "true{$02}"}, {{1, 0, 0, 0}, "true"}, {{0, 0, 0, 1}, "true{$01000000}"}, {{0, 0}, "false"}};
  for (const auto& [bytes, text] : bools)
    EXPECT_EQ(BoolValueText(bytes.data(), static_cast<int32_t>(bytes.size())), text);
  EXPECT_EQ(WideCharLiteral(65), "'A'{#$41}");
  EXPECT_EQ(WideCharLiteral(9), "#9");
  EXPECT_EQ(CharLiteral(39), "'''{#$27}");
}

// QuoteString and its printed form agree on every mix of quotes, control
// characters and other bytes.
TEST(ValueText, QuotedStringsTextAndPrinted) {
  using namespace std::string_literals;
  // The s suffix keeps the 0 byte inside a string, which a plain C string would end at. In the
  // eighth case the two quotes double to four and a fifth closes the literal before #0.
  const std::pair<std::string, const char*> cases[] = {
      {""s, "''"},          {"'"s, "''''"},        {"abc"s, "'abc'"},     {"a'b"s, "'a''b'"},
      {"\r\n"s, "#13#10"}, {"ab\r"s, "'ab'#13"}, {"\rab"s, "#13'ab'"}, {"x''\0y"s, "'x'''''#0'y'"},
      {"\xE9\x80"s, "'\xE9\x80'"},
  };
  for (const auto& [text, quoted] : cases) {
    auto* p = reinterpret_cast<const uint8_t*>(text.data());
    int32_t n = static_cast<int32_t>(text.size());
    EXPECT_EQ(QuoteString(p, n), quoted);
    EXPECT_EQ(Printed([&] { EmitQuotedString(p, n); }), quoted);
  }
}

TEST(ValueText, LongStringLiteralBlocks) {
  struct Case {
    std::vector<uint8_t> Block;
    int32_t Consumed;
    const char* Text;
  };
  // A block is four bytes of FF, a four-byte length, the characters and a 0 byte, so "abc"
  // consumes 4 + 4 + 3 + 1 = 12 and the empty string 9. A refused block returns -1 and prints
  // nothing.
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c', 0}, 12, "'abc'"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}, 9, "''"},
      {{1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0}, -1, ""},               // reference count 1
      {{0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0, 'a', 'b', 'c', 0}, -1, ""},   // length beyond the block
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, -1, ""},      // negative length
      {{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'a', 'b', 'c', 0}, -1, ""},   // no 0 byte after it
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, -1, ""},                     // shorter than a block
  };
  for (const Case& c : cases) {
    int32_t r = 0;
    EXPECT_EQ(Printed([&] { r = ShowLongStrLiteral(c.Block.data(), static_cast<uint32_t>(c.Block.size())); }),
              c.Text);
    EXPECT_EQ(r, c.Consumed);
  }
}

class ValueDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOptionsToDefaults(); }
  void TearDown() override {
    ResetOptionsToDefaults();
    testing::ResetOutput();
  }
  // Finishes the writer, so a test must add its types before calling this.
  void Load(UnitWriter& W) {
    unit_ = LoadImage(W.Tag(0x90).Finish());
  }
  // Null if the entry is not a TTypeDef; callers dereference the result unchecked, so pass only
  // numbers of types.
  TTypeDef* Type(int32_t I) { return dynamic_cast<TTypeDef*>(unit_->TypeDefAt(I)); }
  std::unique_ptr<TUnit> unit_;
};

TEST_F(ValueDisplayTest, NoDataShowsNothing) {
  auto w = StartUnit(5);
  w.RangeType('D', 4, 1, INT32_MIN, INT32_MAX);
  Load(w);
  // The size of 12 must not matter when the data pointer is null.
  for (bool rest : {false, true}) {
    int32_t r = 0;
    EXPECT_EQ(Printed([&] { r = ShowTypedValue(unit_.get(), 1, nullptr, 12, rest, true); }), "");
    EXPECT_EQ(r, -1);
  }
}

// Types that contain themselves, or records whose many fields are of their
// own type, end in a bounded display and a raw dump, never in a hang.
TEST_F(ValueDisplayTest, ValuesOfSelfContainingTypesAreBounded) {
  auto w = StartUnit(5);
  w.ArrayType('L', 8, 0, 1);  // 1: an array of itself
  w.RecordType(8);            // 2: a record of 200 fields of its own type
  for (int k = 0; k < 200; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "F%d", k);
    w.Field(name, 2, 0);
  }
  w.EndBlock();
  Load(w);
  std::vector<uint8_t> bytes(8, 1);
  for (int32_t t : {1, 2}) {
    auto start = std::chrono::steady_clock::now();
    std::string text = Printed([&] { ShowTypedValue(unit_.get(), t, bytes.data(), 8, true, true); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(text.find("0: ........|01 01 01 01 01 01 01 01|"), std::string::npos) << text.substr(0, 300);
  }
}

// A table of thousands of elements prints without an allocation per
// element.
TEST_F(ValueDisplayTest, LargeTablesPrintWithoutAllocationPerElement) {
  constexpr int32_t kCount = 10000;
  auto w = StartUnit(5);
  w.RangeType('D', 4, 1, INT32_MIN, INT32_MAX);  // 1
  w.ArrayType('L', 4 * kCount, 0, 1);            // 2
  w.RecordType(8).Field("X", 1, 0).Field("Y", 1, 4).EndBlock();  // 3
  w.ArrayType('L', 8 * kCount, 0, 3);                            // 4
  w.RangeType('C', 1, 5, 0, 2).ConstInline("Red", 5, 0).ConstInline("Green", 5, 1).ConstInline("Blue", 5, 2);
  // The set names type 7 before that range is written, so the order of these calls fixes the
  // numbers.
  w.SetType(32, 0, 7).RangeType('D', 1, 7, 0, 255);              // 6 set of 7
  w.ArrayType('L', 32 * kCount, 0, 6);                           // 8
  Load(w);
  // Sized for the largest table, 320000 bytes. The smaller tables get the same buffer, so the
  // result must come from the type's size and not from the buffer's.
  std::vector<uint8_t> bytes(32 * kCount);
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7 + 1);
  for (int32_t t : {2, 4, 8}) {
    SCOPED_TRACE(t);
    testing::ResetOutput();
    Printer.DryRun = true;
    int32_t r = 0;
    size_t allocations = 0;
    {
      // The inner scope keeps the counter to the print call alone.
      testing::AllocationCounter counter;
      r = PrintValueIn(unit_.get(), Type(t), bytes.data(), static_cast<uint32_t>(bytes.size()), true);
      allocations = counter.Count();
    }
    Printer.DryRun = false;
    EXPECT_EQ(r, Type(t)->Sz);
    if (testing::AllocationCounter::Available()) {
      // One allocation per element would make at least 10000, far above this limit.
      EXPECT_LT(allocations, 100u);
    }
  }
}

}  // namespace
}  // namespace morvia
