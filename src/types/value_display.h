// The shared value display: the entry points that pick a value's type and
// the unit it belongs to, pointers decoded by the fixups on them, and the
// texts of integers, characters, booleans and strings that every kind of
// value uses. Raw dumps are the data block's (code/data_block.h).
//
// A value is decoded once, by its type, into the events of a value sink; the
// listing's sink prints them (the listing's text of the value), the tree's
// sink keeps them as a TValue (the declarations model).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "code/data_block.h"
#include "loader/type_base.h"
#include "loader/value_sink.h"
#include "loader/value_tree.h"

namespace morvia {

class TUnit;

struct TValueDisplayState {
  // Set while an array's index type is printed: non-negative signed values
  // are then written in decimal.
  bool DecimalIndexFlag = false;
  // Values nested inside the value shown from the top, and the work it has left.
  int Nesting = 0;
  uint64_t StepsLeft = 0;
  // The listing's sink writes the type index of a typecast.
  bool TypeIndices = true;
};
extern thread_local TValueDisplayState ValueDisplay;

// Sets ValueDisplay.TypeIndices for the lifetime of the scope.
class ValueTypeIndicesScope {
 public:
  explicit ValueTypeIndicesScope(bool On) : saved_(ValueDisplay.TypeIndices) { ValueDisplay.TypeIndices = On; }
  ~ValueTypeIndicesScope() { ValueDisplay.TypeIndices = saved_; }
  ValueTypeIndicesScope(const ValueTypeIndicesScope&) = delete;
  ValueTypeIndicesScope& operator=(const ValueTypeIndicesScope&) = delete;

 private:
  bool saved_;
};

// The events as a tree of owned data: bytes are copied, raw ranges of a
// data block too, targets by their names.
class TValueTreeSink final : public TValueSink {
 public:
  TValueTreeSink();
  void Scalar(TValue::TScalar Kind, int64_t Int, long double Float, std::string_view Text) override;
  void String(const uint8_t* Data, int32_t Length) override;
  void Pointer(const TPointerValue& P) override;
  int32_t Open(TValue::TKind Kind, std::string_view Name) override;
  void Next() override;
  void Range() override;
  void FieldName(std::string_view Name) override;
  void Close() override;
  void Leave(int32_t Token) override;
  void Dump(const uint8_t* Data, int32_t Count, uint32_t AddrBase) override;
  void RawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last) override;
  void Typecast(int32_t TypeIndex, std::string_view TypeName, int32_t Low, int32_t High) override;
  // The value: the first node decoded, with what followed it in its Tail.
  TValue Take();

 private:
  TValue& Add(TValue Node);
  TValue root_;
  std::vector<TValue*> stack_;  // open composites, innermost last
  std::vector<bool> closed_;
};

// Decodes a value of Def (defined in U) into Out. Constant values lie
// outside the data block: the fixup cursor is set over the bytes themselves,
// so no 4-byte value can pass for an address. The result is the number of
// bytes shown, or -1.
int32_t DecodeValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant, TValueSink& Out);
// Prints the listing's text of it.
int32_t PrintValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant);

// The work budget of a value shown from the top (nested values and the raw
// dumps inside it): takes N steps, false when they are not left. Outside a
// value display every step is granted.
bool TakeValueSteps(uint64_t N);
bool ValueStepsLeft();

// Finds the literal that a pointer with a fixup to an unnamed target points
// to; Self is the pointer's type. True, with the literal's bytes, when there
// is one.
using TLiteralHook = bool (*)(const TTypeDef* Self, int32_t Target, uint32_t Ofs, const uint8_t*& Text,
                              int32_t& Length);

// Decodes the 4-byte pointer at Data: the fixup's target with the added
// offset (and the literal it points to when Hook finds one), the address, or
// NilText.
void DecodePointerValue(const uint8_t* Data, std::string_view NilText, TValueSink& Out,
                        const TTypeDef* Self = nullptr, TLiteralHook Hook = nullptr);

// The bytes from Ofs on of the routine that Target names in the unit of the
// current fixup (where the compiler keeps the literals), and in Left their
// count; null when Target is no routine there or Ofs lies outside it.
const uint8_t* LiteralBytesAt(int32_t Target, uint32_t Ofs, uint32_t& Left);

// A long string literal block (reference count -1, length, the characters, a
// 0 byte): its text and length; false when Data holds no such block within
// Size bytes.
bool LongStrLiteral(const uint8_t* Data, uint32_t Size, const uint8_t*& Text, int32_t& Length);
// Prints such a block as a Pascal literal; the result is the block's size,
// or -1.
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
