// File names and messages as they reach a terminal, an error line or a log
// file. A name may hold any byte but '/' and NUL; written as it is, a newline
// splits its line in two and an escape sequence takes over the terminal.
#pragma once

#include <string>
#include <string_view>

namespace morvia {

// Text with every byte that is not printable text written as an escape, in
// one form everywhere: "\n", "\r" and "\t" for those three, "\xHH" (two upper
// case hex digits) for the other control characters (0x00 to 0x1F, DEL),
// for the bytes of the C1 controls (U+0080 to U+009F) and for every byte that
// is not part of a well-formed UTF-8 sequence. Well-formed UTF-8 otherwise,
// and backslashes, stay as they are. The result never holds a line break.
std::string ShownText(std::string_view Text);

}  // namespace morvia
