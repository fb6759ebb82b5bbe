#include "output/codepage.h"

#include <algorithm>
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

// The UTF-8 form of every byte, in the first Len of four bytes.
struct TUtf8Form {
  char Bytes[4];
  uint8_t Len;
};

struct TUtf8Forms {
  TUtf8Form Of[256];
};

// The text goes to terminals, and a C1 control is a control there too: DCS
// (0x90, the NOP of every code filler) and OSC (0x9D) swallow what follows
// them, RI (0x8D, the LEA opcode) moves the cursor up a line. The five bytes
// without a character are written as the replacement character instead, and
// so is DEL (0x7F, the JG opcode), which takes no column and shifted the
// byte dumps' hex column.
constexpr uint32_t TextCodePoint(uint32_t B) {
  if (B == 0x7F) return 0xFFFD;
  if (B < 0x80 || B >= 0xA0) return B;
  const uint32_t c = kHigh[B - 0x80];
  return c < 0xA0 ? 0xFFFD : c;
}

constexpr TUtf8Forms MakeUtf8Forms() {
  TUtf8Forms t{};
  for (uint32_t b = 0; b < 256; ++b) {
    const uint32_t c = TextCodePoint(b);
    TUtf8Form& f = t.Of[b];
    if (c < 0x80) {
      f.Bytes[0] = static_cast<char>(c);
      f.Len = 1;
    } else if (c < 0x800) {
      f.Bytes[0] = static_cast<char>(0xC0 | c >> 6);
      f.Bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      f.Len = 2;
    } else {
      f.Bytes[0] = static_cast<char>(0xE0 | c >> 12);
      f.Bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      f.Bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      f.Len = 3;
    }
  }
  return t;
}

constexpr TUtf8Forms kUtf8 = MakeUtf8Forms();

}  // namespace

uint8_t UnicodeToCp1252(uint16_t W) {
  if (W < 0x80 || (W >= 0xA0 && W <= 0xFF)) return static_cast<uint8_t>(W);
  for (int k = 0; k < 32; ++k)
    if (kHigh[k] == W) return static_cast<uint8_t>(0x80 + k);
  return '?';
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether one of the eight bytes of W is 0x7F or more: such a byte has its
// high bit set, or gets it when 1 is added. A carry out of a byte of 0xFF
// can mark the next byte too, but that word holds such a byte anyway.
inline bool HasConvertedByte(uint64_t W) { return ((W | (W + kOnes)) & kHighBits) != 0; }

}  // namespace

size_t AsciiPrefix(std::string_view Text) {
  const char* p = Text.data();
  const size_t n = Text.size();
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    if (HasConvertedByte(w)) break;
  }
  while (k < n && static_cast<uint8_t>(p[k]) < 0x7F) ++k;
  return k;
}

void AppendCp1252AsUtf8(std::string& Out, std::string_view Text) {
  const size_t ascii = AsciiPrefix(Text);
  Out.append(Text.data(), ascii);
  // The rest goes through a small buffer, with room for the longest form of
  // every byte. Byte dumps show code as characters, so high bytes come thick:
  // a word with one of them is converted byte by byte, without a test on each.
  constexpr size_t kChunk = 1024;
  char buf[3 * kChunk + 1];
  const char* p = Text.data() + ascii;
  const char* const end = Text.data() + Text.size();
  while (p < end) {
    const char* const stop = p + std::min<size_t>(static_cast<size_t>(end - p), kChunk);
    char* o = buf;
    while (stop - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (!HasConvertedByte(w)) {
        std::memcpy(o, p, 8);
        o += 8;
      } else {
        for (int k = 0; k < 8; ++k) {
          const TUtf8Form& f = kUtf8.Of[static_cast<uint8_t>(p[k])];
          std::memcpy(o, f.Bytes, 4);  // the buffer has a byte to spare for this
          o += f.Len;
        }
      }
      p += 8;
    }
    for (; p < stop; ++p) {
      const TUtf8Form& f = kUtf8.Of[static_cast<uint8_t>(*p)];
      std::memcpy(o, f.Bytes, 4);
      o += f.Len;
    }
    Out.append(buf, static_cast<size_t>(o - buf));
  }
}

}  // namespace morvia
