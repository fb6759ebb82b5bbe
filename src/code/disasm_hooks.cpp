/*
 * Defines the hook storage the listing and printing code share.
 */
#include "code/disasm_hooks.h"

namespace morvia {

// Starts with a null hook in each thread; set it per thread.
thread_local TDisasmHooks DisasmHooks;

}  // namespace morvia
