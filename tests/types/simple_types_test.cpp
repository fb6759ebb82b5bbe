/*
 * Checks the text written for simple types, both for their definitions and for values decoded from
 * bytes. Each test describes a unit with the writer, passes it to Load, and compares what the
 * fixture prints. Types are numbered from 1 in the order their records are written, while names
 * and constants in between take no number. Inserting a type record therefore shifts the numbers
 * used by later records and by the expectations.
 */
#include <gtest/gtest.h>

#include "loader/listing_run.h"
#include "loader/unit.h"
#include "loader/listing_run.h"
#include "output/options.h"
#include "loader/listing_run.h"
#include "support/test_support.h"
#include "loader/listing_run.h"
#include "types/simple_types.h"
#include "loader/listing_run.h"
#include "types/value_display.h"

namespace morvia {
namespace {

using testing::LoadImage;
using testing::Printed;
using testing::StartUnit;
using testing::UnitWriter;

// Options is global, so it is reset on both sides of a test: before, against leftovers, and after,
// so that ShowAuxValues does not reach other tests.
class SimpleTypesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOptionsToDefaults(); }
  void TearDown() override { ResetOptionsToDefaults(); }
  // Adds the closing tag itself, so tests pass the writer without it. A second call would replace
  // unit_ and free the types of the first.
  void Load(UnitWriter& W) {
    unit_ = LoadImage(W.Tag(0x90).Finish());
  }
  // The definition of type I written out.
  std::string Def(int32_t I) {
    return Printed([&] { unit_->TypeDefAt(I)->Print(); });
  }
  // A value of type I shown from bytes.
  std::string Value(int32_t I, std::vector<uint8_t> Bytes, int32_t* Consumed = nullptr) {
    auto* t = dynamic_cast<TTypeDef*>(unit_->TypeDefAt(I));
    int32_t r = 0;
    // The count leaves through r because Printed returns just the text.
    std::string out = Printed([&] { r = PrintValueIn(unit_.get(), t, Bytes.data(), static_cast<uint32_t>(Bytes.size()), true); });
    if (Consumed) *Consumed = r;
    return out;
  }
  std::unique_ptr<TUnit> unit_;
};

TEST_F(SimpleTypesTest, RangeBoundsInTheStyleOfTheirBaseType) {
  auto w = StartUnit(5);
  // The base type sets the style of the bounds. Type 1 is its own unsigned one-byte base, so 0 is
  // padded to $00; with the unknown base 99 the same bound prints as $0. Type 8 takes its bounds 1
  // and 2 from the names of type 7, giving Green..Blue.
  w.RangeType('D', 1, 1, 0, 9)          // 1 unsigned byte range of itself
      .RangeType('D', 1, 2, -128, 127)  // 2 signed
      .RangeType('D', 1, 99, 0, 255)    // 3 base type unknown
      .RangeType('D', 1, 99, -128, 127)
      .RangeType('B', 1, 5, 65, 90)     // 5 characters
      .RangeType('A', 1, 6, 0, 1)       // 6 boolean
      .RangeType('C', 1, 7, 0, 2)       // 7 enumeration, named below
      .ConstInline("Red", 7, 0).ConstInline("Green", 7, 1).ConstInline("Blue", 7, 2).TypeDecl("TColor", 7)
      .RangeType('D', 1, 7, 1, 2)       // 8 subrange of the enumeration
      .RangeType('D', 8, 9, INT64_MIN, INT64_MAX);
  Load(w);
  EXPECT_EQ(Def(1), "$00..$09");
  EXPECT_EQ(Def(2), "-$80..$7F");
  EXPECT_EQ(Def(3), "$0..$FF");
  EXPECT_EQ(Def(4), "-$80..$7F");
  EXPECT_EQ(Def(5), "'A'{#$41}..'Z'{#$5A}");
  EXPECT_EQ(Def(6), "false..true");
  EXPECT_EQ(Def(7), " (Red, Green, Blue)");
  EXPECT_EQ(Def(8), "Green..Blue");
  // The magnitude of INT64_MIN does not fit a signed 64-bit integer, so this bound catches a plain
  // negation.
  EXPECT_EQ(Def(9), "-$8000000000000000..$7FFFFFFFFFFFFFFF");
  Options.ShowAuxValues = true;
  EXPECT_EQ(Printed([&] {
              // Has to be set inside the callback, because Printed calls ResetOutput first and
              // that turns ShowAux off.
              Printer.ShowAux = true;
              unit_->TypeDefAt(8)->Print();
            }),
            "{Sz: 1, RTTISz: 0, V: 0}{{T#7}TColor,B:0}Green..Blue");
}

TEST_F(SimpleTypesTest, OrdinalValues) {
  auto w = StartUnit(5);
  w.RangeType('D', 1, 1, 0, 255)       // 1
      .RangeType('D', 1, 2, -128, 127) // 2
      .RangeType('A', 2, 3, 0, 1)      // 3
      .RangeType('B', 1, 4, 0, 255)    // 4
      .RangeType('B', 2, 5, 0, 255)    // 5 a two-byte 'B' range is an integer
      .RangeType('Q', 2, 6, 0, 65535)  // 6
      .RangeType('C', 1, 7, 0, 1)      // 7 enumeration without names
      .TypeDecl("TColor", 7)
      .RangeType('C', 3, 8, 0, 1);     // 8 enumeration of size 3
  Load(w);
  struct Case {
    int32_t Type;
    std::vector<uint8_t> Bytes;
    const char* Text;
  };
  // Bytes are little-endian and signed where the range is: 251 in type 2 is 251 - 256 = -5. A
  // boolean other than 0 or 1 shows its raw value as well. For type 6, AC 20 is the character
  // $20AC, written as the single byte \x80. Hexadecimal digits follow the size, so three bytes
  // give six digits.
  const Case cases[] = {
      {1, {5}, "$05"},
      {2, {5}, "$5"},
      {2, {251}, "-$5"},
      {3, {0, 0}, "false"},
      {3, {1, 0}, "true"},
      {3, {0xFF, 0xFF}, "true{$FFFF}"},
      {4, {65}, "'A'{#$41}"},
      {4, {13}, "#13"},
      {4, {39}, "'''{#$27}"},
      {5, {65, 0}, "$0041"},
      {6, {0xAC, 0x20}, "'\x80'{#$20AC}"},
      {6, {9, 0}, "#9"},
      {7, {7}, "TColor($07)"},
      {8, {1, 0, 0}, "?($000001)"},
  };
  for (const Case& c : cases) {
    int32_t consumed = 0;
    EXPECT_EQ(Value(c.Type, c.Bytes, &consumed), c.Text);
    EXPECT_EQ(consumed, static_cast<int32_t>(c.Bytes.size()));
  }
  int32_t consumed = 0;
  // Type 3 needs two bytes; with one, nothing is printed and the count is -1.
  EXPECT_EQ(Value(3, {1}, &consumed), "");  // fewer bytes than the type's size
  EXPECT_EQ(consumed, -1);
}

TEST_F(SimpleTypesTest, OtherSimpleKinds) {
  auto w = StartUnit(5);
  w.TypeDecl("TElem", 1)
      .RangeType('D', 1, 1, 0, 9)                  // 1
      .TypeHeader('E', 4).PackedUInt(1)            // 2 pointer
      .TypeHeader('P', 0x240)                      // 3 text
      .TypeHeader('O', 0x14C).PackedUInt(1)        // 4 file of
      .TypeHeader('J', 2).Byte(0).PackedUInt(1)    // 5 set of
      .TypeHeader('S', 16).Byte(0x7)               // 6 variant
      .TypeHeader('@', 0)                          // 7 void
      .TypeHeader('I', 8).Byte(3)                  // 8 float
      .TypeHeader('E', 4).PackedUInt(2);           // 9 pointer to an anonymous pointer
  Load(w);
  EXPECT_EQ(Def(2), "^TElem");
  EXPECT_EQ(Def(3), "text");
  EXPECT_EQ(Def(4), "file of TElem");
  EXPECT_EQ(Def(5), "set of TElem");
  EXPECT_EQ(Def(6), "variant");
  EXPECT_EQ(Def(7), "void");
  // A float has no text of its own; its details appear with the auxiliary values, as checked
  // below.
  EXPECT_EQ(Def(8), "");
  // Type 2 has no name, so its definition is written out in place, down to the named TElem.
  EXPECT_EQ(Def(9), "^^TElem");
  EXPECT_TRUE(unit_->IsVoidType(7));
  EXPECT_FALSE(unit_->IsVoidType(2));
  Options.ShowAuxValues = true;
  auto aux = [&](int32_t I) {
    return Printed([&] {
      Printer.ShowAux = true;
      unit_->TypeDefAt(I)->Print();
    });
  };
  EXPECT_EQ(aux(5), "{Sz: 2, RTTISz: 0, V: 0}set {BStart:0} of {T#1}TElem");
  EXPECT_EQ(aux(6), "variant{Sz: 10, RTTISz: 0, V: 0}{B:0x7}");
  EXPECT_EQ(aux(8), "float{Sz: 8, RTTISz: 0, V: 0}{B:3}");
}

TEST_F(SimpleTypesTest, VariantOfGenerationTwoHasNoByte) {
  auto w = StartUnit(2);
  // The name follows the variant's header directly, so a reader that expected the extra byte here
  // would consume the start of the declaration.
  w.TypeHeader('S', 16).TypeDecl("V", 1, 0);
  Load(w);
  auto* v = dynamic_cast<TVariantDef*>(unit_->TypeDefAt(1));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->B, 0);
  Options.ShowAuxValues = true;
  EXPECT_EQ(Printed([&] {
              Printer.ShowAux = true;
              v->Print();
            }),
            "variant{Sz: 10, RTTISz: 0, V: 0}");
}

TEST_F(SimpleTypesTest, ChainsOfAnonymousTypesAreBounded) {
  // Each pointer type points to the next, anonymous, one: printing writes
  // them out inside each other until the depth limit ends it.
  auto w = StartUnit(5);
  // Type k points to k + 1, so type 1000 points to 1001, the text type written after the loop.
  for (uint32_t k = 1; k <= 1000; ++k) w.TypeHeader('E', 4).PackedUInt(k + 1);
  w.TypeHeader('P', 4);
  Load(w);
  try {
    Def(1);
    FAIL() << "no depth limit";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Type definitions nested too deep"), std::string::npos);
  }
  // The error must unwind the stack of types being shown, or its entries would count against the
  // next print.
  EXPECT_TRUE(ListingRun.TypeShowStack.empty());
  // The same unit still prints after the error: from 990 to 1001 there are 11 pointers, well
  // within the limit.
  EXPECT_EQ(Def(990), std::string(11, '^') + "text");
}

}  // namespace
}  // namespace morvia
