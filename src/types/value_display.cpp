/*
 * Turns the bytes of a typed value into sink events and implements the two sinks that receive
 * them, one printing and one building a TValue tree. DecodeTypedValue resolves the type,
 * DecodeValueIn checks depth and work left and calls the type's own decoder, and that decoder
 * feeds the sink, often coming back here for nested values. Depth and budget live in the thread's
 * ValueDisplay. Composites must be reported as Open, contents, Close, Leave; whatever arrives
 * between Close and Leave counts as raw bytes trailing the composite.
 */
#include "types/value_display.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "loader/fixups.h"
#include "loader/input_cursor.h"
#include "loader/listing_run.h"
#include "loader/type_base.h"
#include "loader/unit.h"
#include "output/codepage.h"
#include "output/printer.h"
#include "records/proc_decls.h"
#include "types/array_types.h"
#include "types/simple_types.h"

namespace morvia {

// Each thread has its own copy, so displays running in parallel do not spend each other's steps or
// disturb the nesting count.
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
// Comes to 128 steps, so a 4-byte value shown from the top starts with 128 + 16 * 4 = 192.
constexpr uint64_t kValueStepsBase = 2 * kMaxValueNesting;

}  // namespace

// Grants all N steps or none. A refusal also empties the budget, so that smaller requests later in
// the same value fail too instead of showing scattered pieces.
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

// The gate that nested values pass through. It returns -1 without emitting anything when the type
// or data is null, the depth limit is reached or the budget is spent.
int32_t DecodeValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant, TValueSink& Out) {
  (void)U;  // the unit that defines Def is its owner
  if (!Def || !Data) return -1;
  TValueDisplayState& st = ValueDisplay;
  // Only the outermost value sets the budget; nested ones draw on what is left. This must come
  // before the count is raised below, which is what marks the value as nested.
  if (st.Nesting == 0) st.StepsLeft = kValueStepsBase + kValueStepsPerByte * static_cast<uint64_t>(Size);
  if (st.Nesting >= kMaxValueNesting || !TakeValueSteps(1)) return -1;
  // Counts the level in a destructor so that it is undone on every way out, exceptions included. A
  // level left behind would keep later values from getting a fresh budget.
  struct Nesting {
    Nesting() { ++ValueDisplay.Nesting; }
    ~Nesting() { --ValueDisplay.Nesting; }
  } nesting;
  if (!Constant) return Def->DecodeValue(Data, Size, Out);
  FixupCursorScope cursor;
  // The size is capped before the cast because a Size above INT32_MAX would turn negative.
  SetFixupBlock(Data, Data, static_cast<int32_t>(std::min<uint32_t>(Size, INT32_MAX)));
  return Def->DecodeConstValue(Data, Size, Out);
}

int32_t PrintValueIn(TUnit* U, TTypeDef* Def, const uint8_t* Data, uint32_t Size, bool Constant) {
  TListingValueSink sink;
  return DecodeValueIn(U, Def, Data, Size, Constant, sink);
}

// Shows the value and, with DumpRest, the bytes its type did not cover. With Size 12 and a type
// that shows 8, the last 4 are dumped; a result of -1 counts as 0 used, so all 12 are. The return
// value is the type's own result and leaves out the dumped rest.
int32_t DecodeTypedValue(TUnit* U, int32_t TypeIndex, const uint8_t* Data, uint32_t Size, bool DumpRest,
                         bool Constant, TValueSink& Out) {
  if (!Data || !U) return -1;
  TResolved<TTypeDef> def = U->ResolveTypeDef(TypeIndex);
  int32_t r = DecodeValueIn(def.Unit, def.Entry, Data, Size, Constant, Out);
  if (!DumpRest) return r;
  uint32_t used = r < 0 ? 0 : static_cast<uint32_t>(r);
  if (used >= Size) return r;
  const uint8_t* block = U->DataBlock;
  // Bytes inside the unit's data block go out as a range, with First and Last counted from At. For
  // a value at block offset $100 with 8 of 12 bytes used, the range is 8, $100, 12. Bytes
  // elsewhere have no block offset and are dumped directly.
  if (block && U->DataBlockSize > 0 && Data >= block && Data < block + U->DataBlockSize)
    Out.RawRange(U, static_cast<int32_t>(used), static_cast<int32_t>(Data - block), static_cast<int32_t>(Size));
  else
    Out.Dump(Data + used, static_cast<int32_t>(std::min<uint32_t>(Size - used, INT32_MAX)), used);
  return r;
}

int32_t ShowTypedValue(TUnit* U, int32_t TypeIndex, const uint8_t* Data, uint32_t Size, bool DumpRest,
                       bool Constant) {
  TListingValueSink sink;
  return DecodeTypedValue(U, TypeIndex, Data, Size, DumpRest, Constant, sink);
}

// Needs 4 readable bytes at Data. A fixup takes precedence over the stored number, which then is
// only the addend, so a stored 0 under a fixup is a reference and not nil.
void DecodePointerValue(const uint8_t* Data, std::string_view NilText, TValueSink& Out, const TTypeDef* Self,
                        TLiteralHook Hook) {
  uint32_t a = LoadU32(Data);
  const TFixupEntry* f = nullptr;
  if (TakeFixupFor(Data, 4, true, f) && f) {
    TPointerValue p;
    p.Fixup = f;
    p.FixupUnit = FixupCursor.FixupUnit;
    p.Addend = a;
    PName target = p.FixupUnit ? p.FixupUnit->AddrNameAt(f->Target) : nullptr;
    // The hook is asked only when the target has a name entry and that name is empty. A named
    // target is shown by name alone, and a missing entry yields no literal.
    p.HasLiteral = target && target[0] == 0 && Hook && Hook(Self, f->Target, a, p.Literal, p.LiteralLength);
    Out.Pointer(p);
    return;
  }
  if (a != 0) {
    char text[12];
    // Padded to eight digits: $401000 becomes "$00401000", which with its end mark takes 10 of the
    // 12 characters.
    std::snprintf(text, sizeof text, "$%8.8X", a);
    Out.Scalar(TValue::sAddress, a, 0, text);
  } else {
    Out.Scalar(TValue::sNil, 0, 0, NilText);
  }
}

// Works on the unit of the fixup taken last, so it is meant to be called from a literal hook,
// after DecodePointerValue has taken one. With 32 bytes in the routine and Ofs 8, Left becomes 24.
const uint8_t* LiteralBytesAt(int32_t Target, uint32_t Ofs, uint32_t& Left) {
  TUnit* fu = FixupCursor.FixupUnit;
  if (!fu) return nullptr;
  TResolved<TDCURec> d = fu->ResolveAddrDecl(Target);
  auto* proc = RecordCast<TProcDeclBase>(d.Entry);
  if (!proc) return nullptr;
  int32_t n = 0;
  const uint8_t* bytes = BlockBytes(d.Unit, proc->CodeOfs, static_cast<int32_t>(proc->Sz), n);
  if (!bytes || Ofs >= static_cast<uint32_t>(n)) return nullptr;
  Left = static_cast<uint32_t>(n) - Ofs;
  return bytes + Ofs;
}

bool LongStrLiteral(const uint8_t* Data, uint32_t Size, const uint8_t*& Text, int32_t& Length) {
  // The smallest block is 9 bytes: 4 for the count, 4 for the length, no characters and the
  // closing 0. For "abc" it is 12 bytes and Length is 3.
  if (!Data || Size < 9) return false;
  if (LoadU32(Data) != 0xFFFFFFFFu) return false;
  int32_t len = static_cast<int32_t>(LoadU32(Data + 4));
  // Added in 64 bits, so a length near INT32_MAX cannot wrap around and pass the test.
  if (len < 0 || static_cast<uint64_t>(len) + 9 > Size) return false;
  if (Data[8 + len] != 0) return false;
  Text = Data + 8;
  Length = len;
  return true;
}

int32_t ShowLongStrLiteral(const uint8_t* Data, uint32_t Size) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  if (!LongStrLiteral(Data, Size, text, len)) return -1;
  EmitQuotedString(text, len);
  return len + 9;
}

// The listing's text.

TListingValueSink::TListingValueSink() : typeIndices_(ValueDisplay.TypeIndices) {}

// A float is formatted from its number and Text is ignored; for the other kinds Text is printed as
// it is.
void TListingValueSink::Scalar(TValue::TScalar Kind, int64_t, long double Float, std::string_view Text) {
  if (Kind == TValue::sFloat)
    EmitFormat("%g", {Float});
  else
    EmitText(Text);
}

void TListingValueSink::String(const uint8_t* Data, int32_t Length) { EmitQuotedString(Data, Length); }

void TListingValueSink::Pointer(const TPointerValue& P) {
  if (P.HasLiteral) {
    EmitQuotedString(P.Literal, P.LiteralLength);
    // The length is given because the text begins with a 0 byte, which would otherwise end it at
    // once. The brace opened here is closed at the end of the method.
    EmitText(std::string_view("\0{", 2));
  }
  EmitText("@");
  if (P.FixupUnit) {
    {
      AuxText aux;
      EmitFormat("K%x ", {P.Fixup->Kind()});
    }
    EmitText(AddrRefWithIndex(P.FixupUnit, P.Fixup->Target));
  }
  if (P.Addend != 0) EmitFormat("+$%x", {P.Addend});
  if (P.HasLiteral) EmitText("}");
}

// Returns the indentation from before the composite, and the caller hands it back to Leave. An
// enum cast stays on the current level; the others indent by 2.
int32_t TListingValueSink::Open(TValue::TKind Kind, std::string_view Name) {
  // Kinds beyond the fixed array are not recorded, but the depth still counts so that Leave stays
  // balanced. Next and Close then treat such a level as an array.
  if (depth_ < static_cast<int>(std::size(open_))) open_[depth_] = Kind;
  ++depth_;
  const int32_t level = Printer.NestLevel;
  switch (Kind) {
    case TValue::vEnumCast:
      EmitText(Name);
      EmitText("(");
      return level;
    case TValue::vSet:
      EmitText("[");
      break;
    default:
      EmitText("(");
      break;
  }
  Printer.NestLevel += 2;
  return level;
}

void TListingValueSink::Next() {
  const TValue::TKind k = depth_ > 0 && depth_ <= static_cast<int>(std::size(open_)) ? open_[depth_ - 1] : TValue::vArray;
  EmitText(k == TValue::vRecord ? std::string_view(";\0", 2) : std::string_view(",\0", 2));
}

void TListingValueSink::Range() { EmitText(".."); }

void TListingValueSink::FieldName(std::string_view Name) {
  EmitText(Name);
  EmitText(": ");
}

// Prints the bracket but leaves depth and indentation alone, so a dump that follows still belongs
// to this composite until Leave.
void TListingValueSink::Close() {
  const TValue::TKind k = depth_ > 0 && depth_ <= static_cast<int>(std::size(open_)) ? open_[depth_ - 1] : TValue::vArray;
  EmitText(k == TValue::vSet ? "]" : ")");
}

void TListingValueSink::Leave(int32_t Token) {
  Printer.NestLevel = Token;
  if (depth_ > 0) --depth_;
}

void TListingValueSink::Dump(const uint8_t* Data, int32_t Count, uint32_t AddrBase) {
  EmitNewLine();
  DumpBytes(Data, Count, AddrBase, 0, AddrBase, 0, nullptr, nullptr, 0, false);
}

void TListingValueSink::RawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last) {
  ShowRawRange(U, First, At, Last);
}

void TListingValueSink::Typecast(int32_t TypeIndex, std::string_view TypeName, int32_t Low, int32_t High) {
  if (typeIndices_) EmitFormat("{T#%x}", {TypeIndex});
  EmitText(TypeName);
  EmitFormat("(%s)", {FormatHex64(Low, High)});
}

// The tree.

TValueTreeSink::TValueTreeSink() = default;

// Places a node by the state of the innermost open composite and returns where it landed. Open
// keeps that address on the stack. It stays valid because, while a composite is on the stack, new
// nodes go into it and not into the vector that holds it.
TValue& TValueTreeSink::Add(TValue Node) {
  if (stack_.empty()) {
    // The first node becomes the root; later ones outside any composite, such as a dump of the
    // remaining bytes, join its Tail.
    if (root_.Kind == TValue::vNone && root_.Tail.empty()) {
      root_ = std::move(Node);
      return root_;
    }
    root_.Tail.push_back(std::move(Node));
    return root_.Tail.back();
  }
  TValue& top = *stack_.back();
  if (closed_.back()) {
    top.Tail.push_back(std::move(Node));
    return top.Tail.back();
  }
  if (top.Kind == TValue::vSet) {
    // An element, or the end of the range the last element began.
    if (!top.Items.empty() && top.Items.back().Closed == false) {
      TValue& run = top.Items.back();
      run.Items.push_back(std::move(Node));
      run.Closed = true;
      return run.Items.back();
    }
    TValue run;
    run.Kind = TValue::vRun;
    run.Items.push_back(std::move(Node));
    top.Items.push_back(std::move(run));
    return top.Items.back().Items.back();
  }
  // Keeps Names parallel to Items. A field that came without FieldName gets an empty name; after
  // FieldName the count is already one ahead and nothing is added.
  if (top.Kind == TValue::vRecord && top.Names.size() < top.Items.size() + 1) top.Names.emplace_back();
  top.Items.push_back(std::move(Node));
  return top.Items.back();
}

void TValueTreeSink::Scalar(TValue::TScalar Kind, int64_t Int, long double Float, std::string_view Text) {
  TValue v;
  v.Kind = TValue::vScalar;
  v.Scalar = Kind;
  v.Int = Int;
  v.Float = Float;
  v.Text = Kind == TValue::sFloat ? FormatText("%g", {Float}) : std::string(Text);
  Add(std::move(v));
}

void TValueTreeSink::String(const uint8_t* Data, int32_t Length) {
  TValue v;
  v.Kind = TValue::vString;
  if (Data && Length > 0) v.Bytes.assign(Data, Data + Length);
  Add(std::move(v));
}

void TValueTreeSink::Pointer(const TPointerValue& P) {
  TValue v;
  v.Kind = TValue::vPointer;
  v.Int = P.Addend;
  v.FixupKind = P.Fixup->Kind();
  v.Target = P.Fixup->Target;
  v.Named = P.FixupUnit != nullptr;
  if (P.FixupUnit) {
    v.TargetText = std::string(AddrRefWithIndex(P.FixupUnit, P.Fixup->Target));
    v.TargetName = P.FixupUnit->WriteAddrRef(P.Fixup->Target, false);
    v.TargetUnit = P.FixupUnit->UnitName;
    // The unit and name set so far are those of the unit holding the fixup. For an import whose
    // index lies within UsedUnits the unit name is replaced below; otherwise it stays.
    v.TargetOwnName = std::string(NameView(P.FixupUnit->AddrNameAt(P.Fixup->Target)));
    // An imported name is the used unit's.
    if (const TDCURec* d = P.FixupUnit->AddrDeclAt(P.Fixup->Target))
      if (const TImpDef* imp = const_cast<TDCURec*>(d)->AsImpDef(); imp && imp->UnitIndex >= 0 &&
                                                                    static_cast<size_t>(imp->UnitIndex) <
                                                                        P.FixupUnit->UsedUnits.size())
        v.TargetUnit = std::string(NameView(P.FixupUnit->UsedUnits[static_cast<size_t>(imp->UnitIndex)]->Name));
  }
  v.HasLiteral = P.HasLiteral;
  if (P.HasLiteral && P.Literal && P.LiteralLength > 0) v.Bytes.assign(P.Literal, P.Literal + P.LiteralLength);
  Add(std::move(v));
}

// The node starts with Closed false and only Close sets it, so a composite abandoned halfway can
// be told apart in the tree. The token is 0 because Leave ignores it here.
int32_t TValueTreeSink::Open(TValue::TKind Kind, std::string_view Name) {
  TValue v;
  v.Kind = Kind;
  v.Text = std::string(Name);
  v.Closed = false;
  stack_.push_back(&Add(std::move(v)));
  closed_.push_back(false);
  return 0;
}

void TValueTreeSink::Next() {}

void TValueTreeSink::Range() {
  // The run the last element began waits for its end.
  if (!stack_.empty() && stack_.back()->Kind == TValue::vSet && !stack_.back()->Items.empty())
    stack_.back()->Items.back().Closed = false;
}

void TValueTreeSink::FieldName(std::string_view Name) {
  if (stack_.empty() || stack_.back()->Kind != TValue::vRecord) return;
  TValue& r = *stack_.back();
  // Drops a name that never received a value: with 1 item and 2 names, the second name is cut
  // before the new one is added.
  r.Names.resize(r.Items.size());
  r.Names.emplace_back(Name);
}

// Marks the composite but keeps it on the stack, so that nodes arriving before Leave go to its
// Tail and not among its items.
void TValueTreeSink::Close() {
  if (stack_.empty()) return;
  stack_.back()->Closed = true;
  closed_.back() = true;
}

void TValueTreeSink::Leave(int32_t) {
  if (stack_.empty()) return;
  TValue& v = *stack_.back();
  // A record whose bytes follow raw has not shown every field.
  if (v.Kind == TValue::vRecord && !v.Tail.empty()) v.Complete = false;
  stack_.pop_back();
  closed_.pop_back();
}

void TValueTreeSink::Dump(const uint8_t* Data, int32_t Count, uint32_t AddrBase) {
  TValue v;
  v.Kind = TValue::vDump;
  v.Int = AddrBase;
  if (Data && Count > 0) v.Bytes.assign(Data, Data + Count);
  Add(std::move(v));
}

// Copies the bytes First to Last, counted from At, as far as the block supplies them. The three
// positions are kept even when no bytes can be copied.
void TValueTreeSink::RawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last) {
  TValue v;
  v.Kind = TValue::vRawRange;
  v.RawFirst = First;
  v.RawAt = At;
  v.RawLast = Last;
  // Widened to 64 bits because At + First could overflow 32; the result is checked against
  // INT32_MAX before it is narrowed.
  const int64_t from = static_cast<int64_t>(At) + First;
  const int64_t size = static_cast<int64_t>(Last) - First;
  int32_t actual = 0;
  if (from >= 0 && from <= INT32_MAX && size > 0)
    if (const uint8_t* p = BlockBytes(U, static_cast<int32_t>(from), static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)), actual))
      v.Bytes.assign(p, p + actual);
  Add(std::move(v));
}

void TValueTreeSink::Typecast(int32_t TypeIndex, std::string_view TypeName, int32_t Low, int32_t High) {
  TValue v;
  v.Kind = TValue::vTypecast;
  v.TypeIndex = TypeIndex;
  v.Text = std::string(TypeName);
  // Low passes through uint32_t so that its sign does not spread into the upper half: Low = -1
  // with High = 0 gives $FFFFFFFF, not -1.
  v.Int = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(High)) << 32 | static_cast<uint32_t>(Low));
  Add(std::move(v));
}

TValue TValueTreeSink::Take() {
  // The stack points into root_, so it is emptied before the tree moves out. root_ is not reset,
  // so one sink serves one value.
  stack_.clear();
  closed_.clear();
  return std::move(root_);
}

// Signed sizes 1, 2 and 4 print as numbers, so the single byte $FF gives "-$1". Unsigned values
// and odd sizes print their bytes from the last to the first: $34, $12 gives "$1234".
std::string IntValueText(const uint8_t* Data, int32_t Size, bool Signed) {
  if (Signed && (Size == 1 || Size == 2 || Size == 4)) {
    int32_t v;
    if (Size == 1)
      v = static_cast<int8_t>(Data[0]);
    else if (Size == 2)
      v = static_cast<int16_t>(Data[0] | Data[1] << 8);
    else
      v = static_cast<int32_t>(LoadU32(Data));
    // Negated as unsigned, since the lowest 32-bit value has no positive counterpart; it prints as
    // "-$80000000".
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

// Printable bytes show both forms, control codes only the number: 65 gives 'A'{#$41} and 10 gives
// #10.
std::string CharLiteral(uint8_t B) {
  if (B >= 32) return FormatText("'%s'{#$%x}", {static_cast<char>(B), B});
  return FormatText("#%d", {B});
}

std::string WideCharLiteral(uint16_t W) {
  // Codes from 256 up are mapped to a single byte for display, while the number shown remains W.
  // The euro sign maps to byte 128 and so is quoted.
  uint8_t c = W < 256 ? static_cast<uint8_t>(W) : UnicodeToCp1252(W);
  if (c >= 32) return FormatText("'%s'{#$%x}", {static_cast<char>(c), W});
  return FormatText("#%d", {W});
}

// Only the exact patterns for 0 and 1 give a plain word. A single byte 2 gives "true" with its raw
// value in braces, and so does a first byte of 0 followed by a nonzero one.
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

// Quotes are opened and closed around runs of printable bytes, with control codes between them: a,
// 10, b gives 'a'#10'b'. A quote character is doubled, and empty input gives ''.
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
    // Each pass prints the bytes up to the next quote character and then that quote doubled. It
    // moves on by at least one byte, since Data[k] is either part of the run or the quote itself.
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
