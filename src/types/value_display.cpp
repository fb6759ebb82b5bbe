#include "types/value_display.h"

#include <algorithm>

#include "loader/input_cursor.h"
#include "loader/unit.h"
#include "output/codepage.h"
#include "output/printer.h"
#include "loader/fixups.h"
#include "loader/type_base.h"

namespace morvia {

thread_local bool DecimalIndexFlag = false;

namespace {

// Values of types that contain themselves (an array of its own type) would
// recurse without end; beyond this depth a value is not shown.
constexpr int kMaxValueNesting = 64;
thread_local int ValueNesting = 0;

}  // namespace

int32_t PrintValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant) {
  if (!Def || ValueNesting >= kMaxValueNesting) return -1;
  struct Nesting {
    Nesting() { ++ValueNesting; }
    ~Nesting() { --ValueNesting; }
  } nesting;
  ActiveUnitScope scope(U);
  if (!Constant) return Def->PrintValue(Data, Size);
  FixupCursorScope cursor;
  SetFixupBlock(Data, Data, static_cast<int32_t>(Size));
  return Def->PrintValue(Data, Size);
}

std::string IntValueText(const uint8_t* Data, int32_t Size, bool Signed) {
  if (Signed && (Size == 1 || Size == 2 || Size == 4)) {
    int32_t v;
    if (Size == 1)
      v = static_cast<int8_t>(Data[0]);
    else if (Size == 2)
      v = static_cast<int16_t>(Data[0] | Data[1] << 8);
    else
      v = static_cast<int32_t>(static_cast<uint32_t>(Data[0]) | static_cast<uint32_t>(Data[1]) << 8 |
                               static_cast<uint32_t>(Data[2]) << 16 | static_cast<uint32_t>(Data[3]) << 24);
    if (v < 0) return FormatText("-$%x", {0u - static_cast<uint32_t>(v)});
    return FormatText(DecimalIndexFlag ? "%d" : "$%x", {v});
  }
  if (Signed && Size == 8) {
    uint32_t lo = static_cast<uint32_t>(Data[0]) | static_cast<uint32_t>(Data[1]) << 8 |
                  static_cast<uint32_t>(Data[2]) << 16 | static_cast<uint32_t>(Data[3]) << 24;
    uint32_t hi = static_cast<uint32_t>(Data[4]) | static_cast<uint32_t>(Data[5]) << 8 |
                  static_cast<uint32_t>(Data[6]) << 16 | static_cast<uint32_t>(Data[7]) << 24;
    InputCursor.HighPart = static_cast<int32_t>(hi);
    return FormatHex64(static_cast<int32_t>(lo));
  }
  std::string out = "$";
  for (int32_t k = Size - 1; k >= 0; --k) out += HexByte(Data[k]);
  return out;
}

std::string CharLiteral(uint8_t B) {
  if (B >= 32) return FormatText("'%s'{#$%x}", {static_cast<char>(B), B});
  return FormatText("#%d", {B});
}

std::string WideCharLiteral(uint16_t W) {
  uint8_t c = W < 256 ? static_cast<uint8_t>(W) : UnicodeToCp1252(W);
  if (c >= 32) return FormatText("'%s'{#$%x}", {static_cast<char>(c), W});
  return FormatText("#%d", {W});
}

std::string BoolValueText(const uint8_t* Data, int32_t Size) {
  bool restZero = true;
  for (int32_t k = 1; k < Size; ++k)
    if (Data[k] != 0) restZero = false;
  if (Size >= 1 && restZero && Data[0] == 0) return "false";
  if (Size >= 1 && restZero && Data[0] == 1) return "true";
  return FormatText("true{%s}", {IntValueText(Data, Size, false)});
}

std::string QuoteString(const uint8_t* Data, int32_t Length) {
  std::string out;
  bool open = false;
  for (int32_t k = 0; k < Length; ++k) {
    uint8_t b = Data[k];
    if (b < 32) {
      if (open) {
        out.push_back('\'');
        open = false;
      }
      out += CharLiteral(b);
    } else {
      if (!open) {
        out.push_back('\'');
        open = true;
      }
      out.push_back(static_cast<char>(b));
      if (b == '\'') out.push_back('\'');
    }
  }
  if (open) out.push_back('\'');
  if (out.empty()) out = "''";
  return out;
}

}  // namespace morvia
