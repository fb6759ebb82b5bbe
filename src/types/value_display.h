// The shared value display: the texts of integers, characters, booleans and
// strings that every kind of value printer uses. Raw dumps are the data
// block's (code/data_block.h).
#pragma once

#include <cstdint>
#include <string>

#include "code/data_block.h"

namespace morvia {

class TUnit;
class TTypeDef;

// Set while an array's index type is printed: non-negative signed values are
// then written in decimal.
extern thread_local bool DecimalIndexFlag;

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
