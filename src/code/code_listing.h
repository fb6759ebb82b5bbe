// The code listing: the body of a routine between "ASM" and "end", its
// machine code disassembled item by item (one instruction or one data line),
// jump targets labelled, jump tables, string literals and data among the code
// shown as data lines.
//
// Dry passes over the routine that only collect the jump targets (so that
// code reached by a later backward jump, a pushed address, a jump table or a
// table of entry points is decoded, not dumped), then the printing one. A dry
// pass is run again, a few times at most, when the tables or the jumps it
// found lead to code it had passed as data. Every byte of the routine lies in
// exactly one item.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "code/decoder.h"

namespace morvia {

class TUnit;

// Counts of the printing passes, for tests and measurements; filled only
// while CodeListing.Stats points at one.
struct TCodeListingStats {
  uint64_t Routines = 0;
  uint64_t RoutineBytes = 0;   // bytes of the routines found in the data block
  uint64_t Items = 0;
  uint64_t ItemBytes = 0;      // bytes of all items
  uint64_t SizeMismatches = 0; // routines whose items do not add up to their bytes
  uint64_t Instructions = 0;
  uint64_t UnnamedInstructions = 0;  // of those, decoded without a name ("?" as the mnemonic)
  uint64_t UnknownItems = 0;   // items shown as "?"
  uint64_t UnknownBytes = 0;
  uint64_t DataItems = 0;
  uint64_t CodeFixups = 0;     // address fixups whose field starts inside a listed routine
  uint64_t FixupsShown = 0;    // of those, the ones shown in the item that covers them
  uint64_t UnknownOverFixup = 0;  // "?" items that cover an address fixup
  uint64_t UnknownAtEnd = 0;      // "?" items cut by the routine's end
  // The bytes from each "?" item on (at most 15, not past the routine), and
  // whether the item covers an address fixup.
  struct TUnknownSample {
    std::vector<uint8_t> Bytes;
    bool OverFixup = false;
  };
  std::vector<TUnknownSample> UnknownSamples;
};

// One listed item: its offset in the routine and the index in MainLines of
// the first line of its own text (the printing pass only).
struct TItemLine {
  uint32_t Offset = 0;
  uint32_t Line = 0;
};

// Mark letters in the order their texts sort; bit K of a mark mask stands
// for kMarkLetters[K].
inline constexpr char kMarkLetters[] = "?ABDJLQTW";

// The state of the routine being listed; valid during one ListProcCode call
// and reused by the next. The maps hold one entry per byte of the routine,
// which lies inside the data block, so they never take more than a small
// multiple of the file; marks and targets that the file puts elsewhere are
// kept apart or ignored.
struct TCodeListingState {
  // DataMarks: per routine offset (0 .. size) a mask of mark letters, and
  // the marks of offsets beyond the routine.
  std::vector<uint16_t> MarkMask;
  std::set<std::pair<uint32_t, char>> OutsideMarks;
  bool MarksFound = false;
  // The jump targets among the routine's own offsets (and the one past its
  // end); targets elsewhere do not matter here.
  std::vector<uint8_t> TargetMap;
  std::vector<TItemLine> LineLabels;
  // What a dry pass found for the next: the offsets that entries of address
  // tables in the routine's own data lead to, and the ranges [first, second)
  // it passed as unreachable bytes. OutsideEntries: the offsets that tables
  // in other routines lead to, looked up once per routine when a dry pass
  // passed unreachable bytes.
  std::vector<uint32_t> TableEntries;
  std::vector<std::pair<uint32_t, uint32_t>> Unreached;
  std::vector<uint32_t> OutsideEntries;
  bool OutsideLookedUp = false;
  // The dry pass found a jump target in bytes it had passed as unreachable.
  bool TargetPassed = false;
  // What the dry pass decoded at each routine offset, for the printing pass
  // to take instead of decoding again: DecodedAt holds an index into Decoded
  // plus one, 0 for none. The first kMaxKeptDecodes decodes of a routine are
  // kept; this bounds the room a long routine takes for all that follow.
  struct TDecoded {
    TInstrRecord Record;
    uint32_t Length = 0;
    bool Ok = false;
  };
  static constexpr size_t kMaxKeptDecodes = 256;
  std::vector<uint16_t> DecodedAt;
  std::vector<TDecoded> Decoded;
  TUnit* Unit = nullptr;
  int32_t Start = 0;             // offset of the routine in the data block
  const uint8_t* ProcStart = nullptr;
  uint32_t ProcSize = 0;         // bytes of the routine inside the data block
  uint32_t Cur = 0;              // offset of the current item in the routine
  uint32_t Left = 0;             // bytes left from Cur
  bool Printing = false;         // the second pass
  int32_t DumpFixup = 0;         // first fixup index at or after the current item
  std::string Text;              // one data line, reused
  TCodeListingStats* Stats = nullptr;
};
extern thread_local TCodeListingState CodeListing;

// Lists the code of a routine: Start is its offset in U's data block (-1
// for none), Size its length, SelfIndex its AddrTable index (operands whose
// fixup names it refer into the routine). Prints into the current target.
void ListProcCode(TUnit* U, int32_t Start, int32_t Size, int32_t SelfIndex);

// Records a reference into the routine at Target (offset from its start),
// with the letter given by the size class of the instruction's memory operand
// (TMemSize) and its mnemonic.
void MarkSelfRef(uint32_t Target, uint8_t SizeClass, uint16_t Mnemonic);
// Records a jump target at Target (offset from the routine's start).
void AddJumpTarget(uint32_t Target);

}  // namespace morvia
