// The table of loaded units and the library search path.
//
// Units are opened by name through the directory of the first unit opened and
// the library search path, loaded at most once, checked for version and
// stamp, and freed together. On this platform there is no registry: the
// Delphi root and the search path come from LibrarySettings, which the tools
// fill from their options and settings file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvia {

class TUnit;

// Stand-in for the registry values of an installed Delphi.
struct TLibrarySettings {
  std::string DelphiRoot;  // installation root; replaces $(DELPHI)
  std::string SearchPath;  // directories separated by ';'
  std::vector<std::string> ExtraDirs;  // appended to the search path in order
};

extern thread_local TLibrarySettings LibrarySettings;
extern thread_local std::string DelphiRoot;
extern thread_local std::string LibrarySearchPath;

struct TLoadedUnit {
  std::string Name;
  std::unique_ptr<TUnit> Unit;
};
extern thread_local std::vector<TLoadedUnit> LoadedUnits;

void FindDelphiRoot();
void InitLibrarySearchPath();

// RequiredVersion 0 and RequiredStamp 0 mean any. The result is none when the
// file is not found or the unit has another version or stamp; loading errors
// propagate.
TUnit* OpenUnitByName(const std::string& Name, int32_t RequiredVersion, uint32_t RequiredStamp);
std::string ResolveUnitPath(const std::string& Name);
void RegisterUnit(std::unique_ptr<TUnit> U);
void FreeAllUnits();

// A name read from a unit file may name a unit, never a path: it must be
// non-empty and free of '/', '\', ':', NUL and "..".
bool IsBareUnitName(std::string_view Name);

// Case-insensitive comparison of names (ASCII letters).
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);

}  // namespace morvia
