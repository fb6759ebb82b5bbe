#include "code/disasm_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "code/disasm_hooks.h"
#include "loader/fixups.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

namespace {

// Text of the instruction not yet handed to the printer. It is emitted before
// anything that prints by itself (fixup names, the column padding, the
// self-reference hook) and at the end of every public operation. The buffer
// keeps slack behind its capacity, so that short pieces are copied as whole
// words without a test per byte.
class TPendingText {
 public:
  static constexpr size_t kCapacity = 128;
  static constexpr size_t kSlack = 16;

  void Add(std::string_view S) {
    if (S.size() > kCapacity - Len_) {
      Flush();
      if (S.size() > kCapacity) {
        EmitText(S);
        return;
      }
    }
    std::memcpy(Buf_ + Len_, S.data(), S.size());
    Len_ += S.size();
  }
  // Len (at most 16) characters of a 16-byte chunk.
  void AddChunk(const char (&Chunk)[16], size_t Len) {
    Room();
    std::memcpy(Buf_ + Len_, Chunk, 16);
    Len_ += Len;
  }
  void AddChar(char C) {
    Room();
    Buf_[Len_++] = C;
  }
  // Upper-case hex of V with at least MinDigits digits.
  void AddHex(uint32_t V, int MinDigits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    int n = 8;
    while (n > MinDigits && (V >> ((n - 1) * 4)) == 0) --n;
    Room();
    for (int d = n - 1; d >= 0; --d) Buf_[Len_++] = kHex[(V >> (d * 4)) & 15];
  }
  void AddDollarHex(uint32_t V, int MinDigits) {
    Room();
    Buf_[Len_++] = '$';
    AddHex(V, MinDigits);
  }
  void AddDec(int32_t V) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char tmp[12];
    char* end = tmp + sizeof tmp;
    char* p = end;
    uint32_t u = V < 0 ? 0u - static_cast<uint32_t>(V) : static_cast<uint32_t>(V);
    while (u >= 100) {
      const uint32_t two = (u % 100) * 2;
      u /= 100;
      *--p = kPairs[two + 1];
      *--p = kPairs[two];
    }
    if (u >= 10) {
      *--p = kPairs[u * 2 + 1];
      *--p = kPairs[u * 2];
    } else {
      *--p = static_cast<char>('0' + u);
    }
    if (V < 0) *--p = '-';
    Room();
    while (p < end) Buf_[Len_++] = *p++;
  }
  // Forgets what it knew of the printer's line; done at the start of every
  // public operation and whenever something else may have printed.
  void Begin() { LineKnown_ = false; }
  bool Pending() const { return Len_ != 0; }
  // Where the instruction's own text starts on the printer's line: after the
  // lead, which stands for the label that the code listing puts in front of
  // the line once the routine is done. The name column counts from there.
  int32_t TextStart = 0;
  // The length and indentation the printer's line would have with the
  // pending text, had the printer no reason to break it.
  int64_t LineLength() {
    Learn();
    return static_cast<int64_t>(LineLen_) + static_cast<int64_t>(Len_);
  }
  int32_t LineIndent() {
    Learn();
    return LineIndent_;
  }
  void Flush() {
    if (Len_ == 0) return;
    EmitText(std::string_view(Buf_, Len_));
    Len_ = 0;
    LineKnown_ = false;
  }
  // Flushes and ends the printer's line, unless that is left empty. Plain:
  // the pending text holds no byte below 32.
  void FlushLine(bool Plain) {
    if (Len_ > 0 && Plain)
      EmitPlainLine(std::string_view(Buf_, Len_));
    else if (Len_ > 0)
      EmitLine(std::string_view(Buf_, Len_));
    else if (CurrentLineLength() > 0)
      EmitNewLine();
    Len_ = 0;
    LineKnown_ = false;
  }

 private:
  void Learn() {
    if (LineKnown_) return;
    LineLen_ = CurrentLineLength();
    LineIndent_ = CurrentLineIndent();
    LineKnown_ = true;
  }
  // Makes room for one piece of at most kSlack characters.
  void Room() {
    if (Len_ > kCapacity) Flush();
  }
  char Buf_[kCapacity + kSlack];
  size_t Len_ = 0;
  int32_t LineLen_ = 0;
  int32_t LineIndent_ = 0;
  bool LineKnown_ = false;
};

thread_local TPendingText Out;

// Every name as a chunk, and the mnemonic column: the name filled with spaces
// to 6 characters, or followed by one space when it is longer.
struct TNameChunk {
  char Text[16] = {};
  uint8_t Len = 0;
};

struct TNameChunks {
  TNameChunk Plain[kNameCount];
  TNameChunk Column[kNameCount];
};

TNameChunks BuildNameChunks() {
  TNameChunks c;
  for (int k = 0; k < kNameCount; ++k) {
    std::string_view n = NameTable[k];
    TNameChunk& p = c.Plain[k];
    TNameChunk& col = c.Column[k];
    std::memcpy(p.Text, n.data(), n.size());
    p.Len = static_cast<uint8_t>(n.size());
    std::memcpy(col.Text, n.data(), n.size());
    const size_t width = n.size() < 6 ? 6 : n.size() + 1;
    for (size_t j = n.size(); j < width; ++j) col.Text[j] = ' ';
    col.Len = static_cast<uint8_t>(width);
  }
  return c;
}

const TNameChunks kNameChunks = BuildNameChunks();

[[gnu::always_inline]] inline void AddName(uint32_t Code) {
  if (Code < static_cast<uint32_t>(kNameCount)) Out.AddChunk(kNameChunks.Plain[Code].Text, kNameChunks.Plain[Code].Len);
}

constexpr char kPlusChunk[16] = " + ";

const uint8_t* ValueAt(uint8_t Pos) { return InstrRecord.InstrStart + Pos; }
uint16_t Word(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
uint32_t Dword(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
         static_cast<uint32_t>(P[3]) << 24;
}

bool WritesFixupName(const TFixupEntry* Fixup) { return Fixup && FixupCursor.FixupUnit; }

bool WriteFixupName(const TFixupEntry* Fixup) {
  if (!Fixup) return false;
  Out.Flush();
  const bool named = WriteFixupRef(Fixup);
  Out.Begin();
  return named;
}

// Whether a fixup on a value of that size refers into the routine itself.
bool IsSelfRef(const TFixupEntry* Fixup, uint8_t SizeCode) {
  return Fixup && Fixup->Target == DisasmHooks.SelfAddrIndex && DisasmHooks.MarkSelfRefHook && SizeCode == isDword;
}

// RefSize: the size class of the memory operand when it stands at or before
// the operand that holds the value, else msNone.
void ReportSelfRef(const TFixupEntry* Fixup, uint8_t SizeCode, uint8_t Pos, uint8_t RefSize) {
  if (!IsSelfRef(Fixup, SizeCode)) return;
  Out.Flush();
  DisasmHooks.MarkSelfRefHook(Dword(ValueAt(Pos)), RefSize, InstrRecord.Mnemonic);
  Out.Begin();
}

// PadToColumn(5) after a name. The pending text is kept when handing it to
// the printer could neither leave the line shorter than the column nor make
// the printer break it.
void PadAfterName() {
  const int32_t column = Out.TextStart + 5;
  const int64_t len = Out.LineLength();
  if (Printer.QuietDepth <= 0 && len >= column && Out.LineIndent() + len <= LineWidth) return;
  Out.Flush();
  PadToColumn(static_cast<uint8_t>(std::min(column, 255)));
  Out.Begin();
}

void Immediate(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup, uint8_t RefSize) {
  const bool named = WriteFixupName(Fixup);
  const uint8_t* p = ValueAt(Pos);
  switch (SizeCode) {
    case isByte:
      Out.AddDollarHex(p[0], 2);
      break;
    case isWord:
      Out.AddDollarHex(Word(p), 4);
      break;
    case isDword: {
      uint32_t v = Dword(p);
      if (!named) {
        Out.AddDollarHex(v, 8);
      } else if (v != 0) {
        Out.AddChar('+');
        Out.AddDollarHex(v, 8);
      }
      break;
    }
    case isQword:
    case isTbyte:
      Out.Add(CopyPrintable(p, SizeCode == isQword ? 8 : 10));
      break;
    case isFarPtr:
      if (!InstrRecord.OperandSize32) {
        Out.AddDollarHex(Dword(p), 8);
      } else {
        Out.AddDollarHex(Word(p + 4), 4);
        Out.AddChar(':');
        Out.AddDollarHex(Dword(p), 8);
      }
      break;
    default:
      Out.Add("?Immed");
      break;
  }
  ReportSelfRef(Fixup, SizeCode, Pos, RefSize);
}

int32_t SignedImm(bool Separator, uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup, uint8_t RefSize) {
  const uint8_t* p = ValueAt(Pos);
  int32_t v;
  switch (SizeCode) {
    case isByte:
      v = static_cast<int8_t>(p[0]);
      break;
    case isWord:
      v = static_cast<int16_t>(Word(p));
      break;
    case isDword:
      v = static_cast<int32_t>(Dword(p));
      break;
    default:
      Out.Add("?Int");
      return 0;
  }
  const uint16_t mn = InstrRecord.Mnemonic;
  const bool hexForm = SizeCode == isByte && (mn == ncOR || mn == ncAND || mn == ncXOR);
  const bool named = WritesFixupName(Fixup);
  if (Separator && !(v < 0 && !named && !hexForm)) Out.AddChunk(kPlusChunk, 3);
  WriteFixupName(Fixup);
  if (hexForm) {
    Out.AddDollarHex(static_cast<uint32_t>(v), 1);
  } else if (!named || SizeCode != isDword) {
    Out.AddDec(v);
  } else if (v != 0) {
    Out.AddChar('+');
    Out.AddDec(v);
  }
  ReportSelfRef(Fixup, SizeCode, Pos, RefSize);
  return v;
}

// The routine offset a relative operand of that size leads to; false for a
// size that no jump has.
bool RelativeTarget(uint8_t SizeCode, uint8_t Pos, uint32_t& Target) {
  const uint8_t* p = ValueAt(Pos);
  int32_t disp;
  switch (SizeCode) {
    case isByte:
      disp = static_cast<int8_t>(p[0]);
      break;
    case isWord:
      disp = static_cast<int16_t>(Word(p));
      break;
    case isDword:
      disp = static_cast<int32_t>(Dword(p));
      break;
    default:
      return false;
  }
  Target = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(InstrRecord.InstrEnd) -
                                 reinterpret_cast<uintptr_t>(FixupCursor.RegionStart)) +
           static_cast<uint32_t>(disp);
  return true;
}

// The label as LabelName spells it: "@@" and at least four hex digits; the
// result is its length.
size_t LabelText(uint32_t Target, char (&Label)[10]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Label[0] = Label[1] = '@';
  size_t n = 2;
  int digits = 8;
  while (digits > 4 && ((Target >> ((digits - 1) * 4)) & 15) == 0) --digits;
  for (int d = digits - 1; d >= 0; --d) Label[n++] = kHex[(Target >> (d * 4)) & 15];
  return n;
}

void JumpTarget(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  uint32_t target;
  if (!RelativeTarget(SizeCode, Pos, target)) {
    Out.Add("?Int");
    return;
  }
  if (WriteFixupName(Fixup)) return;
  char label[10];
  const size_t n = LabelText(target, label);
  Out.Add(std::string_view(label, n));
  if (DisasmHooks.JumpTargetHook) DisasmHooks.JumpTargetHook(target);
  if (Options.DebugMode) {
    Out.Add("; (0x");
    Out.AddHex(target, 1);
    Out.AddChar(')');
  }
}

void MemOperand() {
  const TInstrRecord& r = InstrRecord;
  struct TSizeWord {
    char Text[16];
    uint8_t Len;
  };
  static constexpr TSizeWord kSizeWords[9] = {{" ", 1},          {"BYTE PTR ", 9},  {"WORD PTR ", 9},
                                              {"DWORD PTR ", 10}, {"QWORD PTR ", 10}, {"TWORD PTR ", 10},
                                              {"DWORD PTR ", 10}, {"? PTR ", 6},     {"DQWORD PTR ", 11}};
  static constexpr char kScale[4][16] = {"", "2* ", "4* ", "8* "};
  const TSizeWord& size = kSizeWords[r.MemSize < 9 ? r.MemSize : 0];
  Out.AddChunk(size.Text, size.Len);
  if (!(r.MemSegment & kDefaultSegment) && r.MemSegment < 6) {
    AddName(kSegmentNames[r.MemSegment]);
    Out.AddChar(':');
  }
  Out.AddChar('[');
  const TNameCode* regs = r.AddrSize32 ? kReg32Names : kReg16Names;
  if (r.HasMemBase) AddName(regs[r.MemBase & 7]);
  if (r.HasMemIndex) {
    if (r.HasMemBase) Out.AddChunk(kPlusChunk, 3);
    if (r.MemScale & 3) Out.AddChunk(kScale[r.MemScale & 3], 3);
    AddName(regs[r.MemIndex & 7]);
  }
  if (r.MemDispSize != isNone) {
    if (r.HasMemBase || r.HasMemIndex)
      SignedImm(true, r.MemDispSize, r.MemDispPos, r.MemDispFixup, r.MemSize);
    else
      Immediate(r.MemDispSize, r.MemDispPos, r.MemDispFixup, r.MemSize);
  }
  Out.AddChar(']');
}

void Operand(const TInstrOperand& Op, uint8_t RefSize) {
  switch (Op.Kind) {
    case okName:
      AddName(Op.Value);
      PadAfterName();
      break;
    case okMemory:
      MemOperand();
      break;
    case okImmediate:
      Immediate(Op.Size, static_cast<uint8_t>(Op.Value), Op.Fixup, RefSize);
      break;
    case okConstant:
      Out.AddDollarHex(Op.Value, 1);
      break;
    case okJumpTarget:
      JumpTarget(Op.Size, static_cast<uint8_t>(Op.Value), Op.Fixup);
      break;
    case okSignedImm:
      SignedImm(false, Op.Size, static_cast<uint8_t>(Op.Value), Op.Fixup, RefSize);
      break;
    default:
      Out.AddChar('?');
      break;
  }
}

// What the text of a relative target reports, without the text.
void NoteJumpTarget(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  uint32_t target;
  if (!RelativeTarget(SizeCode, Pos, target)) return;
  if (Fixup && FixupCursor.FixupUnit) return;
  if (DisasmHooks.JumpTargetHook) DisasmHooks.JumpTargetHook(target);
}

void NoteSelfRef(const TFixupEntry* Fixup, uint8_t SizeCode, uint8_t Pos, uint8_t RefSize) {
  if (IsSelfRef(Fixup, SizeCode)) DisasmHooks.MarkSelfRefHook(Dword(ValueAt(Pos)), RefSize, InstrRecord.Mnemonic);
}

}  // namespace

bool InstructionTextPending() { return Out.Pending(); }

void NoteInstructionRefs() {
  const TInstrRecord& r = InstrRecord;
  uint8_t refSize = msNone;
  for (int k = 0; k < r.OperandCount && k < kMaxOperands; ++k) {
    const TInstrOperand& op = r.Operands[k];
    switch (op.Kind) {
      case okMemory:
        refSize = r.MemSize;
        if (r.MemDispSize != isNone) NoteSelfRef(r.MemDispFixup, r.MemDispSize, r.MemDispPos, refSize);
        break;
      case okImmediate:
      case okSignedImm:
        NoteSelfRef(op.Fixup, op.Size, static_cast<uint8_t>(op.Value), refSize);
        break;
      case okJumpTarget:
        NoteJumpTarget(op.Size, static_cast<uint8_t>(op.Value), op.Fixup);
        break;
      default:
        break;
    }
  }
}

void PrintInstruction(std::string_view Lead, bool EndLine) {
  const TInstrRecord& r = InstrRecord;
  Out.Begin();
  if (!Lead.empty()) Out.Add(Lead);
  struct TTextStart {
    explicit TTextStart(size_t Lead) { Out.TextStart = static_cast<int32_t>(std::min<size_t>(Lead, 250)); }
    ~TTextStart() { Out.TextStart = 0; }
  } textStart(Lead.size());
  for (int k = 0; k < r.PrefixCount; ++k) {
    AddName(r.Prefixes[k]);
    Out.AddChar(' ');
  }
  // The mnemonic: a stem (J_, SET_, ...) loses its "_" and is completed by
  // its first operand; other names fill the column unless a suffix follows.
  const uint32_t mn = r.Mnemonic;
  static constexpr TNameChunk kEmptyPlain = {};
  static constexpr TNameChunk kEmptyColumn = {"      ", 6};
  const TNameChunk& plain = mn < static_cast<uint32_t>(kNameCount) ? kNameChunks.Plain[mn] : kEmptyPlain;
  const TNameChunk& column = mn < static_cast<uint32_t>(kNameCount) ? kNameChunks.Column[mn] : kEmptyColumn;
  const bool stem = plain.Len > 0 && plain.Text[plain.Len - 1] == '_';
  if (r.NamePrefix) AddName(r.NamePrefix);
  if (stem)
    Out.AddChunk(plain.Text, plain.Len - 1u);
  else if (r.NameSuffix)
    Out.AddChunk(plain.Text, plain.Len);
  else
    Out.AddChunk(column.Text, column.Len);
  if (r.NameSuffix) {
    AddName(r.NameSuffix);
    Out.AddChar(' ');
  }
  uint8_t refSize = msNone;
  for (int k = 0; k < r.OperandCount && k < kMaxOperands; ++k) {
    if (k == 1)
      Out.AddChar(stem ? ' ' : ',');
    else if (k > 1)
      Out.AddChar(',');
    if (r.Operands[k].Kind == okMemory) refSize = r.MemSize;
    Operand(r.Operands[k], refSize);
  }
  if (Options.DebugMode) {
    Out.Add(" { OpCode : ");
    Out.AddHex(r.Mnemonic & 0xFF, 2);
    Out.Add(" }");
  }
  // Only Lead can bring a byte below 32: names, numbers and the printable
  // views of values have none.
  if (EndLine)
    Out.FlushLine(IsPlainText(Lead));
  else
    Out.Flush();
}

void PrintOperand(const TInstrOperand& Op) {
  Out.Begin();
  Operand(Op, Op.Kind == okMemory ? InstrRecord.MemSize : static_cast<uint8_t>(msNone));
  Out.Flush();
}

void PrintMemOperand() {
  Out.Begin();
  MemOperand();
  Out.Flush();
}

void PrintImmediate(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  Out.Begin();
  Immediate(SizeCode, Pos, Fixup, msNone);
  Out.Flush();
}

int32_t PrintSignedImm(bool Separator, uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  Out.Begin();
  int32_t v = SignedImm(Separator, SizeCode, Pos, Fixup, msNone);
  Out.Flush();
  return v;
}

void PrintJumpTarget(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  Out.Begin();
  JumpTarget(SizeCode, Pos, Fixup);
  Out.Flush();
}

}  // namespace morvia
