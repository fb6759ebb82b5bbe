#include "code/data_block.h"

#include <algorithm>

#include "loader/fixups.h"
#include "loader/unit.h"
#include "output/printer.h"

namespace morvia {

thread_local std::string DumpLineFormat = "%0.0x: %s";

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


const uint8_t* BlockBytes(const TUnit* U, int32_t Offset, int32_t Size, int32_t& Actual) {
  Actual = Size;
  if (!U || !U->DataBlock || Offset < 0 || Size == 0) return nullptr;
  int64_t end = static_cast<int64_t>(Offset) + Size;
  if (end > U->DataBlockSize) {
    int64_t clipped = static_cast<int64_t>(U->DataBlockSize) - Offset;
    if (clipped <= 0) return nullptr;
    Size = static_cast<int32_t>(clipped);
  }
  if (Size < 0) return nullptr;
  Actual = Size;
  return U->DataBlock + Offset;
}

void ShowRawRange(TUnit* U, int32_t First, int32_t At, int32_t Last) {
  EmitFormat("raw[$%x..$%x]", {First, Last - 1});
  if (At != -1) EmitFormat("at $%x", {At});
  int32_t actual = 0;
  int64_t from = static_cast<int64_t>(At) + First;
  if (from < 0 || from > INT32_MAX) return;
  const uint8_t* bytes = BlockBytes(U, static_cast<int32_t>(from), Last - First, actual);
  if (!bytes) return;
  EmitNewLine();
  int32_t k = FirstFixupAtOrAfter(U, static_cast<uint32_t>(from));
  const TFixupEntry* fixups = k < U->FixupCount ? U->Fixups.data() + k : nullptr;
  DumpBytes(bytes, actual, static_cast<uint32_t>(First), 0, static_cast<uint32_t>(from), 0, fixups,
            U->FixupCount - k, true);
}

}  // namespace morvia
