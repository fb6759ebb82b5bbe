// What the disassembly text shares with the code listing that drives it.
#pragma once

#include <cstdint>

namespace morvia {

// Called with the 4-byte value of an operand that refers into the routine
// itself (its offset from the routine start) when it has been printed, with
// the size class (TMemSize) of the instruction's memory operand where that
// stands at or before the operand (msNone otherwise) and the mnemonic.
using TMarkSelfRefFn = void (*)(uint32_t Target, uint8_t SizeClass, uint16_t Mnemonic);
// Called with the offset from the region start that a relative jump leads
// to, where no fixup names its target.
using TJumpTargetFn = void (*)(uint32_t Target);

struct TDisasmHooks {
  // AddrTable index of the routine being listed: an operand whose fixup has
  // this Target refers into the routine itself.
  int32_t SelfAddrIndex = 0;
  // Null means no call.
  TMarkSelfRefFn MarkSelfRefHook = nullptr;
  TJumpTargetFn JumpTargetHook = nullptr;
};
extern thread_local TDisasmHooks DisasmHooks;

}  // namespace morvia
