#include <gtest/gtest.h>

#include "output/codepage.h"
#include "output/text_format.h"

namespace morvia {
namespace {

TEST(FormatText, IntegerForms) {
  EXPECT_EQ(FormatText("%x", {-1}), "FFFFFFFF");
  EXPECT_EQ(FormatText("%x", {0x1Fu}), "1F");
  EXPECT_EQ(FormatText("%8.8x", {0x40A000}), "0040A000");
  EXPECT_EQ(FormatText("%6x|%2x|%3d", {0x1C, 5, 0}), "    1C| 5|  0");
  EXPECT_EQ(FormatText("%d %d", {-65, 2147483647}), "-65 2147483647");
  EXPECT_EQ(FormatText("%.4x", {0x2A}), "002A");
  EXPECT_EQ(FormatText("%x", {0x100000000LL}), "100000000");
  EXPECT_EQ(FormatText("%.3d", {-5}), "-005");
  // Width and precision together, either side, and a precision longer than
  // any number.
  EXPECT_EQ(FormatText("|%6.3d|%-6.3d|%-4x|", {-5, -5, 0xAB}), "|  -005|-005  |AB  |");
  EXPECT_EQ(FormatText("%.30x", {1}), std::string(29, '0') + "1");
  EXPECT_EQ(FormatText("%d %u", {INT64_MIN, -1}), "-9223372036854775808 4294967295");
  EXPECT_EQ(FormatText("%3d|%x|%5g|", {"ab", 'c', 1.5L}), "  ?|?|  1.5|");
}

TEST(FormatText, TextForms) {
  EXPECT_EQ(FormatText("%s:%s", {'A', "bc"}), "A:bc");
  EXPECT_EQ(FormatText("|%-5s|", {"ab"}), "|ab   |");
  EXPECT_EQ(FormatText("100%% %s", {std::string("done")}), "100% done");
  EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
}

TEST(FormatText, GeneralFloat) {
  struct Case {
    long double V;
    const char* Text;
  };
  const Case cases[] = {
      {1.5L, "1.5"},           {0, "0"},
      {-2.25L, "-2.25"},       {100, "100"},
      {1e15L, "1E015"},        {123456789012345.0L, "123456789012345"},
      {0.0001L, "0.0001"},     {0.00001L, "1E-005"},
      {1.0L / 3, "0.333333333333333"}, {3.4028234663852886e38L, "3.40282346638529E038"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText("%g", {c.V}), c.Text);
}

TEST(CodePage, Cp1252ToUtf8) {
  std::string out;
  AppendCp1252AsUtf8(out, std::string("a\x80\xE9\x81", 4));
  EXPECT_EQ(out, "a\xE2\x82\xAC\xC3\xA9\xEF\xBF\xBD");
  // No byte becomes a control character of a terminal: the five bytes without
  // a character are the replacement character, not C1 controls (DCS, OSC, RI).
  for (int b = 0x7F; b < 0xA0; ++b) {
    out.clear();
    AppendCp1252AsUtf8(out, std::string(1, static_cast<char>(b)));
    const bool undefined = b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    EXPECT_EQ(out == "\xEF\xBF\xBD", undefined) << b;
    EXPECT_NE(static_cast<uint8_t>(out[0]), 0xC2) << b;  // U+0080..U+009F
  }
  EXPECT_EQ(UnicodeToCp1252(0x20AC), 0x80);
  EXPECT_EQ(UnicodeToCp1252(0xE9), 0xE9);
  EXPECT_EQ(UnicodeToCp1252(0x4E2D), '?');
}

// ASCII runs are taken eight bytes at a time: a high byte or DEL at every
// place of a word, and at the end, is still found and converted.
TEST(CodePage, HighBytesAtEveryPlaceOfAWord) {
  const std::pair<char, std::string> cases[] = {{'\xE9', "\xC3\xA9"}, {'\x7F', "\xEF\xBF\xBD"}};
  for (const auto& [byte, form] : cases)
    for (size_t at = 0; at < 20; ++at) {
      std::string text(20, '~');  // 0x7E, next to DEL
      text[at] = byte;
      EXPECT_EQ(AsciiPrefix(text), at);
      std::string out;
      AppendCp1252AsUtf8(out, text);
      EXPECT_EQ(out, std::string(at, '~') + form + std::string(19 - at, '~')) << at;
    }
  EXPECT_EQ(AsciiPrefix(std::string(21, '~')), 21u);
}

// Text dense with high bytes, as byte dumps of code are: read back as UTF-8,
// every character gives the byte it came from (DEL and the five without a
// character come back as '?').
TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
  std::string text = "x";
  for (int rep = 0; rep < 3; ++rep)
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<char>(b));
  for (size_t cut : {text.size(), text.size() - 5, size_t{13}}) {
    const std::string part = text.substr(0, cut);
    std::string out = "kept";
    AppendCp1252AsUtf8(out, part);
    ASSERT_EQ(out.rfind("kept", 0), 0u);
    std::string back;
    for (size_t k = 4; k < out.size();) {
      const auto lead = static_cast<uint8_t>(out[k]);
      const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      ASSERT_LE(k + len, out.size());
      uint32_t c = len == 1 ? lead : len == 2 ? lead & 0x1F : lead & 0x0F;
      for (size_t i = 1; i < len; ++i) c = c << 6 | (static_cast<uint8_t>(out[k + i]) & 0x3F);
      back.push_back(static_cast<char>(UnicodeToCp1252(static_cast<uint16_t>(c))));
      k += len;
    }
    std::string expected = part;
    for (char& c : expected)
      if (c == '\x7F' || c == '\x81' || c == '\x8D' || c == '\x8F' || c == '\x90' || c == '\x9D') c = '?';
    EXPECT_EQ(back, expected) << cut;
  }
}

}  // namespace
}  // namespace morvia
