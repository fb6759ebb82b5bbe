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
#include <unordered_set>
#include <vector>

namespace morvia {

class TBaseDef;
class TProcDecl;
class TUnit;

struct TListingRunState {
  bool Active = false;
  std::vector<const TBaseDef*> TypeShowStack;
  int TypeShowDepth = 0;
  uint64_t TypeShowSteps = UINT64_MAX;  // no limit outside a run
  std::unordered_set<const TProcDecl*> ShownAsMethod;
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
