#include "code/data_block.h"

#include "code/fixups.h"
#include "loader/unit.h"
#include "output/printer.h"
#include "types/value_display.h"

namespace morvia {

const uint8_t* BlockBytes(const TUnit* U, int32_t Offset, int32_t Size, int32_t& Actual) {
  Actual = Size;
  if (!U || !U->DataBlock || Offset < 0 || Size == 0) return nullptr;
  int64_t end = static_cast<int64_t>(Offset) + Size;
  if (end > U->DataBlockSize) {
    int64_t clipped = static_cast<int64_t>(U->DataBlockSize) - Offset;
    if (clipped <= 0) return nullptr;
    Size = static_cast<int32_t>(clipped);
  }
  if (Size < 0) return nullptr;
  Actual = Size;
  return U->DataBlock + Offset;
}

void ShowRawRange(TUnit* U, int32_t First, int32_t At, int32_t Last) {
  EmitFormat("raw[$%x..$%x]", {First, Last - 1});
  if (At != -1) EmitFormat("at $%x", {At});
  int32_t actual = 0;
  int64_t from = static_cast<int64_t>(At) + First;
  if (from < 0 || from > INT32_MAX) return;
  const uint8_t* bytes = BlockBytes(U, static_cast<int32_t>(from), Last - First, actual);
  if (!bytes) return;
  EmitNewLine();
  int32_t k = FirstFixupAtOrAfter(U, static_cast<uint32_t>(from));
  const TFixupEntry* fixups = k < U->FixupCount ? U->Fixups.data() + k : nullptr;
  DumpBytes(bytes, actual, static_cast<uint32_t>(First), 0, static_cast<uint32_t>(from), 0, fixups,
            U->FixupCount - k, true);
}

}  // namespace morvia
