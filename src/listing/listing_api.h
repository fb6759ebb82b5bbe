// The one way in: lists a unit file, or a unit image in memory, with the
// options given as a value, and returns everything the listing produced by
// value. The command-line tool, the window, batch mode and the fuzz targets
// call only this.
//
// A call sets the thread's listing state from the options, loads and lists the
// unit in a set of units of its own (or of the session), and puts the options
// back as they were, so calls on one thread do not depend on each other and
// separate threads list separate units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listing/decl_model.h"
#include "listing/diff_facts.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "output/printer.h"
#include "output/shown_text.h"  // ShownText: names and messages for error lines and logs

namespace morvia {

// The twelve options (in settings-file order, with the settings defaults), the
// line width, the library settings and the output form.
struct ListingOptions : TOptionFlags {
  // The width the listing's lines are wrapped at (DefaultLineWidth), from 1
  // to MaxLineWidth; 0: no wrapping.
  int32_t LineWidth = DefaultLineWidth;
  TLibrarySettings Library;
  // Names and strings as their bytes; by default the result's lines are
  // converted from code page 1252 to UTF-8.
  bool RawBytes = false;
  // What to produce: the four lists, the declarations as values, and the
  // unit as Pascal source.
  bool Text = true;
  bool Declarations = false;
  bool Pascal = false;
  // The summary tells of each used unit whether it is found, which loads
  // it; off, Loaded tells only of the units the listing itself needed.
  bool ResolveUses = true;
  // Without ResolveUses, the State of the used units the listing did not
  // need comes from their files' headers, read for it (as the tool names
  // the used units not found); off, it stays NotAsked.
  bool ProbeUses = false;
  // For comparing units: the code of each routine and the interfaces of each class.
  bool WithDiffFacts = false;
  // How a unit file that is a pipe or a device is waited for: by default as
  // long as it takes; a window gives a stop token and is told when it waits.
  TFileWait Wait;
};

struct ListingError {
  std::string ClassName;  // "Exception" for format errors, "EInOutError", ...
  std::string Message;    // format errors: "Error at 0x… (Def: 0x…, Tag=…): …"
  int64_t Offset = -1;    // file offset of the read position, when known
  // The file of the used unit it arose in (Message and Offset are then that
  // file's); empty when it arose in the unit listed.
  std::string UsedUnitFile;
  // "used unit PATH: " for an error in a used unit, else nothing.
  std::string Place() const;
  // Class: "Message", as the listing has always reported it, after the Place.
  std::string Describe() const;
  // What an error line says after the listed file's name: the Place and the Message.
  std::string Line() const;
  // What a warning line says of a used unit that could not be read: the
  // Line and that the names from it stay unresolved.
  std::string WarningLine() const;
  // Converts the message from code page 1252 to UTF-8 where it holds the
  // unit's own text (names, tags); the file name in an input/output error is
  // the system's and stays as it is, as does UsedUnitFile.
  void ConvertToUtf8();
};

struct ImportedName {
  std::string Name;
  char Kind = 0;  // 'A' an address, 'T' a type, 0 anything else
};

struct UsedUnitSummary {
  std::string Name;
  uint8_t Section = 0;  // 0 interface uses, 1 implementation uses, 2 DLL imports
  uint32_t Stamp = 0;   // the stamp the using unit recorded
  // Found with the same generation and stamp, or with another stamp under
  // IgnoreStamps (see ListingOptions.ResolveUses).
  bool Loaded = false;
  // What the search made of it (NotAsked for DLL imports): found, found with
  // another stamp (taken only with IgnoreStamps), not on the path, or
  // unreadable. Without ResolveUses a unit the listing did not need is
  // NotAsked, or with ProbeUses judged by its file's header alone.
  TUsedUnitState State = TUsedUnitState::NotAsked;
  std::string File;         // the file found, if any
  uint32_t FoundStamp = 0;  // the stamp of the unit in that file
  // Found, but its file could not be read (or is of another generation):
  // why. Loaded is then false.
  std::optional<ListingError> LoadError;
  std::vector<ImportedName> Imports;
};

struct SourceFileSummary {
  std::string Name;
  char Tag = 0;          // the record's tag: 'p' Pascal source, 'q' $L object, 'r' $R resource, ...
  int32_t FileTime = -1; // packed date-time; -1 when none
};

struct UnitSummary {
  std::string Name;
  std::string FileName;
  int32_t Version = 0;  // the format generation, 2 to 7
  uint32_t Stamp = 0;
  uint32_t Flags = 0;
  std::vector<SourceFileSummary> SourceFiles;
  std::vector<UsedUnitSummary> Uses;
};

struct ListingResult {
  bool Found = false;  // the file exists and is a unit file to read
  TTextList Source;
  TTextList AddrTable;
  TTextList TypeTable;
  TTextList FixupTable;
  std::optional<ListingError> Error;  // loading or listing stopped here; the lists keep what came before
  std::optional<UnitSummary> Unit;    // whenever the header was read
  std::vector<DeclInfo> Declarations; // with Options.Declarations, once the unit was read
  TTextList Pascal;                   // with Options.Pascal: the unit as Pascal source
  UnitDiffFacts DiffFacts;            // with Options.WithDiffFacts
  // The used units whose files could not be read, each file once: the
  // listing went on with their names unresolved. UsedUnitFile names the
  // file, Message and Offset are that file's. No failure of the listing.
  std::vector<ListingError> Warnings;
  bool Failed() const { return !Found || Error.has_value(); }
};

// Lists the unit file at Path, opened as given (with or without extension).
// A missing file gives Found false; a directory or an unreadable file gives
// an EInOutError with the reason.
ListingResult ListUnitFile(const std::string& Path, const ListingOptions& Options);

// Lists a unit from memory; DisplayName stands for its file name (its
// directory, if any, is searched for used units).
ListingResult ListUnitImage(std::vector<uint8_t> Bytes, const std::string& DisplayName,
                            const ListingOptions& Options);

// A run of listings on one thread that keeps the units they read for the
// listings after it: a used unit is read from its file once and then taken
// from the session wherever the search finds that same file, so each result
// equals what ListUnitFile gives for the same file and options. The units
// kept are bounded by the size of their files: past the bound the least
// recently used go first. A session belongs to one thread at a time.
class ListingSession {
 public:
  static constexpr size_t kDefaultKeptBytes = size_t{32} << 20;

  explicit ListingSession(size_t KeptBytesLimit = kDefaultKeptBytes);
  ~ListingSession();
  ListingSession(const ListingSession&) = delete;
  ListingSession& operator=(const ListingSession&) = delete;

  ListingResult ListUnitFile(const std::string& Path, const ListingOptions& Options);
  // The same for the library's own builders (the reference index): Visit is
  // called with the unit once it is listed, while its used units are still
  // linked, and not when the file could not be read as a unit.
  ListingResult ListUnitFile(const std::string& Path, const ListingOptions& Options,
                             const std::function<void(TUnit*)>& Visit);

  size_t KeptUnitCount() const;
  size_t KeptBytes() const;  // the file sizes of the units kept
  // The most file bytes held at once: the units kept and those a listing
  // read, before the bound let go of the oldest.
  size_t PeakBytes() const;
  // Units read from their files by this session's listings so far.
  size_t UnitsRead() const;
  void Clear();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Loads the unit that a unit of FromFile would find under Name (the current
// directory, FromFile's directory, the library search path), without listing
// it. None when it is not found, has another generation than
// RequiredVersion (0: any) or, where the generation has stamps, another stamp
// than Stamp (0: any; another is taken with Options.Library.IgnoreStamps),
// or fails to load.
std::optional<UnitSummary> FindUsedUnit(const std::string& Name, int32_t RequiredVersion, uint32_t Stamp,
                                        const std::string& FromFile, const ListingOptions& Options);

// The same, with what the search made of it where it gives no unit: not on
// the path, another stamp, or a file that cannot be read (with its error).
struct UsedUnitLookup {
  std::optional<UnitSummary> Unit;  // the unit taken
  TUsedUnitState State = TUsedUnitState::NotOnPath;
  std::string File;         // the file found, if any
  uint32_t FoundStamp = 0;  // the stamp of the unit in that file
  std::optional<ListingError> Error;  // State Unreadable: why
};
UsedUnitLookup LookUpUsedUnit(const std::string& Name, int32_t RequiredVersion, uint32_t Stamp,
                              const std::string& FromFile, const ListingOptions& Options);

}  // namespace morvia
