#include "code/disasm_hooks.h"

namespace morvia {

thread_local int32_t SelfAddrIndex = 0;
thread_local TMarkSelfRefFn MarkSelfRefHook = nullptr;
thread_local uint8_t LastMemSizeClass = 0;

}  // namespace morvia
