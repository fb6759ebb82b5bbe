// The fixup table of a unit and the fixup cursor.
//
// The cursor walks the sorted fixup table in step with whoever reads a region
// of the data block (the instruction decoder, the value display, the code
// listing). It answers whether bytes may be shown as a plain value and which
// fixup applies to a 4-byte value, and prints a fixup's target by name.
#pragma once

#include <cstdint>

#include "loader/fixup_entry.h"
#include "loader/format_traits.h"

namespace morvia {

class TUnit;

// Reads the fixup table record (the cursor stands after its tag) and splits
// the data block among the declarations whose memory starts are listed.
void ReadFixupTable(TUnit* U);

// Start index for a cursor over a region that begins at Offset.
int32_t FindFixupIndex(const TUnit* U, uint32_t Offset);
// First index at or after Start whose offset is at least Offset.
int32_t NextFixupIndexFrom(const TUnit* U, int32_t Start, uint32_t Offset);
// The same over the Count entries at Entries, for loops that step through a
// table entry by entry.
inline int32_t NextFixupIndexIn(const TFixupEntry* Entries, int32_t Count, int32_t Start, uint32_t Offset) {
  int32_t k = Start > 0 ? Start : 0;
  while (k < Count && Entries[k].Offset() < Offset) ++k;
  return k < Count ? k : Count;
}
// First index whose offset is at least Offset (binary search).
int32_t FirstFixupAtOrAfter(const TUnit* U, uint32_t Offset);

struct TFixupListState {
  int32_t FixupsLeft = 0;
  const TFixupEntry* FixupPos = nullptr;
  const uint8_t* CoveredUntil = nullptr;
  TUnit* FixupUnit = nullptr;
  const TFormatTraits* Kinds = &DefaultFormatTraits();
};

struct TFixupCursorState {
  TFixupListState List;
  const uint8_t* RegionStart = nullptr;
  const uint8_t* RegionEnd = nullptr;
  const uint8_t* FixupBase = nullptr;
};

struct TFixupCursor {
  const uint8_t* FixupBase = nullptr;
  const uint8_t* RegionStart = nullptr;
  const uint8_t* RegionEnd = nullptr;
  int32_t FixupsLeft = 0;
  const TFixupEntry* FixupPos = nullptr;
  TUnit* FixupUnit = nullptr;
  const uint8_t* CoveredUntil = nullptr;
  // Which kinds of the list patch addresses: those of FixupUnit's
  // generation, the newest generation's for a list of no unit.
  const TFormatTraits* Kinds = &DefaultFormatTraits();
};

extern thread_local TFixupCursor FixupCursor;

void SetFixupBlock(const uint8_t* Base, const uint8_t* Start, int32_t Length);
void SetFixupList(int32_t Count, const TFixupEntry* First, TUnit* U);
void ClearFixupList();
void SaveFixupList(TFixupListState& S);
void RestoreFixupList(const TFixupListState& S);
void SaveFixupCursor(TFixupCursorState& S);
void RestoreFixupCursor(const TFixupCursorState& S);

// Points the cursor's list at the entries of U from Index to the end.
void SetFixupListFrom(TUnit* U, int32_t Index);

// Sets the cursor for a reader that starts afresh at At, whatever was read
// before (the next item after one that failed to decode): the list from the
// entry Index of U (none before At - 3 may be left out, so that a field
// reaching into At is seen), and CoveredUntil from the fields that really
// cover At.
void RearmFixupList(TUnit* U, int32_t Index, const uint8_t* At);
// The same over a sorted list of Count entries of its own (no unit's table):
// the entries from the first whose field reaches At.
void RearmFixupEntries(const TFixupEntry* First, int32_t Count, const uint8_t* At);

void SkipFixupsBefore(uint32_t Offset);
const TFixupEntry* FixupAtOffset(uint32_t Offset);
bool AdvanceFixup(uint32_t Offset);
bool RangeFreeOfFixups(const uint8_t* Addr, uint32_t Length);
bool TakeFixupFor(const uint8_t* Addr, uint32_t Size, bool AcceptDeclStart, const TFixupEntry*& Entry);
// Prints the target of a fixup ("K%x " as auxiliary text, then the name with
// its index); false when there is nothing to print.
bool WriteFixupRef(const TFixupEntry* Entry);

// Saves the whole cursor on construction and restores it on destruction.
class FixupCursorScope {
 public:
  FixupCursorScope() { SaveFixupCursor(Saved_); }
  ~FixupCursorScope() { RestoreFixupCursor(Saved_); }
  FixupCursorScope(const FixupCursorScope&) = delete;
  FixupCursorScope& operator=(const FixupCursorScope&) = delete;

 private:
  TFixupCursorState Saved_;
};

}  // namespace morvia
