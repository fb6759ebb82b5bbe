// The command-line tool: lists a unit file to standard output or a file.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_api.h"

namespace morvia {

// Runs the tool with the arguments after the program name; the result is the
// exit status.
int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

// The same with the facade call given: it receives the unit file and the
// options after the settings file and the flags.
using UnitLister = std::function<ListingResult(const std::string& Path, const ListingOptions& Options)>;
int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, const UnitLister& List);

// Parses a number for --start and --length: decimal, or hexadecimal after
// "0x" or "0X". False for anything else or a value beyond 32 bits.
bool ParseRawX86Number(std::string_view Text, uint32_t& Value);

}  // namespace morvia
