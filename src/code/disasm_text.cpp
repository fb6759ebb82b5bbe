#include "code/disasm_text.h"

#include <string_view>

#include "code/disasm_hooks.h"
#include "code/fixups.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

namespace {

// Text of the instruction not yet handed to the printer. It is emitted before
// anything that prints by itself (fixup names, the column padding, the
// self-reference hook) and at the end of every public operation.
class TPendingText {
 public:
  void Add(std::string_view S) {
    if (S.size() > sizeof(Buf_) - Len_) Flush();
    if (S.size() > sizeof(Buf_)) {
      EmitText(S);
      return;
    }
    for (char c : S) Buf_[Len_++] = c;
  }
  void AddChar(char C) {
    if (Len_ == sizeof(Buf_)) Flush();
    Buf_[Len_++] = C;
  }
  // Upper-case hex of V with at least MinDigits digits.
  void AddHex(uint32_t V, int MinDigits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char tmp[8];
    int n = 0;
    do {
      tmp[n++] = kHex[V & 15];
      V >>= 4;
    } while (V != 0);
    while (n < MinDigits) tmp[n++] = '0';
    if (static_cast<size_t>(n) > sizeof(Buf_) - Len_) Flush();
    while (n > 0) Buf_[Len_++] = tmp[--n];
  }
  void AddDollarHex(uint32_t V, int MinDigits) {
    AddChar('$');
    AddHex(V, MinDigits);
  }
  void AddDec(int32_t V) {
    char tmp[12];
    int n = 0;
    uint32_t u = V < 0 ? 0u - static_cast<uint32_t>(V) : static_cast<uint32_t>(V);
    do {
      tmp[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (V < 0) tmp[n++] = '-';
    if (static_cast<size_t>(n) > sizeof(Buf_) - Len_) Flush();
    while (n > 0) Buf_[Len_++] = tmp[--n];
  }
  void Flush() {
    if (Len_ == 0) return;
    EmitText(std::string_view(Buf_, Len_));
    Len_ = 0;
  }

 private:
  char Buf_[128];
  size_t Len_ = 0;
};

thread_local TPendingText Out;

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
  return WriteFixupRef(Fixup);
}

void ReportSelfRef(const TFixupEntry* Fixup, uint8_t SizeCode, uint8_t Pos) {
  if (!Fixup || Fixup->Target != SelfAddrIndex || !MarkSelfRefHook || SizeCode != isDword) return;
  Out.Flush();
  MarkSelfRefHook(Dword(ValueAt(Pos)));
}

void PadAfterName() {
  Out.Flush();
  PadToColumn(5);
}

void Immediate(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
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
  ReportSelfRef(Fixup, SizeCode, Pos);
}

int32_t SignedImm(bool Separator, uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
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
  if (Separator && !(v < 0 && !named && !hexForm)) Out.Add(" + ");
  WriteFixupName(Fixup);
  if (hexForm) {
    Out.AddDollarHex(static_cast<uint32_t>(v), 1);
  } else if (!named || SizeCode != isDword) {
    Out.AddDec(v);
  } else if (v != 0) {
    Out.AddChar('+');
    Out.AddDec(v);
  }
  ReportSelfRef(Fixup, SizeCode, Pos);
  return v;
}

void JumpTarget(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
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
      Out.Add("?Int");
      return;
  }
  if (WriteFixupName(Fixup)) return;
  const uint32_t target =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(InstrRecord.InstrEnd) -
                            reinterpret_cast<uintptr_t>(FixupCursor.RegionStart)) +
      static_cast<uint32_t>(disp);
  std::string label = LabelName(target);
  Out.Add(label);
  JumpTargets.push_back(std::move(label));
  if (DebugMode) {
    Out.Add("; (0x");
    Out.AddHex(target, 1);
    Out.AddChar(')');
  }
}

void MemOperand() {
  const TInstrRecord& r = InstrRecord;
  static constexpr std::string_view kSizeWords[8] = {"",      "BYTE PTR ",  "WORD PTR ",  "DWORD PTR ",
                                                     "QWORD PTR ", "TWORD PTR ", "DWORD PTR ", "? PTR "};
  LastMemSizeClass = r.MemSize;
  Out.Add(r.MemSize < 8 && r.MemSize != msNone ? kSizeWords[r.MemSize] : " ");
  if (!(r.MemSegment & kDefaultSegment) && r.MemSegment < 6) {
    Out.Add(NameOf(kSegmentNames[r.MemSegment]));
    Out.AddChar(':');
  }
  Out.AddChar('[');
  const TNameCode* regs = r.AddrSize32 ? kReg32Names : kReg16Names;
  if (r.HasMemBase) Out.Add(NameOf(regs[r.MemBase & 7]));
  if (r.HasMemIndex) {
    if (r.HasMemBase) Out.Add(" + ");
    static constexpr std::string_view kScale[4] = {"", "2* ", "4* ", "8* "};
    Out.Add(kScale[r.MemScale & 3]);
    Out.Add(NameOf(regs[r.MemIndex & 7]));
  }
  if (r.MemDispSize != isNone) {
    if (r.HasMemBase || r.HasMemIndex)
      SignedImm(true, r.MemDispSize, r.MemDispPos, r.MemDispFixup);
    else
      Immediate(r.MemDispSize, r.MemDispPos, r.MemDispFixup);
  }
  Out.AddChar(']');
}

void Operand(const TInstrOperand& Op) {
  switch (Op.Kind) {
    case okName:
      Out.Add(NameOf(Op.Value));
      PadAfterName();
      break;
    case okMemory:
      MemOperand();
      break;
    case okImmediate:
      Immediate(Op.Size, static_cast<uint8_t>(Op.Value), Op.Fixup);
      break;
    case okConstant:
      Out.AddDollarHex(Op.Value, 1);
      break;
    case okJumpTarget:
      JumpTarget(Op.Size, static_cast<uint8_t>(Op.Value), Op.Fixup);
      break;
    case okSignedImm:
      SignedImm(false, Op.Size, static_cast<uint8_t>(Op.Value), Op.Fixup);
      break;
    default:
      Out.AddChar('?');
      break;
  }
}

}  // namespace

void PrintInstruction() {
  const TInstrRecord& r = InstrRecord;
  for (int k = 0; k < r.PrefixCount; ++k) {
    Out.Add(NameOf(r.Prefixes[k]));
    Out.AddChar(' ');
  }
  std::string_view name = NameOf(r.Mnemonic);
  if (name.size() > 10) name = name.substr(0, 10);
  const bool stem = !name.empty() && name.back() == '_';
  if (stem) name.remove_suffix(1);
  if (r.NamePrefix) Out.Add(NameOf(r.NamePrefix));
  Out.Add(name);
  if (!stem && !r.NameSuffix) Out.Add(name.size() < 6 ? std::string_view("      ", 6 - name.size()) : " ");
  if (r.NameSuffix) {
    Out.Add(NameOf(r.NameSuffix));
    Out.AddChar(' ');
  }
  for (int k = 0; k < r.OperandCount && k < kMaxOperands; ++k) {
    if (k == 1)
      Out.AddChar(stem ? ' ' : ',');
    else if (k > 1)
      Out.AddChar(',');
    Operand(r.Operands[k]);
  }
  if (DebugMode) {
    Out.Add(" { OpCode : ");
    Out.AddHex(r.Mnemonic & 0xFF, 2);
    Out.Add(" }");
  }
  Out.Flush();
}

void PrintOperand(const TInstrOperand& Op) {
  Operand(Op);
  Out.Flush();
}

void PrintMemOperand() {
  MemOperand();
  Out.Flush();
}

void PrintImmediate(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  Immediate(SizeCode, Pos, Fixup);
  Out.Flush();
}

int32_t PrintSignedImm(bool Separator, uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  int32_t v = SignedImm(Separator, SizeCode, Pos, Fixup);
  Out.Flush();
  return v;
}

void PrintJumpTarget(uint8_t SizeCode, uint8_t Pos, const TFixupEntry* Fixup) {
  JumpTarget(SizeCode, Pos, Fixup);
  Out.Flush();
}

}  // namespace morvia
