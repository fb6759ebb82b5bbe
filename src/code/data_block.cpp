#include "code/data_block.h"

#include <algorithm>
#include <cstring>

#include "loader/fixups.h"
#include "loader/listing_run.h"
#include "loader/unit.h"
#include "output/printer.h"

namespace morvia {

thread_local TDumpState Dump;

namespace {


constexpr char kHexDigits[] = "0123456789ABCDEF";

// A byte in the hex column as one 4-byte store: its blank before it, its two
// digits and the blank after it, which the next byte's store overwrites.
struct THexCells {
  char Of[256][4];
};

constexpr THexCells MakeHexCells() {
  THexCells t{};
  for (int b = 0; b < 256; ++b) {
    t.Of[b][0] = ' ';
    t.Of[b][1] = kHexDigits[b >> 4];
    t.Of[b][2] = kHexDigits[b & 15];
    t.Of[b][3] = ' ';
  }
  return t;
}

constexpr THexCells kHexCells = MakeHexCells();

// Marks the fixups that start inside the Len bytes of a row in its hex
// column H (HexLen characters) and, with ListNames, names them in Dump.Names;
// they are taken off the front of Fixups.
void MarkRowFixups(char* H, size_t HexLen, int32_t Len, uint32_t FixupOrigin, const TUnit* FixupUnit,
                   const TFixupEntry*& Fixups, int32_t& FixupCount, bool ListNames) {
  TDumpState& sc = Dump;
  sc.Names.clear();
  const TFormatTraits& kinds = FixupUnit ? *FixupUnit->Traits : DefaultFormatTraits();
  while (FixupCount > 0) {
    uint32_t pos = Fixups->Offset() - FixupOrigin;
    uint8_t kind = Fixups->Kind();
    const bool inside = pos < static_cast<uint32_t>(Len);
    if (!(inside || (pos == static_cast<uint32_t>(Len) && kind == kinds.DeclStartKind2))) break;
    size_t at = static_cast<size_t>(pos) * 3;
    // A fixup marks the separator before its first byte.
    if (at < HexLen) {
      char& c = H[at];
      if (c == ' ')
        c = '(';
      else if (c == '(' || c == '[')
        c = '{';
      else if (c == '|')
        c = '[';
    }
    if (ListNames) {
      if (!sc.Names.empty()) sc.Names.append(", ");
      sc.Names.push_back('K');
      AppendUnsigned(sc.Names, kind, 16, 1);
      sc.Names.push_back(' ');
      sc.Names.append(AddrRefWithIndex(FixupUnit, Fixups->Target));
    }
    ++Fixups;
    --FixupCount;
  }
}

// The digits of the address column: those of AddrBase + WidthBasis (or
// Count), at least one, as Dump.LineFormat records.
size_t AddressDigits(uint32_t AddrBase, int32_t WidthBasis, int32_t Count) {
  const uint64_t sum = static_cast<uint64_t>(AddrBase) + static_cast<uint32_t>(WidthBasis != 0 ? WidthBasis : Count);
  const int digits = sum ? (67 - __builtin_clzll(sum)) / 4 : 0;
  Dump.LineFormat[1] = static_cast<char>('0' + digits);
  Dump.LineFormat[3] = static_cast<char>('0' + digits);
  return static_cast<size_t>(std::max(digits, 1));
}

// The hex digits that Addr needs.
size_t HexDigitsOf(uint64_t Addr) { return Addr ? static_cast<size_t>(67 - __builtin_clzll(Addr)) / 4 : 1; }

// Writes a dump row from Out on: the address in Width digits, ": ", the
// printable view of the Len bytes filled to Row, and the hex column of HexLen
// characters (the bytes, filled when HexLen leaves room) between bars, which
// it returns.
char* WriteDumpRow(char* Out, uint64_t Addr, size_t Width, const uint8_t* Data, size_t Len, size_t Row,
                   size_t HexLen) {
  for (size_t d = 0; d < Width; ++d) Out[d] = kHexDigits[(Addr >> (4 * (Width - 1 - d))) & 15];
  Out[Width] = ':';
  Out[Width + 1] = ' ';
  char* q = Out + Width + 2;
  for (size_t k = 0; k < Len; ++k) q[k] = Data[k] < 32 ? '.' : static_cast<char>(Data[k]);
  std::memset(q + Len, ' ', Row - Len);
  char* h = q + Row;
  for (size_t k = 0; k < Len; ++k) std::memcpy(h + 3 * k, kHexCells.Of[Data[k]], 4);
  std::memset(h + 3 * Len, ' ', HexLen - 3 * Len);
  h[0] = '|';
  h[HexLen - 1] = '|';
  return h;
}

}  // namespace

void DumpBytes(const uint8_t* Data, int32_t Count, uint32_t AddrBase, int32_t WidthBasis, uint32_t FixupOrigin,
               int32_t MinRow, const TUnit* FixupUnit, const TFixupEntry* Fixups, int32_t FixupCount, bool ListNames,
               std::string_view Lead,
               std::string_view Trail, bool EndLast) {
  if (Count <= 0) {
    EmitText(Lead);
    EmitText("[]");
    EmitText(Trail);
    if (EndLast) EmitNewLine();
    return;
  }
  const size_t addrDigits = AddressDigits(AddrBase, WidthBasis, Count);
  int32_t row = 16;
  if (Count < 16) row = std::max(Count, MinRow);
  row = std::min(row, 85);
  if (!Fixups) FixupCount = 0;
  TDumpState& sc = Dump;
  std::string& line = sc.Row;
  // The row is written in place into a buffer that only ever grows: Need
  // makes room for N more characters after the first At.
  auto need = [&line](size_t At, size_t N) -> char* {
    if (line.size() < At + N) line.resize(std::max(At + N, 2 * line.size()));
    return line.data() + At;
  };
  // The rows' own text has no byte below 32 (the view shows those as dots);
  // names of fixup targets and a lead or trail may have.
  const bool plainEnds = IsPlainText(Lead) && IsPlainText(Trail);
  const uint8_t* p = Data;
  int32_t left = Count;
  while (left > 0) {
    const int32_t len = std::min(row, left);
    const size_t lead = p == Data ? Lead.size() : 0;
    const uint64_t addr = static_cast<uint64_t>(AddrBase) + static_cast<uint64_t>(p - Data);
    // The hex digits the address needs, at least addrDigits.
    const size_t width = std::max(addrDigits, HexDigitsOf(addr));
    // The printable view, filled to the row width; then the hex column, "|"
    // and the bytes, filled to the row width when a minimum row is asked
    // for, and "|".
    const size_t ulen = static_cast<size_t>(len);
    const size_t fill = static_cast<size_t>(row) - ulen;
    const size_t hexLen = 3 * ulen + 1 + (MinRow != 0 ? 3 * fill : 0);
    const size_t view = lead + width + 2;
    size_t n = view + ulen + fill + hexLen;
    char* out = need(0, n);
    // Leads and trails are a few characters: copied without a call.
    for (size_t k = 0; k < lead; ++k) out[k] = Lead[k];
    char* h = WriteDumpRow(out + lead, addr, width, p, ulen, static_cast<size_t>(row), hexLen);
    MarkRowFixups(h, hexLen, len, FixupOrigin, FixupUnit, Fixups, FixupCount, ListNames);
    FixupOrigin += static_cast<uint32_t>(len);
    if (!sc.Names.empty()) {
      std::memcpy(need(n, sc.Names.size()), sc.Names.data(), sc.Names.size());
      n += sc.Names.size();
    }
    p += len;
    left -= len;
    if (left <= 0) {
      char* t = need(n, Trail.size());
      for (size_t k = 0; k < Trail.size(); ++k) t[k] = Trail[k];
      n += Trail.size();
    }
    const std::string_view text(line.data(), n);
    if (!(left > 0 || EndLast))
      EmitText(text);
    else if (plainEnds && sc.Names.empty())
      EmitPlainLine(text);
    else
      EmitLine(text);
  }
}

void DumpCodeRow(const uint8_t* Data, int32_t Count, uint32_t AddrBase, int32_t WidthBasis, uint32_t FixupOrigin,
                 const TUnit* FixupUnit, const TFixupEntry* Fixups, int32_t FixupCount, bool ListNames) {
  constexpr int32_t kMinRow = 7;
  if (Count <= 0 || Count > 16) {
    DumpBytes(Data, Count, AddrBase, WidthBasis, FixupOrigin, kMinRow, FixupUnit, Fixups, FixupCount, ListNames, "{ ",
              " }", true);
    return;
  }
  if (!Fixups) FixupCount = 0;
  const size_t width = std::max(AddressDigits(AddrBase, WidthBasis, Count), HexDigitsOf(AddrBase));
  const size_t len = static_cast<size_t>(Count);
  const size_t row = len < 16 ? std::max<size_t>(len, kMinRow) : 16;
  // "{ ", the address, ": ", the printable view filled to the row width,
  // then the hex column of the row width between bars, names and " }".
  const size_t hexLen = 3 * row + 1;
  const size_t n = 2 + width + 2 + row + hexLen;
  TDumpState& sc = Dump;
  std::string& line = sc.Row;
  constexpr size_t kLongest = 2 + 9 + 2 + 16 + 3 * 16 + 1 + 2;
  if (line.size() < kLongest) line.resize(kLongest);
  char* out = line.data();
  out[0] = '{';
  out[1] = ' ';
  char* h = WriteDumpRow(out + 2, AddrBase, width, Data, len, row, hexLen);
  // Most rows have no fixup.
  if (FixupCount > 0 && Fixups->Offset() - FixupOrigin <= static_cast<uint32_t>(Count))
    MarkRowFixups(h, hexLen, Count, FixupOrigin, FixupUnit, Fixups, FixupCount, ListNames);
  else
    sc.Names.clear();
  size_t end = n;
  if (!sc.Names.empty()) {
    if (line.size() < n + sc.Names.size() + 2) line.resize(n + sc.Names.size() + 2);
    std::memcpy(line.data() + n, sc.Names.data(), sc.Names.size());
    end += sc.Names.size();
  }
  line[end] = ' ';
  line[end + 1] = '}';
  const std::string_view text(line.data(), end + 2);
  if (sc.Names.empty())
    EmitPlainLine(text);
  else
    EmitLine(text);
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

void ShowRawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last) {
  // The bounds come from the file: the last one is shown as the 32-bit
  // number it is, the size is taken in 64 bits.
  EmitFormat("raw[$%x..$%x]", {First, static_cast<uint32_t>(Last) - 1u});
  if (At != -1) EmitFormat("at $%x", {At});
  int32_t actual = 0;
  int64_t from = static_cast<int64_t>(At) + First;
  if (from < 0 || from > INT32_MAX) return;
  const int64_t size = static_cast<int64_t>(Last) - First;
  if (size < 0) return;
  const auto clipped = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  const uint8_t* bytes = BlockBytes(U, static_cast<int32_t>(from), clipped, actual);
  if (!bytes) return;
  EmitNewLine();
  int32_t k = FirstFixupAtOrAfter(U, static_cast<uint32_t>(from));
  const TFixupEntry* fixups = k < U->FixupCount ? U->Fixups.data() + k : nullptr;
  DumpBytes(bytes, actual, static_cast<uint32_t>(First), 0, static_cast<uint32_t>(from), 0, U, fixups,
            U->FixupCount - k, true);
}

}  // namespace morvia
