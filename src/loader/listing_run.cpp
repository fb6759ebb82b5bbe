#include "loader/listing_run.h"

#include <algorithm>
#include <cstring>

#include "loader/input_cursor.h"
#include "loader/unit.h"

namespace morvia {

thread_local TListingRunState ListingRun;

namespace {

// Every type a listing prints, written out or named, takes a step. Damaged
// type references can share an anonymous type among many places, nested, and
// writing each out then makes the text grow exponentially with the nesting;
// once the steps are used up, types are named instead. Real units take less
// than a tenth of a step per byte of the unit file.
constexpr uint64_t kTypeShowStepsBase = uint64_t{1} << 14;
constexpr uint64_t kTypeShowStepsPerByte = 1;

}  // namespace

ListingRunScope::ListingRunScope(const TUnit* U) {
  std::swap(saved_, ListingRun);
  ListingRun.Active = true;
  ListingRun.TypeShowSteps = kTypeShowStepsBase + kTypeShowStepsPerByte * (U ? U->FileImage.size() : 0);
}

ListingRunScope::~ListingRunScope() { std::swap(saved_, ListingRun); }

bool RegTypeShow(const TBaseDef* T) {
  auto& stack = ListingRun.TypeShowStack;
  if (std::find(stack.begin(), stack.end(), T) != stack.end()) return false;
  stack.push_back(T);
  return true;
}

void UnRegTypeShow(const TBaseDef* T) {
  auto& stack = ListingRun.TypeShowStack;
  if (stack.empty() || stack.back() != T) RaiseFormatError("in UnRegTypeShow");
  stack.pop_back();
}

std::string_view AddrRefWithIndex(const TUnit* U, int32_t Index) {
  TListingRunState& run = ListingRun;
  if (!U) return "?";
  if (Index < 1 || static_cast<size_t>(Index) > U->AddrTable.size()) {
    run.RefOutside = U->WriteAddrRef(Index, true);
    return run.RefOutside;
  }
  // The table is complete once the unit is read. The texts share one
  // buffer; a run names the targets of one unit (another unit's start the
  // buffer anew).
  if (run.RefUnit != U || run.RefAt.size() != U->AddrTable.size() + 1) {
    run.RefUnit = U;
    run.RefAt.assign(U->AddrTable.size() + 1, 0);
    run.RefText.clear();
  }
  uint32_t& at = run.RefAt[static_cast<size_t>(Index)];
  if (at == 0) {
    // The text goes straight into the buffer after room for its length.
    const size_t start = run.RefText.size();
    run.RefText.append(sizeof(uint32_t), '\0');
    AppendNameText(run.RefText, U->AddrDeclAt(Index), Index, true);
    const size_t n = run.RefText.size() - start - sizeof(uint32_t);
    if (run.RefText.size() + 8 > UINT32_MAX) {
      // Past what 32-bit offsets reach: made each time.
      run.RefOutside.assign(run.RefText, start + sizeof(uint32_t), n);
      run.RefText.resize(start);
      return run.RefOutside;
    }
    const auto n32 = static_cast<uint32_t>(n);
    std::memcpy(run.RefText.data() + start, &n32, sizeof n32);
    at = static_cast<uint32_t>(start + 1);
  }
  const char* p = run.RefText.data() + (at - 1);
  uint32_t n;
  std::memcpy(&n, p, sizeof n);
  return std::string_view(p + sizeof n, n);
}

}  // namespace morvia
