#include "output/options.h"

namespace morvia {

thread_local bool InterfaceOnly = false;
thread_local bool ShowImpNames = true;
thread_local bool ShowTypeTbl = false;
thread_local bool ShowAddrTbl = false;
thread_local bool ShowDataBlock = false;
thread_local bool ShowFixupTbl = false;
thread_local bool ShowAuxValues = false;
thread_local bool ResolveMethods = true;
thread_local bool ResolveConsts = true;
thread_local bool ShowDotTypes = false;
thread_local bool ShowVMT = false;
thread_local bool DebugMode = true;

thread_local std::string LastSourceDir;
thread_local std::string LastDestDir;
thread_local std::string DefaultDestExt = ".int";

void ResetOptionsToDefaults() {
  InterfaceOnly = false;
  ShowImpNames = true;
  ShowTypeTbl = false;
  ShowAddrTbl = false;
  ShowDataBlock = false;
  ShowFixupTbl = false;
  ShowAuxValues = false;
  ResolveMethods = true;
  ResolveConsts = true;
  ShowDotTypes = false;
  ShowVMT = false;
  DebugMode = true;
  LastSourceDir.clear();
  LastDestDir.clear();
  DefaultDestExt = ".int";
}

}  // namespace morvia
