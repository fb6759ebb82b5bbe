// What a listing run keeps while it prints a unit, apart from the records,
// which printing never changes: the types being written out (a type that
// contains itself is named instead), the steps left for printing types, the
// routines already shown as the methods they implement, and the reference
// texts made for the code listing and the fixup table. A run starts empty
// and leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvia {

class TBaseDef;
class TProcDecl;
class TUnit;

// A set of records by address, kept in one table of slots (open addressing):
// adding one allocates only when the table doubles.
struct TRecordPointerSet {
  std::vector<const void*> Slots;  // a power of two of them, or none
  size_t Count = 0;

  bool empty() const { return Count == 0; }
  bool Contains(const void* P) const {
    if (!P || Slots.empty()) return false;
    for (size_t k = SlotOf(P);; k = (k + 1) & (Slots.size() - 1)) {
      if (Slots[k] == P) return true;
      if (!Slots[k]) return false;
    }
  }
  void Insert(const void* P) {
    if (!P || Contains(P)) return;
    if (2 * (Count + 1) > Slots.size()) Grow();
    size_t k = SlotOf(P);
    while (Slots[k]) k = (k + 1) & (Slots.size() - 1);
    Slots[k] = P;
    ++Count;
  }

 private:
  size_t SlotOf(const void* P) const {
    uint64_t h = reinterpret_cast<uintptr_t>(P);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (Slots.size() - 1);
  }
  void Grow() {
    std::vector<const void*> old;
    old.swap(Slots);
    Slots.assign(old.empty() ? 64 : old.size() * 2, nullptr);
    Count = 0;
    for (const void* p : old)
      if (p) Insert(p);
  }
};

struct TListingRunState {
  bool Active = false;
  std::vector<const TBaseDef*> TypeShowStack;
  int TypeShowDepth = 0;
  uint64_t TypeShowSteps = UINT64_MAX;  // no limit outside a run
  TRecordPointerSet ShownAsMethod;
  // The reference texts of RefUnit made so far, by address index: 0 until
  // asked for, else 1 + the offset in RefText of a 4-byte length and the
  // text.
  const TUnit* RefUnit = nullptr;
  std::vector<uint32_t> RefAt;
  std::string RefText;
  std::string RefOutside;
};
extern thread_local TListingRunState ListingRun;

// A run of printing U for the lifetime of the scope: a listing takes a step
// for every type it prints and has 16,384 steps plus one per byte of U. The
// state of an enclosing run is put back afterwards.
class ListingRunScope {
 public:
  explicit ListingRunScope(const TUnit* U);
  ~ListingRunScope();
  ListingRunScope(const ListingRunScope&) = delete;
  ListingRunScope& operator=(const ListingRunScope&) = delete;

 private:
  TListingRunState saved_;
};

// The guard of a type being written out: false when T is already being
// written out (the caller names it instead); UnRegTypeShow must then not be
// called. Out of step, UnRegTypeShow is a format error.
bool RegTypeShow(const TBaseDef* T);
void UnRegTypeShow(const TBaseDef* T);

// The name of address index Index of U with " {0x…}", made once per index
// and run: the code listing and the fixup list name the same targets over
// and over. Valid until the next call.
std::string_view AddrRefWithIndex(const TUnit* U, int32_t Index);

}  // namespace morvia
