// Bounded access to a unit's data block and labelled raw dumps of its ranges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "loader/fixup_entry.h"

namespace morvia {

class TUnit;

// Start of every dump row; DumpBytes writes the digit count of the current
// dump into its second and fourth characters.
struct TDumpState {
  std::string LineFormat = "%0.0x: %s";
  // Scratch texts, kept between calls: a dump line costs no allocation once
  // they have grown to the longest row.
  std::string Row;
  std::string Names;
};
extern thread_local TDumpState Dump;

// Dumps Count bytes at Data in rows of 16: address, printable view and hex
// column, with fixups marked and, with ListNames, their targets (of
// FixupUnit's address table) named.
// Lead is printed before the first row and Trail after the last, with the
// rows' own text in one piece; EndLast ends the last row's line too.
void DumpBytes(const uint8_t* Data, int32_t Count, uint32_t AddrBase, int32_t WidthBasis, uint32_t FixupOrigin,
               int32_t MinRow, const TUnit* FixupUnit, const TFixupEntry* Fixups, int32_t FixupCount, bool ListNames,
               std::string_view Lead = {}, std::string_view Trail = {}, bool EndLast = false);

// The dump row of an item of the code listing: DumpBytes with "{ " and " }"
// around a row of at least 7 bytes, the line ended. An item of at most 16
// bytes, nearly every instruction, is made in one step.
void DumpCodeRow(const uint8_t* Data, int32_t Count, uint32_t AddrBase, int32_t WidthBasis, uint32_t FixupOrigin,
                 const TUnit* FixupUnit, const TFixupEntry* Fixups, int32_t FixupCount, bool ListNames);

// Address of the range [Offset, Offset + Size) of U's data block, clipped to
// the block; none when nothing of it lies inside. Actual receives the size
// that is available.
const uint8_t* BlockBytes(const TUnit* U, int32_t Offset, int32_t Size, int32_t& Actual);

// Prints "raw[$first..$last-1]", "at $at" and a dump of the data-block bytes
// At+First .. At+Last with their fixups marked and named.
void ShowRawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last);

}  // namespace morvia
