// A set of loaded units and the library search path by which they find each
// other.
//
// The caller owns the set (a listing, a listing session, the window, a batch
// worker) and may keep it loaded across listings: a unit is read from its
// file once and then taken from the set wherever the search finds that file.
//
// Which unit a uses entry stands for is decided by a resolution: one listing
// of a main unit, whose folder goes in front of the library search path. A
// used unit is looked for first among the units the resolution has reached
// (by name), then through the search path, and checked for generation and
// stamp; the links a resolution made are its own, so a later resolution of
// another main unit finds what a resolution of that unit alone would find.
//
// On this platform there is no registry: the Delphi root and the search path
// come from the settings the set is made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "loader/file_wait.h"

namespace morvia {

class TUnit;
struct TFormatTraits;

// Stand-in for the registry values of an installed Delphi.
struct TLibrarySettings {
  std::string DelphiRoot;  // installation root; replaces $(DELPHI)
  std::string SearchPath;  // directories separated by ';'
  std::vector<std::string> ExtraDirs;  // appended to the search path in order
  // A used unit of the generation asked for is taken even when its stamp is
  // not the one recorded; its names are then found by name alone.
  bool IgnoreStamps = false;
};

// What became of a uses entry in a resolution.
enum class TUsedUnitState : uint8_t {
  NotAsked,    // not looked for yet
  Found,       // of the generation and, where it has stamps, of the stamp recorded
  OtherStamp,  // of the generation with another stamp: taken only with IgnoreStamps
  NotOnPath,   // no file of its name in the folders searched
  Unreadable,  // a file that is not a unit of that generation to be read
};

// Why a used unit's file could not be taken: the error of reading it (or of
// its generation), in the terms of that file.
struct TUnitLoadFailure {
  std::string File;
  std::string ClassName;  // "Exception" for format errors, "EInOutError", ...
  std::string Message;
  int64_t Offset = -1;
};

struct TUsedUnitStatus {
  TUsedUnitState State = TUsedUnitState::NotAsked;
  std::string File;         // the file found, if any
  uint32_t FoundStamp = 0;  // the stamp of the unit found there
  std::optional<TUnitLoadFailure> Failure;  // Unreadable: why
};

// A folder of the search path as it was read: the folder as the file system
// spells it, and its regular files. A folder looked in often gets an index of
// its files by their names upper-cased (ASCII letters), their places in
// Files in directory order.
struct TDirListing {
  bool Exists = false;
  std::string Folder;
  std::vector<std::string> Files;
  uint32_t Lookups = 0;
  std::unordered_map<std::string, std::vector<uint32_t>> ByUpperName;
};

// The search path: SearchPath with every $(DELPHI) replaced by the root
// (without trailing separators), then ExtraDirs, separated by ';'.
std::string LibrarySearchPathOf(const TLibrarySettings& Settings);

class TUnitSet {
 public:
  explicit TUnitSet(TLibrarySettings Settings = {});
  ~TUnitSet();
  TUnitSet(const TUnitSet&) = delete;
  TUnitSet& operator=(const TUnitSet&) = delete;

  const TLibrarySettings& Settings() const { return settings_; }
  // Other settings for the resolutions from now on; the units stay.
  void SetSettings(const TLibrarySettings& Settings);
  const std::string& LibrarySearchPath() const { return libraryPath_; }

  // How OpenFile waits for a unit file that is a pipe or a device (by
  // default as long as it takes). Used units found on the search path are
  // only ever read from regular files.
  void SetFileWait(TFileWait Wait) { fileWait_ = std::move(Wait); }

  // The unit read from the file at Path, opened as given: the one the set
  // holds, or read now. Loading errors propagate; a unit that fails to load
  // is not kept.
  TUnit* OpenFile(const std::string& Path);
  // A unit from memory standing for a file of that name; always read anew.
  TUnit* OpenImage(std::vector<uint8_t> Image, const std::string& Path);

  // Starts the resolution of a listing of Main (none: of a unit in the
  // folder of HomeOf): the folder of HomeOf goes in front of the library
  // search path, Main is the first unit reached, and no link of an earlier
  // resolution is kept.
  void BeginResolution(TUnit* Main, const std::string& HomeOf);
  // The search path of the current resolution.
  const std::string& SearchPath() const { return searchPath_; }

  // The unit a uses entry of From stands for in the current resolution:
  // found, of From's generation and, where the generation has stamps, of
  // the recorded stamp (or any stamp with IgnoreStamps); none otherwise.
  // Asked once per entry. A file that cannot be read counts as not found:
  // its error goes to the resolution's warnings.
  TUnit* UsedUnit(const TUnit& From, int32_t Index);
  // Whether the current resolution has asked for that entry, and what it
  // found, without asking.
  bool Asked(const TUnit& From, int32_t Index) const;
  TUnit* Linked(const TUnit& From, int32_t Index) const;
  // What the current resolution made of the entry (NotAsked when it has not
  // asked).
  TUsedUnitStatus Status(const TUnit& From, int32_t Index) const;
  // What asking for the entry would make of it, reading no more of a file
  // that the set does not hold than its header (once per file and
  // generation while the set lives): a unit that is there with the header
  // it should have counts as found. Asks for the entry where that costs no
  // reading (a unit the set holds or the resolution reached, or one to be
  // taken with another stamp); a header that cannot be read is a warning.
  TUsedUnitStatus Probe(const TUnit& From, int32_t Index);
  // Whether names imported through the entry are found by name alone: the
  // unit was taken with another stamp, which vouches for none of them.
  bool FoundByName(const TUnit& From, int32_t Index) const;
  // The System unit's own types, built from a table, where the entry names
  // System and the resolution found no unit for it (From's generation's;
  // none where the generation has no table). Asks for the entry first.
  TUnit* BuiltInFor(const TUnit& From, int32_t Index);
  // The unit of that name (or path) as the current resolution finds it.
  // Required none and Stamp 0 accept any generation and stamp. A file that
  // cannot be read gives none, as one that is not there; Status, when
  // given, tells which.
  TUnit* OpenByName(const std::string& Name, const TFormatTraits* Required, uint32_t Stamp,
                    TUsedUnitStatus* Status = nullptr);
  // The used units' files that the current resolution could not read, each
  // once, in the order met.
  const std::vector<TUnitLoadFailure>& Warnings() const { return warnings_; }
  // The file a unit of that name (or a path) is read from: the current
  // folder, the current resolution's search path; empty when none.
  std::string ResolveUnitPath(const std::string& Name);

  // The units held, in the order they were read.
  const std::vector<std::unique_ptr<TUnit>>& Units() const { return units_; }
  // The bytes of the unit files held.
  size_t Bytes() const;
  // Units read from their files so far.
  size_t UnitsRead() const { return unitsRead_; }
  // Ends the current resolution and lets go of every unit read only as far
  // as its header, and of the least recently reached units until the files
  // held take at most Limit bytes.
  void Trim(size_t Limit);
  // Lets go of every unit and forgets the directories read.
  void Clear();

 private:
  // Kept small and trivial: every unit of the set has one per uses entry,
  // and each resolution forgets them all. What a status holds besides the
  // unit found (the file of a unit not taken, the failure) is in extras_.
  struct TLink {
    TUnit* Unit = nullptr;
    uint32_t FoundStamp = 0;
    uint32_t Extra = UINT32_MAX;  // index into extras_, if any
    TUsedUnitState State = TUsedUnitState::NotAsked;
    bool Asked = false;
  };
  struct TLinkExtra {
    std::string File;
    std::optional<TUnitLoadFailure> Failure;
  };

  TUnit* Keep(std::unique_ptr<TUnit> U);
  const TLink* LinkOf(const TUnit& From, int32_t Index) const;
  TUnit* Loaded(const std::string& Path, const TFormatTraits* Required);
  void Reach(TUnit* U);
  TDirListing& DirEntries(const std::string& Dir);
  std::string FindInDir(const std::string& Dir, const std::string& Name);
  void ForgetResolution();
  void Warn(const TUnitLoadFailure& F);

  TLibrarySettings settings_;
  TFileWait fileWait_;
  std::string libraryPath_;
  std::vector<std::unique_ptr<TUnit>> units_;
  // Each unit's place in units_ plus one is its SetSlot; links by slot.
  std::vector<std::vector<TLink>> links_;
  // The current resolution.
  std::string searchPath_;
  std::vector<TUnit*> reached_;
  // When each unit was last reached, by slot, on a clock that every reach
  // advances: the least recently reached go first when the set is trimmed.
  std::vector<uint64_t> lastReached_;
  uint64_t clock_ = 0;
  // The files the current resolution could not read (by path and the
  // generation asked for), and its warnings.
  std::map<std::pair<std::string, const TFormatTraits*>, TUnitLoadFailure> failed_;
  std::vector<TUnitLoadFailure> warnings_;
  std::vector<TLinkExtra> extras_;
  // The headers probed, by path and the generation asked for: the
  // generation and stamp found, or why the header cannot be read.
  struct THeader {
    const TFormatTraits* Traits = nullptr;
    uint32_t Stamp = 0;
    std::optional<TUnitLoadFailure> Failure;
  };
  std::map<std::pair<std::string, const TFormatTraits*>, THeader> headers_;
  // The units built from the table of System's own types, by generation.
  std::vector<std::unique_ptr<TUnit>> builtIns_;
  std::map<std::string, TDirListing> dirCache_;  // by the folder as the search path writes it
  size_t unitsRead_ = 0;
};

// A name read from a unit file may name a unit, never a path: it must be
// non-empty and free of '/', '\', ':', NUL and "..".
bool IsBareUnitName(std::string_view Name);

// Case-insensitive comparison of names (ASCII letters).
bool SameText(std::string_view A, std::string_view B);
int CompareText(std::string_view A, std::string_view B);

}  // namespace morvia
