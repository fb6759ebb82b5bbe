/*
 * Decodes one x86 instruction at a time, 32-bit by default, from Decode.CodePos into the thread's
 * InstrRecord. DecodeInstruction resets the record, collects prefixes, looks the opcode up in a
 * table built at compile time and lets the entry's form decide which operands are read and in what
 * order; 0F opcodes, SIMD forms, x87 escapes and emulator interrupts have decoders of their own.
 * Reads go through a window of bytes known to hold no fixup, and outside it the fixup cursor is
 * asked. The window is derived from that cursor and from InstrStart, so it must be refitted
 * whenever either changes. Immediates and displacements are recorded as positions in the
 * instruction, not as values.
 */
#include "code/decoder.h"

#include <algorithm>
#include <array>

#include "code/disasm_hooks.h"
#include "loader/fixups.h"

namespace morvia {

// Holds the result of the latest decode on this thread. The next ResetDecoder overwrites it, so
// whatever is needed from it must be taken before another instruction is decoded.
thread_local TInstrRecord InstrRecord;
// The read position, the pending segment override, the fast window and the fixup list as it stood
// at the instruction's start. CodePos has to be set before DecodeInstruction, which takes the
// start of the instruction from it.
thread_local TDecodeState Decode;

namespace {

TInstrRecord& R() { return InstrRecord; }

// Counts the bytes consumed since InstrStart, prefixes included. It serves both as the measure for
// the length limit and as the position stored for immediates and displacements.
uint32_t InstrOffset() { return static_cast<uint32_t>(Decode.CodePos - R().InstrStart); }

// Recomputes the range [FastBegin, FastEnd) that can be read without asking the fixup code. It
// ends at the nearest of three limits: the longest instruction, the end of the region and the next
// fixup. With an instruction at 100h and the next fixup at 103h, for example, the bytes 100h to
// 102h are inside and a read at 103h takes the slow path.
void RefreshFastWindow() {
  const TFixupCursor& c = FixupCursor;
  uintptr_t begin = reinterpret_cast<uintptr_t>(c.CoveredUntil);
  // The length limit is part of the window's end, which is why the fast path of FetchByte can do
  // without a check of its own.
  uintptr_t end = reinterpret_cast<uintptr_t>(R().InstrStart) + kMaxInstrLength;
  end = std::min(end, reinterpret_cast<uintptr_t>(c.RegionEnd));
  // FixupPos is read only while fixups are left. The offsets count from FixupBase, so the window
  // also may not begin before that base.
  if (c.FixupsLeft > 0) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(c.FixupBase);
    begin = std::max(begin, base);
    end = std::min(end, base + c.FixupPos->Offset());
  }
  Decode.FastBegin = reinterpret_cast<const uint8_t*>(begin);
  // If the beginning lies past the end, the window becomes empty and reads fall back to the slow
  // path.
  Decode.FastEnd = reinterpret_cast<const uint8_t*>(std::max(begin, end));
}

// The test p < FastEnd comes before the subtraction, so the unsigned difference cannot wrap.
// Comparing the room left with Size also avoids forming P + Size: with 3 bytes left, a 4-byte
// value does not fit.
inline bool InFastWindow(const uint8_t* P, uint32_t Size) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(P);
  return p >= reinterpret_cast<uintptr_t>(Decode.FastBegin) && p < reinterpret_cast<uintptr_t>(Decode.FastEnd) &&
         reinterpret_cast<uintptr_t>(Decode.FastEnd) - p >= Size;
}

// Reads a byte that lies outside the fast window. It fails at the length limit or when a fixup
// covers the byte, and then leaves B and CodePos as they were.
bool FetchByteSlow(uint8_t& B) {
  if (InstrOffset() >= static_cast<uint32_t>(kMaxInstrLength)) return false;
  const bool free = RangeFreeOfFixups(Decode.CodePos, 1);
  // The window is refitted before the answer is looked at, so that it agrees with the cursor on
  // the failing path too.
  RefreshFastWindow();
  if (!free) return false;
  B = *Decode.CodePos++;
  return true;
}

// FetchCodeByte, inlined into the decoder's own reads.
[[gnu::always_inline]] inline bool FetchByte(uint8_t& B) {
  const uint8_t* p = Decode.CodePos;
  if (!InFastWindow(p, 1)) return FetchByteSlow(B);
  B = *p;
  Decode.CodePos = p + 1;
  return true;
}

// FetchCodeValue for the decoder's own reads.
bool FetchValue(uint32_t Size, uint8_t& Pos, const TFixupEntry*& Fixup) {
  // Cleared before any check, so a caller never sees a stale fixup after a failed read.
  Fixup = nullptr;
  // A size of 0 is refused. This is how a size code that ImmBytes does not know turns into a
  // failed decode instead of an operand without bytes.
  if (Size == 0 || InstrOffset() + Size > static_cast<uint32_t>(kMaxInstrLength)) return false;
  // Only a 4-byte value can carry a fixup, and taking it changes the cursor.
  if (Size == 4 || !InFastWindow(Decode.CodePos, Size)) {
    const bool ok = TakeFixupFor(Decode.CodePos, Size, false, Fixup);
    RefreshFastWindow();
    if (!ok) return false;
  }
  // Pos receives the offset from InstrStart, not the value. For B8 followed by four bytes it is 1,
  // and whoever needs the number reads it at InstrStart + 1.
  Pos = static_cast<uint8_t>(InstrOffset());
  Decode.CodePos += Size;
  return true;
}

// ---------------------------------------------------------------------------
// Dispatch tables

enum TForm : uint8_t {
  fUnknown,          // mnemonic ?, no operands
  fPlain,            // Name, no operands
  fBySize,           // Name with a 16-bit, Name2 with a 32-bit operand size
  fTwoByte,          // 0F
  fSegPrefix,        // Arg = segment
  fOpSizePrefix,
  fAddrSizePrefix,
  fRepLockPrefix,    // Name = LOCK, REPNE or REPE
  fArithRM,          // Name; d = 0: r/m, reg; d = 1: reg, r/m; by w
  fAccImm,           // Name; AL or eAX, immediate by w
  fPushSeg,          // PUSH; segment Arg
  fPopSeg,           // POP; segment Arg
  fRegInOpcode,      // Name; register (opcode bits 0-2) by operand size
  fRegRM,            // Name; reg, r/m, both by operand size
  fRegRMByW,         // Name; reg, r/m by w
  fRMRegByW,         // Name; r/m, reg by w
  fRMReg,            // Name; r/m, reg by operand size
  fPushImm,          // PUSH; immediate of operand size
  fPushImm8,         // PUSH; unsigned byte
  fImulImm,          // IMUL; reg, r/m, immediate of operand size
  fImulImm8,         // IMUL; reg, r/m, unsigned byte
  fJccShort,         // J_; condition, byte target
  fGroup1,           // arithmetic by reg; r/m, immediate (80/81 by w, 82/83 signed byte)
  fMovFromSeg,       // MOV; r/m (word), segment
  fMovToSeg,         // MOV; segment, r/m (word)
  fPopRM,            // POP; r/m
  fXchgAcc,          // XCHG; eAX, register
  fFarPtr,           // Name; far pointer
  fMovMoffs,         // MOV; A0/A1 acc, memory offset; A2/A3 memory offset, acc
  fString,           // string operation by opcode and operand size, plus an override segment
  fMovRegImm,        // MOV; register by bit 3 as w, immediate by the same w
  fShiftImm,         // shift by reg; r/m, unsigned byte
  fShiftOne,         // shift by reg; r/m, constant 1
  fShiftCL,          // shift by reg; r/m, CL
  fRetImm,           // RET; NEAR/FAR (Arg), signed word
  fRet,              // RET; NEAR/FAR (Arg)
  fLoadFar,          // Name; reg (operand size), r/m (far pointer)
  fMovRMImm,         // MOV; r/m, immediate by w
  fEnter,            // ENTER; signed word, signed byte
  fInt3,             // INT; constant 3
  fInt,              // INT; emulator forms or constant
  fEscape,           // x87
  fLoop,             // LOOPNE LOOPE LOOP JCXZ/JECXZ; byte target
  fInImm,            // IN; acc, unsigned byte
  fOutImm,           // OUT; unsigned byte, acc
  fInDX,             // IN; acc, DX
  fOutDX,            // OUT; DX, acc
  fRelNear,          // Name; target of operand size
  fJmpShort,         // JMP; byte target
  fGroup3,           // F6/F7
  fGroup45,          // FE/FF
  fArpl,             // ARPL; r/m (word), reg (word)
  fAsciiAdjust,      // AAM, AAD; the base byte, an operand unless it is 10
  // 0F map
  fGroupRMWord,      // group Arg by reg; r/m (word)
  fMovFromSpecial,   // MOV; r32 (r/m), special register group Arg by reg; mod 3 only
  fMovToSpecial,     // MOV; special register group Arg by reg, r32 (r/m); mod 3 only
  fCmov,             // CMOV_; condition, reg, r/m
  fJccNear,          // J_; condition, target of operand size
  fSetcc,            // SET_; condition, r/m (byte)
  fShiftDoubleImm,   // Name; r/m, reg, unsigned byte
  fShiftDoubleCL,    // Name; r/m, reg, CL
  fMovExtend,        // Name; reg (operand size), r/m (byte if Arg 0, word if 1)
  fBitTestImm,       // bit test group by reg; r/m, unsigned byte
  fBswap,            // BSWAP; register by operand size
  fSimd,             // MMX, SSE, SSE2: the entry of kSimdMap the prefixes select
  fShiftImmGroup,    // shift group Arg by reg (0F 71-73); MMX or, with 66, XMM r/m, unsigned byte
  fGroup15,          // FXSAVE ... CLFLUSH by reg on memory, the fences on a register
  fPrefetch,         // prefetch group Arg (0F 18, 0F 0D) by reg on memory, NOP otherwise; r/m
  f3DNow,            // 3DNow!: MMX reg, r/m, then the suffix byte that names it
  fHintNop,          // NOP; r/m (operand size)
  fGroup9,           // CMPXCHG8B as /1; r/m (qword)
};

// One slot of an opcode map. The meaning of Arg depends on Form: a segment number, a group id,
// near or far, or the low three bits of an x87 escape. Slots that the builders leave alone keep
// fUnknown, which decodes successfully as an unknown mnemonic without operands.
struct TOpEntry {
  uint8_t Form = fUnknown;
  uint8_t Arg = 0;
  TNameCode Name = ncUnknown;
  TNameCode Name2 = ncUnknown;
};

using TOpMap = std::array<TOpEntry, 256>;

// Takes the name before Arg, unlike the member order of TOpEntry, because most entries need only a
// form and a name.
constexpr TOpEntry E(uint8_t Form, TNameCode Name = ncUnknown, uint8_t Arg = 0, TNameCode Name2 = ncUnknown) {
  return TOpEntry{Form, Arg, Name, Name2};
}

// These ids index kGroups, so the two lists must keep the same order. They travel in the Arg of
// the 0F entries.
enum TGroupId : uint8_t { gGroup6, gGroup7, gControlRegs, gDebugRegs, gTestRegs };
constexpr const TNameCode* kGroups[] = {kGroup6Names, kGroup7Names, kControlRegNames, kDebugRegNames,
                                        kTestRegNames};

// Fills the map for opcodes without a 0F byte. Slots it does not name, such as D6 and F1, stay
// unknown.
constexpr TOpMap BuildOneByteMap() {
  TOpMap m{};
  for (int row = 0; row < 8; ++row) {
    int b = row * 8;
    // Each arithmetic operation owns a row of eight opcodes: four ModRM forms, two accumulator
    // forms and two slots that are filled separately below. Row 5 starts at 28h, so 28h to 2Bh are
    // the ModRM forms of kArithNames[5] and 2Ch and 2Dh its accumulator forms.
    for (int k = 0; k < 4; ++k) m[b + k] = E(fArithRM, kArithNames[row]);
    m[b + 4] = E(fAccImm, kArithNames[row]);
    m[b + 5] = E(fAccImm, kArithNames[row]);
  }
  m[0x06] = E(fPushSeg, ncPUSH, 0);
  m[0x07] = E(fPopSeg, ncPOP, 0);
  m[0x0E] = E(fPushSeg, ncPUSH, 1);
  m[0x0F] = E(fTwoByte);
  m[0x16] = E(fPushSeg, ncPUSH, 2);
  m[0x17] = E(fPopSeg, ncPOP, 2);
  m[0x1E] = E(fPushSeg, ncPUSH, 3);
  m[0x1F] = E(fPopSeg, ncPOP, 3);
  m[0x26] = E(fSegPrefix, ncUnknown, 0);
  m[0x2E] = E(fSegPrefix, ncUnknown, 1);
  m[0x36] = E(fSegPrefix, ncUnknown, 2);
  m[0x3E] = E(fSegPrefix, ncUnknown, 3);
  m[0x27] = E(fPlain, ncDAA);
  m[0x2F] = E(fPlain, ncDAS);
  m[0x37] = E(fPlain, ncAAA);
  m[0x3F] = E(fPlain, ncAAS);
  // Four runs of eight opcodes share this line; k / 8 picks the name and the low three bits later
  // pick the register. For 53h, k is 19, which gives name 2 and register 3.
  for (int k = 0; k < 32; ++k) m[0x40 + k] = E(fRegInOpcode, kIncDecPushPopNames[k / 8]);
  m[0x60] = E(fBySize, ncPUSHA, 0, ncPUSHAD);
  m[0x61] = E(fBySize, ncPOPA, 0, ncPOPAD);
  m[0x62] = E(fRegRM, ncBOUND);
  m[0x63] = E(fArpl, ncARPL);
  m[0x64] = E(fSegPrefix, ncUnknown, 4);
  m[0x65] = E(fSegPrefix, ncUnknown, 5);
  m[0x66] = E(fOpSizePrefix);
  m[0x67] = E(fAddrSizePrefix);
  m[0x68] = E(fPushImm, ncPUSH);
  m[0x69] = E(fImulImm, ncIMUL);
  m[0x6A] = E(fPushImm8, ncPUSH);
  m[0x6B] = E(fImulImm8, ncIMUL);
  m[0x6C] = E(fPlain, ncINSB);
  m[0x6D] = E(fBySize, ncINSW, 0, ncINSD);
  m[0x6E] = E(fPlain, ncOUTSB);
  m[0x6F] = E(fBySize, ncOUTSW, 0, ncOUTSD);
  for (int k = 0; k < 16; ++k) m[0x70 + k] = E(fJccShort, ncJ_);
  for (int k = 0; k < 4; ++k) m[0x80 + k] = E(fGroup1);
  m[0x84] = E(fRMRegByW, ncTEST);
  m[0x85] = E(fRMRegByW, ncTEST);
  m[0x86] = E(fRegRMByW, ncXCHG);
  m[0x87] = E(fRegRMByW, ncXCHG);
  for (int k = 0; k < 4; ++k) m[0x88 + k] = E(fArithRM, ncMOV);
  m[0x8C] = E(fMovFromSeg, ncMOV);
  m[0x8D] = E(fRegRM, ncLEA);
  m[0x8E] = E(fMovToSeg, ncMOV);
  m[0x8F] = E(fPopRM, ncPOP);
  // Kept out of the XCHG loop below, which therefore starts at 1: by its encoding 90h would be an
  // exchange of eAX with itself.
  m[0x90] = E(fPlain, ncNOP);
  for (int k = 1; k < 8; ++k) m[0x90 + k] = E(fXchgAcc, ncXCHG);
  m[0x98] = E(fBySize, ncCBW, 0, ncCWDE);
  m[0x99] = E(fBySize, ncCWD, 0, ncCDQ);
  m[0x9A] = E(fFarPtr, ncCALL);
  m[0x9B] = E(fPlain, ncWAIT);
  m[0x9C] = E(fBySize, ncPUSHF, 0, ncPUSHFD);
  m[0x9D] = E(fBySize, ncPOPF, 0, ncPOPFD);
  m[0x9E] = E(fPlain, ncSAHF);
  m[0x9F] = E(fPlain, ncLAHF);
  for (int k = 0; k < 4; ++k) m[0xA0 + k] = E(fMovMoffs, ncMOV);
  // The string opcodes are A4 to A7 and AA to AF, with the two TEST forms between them. The name
  // tables are indexed by op - A4h across that gap, so they need slots for A8 and A9 although no
  // string form uses them.
  for (int k = 0; k < 4; ++k) m[0xA4 + k] = E(fString);
  m[0xA8] = E(fAccImm, ncTEST);
  m[0xA9] = E(fAccImm, ncTEST);
  for (int k = 0; k < 6; ++k) m[0xAA + k] = E(fString);
  for (int k = 0; k < 16; ++k) m[0xB0 + k] = E(fMovRegImm, ncMOV);
  m[0xC0] = E(fShiftImm);
  m[0xC1] = E(fShiftImm);
  m[0xC2] = E(fRetImm, ncRET, 0);
  m[0xC3] = E(fRet, ncRET, 0);
  m[0xC4] = E(fLoadFar, ncLES);
  m[0xC5] = E(fLoadFar, ncLDS);
  m[0xC6] = E(fMovRMImm, ncMOV);
  m[0xC7] = E(fMovRMImm, ncMOV);
  m[0xC8] = E(fEnter, ncENTER);
  m[0xC9] = E(fPlain, ncLEAVE);
  m[0xCA] = E(fRetImm, ncRET, 1);
  m[0xCB] = E(fRet, ncRET, 1);
  m[0xCC] = E(fInt3, ncINT);
  m[0xCD] = E(fInt, ncINT);
  m[0xCE] = E(fPlain, ncINTO);
  m[0xCF] = E(fBySize, ncIRET, 0, ncIRETD);
  m[0xD0] = E(fShiftOne);
  m[0xD1] = E(fShiftOne);
  m[0xD2] = E(fShiftCL);
  m[0xD3] = E(fShiftCL);
  m[0xD4] = E(fAsciiAdjust, ncAAM);
  m[0xD5] = E(fAsciiAdjust, ncAAD);
  m[0xD7] = E(fPlain, ncXLAT);
  for (int k = 0; k < 8; ++k) m[0xD8 + k] = E(fEscape, ncUnknown, static_cast<uint8_t>(k));
  for (int k = 0; k < 4; ++k) m[0xE0 + k] = E(fLoop, kLoopNames[k]);
  m[0xE4] = E(fInImm, ncIN);
  m[0xE5] = E(fInImm, ncIN);
  m[0xE6] = E(fOutImm, ncOUT);
  m[0xE7] = E(fOutImm, ncOUT);
  m[0xE8] = E(fRelNear, ncCALL);
  m[0xE9] = E(fRelNear, ncJMP);
  m[0xEA] = E(fFarPtr, ncJMP);
  m[0xEB] = E(fJmpShort, ncJMP);
  m[0xEC] = E(fInDX, ncIN);
  m[0xED] = E(fInDX, ncIN);
  m[0xEE] = E(fOutDX, ncOUT);
  m[0xEF] = E(fOutDX, ncOUT);
  m[0xF0] = E(fRepLockPrefix, ncLOCK);
  m[0xF2] = E(fRepLockPrefix, ncREPNE);
  m[0xF3] = E(fRepLockPrefix, ncREPE);
  m[0xF4] = E(fPlain, ncHLT);
  m[0xF5] = E(fPlain, ncCMC);
  m[0xF6] = E(fGroup3);
  m[0xF7] = E(fGroup3);
  m[0xF8] = E(fPlain, ncCLC);
  m[0xF9] = E(fPlain, ncSTC);
  m[0xFA] = E(fPlain, ncCLI);
  m[0xFB] = E(fPlain, ncSTI);
  m[0xFC] = E(fPlain, ncCLD);
  m[0xFD] = E(fPlain, ncSTD);
  m[0xFE] = E(fGroup45);
  m[0xFF] = E(fGroup45);
  return m;
}

// Fills the map for the byte after 0F. An fSimd entry only passes the opcode on: whether a form
// exists for the given prefixes is decided by kSimdMap, which may still answer with an unknown
// name.
constexpr TOpMap BuildTwoByteMap() {
  TOpMap m{};
  m[0x00] = E(fGroupRMWord, ncUnknown, gGroup6);
  m[0x01] = E(fGroupRMWord, ncUnknown, gGroup7);
  m[0x02] = E(fRegRM, ncLAR);
  m[0x03] = E(fRegRM, ncLSL);
  m[0x05] = E(fPlain, ncLOADALL);
  m[0x06] = E(fPlain, ncCLTS);
  m[0x08] = E(fPlain, ncINVD);
  m[0x09] = E(fPlain, ncWBINVD);
  m[0x0B] = E(fPlain, ncILLEGAL);
  m[0x20] = E(fMovFromSpecial, ncMOV, gControlRegs);
  m[0x21] = E(fMovFromSpecial, ncMOV, gDebugRegs);
  m[0x22] = E(fMovToSpecial, ncMOV, gControlRegs);
  m[0x23] = E(fMovToSpecial, ncMOV, gDebugRegs);
  m[0x24] = E(fMovFromSpecial, ncMOV, gTestRegs);
  m[0x26] = E(fMovToSpecial, ncMOV, gTestRegs);
  m[0x0D] = E(fPrefetch, ncUnknown, 1);
  m[0x0E] = E(fPlain, ncFEMMS);
  m[0x0F] = E(f3DNow);
  for (int k = 0x10; k <= 0x17; ++k) m[k] = E(fSimd);
  m[0x18] = E(fPrefetch, ncUnknown, 0);
  for (int k = 0x19; k <= 0x1F; ++k) m[k] = E(fHintNop, ncNOP);
  for (int k = 0x28; k <= 0x2F; ++k) m[k] = E(fSimd);
  m[0x30] = E(fPlain, ncWRMSR);
  m[0x31] = E(fPlain, ncRDTSC);
  m[0x32] = E(fPlain, ncRDMSR);
  m[0x33] = E(fPlain, ncRDPMC);
  m[0x34] = E(fPlain, ncSYSENTER);
  m[0x35] = E(fPlain, ncSYSEXIT);
  for (int k = 0x50; k <= 0x70; ++k) m[k] = E(fSimd);
  for (int k = 0; k < 3; ++k) m[0x71 + k] = E(fShiftImmGroup, ncUnknown, static_cast<uint8_t>(k));
  for (int k = 0x74; k <= 0x76; ++k) m[k] = E(fSimd);
  m[0x77] = E(fPlain, ncEMMS);
  for (int k = 0x7C; k <= 0x7F; ++k) m[k] = E(fSimd);
  // CMOV, near jumps and SET each use 16 consecutive opcodes in the same order of conditions, so
  // the decoder can take the condition from op & 15.
  for (int k = 0; k < 16; ++k) {
    m[0x40 + k] = E(fCmov, ncCMOV_);
    m[0x80 + k] = E(fJccNear, ncJ_);
    m[0x90 + k] = E(fSetcc, ncSET_);
  }
  m[0xA0] = E(fPushSeg, ncPUSH, 4);
  m[0xA1] = E(fPopSeg, ncPOP, 4);
  m[0xA2] = E(fPlain, ncCPUID);
  m[0xA3] = E(fRMReg, ncBT);
  m[0xA4] = E(fShiftDoubleImm, ncSHLD);
  m[0xA5] = E(fShiftDoubleCL, ncSHLD);
  m[0xA6] = E(fRegRMByW, ncCMPXCHG);
  m[0xA7] = E(fRegRMByW, ncCMPXCHG);
  m[0xA8] = E(fPushSeg, ncPUSH, 5);
  m[0xA9] = E(fPopSeg, ncPOP, 5);
  m[0xAA] = E(fPlain, ncRSM);
  m[0xAB] = E(fRMReg, ncBTS);
  m[0xAC] = E(fShiftDoubleImm, ncSHRD);
  m[0xAD] = E(fShiftDoubleCL, ncSHRD);
  m[0xAE] = E(fGroup15);
  m[0xAF] = E(fRegRM, ncIMUL);
  m[0xB0] = E(fRMRegByW, ncCMPXCHG);
  m[0xB1] = E(fRMRegByW, ncCMPXCHG);
  m[0xB2] = E(fLoadFar, ncLSS);
  m[0xB3] = E(fRMReg, ncBTR);
  m[0xB4] = E(fLoadFar, ncLFS);
  m[0xB5] = E(fLoadFar, ncLGS);
  m[0xB6] = E(fMovExtend, ncMOVZX, 0);
  m[0xB7] = E(fMovExtend, ncMOVZX, 1);
  m[0xB9] = E(fPlain, ncILLEG1);
  m[0xBA] = E(fBitTestImm);
  m[0xBB] = E(fRMReg, ncBTC);
  m[0xBC] = E(fRegRM, ncBSF);
  m[0xBD] = E(fRegRM, ncBSR);
  m[0xBE] = E(fMovExtend, ncMOVSX, 0);
  m[0xBF] = E(fMovExtend, ncMOVSX, 1);
  m[0xC0] = E(fRMRegByW, ncXADD);
  m[0xC1] = E(fRMRegByW, ncXADD);
  for (int k = 0xC2; k <= 0xC6; ++k) m[k] = E(fSimd);
  m[0xC7] = E(fGroup9);
  for (int k = 0; k < 8; ++k) m[0xC8 + k] = E(fBswap, ncBSWAP);
  for (int k = 0xD0; k <= 0xFE; ++k) m[k] = E(fSimd);
  return m;
}

// The MMX, SSE and SSE2 forms of the 0F map by opcode and by the prefix that
// selects them: none, 66, F3, F2. Reg and Rm are the register sets of the reg
// field and of a register r/m (as ModRM's size selectors), Mem the size of a
// memory r/m.
enum TSimdPrefix : uint8_t { spNone, sp66, spF3, spF2 };
// The values double as indexes into kRegisterSets and as size selectors for ModRM, so they cannot
// be renumbered on their own.
enum TSimdSet : uint8_t { ssGpr = 2, ssMmx = 3, ssXmm = 4 };
inline constexpr uint8_t sfStore = 1;    // r/m first, then reg
inline constexpr uint8_t sfImm8 = 2;     // an unsigned byte follows
inline constexpr uint8_t sfRegForm = 4;  // 0F 12, 0F 16: MOVHLPS, MOVLHPS with a register r/m

// The form of one opcode under one prefix. A Name of ncUnknown means that the prefix selects
// nothing here, and SimdForm relies on that test. Mem replaces the size ModRM derives from Rm,
// since a memory operand is often narrower than the register it goes with.
struct TSimdEntry {
  TNameCode Name = ncUnknown;
  uint8_t Reg = ssXmm;
  uint8_t Rm = ssXmm;
  uint8_t Mem = msNone;
  uint8_t Flags = 0;
};

using TSimdMap = std::array<std::array<TSimdEntry, 4>, 256>;

constexpr TSimdEntry Xmm(TNameCode Name, uint8_t Mem, uint8_t Flags = 0) {
  return TSimdEntry{Name, ssXmm, ssXmm, Mem, Flags};
}
constexpr TSimdEntry Mmx(TNameCode Name, uint8_t Mem = msQword, uint8_t Flags = 0) {
  return TSimdEntry{Name, ssMmx, ssMmx, Mem, Flags};
}
constexpr TSimdEntry Mixed(TNameCode Name, uint8_t Reg, uint8_t Rm, uint8_t Mem, uint8_t Flags = 0) {
  return TSimdEntry{Name, Reg, Rm, Mem, Flags};
}

// Builds the table as [opcode][prefix]. Columns without an assignment keep ncUnknown, which lets
// an F2 or F3 byte fall back to being an ordinary prefix.
constexpr TSimdMap BuildSimdMap() {
  TSimdMap m{};
  // Packed single, packed double, scalar single, scalar double; a missing
  // name has no form.
  auto floats = [&m](int Op, TNameCode Ps, TNameCode Pd, TNameCode Ss, TNameCode Sd, uint8_t Flags = 0) {
    // The memory size follows the column: 16 bytes for the packed forms, 4 for a scalar single and
    // 8 for a scalar double. For opcode 58h this gives ADDPS, ADDPD, ADDSS and ADDSD with 16, 16,
    // 4 and 8 bytes.
    m[Op][spNone] = Xmm(Ps, msDqword, Flags);
    if (Pd != ncUnknown) m[Op][sp66] = Xmm(Pd, msDqword, Flags);
    if (Ss != ncUnknown) m[Op][spF3] = Xmm(Ss, msDword, Flags);
    if (Sd != ncUnknown) m[Op][spF2] = Xmm(Sd, msQword, Flags);
  };
  // Integer forms: MMX, and XMM with 66.
  auto integer = [&m](int Op, TNameCode Name, uint8_t MmxMem = msQword) {
    // The same mnemonic goes into both columns, as only the register set and the memory size tell
    // the two apart.
    m[Op][spNone] = Mmx(Name, MmxMem);
    m[Op][sp66] = Xmm(Name, msDqword);
  };
  constexpr TNameCode no = ncUnknown;

  floats(0x10, ncMOVUPS, ncMOVUPD, ncMOVSS, ncMOVSD);
  floats(0x11, ncMOVUPS, ncMOVUPD, ncMOVSS, ncMOVSD, sfStore);
  m[0x12][spNone] = Xmm(ncMOVLPS, msQword, sfRegForm);
  m[0x12][sp66] = Xmm(ncMOVLPD, msQword);
  m[0x13][spNone] = Xmm(ncMOVLPS, msQword, sfStore);
  m[0x13][sp66] = Xmm(ncMOVLPD, msQword, sfStore);
  floats(0x14, ncUNPCKLPS, ncUNPCKLPD, no, no);
  floats(0x15, ncUNPCKHPS, ncUNPCKHPD, no, no);
  m[0x16][spNone] = Xmm(ncMOVHPS, msQword, sfRegForm);
  m[0x16][sp66] = Xmm(ncMOVHPD, msQword);
  m[0x17][spNone] = Xmm(ncMOVHPS, msQword, sfStore);
  m[0x17][sp66] = Xmm(ncMOVHPD, msQword, sfStore);

  floats(0x28, ncMOVAPS, ncMOVAPD, no, no);
  floats(0x29, ncMOVAPS, ncMOVAPD, no, no, sfStore);
  // The source is not an XMM register here: the packed forms convert from MMX, the scalar ones
  // from a general register or a dword in memory.
  m[0x2A][spNone] = Mixed(ncCVTPI2PS, ssXmm, ssMmx, msQword);
  m[0x2A][sp66] = Mixed(ncCVTPI2PD, ssXmm, ssMmx, msQword);
  m[0x2A][spF3] = Mixed(ncCVTSI2SS, ssXmm, ssGpr, msDword);
  m[0x2A][spF2] = Mixed(ncCVTSI2SD, ssXmm, ssGpr, msDword);
  floats(0x2B, ncMOVNTPS, ncMOVNTPD, no, no, sfStore);
  // The row is the opcode, 2C for the truncating conversions and 2D for the rounding ones; the
  // column is the prefix in the order of TSimdPrefix.
  const TNameCode kCvt[2][4] = {{ncCVTTPS2PI, ncCVTTPD2PI, ncCVTTSS2SI, ncCVTTSD2SI},
                                {ncCVTPS2PI, ncCVTPD2PI, ncCVTSS2SI, ncCVTSD2SI}};
  for (int k = 0; k < 2; ++k) {
    m[0x2C + k][spNone] = Mixed(kCvt[k][0], ssMmx, ssXmm, msQword);
    m[0x2C + k][sp66] = Mixed(kCvt[k][1], ssMmx, ssXmm, msDqword);
    m[0x2C + k][spF3] = Mixed(kCvt[k][2], ssGpr, ssXmm, msDword);
    m[0x2C + k][spF2] = Mixed(kCvt[k][3], ssGpr, ssXmm, msQword);
  }
  m[0x2E][spNone] = Xmm(ncUCOMISS, msDword);
  m[0x2E][sp66] = Xmm(ncUCOMISD, msQword);
  m[0x2F][spNone] = Xmm(ncCOMISS, msDword);
  m[0x2F][sp66] = Xmm(ncCOMISD, msQword);

  m[0x50][spNone] = Mixed(ncMOVMSKPS, ssGpr, ssXmm, msDqword);
  m[0x50][sp66] = Mixed(ncMOVMSKPD, ssGpr, ssXmm, msDqword);
  floats(0x51, ncSQRTPS, ncSQRTPD, ncSQRTSS, ncSQRTSD);
  floats(0x52, ncRSQRTPS, no, ncRSQRTSS, no);
  floats(0x53, ncRCPPS, no, ncRCPSS, no);
  floats(0x54, ncANDPS, ncANDPD, no, no);
  floats(0x55, ncANDNPS, ncANDNPD, no, no);
  floats(0x56, ncORPS, ncORPD, no, no);
  floats(0x57, ncXORPS, ncXORPD, no, no);
  floats(0x58, ncADDPS, ncADDPD, ncADDSS, ncADDSD);
  floats(0x59, ncMULPS, ncMULPD, ncMULSS, ncMULSD);
  // The conversions between single and double read different amounts: two singles widened to
  // doubles take 8 bytes, two doubles narrowed to singles take 16.
  m[0x5A][spNone] = Xmm(ncCVTPS2PD, msQword);
  m[0x5A][sp66] = Xmm(ncCVTPD2PS, msDqword);
  m[0x5A][spF3] = Xmm(ncCVTSS2SD, msDword);
  m[0x5A][spF2] = Xmm(ncCVTSD2SS, msQword);
  m[0x5B][spNone] = Xmm(ncCVTDQ2PS, msDqword);
  m[0x5B][sp66] = Xmm(ncCVTPS2DQ, msDqword);
  m[0x5B][spF3] = Xmm(ncCVTTPS2DQ, msDqword);
  floats(0x5C, ncSUBPS, ncSUBPD, ncSUBSS, ncSUBSD);
  floats(0x5D, ncMINPS, ncMINPD, ncMINSS, ncMINSD);
  floats(0x5E, ncDIVPS, ncDIVPD, ncDIVSS, ncDIVSD);
  floats(0x5F, ncMAXPS, ncMAXPD, ncMAXSS, ncMAXSD);

  // The low unpacks read only the low half of an MMX memory operand.
  integer(0x60, ncPUNPCKLBW, msDword);
  integer(0x61, ncPUNPCKLWD, msDword);
  integer(0x62, ncPUNPCKLDQ, msDword);
  constexpr TNameCode k63[] = {ncPACKSSWB, ncPCMPGTB, ncPCMPGTW, ncPCMPGTD, ncPACKUSWB,
                               ncPUNPCKHBW, ncPUNPCKHWD, ncPUNPCKHDQ, ncPACKSSDW};
  for (int k = 0; k < 9; ++k) integer(0x63 + k, k63[k]);
  m[0x6C][sp66] = Xmm(ncPUNPCKLQDQ, msDqword);
  m[0x6D][sp66] = Xmm(ncPUNPCKHQDQ, msDqword);
  m[0x6E][spNone] = Mixed(ncMOVD, ssMmx, ssGpr, msDword);
  m[0x6E][sp66] = Mixed(ncMOVD, ssXmm, ssGpr, msDword);
  m[0x6F][spNone] = Mmx(ncMOVQ);
  m[0x6F][sp66] = Xmm(ncMOVDQA, msDqword);
  m[0x6F][spF3] = Xmm(ncMOVDQU, msDqword);
  m[0x70][spNone] = Mmx(ncPSHUFW, msQword, sfImm8);
  m[0x70][sp66] = Xmm(ncPSHUFD, msDqword, sfImm8);
  m[0x70][spF3] = Xmm(ncPSHUFHW, msDqword, sfImm8);
  m[0x70][spF2] = Xmm(ncPSHUFLW, msDqword, sfImm8);
  integer(0x74, ncPCMPEQB);
  integer(0x75, ncPCMPEQW);
  integer(0x76, ncPCMPEQD);
  // The direction depends on the prefix: without one or with 66 this opcode stores into r/m, while
  // the F3 form loads from it and so lacks sfStore.
  m[0x7E][spNone] = Mixed(ncMOVD, ssMmx, ssGpr, msDword, sfStore);
  m[0x7E][sp66] = Mixed(ncMOVD, ssXmm, ssGpr, msDword, sfStore);
  m[0x7E][spF3] = Xmm(ncMOVQ, msQword);
  m[0x7F][spNone] = Mmx(ncMOVQ, msQword, sfStore);
  m[0x7F][sp66] = Xmm(ncMOVDQA, msDqword, sfStore);
  m[0x7F][spF3] = Xmm(ncMOVDQU, msDqword, sfStore);

  floats(0xC2, ncCMPPS, ncCMPPD, ncCMPSS, ncCMPSD, sfImm8);
  m[0xC3][spNone] = Mixed(ncMOVNTI, ssGpr, ssGpr, msDword, sfStore);
  m[0xC4][spNone] = Mixed(ncPINSRW, ssMmx, ssGpr, msWord, sfImm8);
  m[0xC4][sp66] = Mixed(ncPINSRW, ssXmm, ssGpr, msWord, sfImm8);
  m[0xC5][spNone] = Mixed(ncPEXTRW, ssGpr, ssMmx, msQword, sfImm8);
  m[0xC5][sp66] = Mixed(ncPEXTRW, ssGpr, ssXmm, msDqword, sfImm8);
  floats(0xC6, ncSHUFPS, ncSHUFPD, no, no, sfImm8);

  // D1-FE: the integer forms, but for a few moves and conversions.
  constexpr TNameCode kD0[48] = {
      no,        ncPSRLW,   ncPSRLD,   ncPSRLQ,   ncPADDQ,   ncPMULLW,  no,        no,
      ncPSUBUSB, ncPSUBUSW, ncPMINUB,  ncPAND,    ncPADDUSB, ncPADDUSW, ncPMAXUB,  ncPANDN,
      ncPAVGB,   ncPSRAW,   ncPSRAD,   ncPAVGW,   ncPMULHUW, ncPMULHW,  no,        no,
      ncPSUBSB,  ncPSUBSW,  ncPMINSW,  ncPOR,     ncPADDSB,  ncPADDSW,  ncPMAXSW,  ncPXOR,
      no,        ncPSLLW,   ncPSLLD,   ncPSLLQ,   ncPMULUDQ, ncPMADDWD, ncPSADBW,  no,
      ncPSUBB,   ncPSUBW,   ncPSUBD,   ncPSUBQ,   ncPADDB,   ncPADDW,   ncPADDD,   no};
  // The index is the opcode less D0h, so entry 27, POR, lands on EBh. Slots marked no are either
  // filled one by one below or left without a form.
  for (int k = 0; k < 48; ++k)
    if (kD0[k] != no) integer(0xD0 + k, kD0[k]);
  m[0xD6][sp66] = Xmm(ncMOVQ, msQword, sfStore);
  m[0xD6][spF3] = Mixed(ncMOVQ2DQ, ssXmm, ssMmx, msQword);
  m[0xD6][spF2] = Mixed(ncMOVDQ2Q, ssMmx, ssXmm, msDqword);
  m[0xD7][spNone] = Mixed(ncPMOVMSKB, ssGpr, ssMmx, msQword);
  m[0xD7][sp66] = Mixed(ncPMOVMSKB, ssGpr, ssXmm, msDqword);
  m[0xE6][sp66] = Xmm(ncCVTTPD2DQ, msDqword);
  m[0xE6][spF3] = Xmm(ncCVTDQ2PD, msQword);
  m[0xE6][spF2] = Xmm(ncCVTPD2DQ, msDqword);
  m[0xE7][spNone] = Mmx(ncMOVNTQ, msQword, sfStore);
  m[0xE7][sp66] = Xmm(ncMOVNTDQ, msDqword, sfStore);
  m[0xF7][spNone] = Mmx(ncMASKMOVQ);
  m[0xF7][sp66] = Xmm(ncMASKMOVDQU, msDqword);

  // SSE3 put its forms into the same map, some into slots that were empty:
  // without them those bytes would decode with the wrong length.
  m[0x12][spF3] = Xmm(ncMOVSLDUP, msDqword);
  m[0x12][spF2] = Xmm(ncMOVDDUP, msQword);
  m[0x16][spF3] = Xmm(ncMOVSHDUP, msDqword);
  m[0x7C][sp66] = Xmm(ncHADDPD, msDqword);
  m[0x7C][spF2] = Xmm(ncHADDPS, msDqword);
  m[0x7D][sp66] = Xmm(ncHSUBPD, msDqword);
  m[0x7D][spF2] = Xmm(ncHSUBPS, msDqword);
  m[0xD0][sp66] = Xmm(ncADDSUBPD, msDqword);
  m[0xD0][spF2] = Xmm(ncADDSUBPS, msDqword);
  m[0xF0][spF2] = Xmm(ncLDDQU, msDqword);
  return m;
}

// 3DNow! and its Athlon additions by the suffix byte.
constexpr std::array<TNameCode, 256> Build3DNowNames() {
  std::array<TNameCode, 256> n{};
  n[0x0C] = ncPI2FW;
  n[0x0D] = ncPI2FD;
  n[0x1C] = ncPF2IW;
  n[0x1D] = ncPF2ID;
  n[0x8A] = ncPFNACC;
  n[0x8E] = ncPFPNACC;
  n[0x90] = ncPFCMPGE;
  n[0x94] = ncPFMIN;
  n[0x96] = ncPFRCP;
  n[0x97] = ncPFRSQRT;
  n[0x9A] = ncPFSUB;
  n[0x9E] = ncPFADD;
  n[0xA0] = ncPFCMPGT;
  n[0xA4] = ncPFMAX;
  n[0xA6] = ncPFRCPIT1;
  n[0xA7] = ncPFRSQIT1;
  n[0xAA] = ncPFSUBR;
  n[0xAE] = ncPFACC;
  n[0xB0] = ncPFCMPEQ;
  n[0xB4] = ncPFMUL;
  n[0xB6] = ncPFRCPIT2;
  n[0xB7] = ncPMULHRW;
  n[0xBB] = ncPSWAPD;
  n[0xBF] = ncPAVGUSB;
  return n;
}

// The maps are constants computed by the compiler, so there is no initialisation order to respect
// and threads can share them.
constexpr TOpMap kOneByteMap = BuildOneByteMap();
constexpr TOpMap kTwoByteMap = BuildTwoByteMap();
constexpr TSimdMap kSimdMap = BuildSimdMap();
constexpr std::array<TNameCode, 256> k3DNowNames = Build3DNowNames();

// ---------------------------------------------------------------------------
// Operand helpers

// Size selector of a w-sized operand: 0 byte, 1 word, 2 dword.
uint8_t SizeSelByW(uint8_t W) { return W == 0 ? 0 : (R().OperandSize32 ? 2 : 1); }
uint8_t OpSizeSel() { return R().OperandSize32 ? 2 : 1; }

// Register sets by size selector: byte, word, dword, MMX, XMM.
constexpr const TNameCode* kRegisterSets[5] = {kReg8Names, kReg16Names, kReg32Names, kMmxRegNames, kXmmRegNames};

// Masks the register number, so callers may pass a whole opcode or ModRM byte: 53h selects
// register 3. SizeSel is not checked and must be 0 to 4.
TNameCode RegisterName(uint8_t SizeSel, uint8_t Reg) { return kRegisterSets[SizeSel][Reg & 7]; }

// DecodeModRM for the decoder's own reads.
bool ModRM(uint8_t SizeSel, uint8_t& Reg, uint32_t& RmOperand) {
  // Reads the ModRM byte and whatever it calls for, the SIB byte and then the displacement. For 44
  // 24 08, mod is 1, reg 0 and rm 4; the SIB byte 24 has no index and base 4, and the displacement
  // is one byte, which makes the address ESP + 8.
  TInstrRecord& r = R();
  uint8_t m;
  if (!FetchByte(m)) return false;
  uint8_t mod = m >> 6, rm = m & 7;
  Reg = (m >> 3) & 7;
  // A register operand leaves the memory fields alone. MemSize therefore stays msNone from the
  // reset, and callers use that to tell a register from memory.
  if (mod == 3) {
    RmOperand = NameOperand(RegisterName(SizeSel, rm));
    return true;
  }
  // Only a marker is returned for memory. The address itself goes into the record, which has room
  // for a single memory operand.
  RmOperand = kMemOperandCode;
  // An explicit prefix stores its bare segment number. Without one, number 3 is combined with
  // kDefaultSegment.
  r.MemSegment = Decode.SegOverride >= 0 ? static_cast<uint8_t>(Decode.SegOverride)
                                          : static_cast<uint8_t>(kDefaultSegment | 3);
  // The memory size codes follow the selectors one step higher. Callers whose memory operand has
  // another size, such as the SIMD, x87 and far pointer forms, overwrite this afterwards.
  r.MemSize = static_cast<uint8_t>(SizeSel + 1);
  r.HasMemBase = false;
  r.HasMemIndex = false;
  r.MemScale = 0;
  r.MemDispSize = isNone;
  r.MemDispFixup = nullptr;
  uint8_t dispSize = isNone;
  if (r.AddrSize32) {
    if (rm == 4) {
      uint8_t sib;
      if (!FetchByte(sib)) return false;
      uint8_t index = (sib >> 3) & 7, base = sib & 7;
      r.MemScale = sib >> 6;
      // Index number 4 means that there is no index; the encoding has no way to use ESP as one.
      if (index != 4) {
        r.HasMemIndex = true;
        r.MemIndex = index;
      }
      // With mod 0, base 5 does not mean EBP but a 4-byte displacement without a base register.
      // With mod 1 or 2 it is EBP as usual.
      if (base == 5 && mod == 0) {
        dispSize = isDword;
      } else {
        r.HasMemBase = true;
        r.MemBase = base;
      }
    } else if (rm == 5 && mod == 0) {
      // The same exception without a SIB byte: mod 0 with rm 5 is a plain 32-bit address.
      dispSize = isDword;
    } else {
      r.HasMemBase = true;
      r.MemBase = rm;
    }
    if (mod == 1) dispSize = isByte;
    if (mod == 2) dispSize = isDword;
  } else {
    // BX+SI, BX+DI, BP+SI, BP+DI, SI, DI, BP, BX as register numbers.
    static constexpr uint8_t kBase16[8] = {3, 3, 5, 5, 6, 7, 5, 3};
    // A value of -1 stands for no index. For rm 2 the two tables give 5 and 6, which is BP + SI.
    static constexpr int8_t kIndex16[8] = {6, 7, 6, 7, -1, -1, -1, -1};
    // In 16-bit addressing the slot of BP alone with mod 0 is taken by a plain 16-bit address.
    if (rm == 6 && mod == 0) {
      dispSize = isWord;
    } else {
      r.HasMemBase = true;
      r.MemBase = kBase16[rm];
      if (kIndex16[rm] >= 0) {
        r.HasMemIndex = true;
        r.MemIndex = static_cast<uint8_t>(kIndex16[rm]);
      }
    }
    if (mod == 1) dispSize = isByte;
    if (mod == 2) dispSize = isWord;
  }
  if (dispSize != isNone) {
    // The codes isByte and isWord serve as their own byte counts; only isDword has to be
    // translated.
    uint32_t bytes = dispSize == isDword ? 4 : dispSize;
    if (!FetchValue(bytes, r.MemDispPos, r.MemDispFixup)) return false;
    // Set only after the read has succeeded, so a failed displacement is not recorded as present.
    r.MemDispSize = dispSize;
  }
  return true;
}

void AddName(TNameCode Code) { AddOperand(NameOperand(Code)); }
void AddRegister(uint8_t SizeSel, uint8_t Reg) { AddName(RegisterName(SizeSel, Reg)); }
void AddAccumulator(uint8_t SizeSel) { AddRegister(SizeSel, 0); }

// Byte count of an immediate size code.
uint32_t ImmBytes(uint8_t SizeKind) {
  // A far pointer is an offset of the operand size plus a 2-byte selector, hence 6 or 4 bytes. The
  // 0 for other codes makes FetchValue fail.
  switch (SizeKind) {
    case isByte:
      return 1;
    case isWord:
      return 2;
    case isDword:
      return 4;
    case isQword:
      return 8;
    case isTbyte:
      return 10;
    case isFarPtr:
      return R().OperandSize32 ? 6 : 4;
    default:
      return 0;
  }
}

// Appends an operand of Kind whose bytes are read from the code.
bool AddValueOperand(uint8_t Kind, uint8_t SizeKind) {
  // A full operand list fails the decode here, before any byte is read, whereas AddOperand
  // silently drops the extra operand. The slot is claimed only after the bytes have been fetched,
  // so a failure leaves OperandCount unchanged.
  TInstrRecord& r = R();
  if (r.OperandCount >= kMaxOperands) return false;
  uint8_t pos = 0;
  const TFixupEntry* fixup = nullptr;
  if (!FetchValue(ImmBytes(SizeKind), pos, fixup)) return false;
  TInstrOperand& op = r.Operands[r.OperandCount++];
  op.Kind = Kind;
  op.Size = SizeKind;
  // This is the position of the bytes within the instruction; the value has to be read from there.
  op.Value = pos;
  op.Fixup = fixup;
  return true;
}

bool AddImm(uint8_t SizeKind) { return AddValueOperand(okImmediate, SizeKind); }

// The counterpart of SizeSelByW for immediates. The two use different code sets, register
// selectors there and size codes here, and must not be mixed.
uint8_t ImmSizeByW(uint8_t W) { return W == 0 ? isByte : (R().OperandSize32 ? isDword : isWord); }
uint8_t OpSizeImm() { return R().OperandSize32 ? isDword : isWord; }

// The base byte of AAM and AAD: an immediate operand unless it is 10, the
// base the mnemonic alone stands for.
bool AddAsciiAdjustBase() {
  if (!AddImm(isByte)) return false;
  TInstrRecord& r = R();
  // The byte is fetched in either case, so it counts towards the length. D4 0A becomes AAM without
  // operands, while D4 10 keeps 16 as its operand.
  if (r.InstrStart[r.Operands[r.OperandCount - 1].Value] == 10) --r.OperandCount;
  return true;
}

bool AddSignedImm(uint8_t SizeKind) { return AddValueOperand(okSignedImm, SizeKind); }
// Records the displacement as it is encoded. The destination is not computed here, as it depends
// on where the instruction ends.
bool AddJumpTarget(uint8_t SizeKind) { return AddValueOperand(okJumpTarget, SizeKind); }

// DecodeModRM and append r/m first, then reg of the same size (or the other
// way round).
bool RMThenReg(uint8_t SizeSel) {
  // ModRM runs before anything is appended, because the reg field is in the byte it reads and a
  // failure should leave no operand behind.
  uint8_t reg;
  uint32_t rm;
  if (!ModRM(SizeSel, reg, rm)) return false;
  AddOperand(rm);
  AddRegister(SizeSel, reg);
  return true;
}

// The two selectors are separate for forms such as MOVZX, where a byte r/m goes into a wider
// register. RmSizeSel also sets the size of a memory operand.
bool RegThenRM(uint8_t RegSizeSel, uint8_t RmSizeSel) {
  uint8_t reg;
  uint32_t rm;
  if (!ModRM(RmSizeSel, reg, rm)) return false;
  AddRegister(RegSizeSel, reg);
  AddOperand(rm);
  return true;
}

// The r/m operand alone; Reg receives the reg field.
bool RMOnly(uint8_t SizeSel, uint8_t& Reg) {
  uint32_t rm;
  if (!ModRM(SizeSel, Reg, rm)) return false;
  AddOperand(rm);
  return true;
}

// String instructions have no ModRM operand whose MemSegment could carry the override, so it is
// appended as an operand of its own.
void AddSegmentOverrideOperand() {
  if (Decode.SegOverride >= 0) AddName(kSegmentNames[Decode.SegOverride]);
}

// ---------------------------------------------------------------------------
// x87

enum TEscapeResult { erDone, erFormFailed, erReadFailed };

void AddStackReg(uint8_t K) { AddName(kFpuStackNames[K & 7]); }

// Decodes what follows an escape opcode, where X is its low three bits: 1 for D9. The emulator
// interrupts enter here as well. Only register forms can end in erFormFailed.
TEscapeResult DecodeEscape(uint8_t X) {
  TInstrRecord& r = R();
  uint8_t m;
  if (!FetchByte(m)) return erReadFailed;
  uint8_t mod = m >> 6, reg = (m >> 3) & 7, rm = m & 7;
  if (mod != 3) {
    uint8_t reg2;
    uint32_t op;
    // The byte was read just to learn its mod field. It is given back so that ModRM can read it
    // again together with the SIB byte and displacement. The selector 1 has no effect on the
    // result, since MemSize is replaced next.
    if (!StepBack() || !ModRM(1, reg2, op)) return erReadFailed;
    r.MemSize = msNone;
    AddOperand(kMemOperandCode);
    // Even escapes are arithmetic with memory and share one name table. D8 and DC take a dword or
    // qword float, DA and DE a dword or word integer, and the prefix F or FI tells them apart.
    if ((X & 1) == 0) {
      r.NamePrefix = (X == 0 || X == 4) ? ncF : ncFI;
      r.MemSize = X == 4 ? msQword : X == 6 ? msWord : msDword;
      r.Mnemonic = kFpuArithNames[reg];
    } else if (reg < 4) {
      // Odd escapes with reg 0 to 3 are loads and stores, split in the same way: D9 and DD for
      // floats, DB and DF for integers. For DF with reg 0 the result is FI plus the first name and
      // a word operand.
      r.NamePrefix = (X == 1 || X == 5) ? ncF : ncFI;
      r.MemSize = X == 5 ? msQword : X == 7 ? msWord : msDword;
      r.Mnemonic = kFpuLoadStoreNames[reg];
    } else {
      switch (X) {
        case 1:
          r.Mnemonic = kFpuD9MemNames[reg - 4];
          break;
        case 3:
          r.Mnemonic = kFpuDBMemNames[reg - 4];
          r.MemSize = msTbyte;
          break;
        case 5:
          r.Mnemonic = kFpuDDMemNames[reg - 4];
          break;
        default:
          r.Mnemonic = kFpuDFMemNames[reg - 4];
          // In DF the odd reg values are 64-bit integers and the even ones 10-byte packed
          // decimals.
          r.MemSize = (reg & 1) ? msQword : msTbyte;
          break;
      }
    }
    return erDone;
  }
  switch (X) {
    case 0:
      r.NamePrefix = ncF;
      r.Mnemonic = kFpuArithNames[reg];
      // The two comparisons, reg 2 and 3, name only the other register; the rest show ST(0) as
      // their destination.
      if (reg != 2 && reg != 3) AddStackReg(0);
      AddStackReg(rm);
      return erDone;
    case 1:
      if (m < 0xE0) {
        r.Mnemonic = kFpuD9RegNames[reg];
        AddStackReg(rm);
      } else {
        // From E0 on, the whole byte selects an instruction and no register is named. E8 gives
        // index 8 of the 32 names.
        r.Mnemonic = kFpuD9E0Names[m & 31];
      }
      return erDone;
    case 2:
      // Below E0, reg is 0 to 3 and selects one of four conditions. The condition becomes the
      // first operand, ahead of the two stack registers.
      if (m < 0xE0) {
        r.Mnemonic = ncFCMOV_;
        AddName(kFcmovConditionNames[reg & 3]);
        AddStackReg(0);
        AddStackReg(rm);
        return erDone;
      }
      if (reg == 5) {
        r.Mnemonic = ncFUCOMPP;
        return erDone;
      }
      return erFormFailed;
    case 3:
      if (m < 0xE0) {
        r.Mnemonic = ncFCMOVN_;
        AddName(kFcmovConditionNames[reg & 3]);
        AddStackReg(0);
        AddStackReg(rm);
        return erDone;
      }
      if (reg == 4) {
        r.Mnemonic = kFpuDBE0Names[rm];
        return erDone;
      }
      if (reg == 5 || reg == 6) {
        r.Mnemonic = reg == 5 ? ncFUCOMI : ncFCOMI;
        AddStackReg(0);
        AddStackReg(rm);
        return erDone;
      }
      return erFormFailed;
    case 4:
      r.NamePrefix = ncF;
      r.Mnemonic = kFpuArithDCRegNames[reg];
      AddStackReg(rm);
      // The operands are reversed against D8, as the result goes to ST(i) here.
      if (reg != 2 && reg != 3) AddStackReg(0);
      return erDone;
    case 5:
      r.Mnemonic = kFpuDDRegNames[reg];
      AddStackReg(rm);
      return erDone;
    case 6:
      r.NamePrefix = ncF;
      r.NameSuffix = ncP;
      r.Mnemonic = kFpuArithDERegNames[reg];
      AddStackReg(rm);
      if (reg != 3) AddStackReg(0);
      return erDone;
    default:
      if (reg == 4) {
        r.Mnemonic = ncFNSTSW;
        AddName(kReg16Names[rm]);
        return erDone;
      }
      if (reg == 5 || reg == 6) {
        r.Mnemonic = reg == 5 ? ncFUCOMIP : ncFCOMIP;
        AddStackReg(0);
        AddStackReg(rm);
        return erDone;
      }
      return erFormFailed;
  }
}

// Drops what a failed x87 or emulator attempt put into the record.
void ClearAttempt() {
  // Mnemonic is not cleared, so both callers set it right after this. Prefixes stay, since they
  // were read before the attempt.
  TInstrRecord& r = R();
  r.OperandCount = 0;
  r.NamePrefix = 0;
  r.NameSuffix = 0;
  r.MemSize = msNone;
  r.MemDispSize = isNone;
  r.MemDispFixup = nullptr;
  r.HasMemBase = false;
  r.HasMemIndex = false;
}

// CD n: the floating-point emulator interrupts, else INT n. Any failure of
// the emulator form leaves INT n, two bytes long.
bool DecodeInt(uint8_t N) {
  TInstrRecord& r = R();
  // The fixup list, the position and the segment override are saved together, because the attempt
  // can change each of them and the fallback must continue right behind the interrupt number.
  TFixupListState afterInt;
  SaveFixupList(afterInt);
  const uint8_t* posAfterInt = Decode.CodePos;
  const int8_t segBefore = Decode.SegOverride;
  TEscapeResult res = erFormFailed;
  if (N >= 0x34 && N <= 0x3B) {
    // The numbers 34h to 3Bh stand for the escapes D8 to DF: CD 35 is decoded like D9, with the
    // ModRM byte following the interrupt number.
    res = DecodeEscape(static_cast<uint8_t>(N - 0x34));
  } else if (N == 0x3D) {
    r.Mnemonic = ncFWAIT;
    return true;
  } else if (N == 0x3C) {
    uint8_t b1, b2;
    if (FetchByte(b1) && ((b1 >> 3) & 7) == 3) {
      Decode.SegOverride = static_cast<int8_t>(b1 >> 6);
      res = FetchByte(b2) ? DecodeEscape(b2 & 7) : erReadFailed;
    }
  }
  if (res == erDone) return true;
  ClearAttempt();
  RestoreFixupList(afterInt);
  // Has to follow the restore, since the window is computed from the fixup cursor.
  RefreshFastWindow();
  Decode.CodePos = posAfterInt;
  Decode.SegOverride = segBefore;
  r.Mnemonic = ncINT;
  AddOperand(N);
  return true;
}

// ---------------------------------------------------------------------------

// The form of kSimdMap that the prefixes select: the last REPNE or REPE when
// the opcode has a form for it (the prefix then belongs to the opcode and
// leaves the record's prefixes), else 66 when it has a form for that, else
// the form without them. A prefix that selects no form stays a prefix.
const TSimdEntry& SimdForm(uint8_t Op) {
  TInstrRecord& r = R();
  const auto& forms = kSimdMap[Op];
  // The search runs from the last prefix backwards because the last REPNE or REPE counts. LOCK
  // never selects a form and is passed over.
  for (int k = r.PrefixCount - 1; k >= 0; --k) {
    const uint16_t p = r.Prefixes[k];
    if (p == ncLOCK) continue;
    const TSimdEntry& e = forms[p == ncREPE ? spF3 : spF2];
    // If the last one has no form, earlier repeat prefixes are not tried, but 66 still can be.
    if (e.Name == ncUnknown) break;
    // Closes the gap so that the remaining prefixes keep their order. For F3 0F 10 the only prefix
    // goes away and MOVSS is left.
    for (int j = k + 1; j < r.PrefixCount; ++j) r.Prefixes[j - 1] = r.Prefixes[j];
    --r.PrefixCount;
    return e;
  }
  // A 66 prefix has left its trace in OperandSize32. As it is tested last, 66 F2 0F 10 is MOVSD
  // and not MOVUPD.
  if (!r.OperandSize32 && forms[sp66].Name != ncUnknown) return forms[sp66];
  return forms[spNone];
}

// The form has to be chosen before ModRM is read, because it decides the register set of r/m.
// Without a form the instruction ends after its opcode and still counts as decoded.
bool DecodeSimd(uint8_t Op) {
  TInstrRecord& r = R();
  const TSimdEntry& e = SimdForm(Op);
  r.Mnemonic = e.Name;
  if (e.Name == ncUnknown) return true;
  uint8_t reg;
  uint32_t rm;
  if (!ModRM(e.Rm, reg, rm)) return false;
  // Memory takes its size from the table. A register r/m changes the mnemonic of 0F 12 and 0F 16
  // instead: 0F 12 is MOVLPS with memory but MOVHLPS between registers.
  if (rm == kMemOperandCode)
    r.MemSize = e.Mem;
  else if (e.Flags & sfRegForm)
    r.Mnemonic = Op == 0x12 ? ncMOVHLPS : ncMOVLHPS;
  if (e.Flags & sfStore) {
    AddOperand(rm);
    AddRegister(e.Reg, reg);
  } else {
    AddRegister(e.Reg, reg);
    AddOperand(rm);
  }
  // The immediate comes last in the encoding, so it is read only after ModRM has consumed any
  // displacement.
  return !(e.Flags & sfImm8) || AddImm(isByte);
}

// Handles the byte after 0F. The table's name is stored first and replaced in forms where the reg
// field, the operand kind or a suffix byte decides the instruction.
bool DecodeTwoByte() {
  TInstrRecord& r = R();
  uint8_t op;
  if (!FetchByte(op)) return false;
  const TOpEntry& e = kTwoByteMap[op];
  r.Mnemonic = e.Name;
  uint8_t reg = 0;
  switch (e.Form) {
    case fUnknown:
    case fPlain:
      return true;
    case fGroupRMWord:
      if (!RMOnly(1, reg)) return false;
      r.Mnemonic = kGroups[e.Arg][reg];
      return true;
    case fRegRM:
      return RegThenRM(OpSizeSel(), OpSizeSel());
    case fMovFromSpecial:
    case fMovToSpecial: {
      uint8_t m;
      // Read without ModRM because only register forms are accepted; another mod value fails the
      // whole decode. AddRegister masks m down to its rm field.
      if (!FetchByte(m) || (m >> 6) != 3) return false;
      TNameCode special = kGroups[e.Arg][(m >> 3) & 7];
      if (e.Form == fMovFromSpecial) {
        AddRegister(2, m);
        AddName(special);
      } else {
        AddName(special);
        AddRegister(2, m);
      }
      return true;
    }
    case fCmov:
      // The table name ends in an underscore and leaves the condition open; the condition travels
      // as the first operand. The near jumps and SET below work the same way.
      AddName(kConditionNames[op & 15]);
      return RegThenRM(OpSizeSel(), OpSizeSel());
    case fJccNear:
      AddName(kConditionNames[op & 15]);
      return AddJumpTarget(OpSizeImm());
    case fSetcc:
      AddName(kConditionNames[op & 15]);
      return RMOnly(0, reg);
    case fPushSeg:
    case fPopSeg:
      AddName(kSegmentNames[e.Arg]);
      return true;
    case fRMReg:
      return RMThenReg(OpSizeSel());
    case fShiftDoubleImm:
      return RMThenReg(OpSizeSel()) && AddImm(isByte);
    case fShiftDoubleCL:
      if (!RMThenReg(OpSizeSel())) return false;
      AddName(ncCL);
      return true;
    case fRegRMByW:
      return RegThenRM(SizeSelByW(op & 1), SizeSelByW(op & 1));
    case fRMRegByW:
      return RMThenReg(SizeSelByW(op & 1));
    case fLoadFar:
      if (!RegThenRM(OpSizeSel(), 2)) return false;
      // Only a memory operand has a size at this point, so a register r/m is left as it is.
      if (r.MemSize != msNone) r.MemSize = msFarDword;
      return true;
    case fMovExtend:
      return RegThenRM(OpSizeSel(), e.Arg);
    case fBitTestImm:
      if (!RMOnly(OpSizeSel(), reg)) return false;
      r.Mnemonic = kBitTestNames[reg];
      return AddImm(isByte);
    case fBswap:
      AddRegister(OpSizeSel(), op);
      return true;
    case fSimd:
      return DecodeSimd(op);
    case fShiftImmGroup: {
      static constexpr const TNameCode* kNames[4] = {kShiftImmWordNames, kShiftImmDwordNames, kShiftImmQwordNames,
                                                     kShiftImmXmmQwordNames};
      const bool xmm = !r.OperandSize32;
      if (!RMOnly(xmm ? ssXmm : ssMmx, reg)) return false;
      if (r.MemSize != msNone) r.MemSize = xmm ? msDqword : msQword;
      // Arg is 0, 1 or 2 for 0F 71, 72 and 73. Only 73 has a separate list for XMM: with 66 its
      // index is 2 + 1 = 3, while 66 0F 71 stays at 0.
      r.Mnemonic = kNames[e.Arg + (xmm && e.Arg == 2 ? 1 : 0)][reg];
      return AddImm(isByte);
    }
    case fGroup15: {
      uint32_t rm;
      if (!ModRM(2, reg, rm)) return false;
      // On a register the group holds instructions without operands, so r/m is read for the length
      // but not appended.
      if (rm != kMemOperandCode) {
        r.Mnemonic = kGroup15RegNames[reg];
        return true;
      }
      static constexpr uint8_t kSizes[8] = {msNone, msNone, msDword, msDword, msNone, msNone, msNone, msByte};
      r.Mnemonic = kGroup15MemNames[reg];
      r.MemSize = kSizes[reg];
      AddOperand(rm);
      return true;
    }
    case fPrefetch:
      if (!RMOnly(OpSizeSel(), reg)) return false;
      // The test of MemSize tells a register r/m, which makes this a NOP. A NOP keeps the operand
      // size ModRM chose, while a prefetch is shown with a byte operand.
      r.Mnemonic = r.MemSize == msNone ? ncNOP : (e.Arg ? kAmdPrefetchNames : kPrefetchNames)[reg];
      if (r.Mnemonic != ncNOP) r.MemSize = msByte;
      return true;
    case f3DNow: {
      uint8_t suffix;
      // The suffix that names the instruction stands behind the operands, so any SIB byte and
      // displacement must be consumed before it.
      if (!RegThenRM(ssMmx, ssMmx) || !FetchByte(suffix)) return false;
      r.Mnemonic = k3DNowNames[suffix];
      return true;
    }
    case fHintNop:
      return RMOnly(OpSizeSel(), reg);
    case fGroup9:
      if (!RMOnly(2, reg)) return false;
      if (r.MemSize != msNone) r.MemSize = msQword;
      // Other reg values get no name but keep their operand, so the length still includes the
      // ModRM bytes.
      r.Mnemonic = reg == 1 ? ncCMPXCHG8B : ncUnknown;
      return true;
    default:
      return true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void ResetDecoder() {
  // Every field but the operand and prefix slots, which count from 0.
  TInstrRecord& r = R();
  r.Mnemonic = ncUnknown;
  r.NamePrefix = 0;
  r.NameSuffix = 0;
  r.PrefixCount = 0;
  r.OperandCount = 0;
  r.MemSize = msNone;
  r.MemSegment = kDefaultSegment;
  r.HasMemBase = false;
  r.HasMemIndex = false;
  r.MemBase = 0;
  r.MemIndex = 0;
  r.MemScale = 0;
  r.MemDispSize = isNone;
  r.MemDispPos = 0;
  r.MemDispFixup = nullptr;
  r.AddrSize32 = true;
  r.OperandSize32 = true;
  r.InstrStart = Decode.CodePos;
  r.InstrEnd = Decode.CodePos;
  // A value of -1 means no override; 0 to 5 are segment numbers from the opcode table.
  Decode.SegOverride = -1;
  // StepBack returns to this state, so it has to be taken before the first read. The window comes
  // last because it depends on InstrStart, set above.
  SaveFixupList(Decode.RestartState);
  RefreshFastWindow();
}

// The public reads first fit the fast window to the cursor, which the caller
// may have changed since the decoder last looked.
bool FetchCodeByte(uint8_t& B) {
  RefreshFastWindow();
  return FetchByte(B);
}


// Gives back the last byte read, but never one before the instruction. The fixup cursor is not
// moved backwards: it is restored to its state at the instruction's start and then advanced to the
// new position, so ResetDecoder must have run for this instruction.
bool StepBack() {
  if (Decode.CodePos <= R().InstrStart) return false;
  --Decode.CodePos;
  RestoreFixupList(Decode.RestartState);
  SkipFixupsBefore(static_cast<uint32_t>(Decode.CodePos - FixupCursor.FixupBase));
  RefreshFastWindow();
  return true;
}

// Appends an operand that needs no bytes from the code. Code is the memory marker, a flagged name
// or a plain constant. The marker is tested first, and a constant must not have the name flag's
// bit set or it would be stored as a name. Operands beyond kMaxOperands are dropped.
void AddOperand(uint32_t Code) {
  TInstrRecord& r = R();
  if (r.OperandCount >= kMaxOperands) return;
  TInstrOperand& op = r.Operands[r.OperandCount++];
  op.Size = isNone;
  op.Fixup = nullptr;
  if (Code == kMemOperandCode) {
    op.Kind = okMemory;
    op.Value = 0;
  } else if (Code & kNameOperandFlag) {
    op.Kind = okName;
    op.Value = Code & (kNameOperandFlag - 1);
  } else {
    op.Kind = okConstant;
    op.Value = Code;
  }
}

bool AddImmediate(uint8_t SizeKind) {
  RefreshFastWindow();
  return AddImm(SizeKind);
}

bool FetchCodeValue(uint32_t Size, uint8_t& Pos, const TFixupEntry*& Fixup) {
  RefreshFastWindow();
  return FetchValue(Size, Pos, Fixup);
}

bool DecodeModRM(uint8_t SizeSel, uint8_t& Reg, uint32_t& RmOperand) {
  RefreshFastWindow();
  // RegisterName has sets only up to ssXmm and does not check its index, so a larger selector is
  // treated as dword.
  return ModRM(SizeSel <= ssXmm ? SizeSel : 2, Reg, RmOperand);
}


// Decodes the instruction at CodePos and returns false if its bytes cannot be read or a form
// refuses them. The record is then only partly filled, InstrEnd still equals the start and CodePos
// is not moved back. An unknown opcode is no failure: it gives ncUnknown and a length that covers
// the bytes read.
bool DecodeInstruction() {
  ResetDecoder();
  TInstrRecord& r = R();
  uint8_t op;
  const TOpEntry* e;
  // Prefixes may come in any order and number; the length limit in FetchByte ends an endless run.
  // The last segment prefix wins, so 2E 3E leaves segment 3. Prefixes that no longer fit into the
  // record are consumed but not listed.
  for (;;) {
    if (!FetchByte(op)) return false;
    e = &kOneByteMap[op];
    if (e->Form == fSegPrefix) {
      Decode.SegOverride = static_cast<int8_t>(e->Arg);
    } else if (e->Form == fOpSizePrefix) {
      r.OperandSize32 = false;
    } else if (e->Form == fAddrSizePrefix) {
      r.AddrSize32 = false;
    } else if (e->Form == fRepLockPrefix) {
      if (r.PrefixCount < kMaxPrefixes) r.Prefixes[r.PrefixCount++] = e->Name;
    } else {
      break;
    }
  }
  r.Mnemonic = e->Name;
  const uint8_t w = op & 1;
  uint8_t reg = 0;
  uint32_t rm = 0;
  bool ok = true;
  switch (e->Form) {
    case fUnknown:
    case fPlain:
      break;
    case fBySize:
      // The table name is the 16-bit one: 98h is CWDE, and CBW after a 66 prefix.
      if (r.OperandSize32) r.Mnemonic = e->Name2;
      break;
    case fTwoByte:
      ok = DecodeTwoByte();
      break;
    case fArithRM:
      // Bit 1 of the opcode is the direction and bit 0 the width. 8B has both set, so it is a MOV
      // from r/m into a register of operand size; 88 has neither and stores a byte register.
      ok = (op & 2) ? RegThenRM(SizeSelByW(w), SizeSelByW(w)) : RMThenReg(SizeSelByW(w));
      break;
    case fAccImm:
      AddAccumulator(SizeSelByW(w));
      ok = AddImm(ImmSizeByW(w));
      break;
    case fPushSeg:
    case fPopSeg:
      AddName(kSegmentNames[e->Arg]);
      break;
    case fRegInOpcode:
      AddRegister(OpSizeSel(), op);
      break;
    case fRegRM:
      ok = RegThenRM(OpSizeSel(), OpSizeSel());
      break;
    case fRegRMByW:
      ok = RegThenRM(SizeSelByW(w), SizeSelByW(w));
      break;
    case fRMRegByW:
      ok = RMThenReg(SizeSelByW(w));
      break;
    case fPushImm:
      ok = AddImm(OpSizeImm());
      break;
    case fPushImm8:
      ok = AddImm(isByte);
      break;
    case fImulImm:
      ok = RegThenRM(OpSizeSel(), OpSizeSel()) && AddImm(OpSizeImm());
      break;
    case fImulImm8:
      ok = RegThenRM(OpSizeSel(), OpSizeSel()) && AddImm(isByte);
      break;
    case fJccShort:
      AddName(kConditionNames[op & 15]);
      ok = AddJumpTarget(isByte);
      break;
    case fGroup1:
      ok = RMOnly(SizeSelByW(w), reg);
      r.Mnemonic = kArithNames[reg];
      // Bit 1 selects the short signed immediate. For 83 C4 F8, reg is 0 and rm 4, which gives ADD
      // ESP with a signed byte at position 2; 81 would read an immediate of operand size.
      if (ok) ok = (op & 2) ? AddSignedImm(isByte) : AddImm(ImmSizeByW(w));
      break;
    case fMovFromSeg:
      ok = ModRM(1, reg, rm);
      if (ok) {
        AddOperand(rm);
        AddName(kSegmentNames[reg]);
      }
      break;
    case fMovToSeg:
      ok = ModRM(1, reg, rm);
      if (ok) {
        AddName(kSegmentNames[reg]);
        AddOperand(rm);
      }
      break;
    case fPopRM:
      ok = RMOnly(OpSizeSel(), reg);
      break;
    case fXchgAcc:
      AddAccumulator(OpSizeSel());
      AddRegister(OpSizeSel(), op);
      break;
    case fFarPtr:
      ok = AddImm(isFarPtr);
      break;
    case fMovMoffs: {
      // These opcodes have no ModRM byte, so the memory fields are filled in here. The width of
      // the address follows the address size and not the operand size.
      const uint8_t dispSize = r.AddrSize32 ? isDword : isWord;
      r.MemSegment = Decode.SegOverride >= 0 ? static_cast<uint8_t>(Decode.SegOverride)
                                          : static_cast<uint8_t>(kDefaultSegment | 3);
      r.MemSize = static_cast<uint8_t>(SizeSelByW(w) + 1);
      // Bit 1 gives the direction. The accumulator is appended either before or after the memory
      // operand: A1 loads eAX and A3 stores it.
      if (!(op & 2)) AddAccumulator(SizeSelByW(w));
      ok = FetchValue(dispSize == isDword ? 4 : 2, r.MemDispPos, r.MemDispFixup);
      if (!ok) break;
      r.MemDispSize = dispSize;
      AddOperand(kMemOperandCode);
      if (op & 2) AddAccumulator(SizeSelByW(w));
      break;
    }
    case fString:
      r.Mnemonic = (r.OperandSize32 ? kStringNames32 : kStringNames16)[op - 0xA4];
      AddSegmentOverrideOperand();
      break;
    case fMovRegImm: {
      // The low three bits hold the register, so the width is in bit 3. For BB it is 1 and the
      // register 3, which makes MOV EBX with a 4-byte immediate.
      const uint8_t wide = (op >> 3) & 1;
      AddRegister(SizeSelByW(wide), op);
      ok = AddImm(ImmSizeByW(wide));
      break;
    }
    case fShiftImm:
      ok = RMOnly(SizeSelByW(w), reg);
      r.Mnemonic = kShiftNames[reg];
      if (ok) ok = AddImm(isByte);
      break;
    case fShiftOne:
      ok = RMOnly(SizeSelByW(w), reg);
      r.Mnemonic = kShiftNames[reg];
      // The count is implied by the opcode; it is added as a constant and takes no byte.
      AddOperand(1);
      break;
    case fShiftCL:
      ok = RMOnly(SizeSelByW(w), reg);
      r.Mnemonic = kShiftNames[reg];
      AddName(ncCL);
      break;
    case fRetImm:
      AddName(kDistanceNames[e->Arg]);
      ok = AddSignedImm(isWord);
      break;
    case fRet:
      AddName(kDistanceNames[e->Arg]);
      break;
    case fLoadFar:
      ok = RegThenRM(OpSizeSel(), 2);
      if (ok && r.MemSize != msNone) r.MemSize = msFarDword;
      break;
    case fMovRMImm:
      ok = RMOnly(SizeSelByW(w), reg) && AddImm(ImmSizeByW(w));
      break;
    case fEnter:
      ok = AddSignedImm(isWord) && AddSignedImm(isByte);
      break;
    case fInt3:
      AddOperand(3);
      break;
    case fInt: {
      uint8_t n;
      ok = FetchByte(n) && DecodeInt(n);
      break;
    }
    case fEscape: {
      TEscapeResult res = DecodeEscape(e->Arg);
      if (res == erReadFailed) return false;
      // The ModRM byte stays consumed, so the unknown escape is two bytes long without prefixes
      // and is shown as ESC with its number.
      if (res == erFormFailed) {
        ClearAttempt();
        r.Mnemonic = ncESC;
        AddOperand(e->Arg);
      }
      break;
    }
    case fLoop:
      // The counter register depends on the address size, not on the operand size, so a 67 prefix
      // keeps the table's name.
      if (op == 0xE3 && r.AddrSize32) r.Mnemonic = ncJECXZ;
      ok = AddJumpTarget(isByte);
      break;
    case fInImm:
      AddAccumulator(SizeSelByW(w));
      ok = AddImm(isByte);
      break;
    case fOutImm:
      ok = AddImm(isByte);
      AddAccumulator(SizeSelByW(w));
      break;
    case fInDX:
      AddAccumulator(SizeSelByW(w));
      AddName(ncDX);
      break;
    case fOutDX:
      AddName(ncDX);
      AddAccumulator(SizeSelByW(w));
      break;
    case fRelNear:
      ok = AddJumpTarget(OpSizeImm());
      break;
    case fJmpShort:
      ok = AddJumpTarget(isByte);
      break;
    case fGroup3:
      ok = RMOnly(SizeSelByW(w), reg);
      r.Mnemonic = kGroup3Names[reg];
      // Only reg 0 and 1 carry an immediate. F7 C0 is followed by 4 bytes, or by 2 with a 66
      // prefix, while F7 D8 ends after its ModRM byte.
      if (ok && reg <= 1) ok = AddImm(ImmSizeByW(w));
      break;
    case fGroup45:
      ok = RMOnly(SizeSelByW(w), reg);
      if (!ok) break;
      // FE has forms only for reg 0 and 1, FF for 0 to 6. FE with reg 2 or FF with reg 7 stays
      // unnamed but keeps its operand and length.
      if (reg <= 1 || (w && reg <= 6)) {
        r.Mnemonic = kGroup5Names[reg];
        // Reg 2 to 5 are the indirect calls and jumps, where an odd value is the far form. Its
        // memory operand holds a far pointer, so the size is changed.
        if (w && reg >= 2 && reg <= 5) {
          AddName(kDistanceNames[reg & 1]);
          if ((reg & 1) && r.MemSize != msNone) r.MemSize = msFarDword;
        }
      } else {
        r.Mnemonic = ncUnknown;
      }
      break;
    case fArpl:
      ok = RMThenReg(1);
      break;
    case fAsciiAdjust:
      ok = AddAsciiAdjustBase();
      break;
    default:
      break;
  }
  if (!ok) return false;
  // Set only on success, so InstrEnd - InstrStart is the length of a complete instruction,
  // prefixes included.
  r.InstrEnd = Decode.CodePos;
  return true;
}

}  // namespace morvia
