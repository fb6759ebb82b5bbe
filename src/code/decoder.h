// The x86 instruction decoder: turns the bytes of a routine (32-bit
// protected-mode code) into one instruction record at a time. It covers the
// one-byte map; the 0F map up to SSE2: the P6 generation, MMX, SSE and SSE2
// with their 66, F2 and F3 forms, the prefetch, fence and state group, the
// forms SSE3 added to the map and AMD's 3DNow!;
// the x87 escapes with the P6 additions and the floating-point emulator
// interrupts 34h..3Dh.
//
// Every byte is read through the fixup cursor, which bounds the region: an
// instruction never swallows part of a patched address, and every 4-byte
// immediate or displacement comes with its fixup. The decoder produces no
// text; the disassembly text prints the record.
//
// Use: set the fixup cursor over the region, point the decoder at a byte with
// SetDecodePosition, call DecodeInstruction; on success InstrRecord holds the
// instruction and the decode position stands after it.
//
// All decoder state is thread-local module state; nothing is allocated.
#pragma once

#include <cstdint>

#include "code/name_table.h"
#include "loader/fixup_entry.h"
#include "loader/fixups.h"

namespace morvia {

enum TOperandKind : uint8_t {
  okEmpty = 0,       // printed "?"
  okName = 1,        // Value = name code
  okMemory = 2,      // the memory operand of the instruction
  okImmediate = 3,   // unsigned immediate
  okConstant = 4,    // small number: shift count 1, interrupt number, escape number
  okJumpTarget = 5,  // relative jump displacement
  okSignedImm = 6,   // signed immediate
};

// Size codes of immediates, jump displacements and memory displacements.
enum TImmSize : uint8_t {
  isNone = 0,
  isByte = 1,
  isWord = 2,
  isDword = 3,
  isQword = 4,   // eight bytes
  isTbyte = 5,   // ten bytes
  isFarPtr = 6,  // 4-byte offset and 2-byte selector, or 2 and 2 with a 16-bit operand size
};

// Size classes of the memory operand.
enum TMemSize : uint8_t {
  msNone = 0,
  msByte = 1,
  msWord = 2,
  msDword = 3,
  msQword = 4,
  msTbyte = 5,
  msFarDword = 6,  // far pointer forms (LES, LDS, LSS, LFS, LGS, CALL/JMP FAR)
  msOther = 7,
  msDqword = 8,  // sixteen bytes: the memory operands of the XMM forms
};

// Operand codes for AddOperand.
inline constexpr uint32_t kMemOperandCode = 0x7FFFFFFF;
inline constexpr uint32_t kNameOperandFlag = 0x40000000;
constexpr uint32_t NameOperand(uint32_t Code) { return kNameOperandFlag | Code; }

// A MemSegment with this bit set is the default segment (never printed).
inline constexpr uint8_t kDefaultSegment = 8;

inline constexpr int kMaxOperands = 3;
// An instruction is at most 15 bytes long, as the processor requires, so at
// most 14 prefixes and every position inside it fits a byte.
inline constexpr int kMaxInstrLength = 15;
inline constexpr int kMaxPrefixes = kMaxInstrLength - 1;

struct TInstrOperand {
  uint8_t Kind = okEmpty;
  uint8_t Size = isNone;        // kinds 3, 5, 6: TImmSize of the bytes read
  uint32_t Value = 0;           // kind 1: name code; 4: the number; 3, 5, 6: position in the instruction
  const TFixupEntry* Fixup = nullptr;
};

struct TInstrRecord {
  uint16_t Mnemonic = ncUnknown;
  uint16_t NamePrefix = 0;  // F or FI, or 0
  uint16_t NameSuffix = 0;  // P, or 0
  uint8_t PrefixCount = 0;
  uint16_t Prefixes[kMaxPrefixes] = {};  // LOCK, REPNE, REPE in the order met
  uint8_t OperandCount = 0;
  TInstrOperand Operands[kMaxOperands];
  uint8_t MemSize = msNone;
  uint8_t MemSegment = kDefaultSegment;  // 0..5 ES CS SS DS FS GS, or a default
  bool HasMemBase = false;
  bool HasMemIndex = false;
  uint8_t MemBase = 0;   // register number 0..7
  uint8_t MemIndex = 0;  // register number 0..7
  uint8_t MemScale = 0;  // 0..3: factor 1, 2, 4, 8
  uint8_t MemDispSize = isNone;  // isNone, isByte, isWord or isDword
  uint8_t MemDispPos = 0;        // position of the displacement in the instruction
  const TFixupEntry* MemDispFixup = nullptr;
  bool AddrSize32 = true;
  bool OperandSize32 = true;
  const uint8_t* InstrStart = nullptr;
  const uint8_t* InstrEnd = nullptr;
};

// The record of the instruction decoded last.
extern thread_local TInstrRecord InstrRecord;
struct TDecodeState {
  // The decode position: the next byte to read.
  const uint8_t* CodePos = nullptr;
  // The fixup cursor's list state at the instruction start, for StepBack.
  TFixupListState RestartState;
  // Segment override of the instruction, or -1.
  int8_t SegOverride = -1;
  // Bytes in [FastBegin, FastEnd) can be read without asking the cursor: they
  // lie in the region, inside the 15-byte limit, at or after CoveredUntil, and
  // before the next fixup entry, so the cursor would pass nothing and answer
  // yes. Set again whenever the cursor state may have changed.
  const uint8_t* FastBegin = nullptr;
  const uint8_t* FastEnd = nullptr;
};
extern thread_local TDecodeState Decode;

inline void SetDecodePosition(const uint8_t* Pos) { Decode.CodePos = Pos; }
inline const uint8_t* DecodePosition() { return Decode.CodePos; }
inline uint16_t LastMnemonic() { return InstrRecord.Mnemonic; }
inline uint32_t InstrLength() { return static_cast<uint32_t>(InstrRecord.InstrEnd - InstrRecord.InstrStart); }

// Clears InstrRecord, makes the decode position the instruction start and
// keeps the cursor's list state there as the restart point.
void ResetDecoder();
// Decodes one instruction at the decode position; false when a byte of it
// cannot be read (inside a fixup field, beyond the region, or beyond the
// 15-byte limit). Unknown opcodes decode with mnemonic ? and are no failure.
bool DecodeInstruction();

// Reads one byte that must be free of fixups.
bool FetchCodeByte(uint8_t& B);
// Reads a value of Size bytes: only a 4-byte value may carry a fixup, and only
// one, at its first byte. Pos receives its offset from the instruction start.
bool FetchCodeValue(uint32_t Size, uint8_t& Pos, const TFixupEntry*& Fixup);
// Goes back one byte; false at the instruction start.
bool StepBack();
// Appends kMemOperandCode as the memory operand, a NameOperand as a name, any
// other code as a constant; ignored when three operands are present.
void AddOperand(uint32_t Code);
// Appends an unsigned immediate of the size code and reads its bytes.
bool AddImmediate(uint8_t SizeKind);
// Reads the ModR/M byte and what follows it. SizeSel 0 byte, 1 word, 2 dword
// names the register set of a register operand and the memory size; 3 MMX
// and 4 XMM name the register set, the caller sets the memory size.
bool DecodeModRM(uint8_t SizeSel, uint8_t& Reg, uint32_t& RmOperand);

}  // namespace morvia
