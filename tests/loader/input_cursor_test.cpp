/*
 * Checks how the loader's byte cursor decodes packed integers, names and sized values, and how it
 * fails at the end of its window. The fixture puts a window over a byte vector in the shared
 * InputCursor, and the fetch functions then advance that cursor, so each case checks both the
 * decoded value and the bytes consumed. The upper half of a packed number comes back through
 * InputCursor.HighPart, which has to be read before the next fetch. Failures are checked by
 * message text, whose offsets count from the start of the window.
 */
#include <gtest/gtest.h>

#include <vector>

#include "loader/format_traits.h"
#include "loader/input_cursor.h"

namespace morvia {
namespace {

// Reads through a window over Bytes as a unit of the given generation.
class InputCursorTest : public ::testing::Test {
 protected:
  // The bytes move into the fixture before the window is built, because the window holds raw
  // pointers into bytes_. Resetting the whole cursor keeps one case's HighPart and tag from
  // reaching the next.
  void Over(std::vector<uint8_t> Bytes, int Version = 5) {
    bytes_ = std::move(Bytes);
    InputCursor = TInputCursor{};
    InputCursor.WidePackedInts = FormatTraitsOf(Version)->WidePackedInts;
    InputCursor.Window = TInputWindow{bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size(), true};
    InputCursor.TagPos = bytes_.data();
  }
  // InputCursor outlives the fixture, so it is reset before bytes_ is freed and its pointers
  // dangle.
  void TearDown() override { InputCursor = TInputCursor{}; }
  int32_t Consumed() const { return static_cast<int32_t>(InputCursor.Window.Cur - bytes_.data()); }

  std::vector<uint8_t> bytes_;
};

struct PackedCase {
  std::vector<uint8_t> Bytes;
  // Sixty-four bits wide, so one field holds both unsigned 32-bit results and negative ones.
  int64_t Expected;
  int Consumed;
};

// The low bits of the first byte select the length, and the little-endian number is shifted right
// past them: 01 01 is 0x0101, and shifted by 2 gives 64; 03 00 01 is 0x010003, and shifted by 3
// gives 8192. After 0x0F the value is the next four bytes, unshifted.
TEST_F(InputCursorTest, PackedUnsignedForms) {
  const PackedCase cases[] = {
      {{0x00}, 0, 1},
      {{0xFE}, 127, 1},
      {{0x01, 0x01}, 64, 2},
      {{0x03, 0x00, 0x01}, 8192, 3},
      {{0x07, 0x00, 0x00, 0x01}, 0x100000, 4},
      {{0x0F, 0x78, 0x56, 0x34, 0x12}, 0x12345678, 5},
  };
  for (const PackedCase& c : cases) {
    Over(c.Bytes);
    EXPECT_EQ(FetchPackedUInt(), static_cast<uint32_t>(c.Expected));
    EXPECT_EQ(InputCursor.HighPart, 0);
    EXPECT_EQ(Consumed(), c.Consumed);
  }
}

// The shift is arithmetic: FD FE is 0xFEFD, or -259 as a signed 16-bit number, and shifted by 2 it
// rounds down to -65.
TEST_F(InputCursorTest, PackedSignedFormsAreSignExtended) {
  const PackedCase cases[] = {
      {{0xFE}, -1, 1},
      {{0x7E}, 63, 1},
      {{0xFD, 0xFE}, -65, 2},
      {{0xFB, 0xFF, 0xFF}, -1, 3},
      {{0xF7, 0xFF, 0xFF, 0xFF}, -1, 4},
      {{0x0F, 0x00, 0x00, 0x00, 0x80}, INT32_MIN, 5},
  };
  for (const PackedCase& c : cases) {
    Over(c.Bytes);
    EXPECT_EQ(FetchPackedInt(), c.Expected);
    EXPECT_EQ(InputCursor.HighPart, c.Expected < 0 ? -1 : 0);
    EXPECT_EQ(Consumed(), c.Consumed);
  }
}

TEST_F(InputCursorTest, NineByteFormOnlyFromGenerationFour) {
  const std::vector<uint8_t> bytes = {0xFF, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00};
  Over(bytes, 5);
  EXPECT_EQ(static_cast<uint32_t>(FetchPackedInt()), 0x80000000u);
  EXPECT_EQ(InputCursor.HighPart, 1);
  EXPECT_EQ(Consumed(), 9);

  Over(bytes, 3);
  EXPECT_EQ(static_cast<uint32_t>(FetchPackedInt()), 0x80000000u);
  // Without the wide form the high part is only the sign of the low one, and the last four bytes
  // stay unread.
  EXPECT_EQ(InputCursor.HighPart, -1);
  EXPECT_EQ(Consumed(), 5);

  // 0x8F has flag nibble F and a non-zero upper nibble: nine bytes in v4.
  Over({0x8F, 1, 0, 0, 0, 2, 0, 0, 0}, 4);
  EXPECT_EQ(FetchPackedUInt(), 1u);
  EXPECT_EQ(InputCursor.HighPart, 2);
  EXPECT_EQ(Consumed(), 9);

  // 0x0F is the five-byte form in every generation.
  for (int v : {2, 3, 4, 5}) {
    Over({0x0F, 1, 0, 0, 0, 2, 0, 0, 0}, v);
    EXPECT_EQ(FetchPackedUInt(), 1u);
    EXPECT_EQ(Consumed(), 5) << "generation " << v;
  }

  TInt64Pair pair;
  Over({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 5);
  // The low half is 0xFFFFFFFE and the high half 0xFFFFFFFF, together -2.
  FetchPackedInt64(pair);
  EXPECT_EQ(pair.Value(), -2);
}

// Negative values print as a minus sign and the magnitude. The last case has the magnitude 2^63,
// which no signed 64-bit integer can hold.
TEST(FormatHex64, PascalHexOfTheSixtyFourBitValue) {
  struct Case {
    int32_t Low, High;
    const char* Text;
  };
  const Case cases[] = {
      {255, 0, "$FF"},          {1, 1, "$100000001"},          {-1, -1, "-$1"},
      {0, -1, "-$100000000"},   {0, -2, "-$200000000"},        {-1, 0, "$FFFFFFFF"},
      {INT32_MIN, -1, "-$80000000"}, {0, INT32_MIN, "-$8000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatHex64(c.Low, c.High), c.Text);
  }
}

TEST_F(InputCursorTest, FetchesStopAtTheWindowEnd) {
  Over({'A', 'B'});
  EXPECT_EQ(FetchU8(), 'A');
  EXPECT_EQ(FetchU8(), 'B');
  try {
    FetchU8();
    FAIL() << "read past the end";
  } catch (const Exception& e) {
    // The failed fetch leaves the cursor at 2, the window's end.
    EXPECT_EQ(e.Message(), std::string("Error at 0x2 (Def: 0x0, Tag=\"#0\"(0x0)): Wrong block size 1"));
  }
}

TEST_F(InputCursorTest, NameLongerThanTheRestFailsWithItsLength) {
  Over({5, 'a', 'b'});
  try {
    FetchName();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Wrong block size 5"), std::string::npos) << e.Message();
  }
  Over({3, 'a', 'b', 'c'});
  EXPECT_EQ(NameView(FetchName()), "abc");
  Over({1});
  EXPECT_THROW(SkipBytes(-1), Exception);
  try {
    RequireBytes(-3);
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Negative block size -3"), std::string::npos);
  }
}

TEST_F(InputCursorTest, ErrorReportsPositionsOfTheCurrentWindow) {
  std::vector<uint8_t> bytes(0x200, 0);
  bytes[0x1F0] = 'X';
  bytes[0x1F5] = 0x41;
  Over(bytes);
  // The position must point into bytes_, the fixture's copy, and not into the local vector.
  InputCursor.Window.Cur = bytes_.data() + 0x1F0;
  InputCursor.CurTag = FetchTag();
  SkipBytes(4);
  // FetchU8 leaves the recorded tag position alone, so Def stays at 0x1F0 while the cursor reaches
  // 0x1F6.
  InputCursor.CurTag = FetchU8();
  try {
    RaiseWrongTag("Stop Tag");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error at 0x1F6 (Def: 0x1F0, Tag=\"A\"(0x41)): Stop Tag: wrong tag A=0x41");
  }
}

TEST_F(InputCursorTest, NestedWindowIsRestoredAfterAnError) {
  Over({1, 2, 3, 4, 5, 6, 7, 8});
  FetchU8();
  TInputWindow outer = InputCursor.Window;
  try {
    InputWindowScope scope(bytes_.data() + 4, 2);
    EXPECT_EQ(FetchU8(), 5);
    EXPECT_EQ(FetchU8(), 6);
    FetchU8();
    FAIL();
  } catch (const Exception& e) {
    // Offsets are relative to the nested window.
    EXPECT_EQ(e.Message().rfind("Error at 0x2 ", 0), 0u) << e.Message();
  }
  // Unwinding has destroyed the scope by now, which puts the outer window back with its cursor
  // still after the first byte.
  EXPECT_EQ(InputCursor.Window.Cur, outer.Cur);
  EXPECT_EQ(InputCursor.Window.End, outer.End);
  EXPECT_EQ(FetchU8(), 2);
}

TEST(ReadSizedValue, OneTwoAndFourBytesOnly) {
  const uint8_t bytes[4] = {0xFF, 0x80, 0x01, 0x02};
  uint32_t v = 7;
  EXPECT_TRUE(ReadSizedValue(bytes, 1, v));
  EXPECT_EQ(v, 0xFFu);
  EXPECT_TRUE(ReadSizedValue(bytes, 2, v));
  EXPECT_EQ(v, 0x80FFu);
  EXPECT_TRUE(ReadSizedValue(bytes, 4, v));
  EXPECT_EQ(v, 0x020180FFu);
  EXPECT_FALSE(ReadSizedValue(bytes, 3, v));
  // An unsupported size also clears the output, so the earlier 0x020180FF does not survive.
  EXPECT_EQ(v, 0u);
}

}  // namespace
}  // namespace morvia
