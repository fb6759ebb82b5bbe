// Raw disassembly mode: disassembles the bytes of any file as 32-bit x86 code,
// one region without fixups, by a linear sweep.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace morvia {

// Disassembles the file's bytes from Start (default 0) for Length bytes
// (default: to the end of the file; a length past the end is cut there). One
// line per instruction, three fields separated by tabs: the file offset as 8
// hex digits, the instruction bytes as hex pairs separated by spaces, and the
// instruction text. A byte that does not decode prints "?" and the sweep goes
// on with the next byte. Jump labels name file offsets, like the first field.
// The result is the exit status: 0, or 1 when the file cannot be read or
// Start lies beyond its end.
int RunRawX86(const std::string& Path, std::optional<uint32_t> Start, std::optional<uint32_t> Length,
              std::ostream& Out, std::ostream& Err);

// Parses a number for --start and --length: decimal, or hexadecimal after
// "0x" or "0X". False for anything else or a value beyond 32 bits.
bool ParseRawX86Number(std::string_view Text, uint32_t& Value);

}  // namespace morvia
