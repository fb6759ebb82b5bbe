#include "types/value_display.h"

#include <algorithm>

#include "loader/fixups.h"
#include "loader/input_cursor.h"
#include "loader/type_base.h"
#include "loader/unit.h"
#include "output/codepage.h"
#include "output/printer.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"

namespace morvia {

thread_local TValueDisplayState ValueDisplay;

namespace {

// Values of types that contain themselves (an array of its own type) would
// recurse without end; beyond this depth a value is not shown.
constexpr int kMaxValueNesting = 64;

// A record whose fields are all of its own type shows every field with all
// the bytes up to its end, and so on down the nesting: the work (and the
// text) would grow with the field count to the power of the depth. One value
// shown from the top may therefore take at most this many steps per byte it
// has, and a few for the nesting itself; a step is one nested value, or one
// row of a raw dump inside the value. Past that nested values are not shown.
// No real value needs as much: a set takes at most 8 steps per byte.
constexpr uint64_t kValueStepsPerByte = 16;
constexpr uint64_t kValueStepsBase = 2 * kMaxValueNesting;

}  // namespace

bool TakeValueSteps(uint64_t N) {
  TValueDisplayState& st = ValueDisplay;
  if (st.Nesting == 0) return true;
  if (st.StepsLeft < N) {
    st.StepsLeft = 0;
    return false;
  }
  st.StepsLeft -= N;
  return true;
}

bool ValueStepsLeft() { return ValueDisplay.Nesting == 0 || ValueDisplay.StepsLeft > 0; }

int32_t PrintValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant) {
  if (!Def || !Data) return -1;
  TValueDisplayState& st = ValueDisplay;
  if (st.Nesting == 0) st.StepsLeft = kValueStepsBase + kValueStepsPerByte * static_cast<uint64_t>(Size);
  if (st.Nesting >= kMaxValueNesting || !TakeValueSteps(1)) return -1;
  struct Nesting {
    Nesting() { ++ValueDisplay.Nesting; }
    ~Nesting() { --ValueDisplay.Nesting; }
  } nesting;
  (void)U;  // the unit that defines Def is its owner
  if (!Constant) return Def->PrintValue(Data, Size);
  FixupCursorScope cursor;
  SetFixupBlock(Data, Data, static_cast<int32_t>(std::min<uint32_t>(Size, INT32_MAX)));
  return Def->PrintConstValue(Data, Size);
}

int32_t ShowTypedValue(TUnit* U, int32_t TypeIndex, const uint8_t* Data, uint32_t Size, bool DumpRest,
                       bool Constant) {
  if (!Data || !U) return -1;
  TResolved<TTypeDef> def = U->ResolveTypeDef(TypeIndex);
  int32_t r = PrintValueIn(def.Unit, def.Entry, Data, Size, Constant);
  if (!DumpRest) return r;
  uint32_t used = r < 0 ? 0 : static_cast<uint32_t>(r);
  if (used >= Size) return r;
  const uint8_t* block = U->DataBlock;
  if (block && U->DataBlockSize > 0 && Data >= block && Data < block + U->DataBlockSize) {
    ShowRawRange(U, static_cast<int32_t>(used), static_cast<int32_t>(Data - block), static_cast<int32_t>(Size));
  } else {
    EmitNewLine();
    DumpBytes(Data + used, static_cast<int32_t>(std::min<uint32_t>(Size - used, INT32_MAX)), used, 0, used, 0,
              nullptr, nullptr, 0, false);
  }
  return r;
}

void ShowPointerValue(const uint8_t* Data, std::string_view NilText, const TTypeDef* Self, TLiteralHook Hook) {
  uint32_t a = LoadU32(Data);
  const TFixupEntry* f = nullptr;
  if (TakeFixupFor(Data, 4, true, f) && f) {
    TUnit* fu = FixupCursor.FixupUnit;
    PName target = fu ? fu->AddrNameAt(f->Target) : nullptr;
    bool literal = target && target[0] == 0 && Hook && Hook(Self, f->Target, a);
    if (literal) EmitText(std::string_view("\0{", 2));
    EmitText("@");
    WriteFixupRef(f);
    if (a != 0) EmitFormat("+$%x", {a});
    if (literal) EmitText("}");
    return;
  }
  if (a != 0)
    EmitFormat("$%8.8x", {a});
  else
    EmitText(NilText);
}

const uint8_t* LiteralBytesAt(int32_t Target, uint32_t Ofs, uint32_t& Left) {
  TUnit* fu = FixupCursor.FixupUnit;
  if (!fu) return nullptr;
  TResolved<TDCURec> d = fu->ResolveAddrDecl(Target);
  auto* proc = dynamic_cast<TProcDeclBase*>(d.Entry);
  if (!proc) return nullptr;
  int32_t n = 0;
  const uint8_t* bytes = BlockBytes(d.Unit, proc->CodeOfs, static_cast<int32_t>(proc->Sz), n);
  if (!bytes || Ofs >= static_cast<uint32_t>(n)) return nullptr;
  Left = static_cast<uint32_t>(n) - Ofs;
  return bytes + Ofs;
}

int32_t ShowLongStrLiteral(const uint8_t* Data, uint32_t Size) {
  if (!Data || Size < 9) return -1;
  if (LoadU32(Data) != 0xFFFFFFFFu) return -1;
  int32_t len = static_cast<int32_t>(LoadU32(Data + 4));
  if (len < 0 || static_cast<uint64_t>(len) + 9 > Size) return -1;
  if (Data[8 + len] != 0) return -1;
  EmitQuotedString(Data + 8, len);
  return len + 9;
}

std::string IntValueText(const uint8_t* Data, int32_t Size, bool Signed) {
  if (Signed && (Size == 1 || Size == 2 || Size == 4)) {
    int32_t v;
    if (Size == 1)
      v = static_cast<int8_t>(Data[0]);
    else if (Size == 2)
      v = static_cast<int16_t>(Data[0] | Data[1] << 8);
    else
      v = static_cast<int32_t>(LoadU32(Data));
    if (v < 0) return FormatText("-$%x", {0u - static_cast<uint32_t>(v)});
    return FormatText(ValueDisplay.DecimalIndexFlag ? "%d" : "$%x", {v});
  }
  if (Signed && Size == 8) {
    return FormatHex64(static_cast<int32_t>(LoadU32(Data)), static_cast<int32_t>(LoadU32(Data + 4)));
  }
  // The raw bytes, last first; a size of 0 or less has none.
  std::string out = "$";
  for (int32_t k = Size; k-- > 0;) out += HexByte(Data[k]);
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
  // No bytes are no boolean: only the (empty) raw text, never a read.
  if (Size <= 0) return FormatText("true{%s}", {IntValueText(Data, 0, false)});
  bool restZero = true;
  for (int32_t k = 1; k < Size; ++k)
    if (Data[k] != 0) restZero = false;
  if (restZero && Data[0] == 0) return "false";
  if (restZero && Data[0] == 1) return "true";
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

void EmitQuotedString(const uint8_t* Data, int32_t Length) {
  if (Length <= 0) {
    EmitText("''");
    return;
  }
  int32_t k = 0;
  while (k < Length) {
    if (Data[k] < 32) {
      EmitFormat("#%d", {Data[k]});
      ++k;
      continue;
    }
    // One quoted run: the bytes themselves, each quote character twice.
    EmitText("'");
    while (k < Length && Data[k] >= 32) {
      int32_t j = k;
      while (j < Length && Data[j] >= 32 && Data[j] != '\'') ++j;
      if (j > k) EmitText(std::string_view(reinterpret_cast<const char*>(Data + k), static_cast<size_t>(j - k)));
      if (j < Length && Data[j] == '\'') {
        EmitText("''");
        ++j;
      }
      k = j;
    }
    EmitText("'");
  }
}

}  // namespace morvia
