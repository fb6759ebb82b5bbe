// Shared pieces of the fuzz targets: the option sets, the check that a
// listing left no thread state behind, the faults a target reports itself,
// and the input framing of the targets that take more than one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/listing_api.h"
#include "loader/fixup_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace morvia::fuzz {

// Inputs beyond this are not tried: the limits of the format (names of 255
// bytes, packed integers) are all reached well below it, and larger inputs
// only slow the search down.
inline constexpr size_t kMaxInput = 1 << 20;

// Set by the replay program for its boundary sweep, which runs a target tens
// of thousands of times, and for the real units under the sanitizers: each
// input is listed once per option set, without the repeated listing that
// checks that no state carries over.
extern bool OncePerOptionSet;

// The settings defaults.
ListingOptions DefaultOptions();
// Every listing option on: auxiliary values, the tables, the data block, the
// VMT, dot types, imported names; interface-only off; names as raw bytes;
// the declarations as values and the facts of a comparison made too.
ListingOptions AllOptions();

// Aborts with Message and what differs when two listings of one input with the
// same options are not the same: one listing changed state the next one saw.
void RequireSameListing(const ListingResult& A, const ListingResult& B, std::string_view Message);
// Aborts when a listing left options, units, the input cursor, the printer or
// its lists changed on the thread.
void RequireCleanThreadState();
[[noreturn]] void Fault(std::string_view Message);

// Fixups taken from the first bytes of a fuzz_x86 input: one count byte (up
// to 15 entries), then four bytes per entry (offset low and high byte, kind,
// target), then the code. Offsets are cut to the code size and sorted.
struct X86Input {
  std::vector<TFixupEntry> Fixups;
  const uint8_t* Code = nullptr;
  uint32_t CodeSize = 0;
};
X86Input SplitX86Input(const uint8_t* Data, size_t Size);
std::vector<uint8_t> JoinX86Input(const std::vector<TFixupEntry>& Fixups, const std::vector<uint8_t>& Code);

// The images of a fuzz_used_units input: the unit listed, as a 32-bit
// little-endian length and that many bytes, then up to two used units, each
// a name (a length byte and the name) and an image as before; a piece is cut
// short by the end of the input. The listed unit is Main.dcu; a used unit is
// written beside it under its name, which is kept to letters, digits and '_'
// (UsedA and UsedB stand for names that are empty or hold anything else).
struct UnitImage {
  std::string Name;
  std::vector<uint8_t> Bytes;
};
inline constexpr size_t kMaxUsedUnitImages = 3;
std::vector<UnitImage> SplitImages(const uint8_t* Data, size_t Size);
std::vector<uint8_t> JoinImages(const std::vector<UnitImage>& Images);

}  // namespace morvia::fuzz
