// What the disassembly text shares with the code listing that drives it.
#pragma once

#include <cstdint>

namespace morvia {

// AddrTable index of the routine being listed: an operand whose fixup has this
// Target refers into the routine itself.
extern thread_local int32_t SelfAddrIndex;

// Called with the 4-byte value of such an operand (its offset from the
// routine start) when it has been printed; null means no call.
using TMarkSelfRefFn = void (*)(uint32_t Target);
extern thread_local TMarkSelfRefFn MarkSelfRefHook;

// Size class (TMemSize) of the memory operand printed last in the current
// instruction; reset to 0 by ResetDecoder.
extern thread_local uint8_t LastMemSizeClass;

}  // namespace morvia
