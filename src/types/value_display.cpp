#include "types/value_display.h"

#include <algorithm>

#include "loader/input_cursor.h"
#include "loader/unit.h"
#include "output/codepage.h"
#include "output/printer.h"
#include "code/fixups.h"
#include "types/type_base.h"

namespace morvia {

thread_local std::string DumpLineFormat = "%0.0x: %s";
thread_local bool DecimalIndexFlag = false;

void DumpBytes(const uint8_t* Data, int32_t Count, uint32_t AddrBase, int32_t WidthBasis, uint32_t FixupOrigin,
               int32_t MinRow, const TFixupEntry* Fixups, int32_t FixupCount, bool ListNames) {
  if (Count <= 0) {
    EmitText("[]");
    return;
  }
  uint64_t sum = static_cast<uint64_t>(AddrBase) + static_cast<uint32_t>(WidthBasis != 0 ? WidthBasis : Count);
  int digits = 0;
  while (sum != 0) {
    sum >>= 4;
    ++digits;
  }
  DumpLineFormat[1] = static_cast<char>('0' + digits);
  DumpLineFormat[3] = static_cast<char>('0' + digits);
  int32_t row = 16;
  if (Count < 16) row = std::max(Count, MinRow);
  row = std::min(row, 85);
  std::string hexFmt = MinRow != 0 ? FormatText("|%%-%ds|", {row * 3 - 1}) : std::string("|%s|");
  if (!Fixups) FixupCount = 0;
  const uint8_t* p = Data;
  int32_t left = Count;
  std::string names;
  while (left > 0) {
    int32_t len = std::min(row, left);
    EmitFormat(DumpLineFormat,
               {static_cast<unsigned long long>(AddrBase) + static_cast<unsigned long long>(p - Data),
                CopyPrintable(p, len)});
    if (len < row) EmitText(RepeatChar(' ', row - len));
    std::string t = FormatText(hexFmt, {HexBytes(p, len)});
    names.clear();
    while (FixupCount > 0) {
      uint32_t pos = Fixups->Offset() - FixupOrigin;
      uint8_t kind = Fixups->Kind();
      if (!(pos < static_cast<uint32_t>(len) || (pos == static_cast<uint32_t>(len) && kind == DeclStartKind2))) break;
      size_t at = static_cast<size_t>(pos) * 3;
      if (at < t.size()) {
        char& c = t[at];
        if (c == ' ')
          c = '(';
        else if (c == '(' || c == '[')
          c = '{';
        else if (c == '|')
          c = '[';
      }
      if (ListNames) {
        std::string target = ActiveUnit ? ActiveUnit->WriteAddrRef(Fixups->Target, true) : std::string("?");
        std::string s = FormatText("K%x %s", {kind, target});
        names = names.empty() ? s : FormatText("%s, %s", {names, s});
      }
      ++Fixups;
      --FixupCount;
    }
    FixupOrigin += static_cast<uint32_t>(len);
    EmitText(t);
    if (ListNames) EmitText(names);
    p += len;
    left -= len;
    if (left > 0) EmitNewLine();
  }
}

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
