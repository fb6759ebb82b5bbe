// The shared value display: raw dumps and the texts of integers, characters,
// booleans and strings that every kind of value printer uses.
#pragma once

#include <cstdint>
#include <string>

#include "loader/fixup_entry.h"

namespace morvia {

class TUnit;
class TTypeDef;

// Start of every dump row; DumpBytes writes the digit count of the current
// dump into its second and fourth characters.
extern thread_local std::string DumpLineFormat;
// Set while an array's index type is printed: non-negative signed values are
// then written in decimal.
extern thread_local bool DecimalIndexFlag;

// Dumps Count bytes at Data in rows of 16: address, printable view and hex
// column, with fixups marked and, with ListNames, their targets named.
void DumpBytes(const uint8_t* Data, int32_t Count, uint32_t AddrBase, int32_t WidthBasis, uint32_t FixupOrigin,
               int32_t MinRow, const TFixupEntry* Fixups, int32_t FixupCount, bool ListNames);

// Prints a value of Def with U active (the unit that defines Def). Constant
// values lie outside the data block: the fixup cursor is set over the bytes
// themselves, so no 4-byte value can pass for an address.
int32_t PrintValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant);

std::string IntValueText(const uint8_t* Data, int32_t Size, bool Signed);
std::string CharLiteral(uint8_t B);
std::string WideCharLiteral(uint16_t W);
std::string BoolValueText(const uint8_t* Data, int32_t Size);
std::string QuoteString(const uint8_t* Data, int32_t Length);

}  // namespace morvia
