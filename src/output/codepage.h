// Windows code page 1252, the single-byte text of names and strings in unit
// files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvia {

// The byte of a UTF-16 character in code page 1252, or '?' when it has none.
uint8_t UnicodeToCp1252(uint16_t W);

// Appends the UTF-8 form of single-byte 1252 text; the five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD, not the
// C1 controls of their numbers, and so does DEL (0x7F).
void AppendCp1252AsUtf8(std::string& Out, std::string_view Text);

// The number of bytes below 0x7F (ASCII without DEL) that Text begins with:
// text made only of them is its own UTF-8 form.
size_t AsciiPrefix(std::string_view Text);

}  // namespace morvia
