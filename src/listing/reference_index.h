// Cross references over a set of units: for every declaration of every unit
// where it is declared (the unit file and the line of the unit's listing),
// and every place that refers to it: the routines whose code refers to it
// through a fixup, the declarations whose type refers to it, the typed
// constants whose values point to it, the type tables (virtual method tables
// and run-time type information) that name it, and the uses entries that
// import it.
//
// The index is built from unit files and folders plus, by default, the units
// they use as their listings find them (their folders and the library search
// path), on several threads, each listing its units through a session of its
// own. A reference to a name of another unit follows the uses entry the way
// a listing does (the unit found, of the right generation and stamp) and is
// matched to that unit's declaration of the name; one that cannot be
// followed is kept under the name it was imported by, as a declaration of no
// unit. A unit that cannot be read is left out with its error.
//
// Lines are those of each unit's listing with the options the index was
// built with (a different option can move them): line N is
// ListingResult::Source[N - 1]. Names are UTF-8 unless the options ask for
// the raw bytes.
//
// A built index does not change: any number of threads may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "listing/decl_model.h"
#include "listing/listing_api.h"

namespace morvia {

inline constexpr uint32_t kNoEntry = UINT32_MAX;

enum class RefKind : uint8_t {
  // From the code of a routine, by the instruction that holds the fixup: a
  // call, a jump, any other instruction (an address or a memory operand),
  // and a 32-bit value among the code (the listing's "DD" lines).
  Call,
  Jump,
  Address,
  Data,
  // From the value of a typed constant, and from the type tables of a type
  // (virtual method table, method and field tables, type information).
  Value,
  Rtti,
  // From declarations: the type of a variable, constant, field or property,
  // the type a type declaration is made of (an alias, the target of a
  // pointer, the element of an array or set, the class of a class
  // reference); a parameter's type, a result type, a parent type, an
  // interface a class implements, and the accessors of a property.
  Type,
  Param,
  Result,
  Ancestor,
  Implements,
  Read,
  Write,
  Stored,
  // From a unit (the declaration of kind "unit"): a name imported from a
  // used unit, and the used unit itself.
  Import,
  Uses,
};

// "call", "jump", "address", "data", "value", "rtti", "type", "param",
// "result", "ancestor", "implements", "read", "write", "stored", "import",
// "uses".
const char* RefKindName(RefKind K);
// Call, Jump, Address and Data: references from code.
bool IsCodeRef(RefKind K);

enum class DeclKind : uint8_t {
  Unit,
  Type,
  Var,
  TypedConst,
  ResourceString,
  Const,
  Procedure,
  Function,
  UnitProcedure,  // the unit's initialisation or finalisation code
  Method,
  Constructor,
  Destructor,
  Field,
  Property,
  Label,
  Export,
  SysProc,
  Other,     // anything else a fixup names: compiler-made records
  Imported,  // a name imported from a unit that was not found or does not declare it
};

// "unit", "type", "var", "typed const", "resourcestring", "const",
// "procedure", "function", "unit procedure", "method", "constructor",
// "destructor", "field", "property", "label", "export", "sysproc", "other",
// "imported".
const char* DeclKindName(DeclKind K);
// Procedures, functions, unit procedures, methods, constructors, destructors.
bool IsRoutineKind(DeclKind K);

struct RefUnit {
  std::string Name;
  // The file as it was reached: as a PATH named it (a folder's entries
  // joined to it), or as the search of a using unit found it.
  std::string File;
  bool Given = false;   // named by the PATHs, not only used by them
  int32_t Version = 0;  // the format generation
  // The declarations of the unit: FirstDecl is the unit itself (kind Unit),
  // the others follow in the order of their lines.
  uint32_t FirstDecl = 0;
  uint32_t DeclCount = 0;
  // The units its uses entries stand for, in the order of the entries (DLL
  // imports left out); kNoEntry for one not found.
  std::vector<uint32_t> Uses;
};

struct RefDecl {
  uint32_t Unit = kNoEntry;    // kNoEntry for an imported name that could not be followed
  uint32_t Parent = kNoEntry;  // members: the type; nested routines: the routine
  uint32_t NameRef = 0;        // see ReferenceIndex::Name
  int32_t AddrIndex = -1;      // the slot in the unit's address table (DeclId::Index)
  // Methods: the slot of the routine that implements the method, which the
  // code of callers names; the declaration answers to both.
  int32_t CodeIndex = -1;
  uint32_t Line = 0;      // where the listing declares it (1-based; 0: not printed)
  uint32_t BodyLine = 0;  // routines: where the listing prints the code; 0: none
  DeclKind Kind = DeclKind::Other;
  bool Interface = false;  // declared in the interface part (members: of an interface type)
};

// One place that refers to a declaration (the declaration asked about).
struct RefEntry {
  uint32_t From = kNoEntry;  // the declaration that refers
  // Code, values and type tables: the offset of the fixup in the memory of
  // From (a routine: from its first byte). Parameters: a name reference of
  // the parameter (ReferenceIndex::Name). Imports and uses: the uses entry.
  uint32_t Detail = 0;
  uint32_t LineAndKind = 0;

  RefKind Kind() const { return static_cast<RefKind>(LineAndKind & 0xFF); }
  // The line of From's unit's listing that holds the reference (the item of
  // the code, the declaration, the uses entry); 0 when unknown.
  uint32_t Line() const { return LineAndKind >> 8; }
  bool HasOffset() const { return Kind() <= RefKind::Rtti; }
};

struct ReferenceIndexProgress {
  size_t UnitsDone = 0;    // listed and indexed, or failed
  size_t UnitsFailed = 0;
  size_t UnitsKnown = 0;   // named by the PATHs, and the used units found so far
  uint64_t BytesDone = 0;  // of the unit files done
  std::string File;        // the unit just done
};

struct ReferenceIndexOptions {
  // Unit files and folders; a folder gives its *.dcu files (the extension in
  // any case), with Recursive those of its subfolders too.
  std::vector<std::string> Paths;
  bool Recursive = false;
  // Index the units they use too (found as their listings find them).
  bool UsedUnits = true;
  unsigned Jobs = 0;  // threads; 0: the cores the process may run on
  // The options of the listings, whose lines the index gives, and the
  // library settings by which used units are found. The text and nothing
  // else is made, whatever Text, Declarations and WithDiffFacts say.
  ListingOptions Listing;
  // Called after each unit, by the thread that did it, one call at a time.
  std::function<void(const ReferenceIndexProgress&)> Progress;
  // Once stop is requested, no more units are begun: the index holds those
  // done.
  std::stop_token Stop;
};

struct ReferenceIndexError {
  std::string File;
  std::string Message;  // as an error line says it after the file name
};

// What one building thread did, for measurements.
struct ReferenceWorkerFigures {
  size_t Units = 0;
  uint64_t FileBytes = 0;  // of the units it indexed
  // The most unit file bytes its session held at once (the units indexed
  // and the used units kept for the next).
  uint64_t PeakHeldBytes = 0;
  uint64_t IndexBytes = 0;  // the part of the index it built, before the parts are joined
};

class ReferenceIndex {
 public:
  ReferenceIndex();
  ~ReferenceIndex();
  ReferenceIndex(ReferenceIndex&&) noexcept;
  ReferenceIndex& operator=(ReferenceIndex&&) noexcept;

  // Sorted by file; the indexes of Units() are the unit numbers.
  const std::vector<RefUnit>& Units() const;
  // Unit files that could not be read, each once, sorted by file; PATHs that
  // are neither a file nor a folder too.
  const std::vector<ReferenceIndexError>& Errors() const;
  bool Cancelled() const;
  const ListingOptions& Options() const;

  size_t DeclCount() const;
  RefDecl Decl(uint32_t D) const;
  // A declaration's name as its unit's listing writes it ("TList.Add" for a
  // routine, "Add" for a member); a parameter's name for a RefEntry Detail.
  std::string_view Name(uint32_t NameRef) const;
  std::string_view DeclName(uint32_t D) const;
  // The unit's name, also for an imported name that could not be followed
  // (the name of the unit it was imported from).
  std::string_view UnitName(uint32_t D) const;
  // The name within the unit: the parents' names and the name joined by
  // '.' ("TList.Add", "TStrings.Count"); QualifiedName puts the unit's name
  // in front.
  std::string LocalName(uint32_t D) const;
  std::string QualifiedName(uint32_t D) const;
  // The unit's file; empty for an imported name that could not be followed.
  std::string_view FileOf(uint32_t D) const;

  // The declarations a name stands for: "Unit.Name", "Unit.Class.Member",
  // "Class.Member" or a bare name, compared without regard to case and
  // matching the last parts of the qualified names. Sorted by unit and line.
  std::vector<uint32_t> Find(std::string_view Name) const;
  // The declaration a name written in a unit's listing stands for: one of
  // the unit's own first, then of the units it uses, the later uses entries
  // first, then any; kNoEntry when none.
  uint32_t FindFrom(uint32_t Unit, std::string_view Name) const;
  // By identity: the unit's name and a slot (a method's or its routine's;
  // Index -1: the unit itself); kNoEntry when none. A name shared by several
  // unit files gives the first.
  uint32_t FindId(const DeclId& Id) const;
  uint32_t FindSlot(uint32_t Unit, int32_t AddrIndex) const;
  // The unit read from that file (by the file it leads to); kNoEntry when none.
  uint32_t UnitOfFile(const std::string& Path) const;
  // The innermost declaration whose text holds the line of the unit's
  // listing (a member rather than its class, a routine's code); kNoEntry
  // when the line is before the first.
  uint32_t DeclAt(uint32_t Unit, uint32_t Line) const;

  // The references to a declaration, sorted by unit and place: the
  // referring declarations in the order of the listing (the unit itself,
  // with its uses entries, first), each one's by line and offset.
  std::span<const RefEntry> ReferencesTo(uint32_t D) const;
  // The routines declared in the interface part of units the PATHs named (a
  // class's methods too) that nothing in the index refers to but their own
  // code; sorted by unit and line.
  std::vector<uint32_t> UnusedInterfaceRoutines() const;

  // The bytes the index takes in memory (its tables and texts).
  size_t MemoryBytes() const;
  const std::vector<ReferenceWorkerFigures>& Workers() const;

  struct Data;

 private:
  friend ReferenceIndex BuildReferenceIndex(const ReferenceIndexOptions& Options);
  std::unique_ptr<Data> d_;
};

// Builds the index; call it off the thread of a window (it takes a while on
// a large folder), which may watch Progress and stop it through Stop.
ReferenceIndex BuildReferenceIndex(const ReferenceIndexOptions& Options);

}  // namespace morvia
