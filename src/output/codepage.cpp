#include "output/codepage.h"

#include <cstring>

namespace morvia {

namespace {

// Code points of the bytes 0x80..0x9F; the five bytes the code page leaves
// undefined map to the C1 control of the same number.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | C >> 6));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xE0 | C >> 12));
    Out.push_back(static_cast<char>(0x80 | (C >> 6 & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

}  // namespace

uint8_t UnicodeToCp1252(uint16_t W) {
  if (W < 0x80 || (W >= 0xA0 && W <= 0xFF)) return static_cast<uint8_t>(W);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == W) return static_cast<uint8_t>(0x80 + k);
  return '?';
}

size_t AsciiPrefix(std::string_view Text) {
  const char* p = Text.data();
  const size_t n = Text.size();
  size_t k = 0;
  // Eight bytes at a time: a byte of 0x80 or more sets its high bit.
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (k < n && static_cast<uint8_t>(p[k]) < 0x80) ++k;
  return k;
}

void AppendCp1252AsUtf8(std::string& Out, std::string_view Text) {
  while (!Text.empty()) {
    const size_t run = AsciiPrefix(Text);
    Out.append(Text.data(), run);
    if (run == Text.size()) break;
    const uint8_t b = static_cast<uint8_t>(Text[run]);
    AppendUtf8(Out, b < 0xA0 ? kHigh[b - 0x80] : b);
    Text.remove_prefix(run + 1);
  }
}

}  // namespace morvia
