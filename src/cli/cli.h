// The command-line tool: lists a unit file to standard output or a file.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

// Runs the tool with the arguments after the program name; the result is the
// exit status.
int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// Parses a number for --start and --length: decimal, or hexadecimal after
// "0x" or "0X". False for anything else or a value beyond 32 bits.
bool ParseRawX86Number(std::string_view Text, uint32_t& Value);

}  // namespace morvia
