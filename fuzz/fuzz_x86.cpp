// fuzz_x86: the input is code with fixups taken from its first bytes (see
// SplitX86Input). The code is swept as raw 32-bit x86 with the fixup list,
// then wrapped into a generated unit, as the code of a routine with the
// fixups naming the unit's declarations, and that unit is listed.
#include <string_view>

#include "code/raw_sweep.h"
#include "fuzz_common.h"
#include "fuzz_inputs.h"

using namespace morvia;
using namespace morvia::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > kMaxInput) return -1;
  X86Input in = SplitX86Input(Data, Size);
  // A copy of exactly the code bytes, so that any read past them is caught.
  const std::vector<uint8_t> code(in.Code, in.Code + in.CodeSize);
  size_t text = 0;
  auto sink = [&](std::string_view Piece) { text += Piece.size(); };
  SweepRawX86(code.data(), in.CodeSize, 0, in.CodeSize, in.Fixups.data(), static_cast<int32_t>(in.Fixups.size()),
              sink);
  if (in.CodeSize > 0) {
    // Lines are at most one per byte, and none is long.
    if (text > static_cast<size_t>(in.CodeSize) * 512 + 4096) Fault("raw sweep text out of proportion to the code");
  }
  RequireCleanThreadState();

  ListingResult listing = ListUnitImage(CodeUnitImage(code, in.Fixups), "FuzzCode.dcu", AllOptions());
  RequireCleanThreadState();
  (void)listing;
  return 0;
}
