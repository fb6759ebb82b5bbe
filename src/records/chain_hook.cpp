/*
 * Defines each thread's own hook, empty until a printer is installed.
 */
#include "records/chain_hook.h"

namespace morvia {

thread_local TDeclListHook DeclListHook;

}  // namespace morvia
