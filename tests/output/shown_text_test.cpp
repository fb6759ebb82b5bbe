#include <gtest/gtest.h>

#include <string>

#include "output/shown_text.h"

namespace morvia {
namespace {

TEST(ShownText, ControlsAndBytesThatAreNotTextAreEscaped) {
  struct Case {
    std::string In, Out;
  };
  const Case cases[] = {
      {"lib/Classes.dcu", "lib/Classes.dcu"},
      {"two\nlines.dcu", "two\\nlines.dcu"},
      {"cr\r tab\t", "cr\\r tab\\t"},
      {"esc\x1B[31mred.dcu", "esc\\x1B[31mred.dcu"},
      {std::string("nul\0.dcu", 8), "nul\\x00.dcu"},
      {"del\x7F", "del\\x7F"},
      {"back\\slash", "back\\slash"},
      // Well-formed UTF-8 stays; C1 controls (the CSI U+009B) do not.
      {"\xC3\x9Cnit \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\x9Cnit \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"csi\xC2\x9B" "31m", "csi\\xC2\\x9B31m"},
      // Bytes above 127 that are no UTF-8: alone, cut short, overlong, a surrogate.
      {"caf\xE9.dcu", "caf\\xE9.dcu"},
      {"cut\xE2\x82", "cut\\xE2\\x82"},
      {"over\xC0\xAF", "over\\xC0\\xAF"},
      {"sur\xED\xA0\x80", "sur\\xED\\xA0\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownText(c.In), c.Out) << c.Out;
    EXPECT_EQ(ShownText(c.In).find_first_of("\n\r\x1B"), std::string::npos);
  }
}

}  // namespace
}  // namespace morvia
