// The twelve listing options. Every printing routine reads them from Options
// at print time; callers set them through the listing facade, never directly.
// They are thread-local so that separate threads may list with separate
// settings.
#pragma once

namespace morvia {

// In the order of the settings file and the options dialog; the names are the
// settings keys.
struct TOptionFlags {
  bool InterfaceOnly = false;
  bool ShowImpNames = true;
  bool ShowTypeTbl = false;  // kept and saved only
  bool ShowAddrTbl = false;  // kept and saved only
  bool ShowDataBlock = false;
  bool ShowFixupTbl = false;  // kept and saved only
  bool ShowAuxValues = false;
  bool ResolveMethods = true;
  bool ResolveConsts = true;
  bool ShowDotTypes = false;
  bool ShowVMT = false;
  bool DebugMode = true;

  bool operator==(const TOptionFlags&) const = default;
};

extern thread_local TOptionFlags Options;

// Puts every option back to its default.
inline void ResetOptionsToDefaults() { Options = TOptionFlags{}; }

}  // namespace morvia
