// What the disassembly text shares with the code listing that drives it.
#pragma once

#include <cstdint>

namespace morvia {

// Called with the 4-byte value of an operand that refers into the routine
// itself (its offset from the routine start) when it has been printed.
using TMarkSelfRefFn = void (*)(uint32_t Target);

struct TDisasmHooks {
  // AddrTable index of the routine being listed: an operand whose fixup has
  // this Target refers into the routine itself.
  int32_t SelfAddrIndex = 0;
  // Null means no call.
  TMarkSelfRefFn MarkSelfRefHook = nullptr;
  // Size class (TMemSize) of the memory operand printed last in the current
  // instruction; reset to 0 by ResetDecoder.
  uint8_t LastMemSizeClass = 0;
};
extern thread_local TDisasmHooks DisasmHooks;

}  // namespace morvia
