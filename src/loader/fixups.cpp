/*
 * Reads a unit's fixup table and tells readers of the data block which bytes a fixup patches.
 * ReadFixupTable stores the entries by ascending offset, and both the searches and the cursor rely
 * on that order. A reader sets the region with SetFixupBlock first, as this clears the list, then
 * the list, and then asks at rising addresses. Asking consumes entries: the cursor moves on, and
 * CoveredUntil keeps how far the passed address fields reach. Going back takes a saved state or a
 * rearm.
 */
#include "loader/fixups.h"

#include <algorithm>

#include "loader/input_cursor.h"
#include "loader/listing_run.h"
#include "loader/unit.h"
#include "output/printer.h"

namespace morvia {

// One cursor per thread, so listings on different threads do not disturb each other's position.
thread_local TFixupCursor FixupCursor;

void ReadFixupTable(TUnit* U) {
  if (U->HasFixupTable) RaiseFormatError("2nd fixup");
  uint32_t count = FetchPackedUInt();
  U->HasFixupTable = true;
  U->Fixups.clear();
  // Every entry takes at least three bytes of the file, so the count can be
  // trusted only as far as the input reaches; the entries are read one by one.
  size_t left = static_cast<size_t>(InputCursor.Window.End - InputCursor.Window.Cur);
  U->Fixups.reserve(std::min<size_t>(count, left / 3 + 1));
  // Entries store the distance from the previous one, unsigned, which is what makes the table
  // sorted. The sum is 64 bits wide so that it cannot wrap around before the check against the
  // block size.
  uint64_t offset = 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t delta = FetchPackedUInt();
    offset += delta;
    if (InputCursor.HighPart != 0 || offset > static_cast<uint64_t>(static_cast<uint32_t>(U->DataBlockSize)))
      RaiseFormatErrorFmt("Fixup offset 0x%x>Block size = 0x%x",
                          {static_cast<unsigned long long>(offset), U->DataBlockSize});
    uint8_t kind = FetchU8();
    int32_t target = static_cast<int32_t>(FetchPackedUInt());
    U->Fixups.push_back(TFixupEntry::Make(static_cast<uint32_t>(offset), kind, target));
    // Kept in step inside the loop so that the count matches the vector even if a later entry
    // raises an error.
    U->FixupCount = static_cast<int32_t>(U->Fixups.size());
  }
  U->FixupCount = static_cast<int32_t>(U->Fixups.size());

  // A declaration's memory runs from its start to the next start. With starts at 0 for target 5
  // and 0x10 for target 7, target 5 gets 0x10 bytes from 0; the last start gets no size here and
  // sets DataUsed to 0x10.
  int32_t current = 0;
  uint32_t start = 0;
  for (const TFixupEntry& e : U->Fixups) {
    if (!U->Traits->IsDeclStartKind(e.Kind())) continue;
    if (current != 0)
      U->AssignDeclMemory(current, static_cast<int32_t>(start), static_cast<int32_t>(e.Offset() - start));
    current = e.Target;
    start = e.Offset();
    U->DataUsed = static_cast<int32_t>(start);
  }
}

// Gives the first of several entries at Offset. Without an exact match the result is the last
// index probed, a neighbour on either side: with offsets 4, 8 and 12, asking for 6 gives index 0
// and asking for 10 gives index 2. A result of 0 is therefore no proof of a match.
int32_t FindFixupIndex(const TUnit* U, uint32_t Offset) {
  if (!U || U->FixupCount == 0 || Offset == 0) return 0;
  const std::vector<TFixupEntry>& f = U->Fixups;
  int32_t lo = 0, hi = U->FixupCount, mid = 0;
  while (lo < hi) {
    mid = (lo + hi) / 2;
    uint32_t o = f[static_cast<size_t>(mid)].Offset();
    if (o == Offset) break;
    if (o < Offset)
      lo = mid + 1;
    else
      hi = mid;
  }
  while (mid > 0 && f[static_cast<size_t>(mid - 1)].Offset() == Offset) --mid;
  return mid;
}

int32_t NextFixupIndexFrom(const TUnit* U, int32_t Start, uint32_t Offset) {
  if (!U) return 0;
  return NextFixupIndexIn(U->Fixups.data(), U->FixupCount, Start, Offset);
}

// Gives the table's size when no entry lies that far.
int32_t FirstFixupAtOrAfter(const TUnit* U, uint32_t Offset) {
  if (!U) return 0;
  auto it = std::lower_bound(U->Fixups.begin(), U->Fixups.end(), Offset,
                             [](const TFixupEntry& E, uint32_t O) { return E.Offset() < O; });
  return static_cast<int32_t>(it - U->Fixups.begin());
}

namespace {

TFixupCursor& C() { return FixupCursor; }

// Offsets are byte distances from FixupBase, compared as unsigned numbers.
uint32_t OffsetOf(const uint8_t* Addr) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Addr) - reinterpret_cast<uintptr_t>(C().FixupBase));
}

// A range that ends exactly at RegionEnd still fits.
bool PassesRegionEnd(const uint8_t* Addr, uint32_t Length) {
  return reinterpret_cast<uintptr_t>(Addr) + Length > reinterpret_cast<uintptr_t>(C().RegionEnd);
}

// An address fixup patches four bytes, so one at 0x10 covers up to 0x14. CoveredUntil is only
// raised here; other kinds cover nothing.
void CoverFixup(const TFixupEntry& E) {
  if (!C().Kinds->IsAddressFixupKind(E.Kind())) return;
  const uint8_t* end =
      reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(C().FixupBase) + E.Offset() + 4);
  if (reinterpret_cast<uintptr_t>(end) > reinterpret_cast<uintptr_t>(C().CoveredUntil)) C().CoveredUntil = end;
}

// The caller must have checked that an entry is left.
void PassEntry() {
  CoverFixup(*C().FixupPos);
  ++C().FixupPos;
  --C().FixupsLeft;
}

bool AtOrAfterCovered(const uint8_t* Addr) {
  return reinterpret_cast<uintptr_t>(Addr) >= reinterpret_cast<uintptr_t>(C().CoveredUntil);
}

}  // namespace

// A negative length is taken as an empty region.
void SetFixupBlock(const uint8_t* Base, const uint8_t* Start, int32_t Length) {
  ClearFixupList();
  C().FixupBase = Base;
  C().RegionStart = Start;
  C().RegionEnd = Start + (Length > 0 ? Length : 0);
  C().CoveredUntil = Start;
}

// CoveredUntil is left alone, so a new list in the same region keeps the coverage reached before.
void SetFixupList(int32_t Count, const TFixupEntry* First, TUnit* U) {
  C().FixupsLeft = First ? std::max(Count, 0) : 0;
  C().FixupPos = First;
  C().FixupUnit = U;
  C().Kinds = U ? U->Traits : &DefaultFormatTraits();
}

void ClearFixupList() {
  C().FixupsLeft = 0;
  C().FixupPos = nullptr;
  C().FixupUnit = nullptr;
  C().Kinds = &DefaultFormatTraits();
}

void SetFixupListFrom(TUnit* U, int32_t Index) {
  if (!U || Index < 0 || Index >= U->FixupCount) {
    SetFixupList(0, nullptr, U);
    return;
  }
  SetFixupList(U->FixupCount - Index, U->Fixups.data() + Index, U);
}

// CoveredUntil belongs with the position, since it reflects entries already passed. The state
// holds bare pointers, so the entries must outlive it unmoved.
void SaveFixupList(TFixupListState& S) {
  S.FixupsLeft = C().FixupsLeft;
  S.FixupPos = C().FixupPos;
  S.CoveredUntil = C().CoveredUntil;
  S.FixupUnit = C().FixupUnit;
  S.Kinds = C().Kinds;
}

void RestoreFixupList(const TFixupListState& S) {
  C().FixupsLeft = S.FixupsLeft;
  C().FixupPos = S.FixupPos;
  C().CoveredUntil = S.CoveredUntil;
  C().FixupUnit = S.FixupUnit;
  C().Kinds = S.Kinds;
}

void SaveFixupCursor(TFixupCursorState& S) {
  SaveFixupList(S.List);
  S.RegionStart = C().RegionStart;
  S.RegionEnd = C().RegionEnd;
  S.FixupBase = C().FixupBase;
}

void RestoreFixupCursor(const TFixupCursorState& S) {
  RestoreFixupList(S.List);
  C().RegionStart = S.RegionStart;
  C().RegionEnd = S.RegionEnd;
  C().FixupBase = S.FixupBase;
}

// CoveredUntil starts at At, and passing the earlier entries raises it where a field reaches
// across: for At at 0x20, an address fixup at 0x1E moves it to 0x22.
void RearmFixupList(TUnit* U, int32_t Index, const uint8_t* At) {
  SetFixupListFrom(U, Index);
  C().CoveredUntil = At;
  SkipFixupsBefore(OffsetOf(At));
}

void RearmFixupEntries(const TFixupEntry* First, int32_t Count, const uint8_t* At) {
  const uint32_t at = OffsetOf(At);
  int32_t k = 0;
  // Drops entries whose four bytes end before At: for 0x20, one at 0x1C goes and one at 0x1D
  // stays.
  if (First)
    while (k < Count && First[k].Offset() + 3 < at) ++k;
  // SetFixupList derives Kinds from the unit, so the kinds in force are put back afterwards.
  const TFormatTraits* kinds = C().Kinds;
  SetFixupList(Count - k, First ? First + k : nullptr, C().FixupUnit);
  C().Kinds = kinds;
  C().CoveredUntil = At;
  SkipFixupsBefore(at);
}

void SkipFixupsBefore(uint32_t Offset) {
  while (C().FixupsLeft > 0 && C().FixupPos->Offset() < Offset) PassEntry();
}

const TFixupEntry* FixupAtOffset(uint32_t Offset) {
  if (C().FixupsLeft > 0 && C().FixupPos->Offset() == Offset) return C().FixupPos;
  return nullptr;
}

// Passes one entry and tells whether the next is still at or before Offset.
bool AdvanceFixup(uint32_t Offset) {
  if (C().FixupsLeft <= 0) return false;
  PassEntry();
  return C().FixupsLeft > 0 && C().FixupPos->Offset() <= Offset;
}

// Entries that start inside the range are passed too, so an address fixup there lifts CoveredUntil
// above Addr and the answer is false. For four bytes at 0x10, one at 0x13 covers to 0x17.
bool RangeFreeOfFixups(const uint8_t* Addr, uint32_t Length) {
  if (PassesRegionEnd(Addr, Length)) return false;
  SkipFixupsBefore(OffsetOf(Addr) + Length);
  return AtOrAfterCovered(Addr);
}

// True with a null Entry means a plain value; true with an Entry means a 4-byte value patched by
// that fixup. For other sizes an address fixup in the range gives false. Entries passed stay
// passed even on false.
bool TakeFixupFor(const uint8_t* Addr, uint32_t Size, bool AcceptDeclStart, const TFixupEntry*& Entry) {
  Entry = nullptr;
  if (PassesRegionEnd(Addr, Size)) return false;
  uint32_t ofs = OffsetOf(Addr);
  if (Size == 4) {
    SkipFixupsBefore(ofs);
    if (!AtOrAfterCovered(Addr)) return false;
    // The entries at this offset are passed, but the one taken does not cover
    // its own value: CoveredUntil goes back to what it was. (Setting it to
    // Addr instead would raise it where no fixup lies, and a reader that
    // starts again one byte further would find that byte refused.)
    const uint8_t* before = C().CoveredUntil;
    for (const TFixupEntry* e = FixupAtOffset(ofs); e; e = FixupAtOffset(ofs)) {
      uint8_t kind = e->Kind();
      if (C().Kinds->IsAddressFixupKind(kind)) {
        // Two address fixups at one offset leave no single target, so the value is refused.
        if (Entry) {
          Entry = nullptr;
          return false;
        }
        Entry = e;
      } else if (!(kind == C().Kinds->DeclStartKind && AcceptDeclStart)) {
        Entry = nullptr;
        return false;
      }
      if (!AdvanceFixup(ofs)) break;
    }
    C().CoveredUntil = before;
  }
  // Catches address fixups that start inside the value after its first byte.
  SkipFixupsBefore(ofs + Size);
  if (!AtOrAfterCovered(Addr)) {
    Entry = nullptr;
    return false;
  }
  return true;
}

// The target is an index into the address table of the cursor's unit, so a list without a unit
// cannot name it.
bool WriteFixupRef(const TFixupEntry* Entry) {
  if (!Entry || !C().FixupUnit) return false;
  {
    AuxText aux;
    EmitFormat("K%x ", {Entry->Kind()});
  }
  EmitText(AddrRefWithIndex(C().FixupUnit, Entry->Target));
  return true;
}

}  // namespace morvia
