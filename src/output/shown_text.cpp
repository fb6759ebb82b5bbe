#include "output/shown_text.h"

#include <cstdint>

namespace morvia {

namespace {

// The length of the well-formed UTF-8 sequence at Text[At] that is neither a
// control nor a C1 control, or 0.
size_t PrintableSequence(std::string_view Text, size_t At) {
  const auto byte = [&](size_t K) { return static_cast<uint8_t>(Text[K]); };
  const uint8_t b = byte(At);
  if (b >= 0x20 && b < 0x7F) return 1;
  size_t len;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07u;
  } else {
    return 0;
  }
  if (Text.size() - At < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const uint8_t c = byte(At + k);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // Overlong forms, surrogates and code points beyond U+10FFFF are not
  // well-formed; U+0080 to U+009F are controls.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      (cp >= 0x80 && cp <= 0x9F))
    return 0;
  return len;
}

}  // namespace

std::string ShownText(std::string_view Text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Text.size());
  size_t k = 0;
  while (k < Text.size()) {
    const size_t len = PrintableSequence(Text, k);
    if (len) {
      out.append(Text.substr(k, len));
      k += len;
      continue;
    }
    const uint8_t b = static_cast<uint8_t>(Text[k++]);
    if (b == '\n')
      out += "\\n";
    else if (b == '\r')
      out += "\\r";
    else if (b == '\t')
      out += "\\t";
    else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

}  // namespace morvia
