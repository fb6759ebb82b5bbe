// The shared value display: the entry points that pick a value's type and
// the unit it belongs to, pointers shown by the fixups on them, and the texts
// of integers, characters, booleans and strings that every kind of value
// printer uses. Raw dumps are the data block's (code/data_block.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "code/data_block.h"
#include "loader/type_base.h"

namespace morvia {

class TUnit;

struct TValueDisplayState {
  // Set while an array's index type is printed: non-negative signed values
  // are then written in decimal.
  bool DecimalIndexFlag = false;
  // Values nested inside the value shown from the top, and the work it has left.
  int Nesting = 0;
  uint64_t StepsLeft = 0;
};
extern thread_local TValueDisplayState ValueDisplay;

// Prints a value of Def with U active (the unit that defines Def). Constant
// values lie outside the data block: the fixup cursor is set over the bytes
// themselves, so no 4-byte value can pass for an address. The result is the
// number of bytes shown, or -1.
int32_t PrintValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant);

// The work budget of a value shown from the top (nested values and the raw
// dumps inside it): takes N steps, false when they are not left. Outside a
// value display every step is granted.
bool TakeValueSteps(uint64_t N);
bool ValueStepsLeft();

// Prints the literal that a pointer with a fixup to an unnamed target points
// to; Self is the pointer's type. True when something was printed.
using TLiteralHook = bool (*)(const TTypeDef* Self, int32_t Target, uint32_t Ofs);

// Prints the 4-byte pointer at Data: "@" and the fixup's target (with
// "+$%x" for an added offset), the literal it points to when Hook finds one,
// the address as "$%8.8x", or NilText.
void ShowPointerValue(const uint8_t* Data, std::string_view NilText, const TTypeDef* Self = nullptr,
                      TLiteralHook Hook = nullptr);

// The bytes from Ofs on of the routine that Target names in the unit of the
// current fixup (where the compiler keeps the literals), and in Left their
// count; null when Target is no routine there or Ofs lies outside it.
const uint8_t* LiteralBytesAt(int32_t Target, uint32_t Ofs, uint32_t& Left);

// Prints a long string literal block (reference count -1, length, the
// characters, a 0 byte) as a Pascal literal; the result is the block's size,
// or -1 when Data holds no such block within Size bytes.
int32_t ShowLongStrLiteral(const uint8_t* Data, uint32_t Size);

std::string IntValueText(const uint8_t* Data, int32_t Size, bool Signed);
std::string CharLiteral(uint8_t B);
std::string WideCharLiteral(uint16_t W);
std::string BoolValueText(const uint8_t* Data, int32_t Size);
std::string QuoteString(const uint8_t* Data, int32_t Length);
// QuoteString printed piece by piece, without building the text.
void EmitQuotedString(const uint8_t* Data, int32_t Length);

// The little-endian 32-bit value at P.
inline uint32_t LoadU32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
         static_cast<uint32_t>(P[3]) << 24;
}

}  // namespace morvia
