// The table of loaded units and the library search path.
//
// Units are opened by name through the directory of the first unit opened and
// the library search path, loaded at most once, checked for version and
// stamp, and freed together. On this platform there is no registry: the
// Delphi root and the search path come from UnitTable.LibrarySettings, which the tools
// fill from their options and settings file.
#pragma once

#include <cstdint>
#include <map>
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

// A folder of the search path as it was read: the folder as the file system
// spells it, and its regular files.
struct TDirListing {
  bool Exists = false;
  std::string Folder;
  std::vector<std::string> Files;
};

struct TLoadedUnit {
  std::string Name;
  std::unique_ptr<TUnit> Unit;
};

// The unit table's whole state: settings, derived path, the loaded units and
// the directory listings cached until the units are freed.
struct TUnitTableState {
  TLibrarySettings LibrarySettings;
  std::string DelphiRoot;
  std::string LibrarySearchPath;
  std::vector<TLoadedUnit> LoadedUnits;
  std::map<std::string, TDirListing> DirCache;  // by the folder as the search path writes it
  // Units a listing session kept from its earlier listings, each fully
  // loaded from the file its FileName names. A unit whose file the search
  // resolves to one of these is taken from here instead of being read again.
  std::vector<std::unique_ptr<TUnit>> KeptUnits;
};
extern thread_local TUnitTableState UnitTable;

void FindDelphiRoot();
void InitLibrarySearchPath();

// RequiredVersion 0 and RequiredStamp 0 mean any. The result is none when the
// file is not found or the unit has another version or stamp; loading errors
// propagate.
TUnit* OpenUnitByName(const std::string& Name, int32_t RequiredVersion, uint32_t RequiredStamp);
std::string ResolveUnitPath(const std::string& Name);
// The unit a user names: the file at Path as given, or an image in memory
// standing for a file of that name. Loaded and registered; errors propagate.
TUnit* OpenUnitFile(const std::string& Path);
TUnit* OpenUnitImage(std::vector<uint8_t> Image, const std::string& Path);
void RegisterUnit(std::unique_ptr<TUnit> U);
// The kept unit read from Path, taken out of UnitTable.KeptUnits with the
// reader state replayed as its loading left it; none when there is none.
std::unique_ptr<TUnit> TakeKeptUnit(const std::string& Path);
void FreeAllUnits();

// A name read from a unit file may name a unit, never a path: it must be
// non-empty and free of '/', '\', ':', NUL and "..".
bool IsBareUnitName(std::string_view Name);

// Case-insensitive comparison of names (ASCII letters).
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);

}  // namespace morvia
