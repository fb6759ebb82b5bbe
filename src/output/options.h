// The twelve listing options and the three remembered values. Every printing
// routine reads them directly at print time. They are thread-local so that
// separate threads may list with separate settings.
#pragma once

#include <string>

namespace morvia {

extern thread_local bool InterfaceOnly;
extern thread_local bool ShowImpNames;
extern thread_local bool ShowTypeTbl;
extern thread_local bool ShowAddrTbl;
extern thread_local bool ShowDataBlock;
extern thread_local bool ShowFixupTbl;
extern thread_local bool ShowAuxValues;
extern thread_local bool ResolveMethods;
extern thread_local bool ResolveConsts;
extern thread_local bool ShowDotTypes;
extern thread_local bool ShowVMT;
extern thread_local bool DebugMode;

extern thread_local std::string LastSourceDir;
extern thread_local std::string LastDestDir;
extern thread_local std::string DefaultDestExt;

// Puts every option and remembered value back to its default.
void ResetOptionsToDefaults();

}  // namespace morvia
