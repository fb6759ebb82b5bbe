// One loaded unit: the file image, the header values, the source files, the
// used units with their imports, the two index tables, the declaration list,
// the data block and the fixup table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/fixup_entry.h"
#include "loader/format_traits.h"
#include "loader/input_cursor.h"
#include "loader/record_base.h"

namespace morvia {

class TTypeDef;

// The unit being read or printed; records register in it.
extern thread_local TUnit* ActiveUnit;

// Makes U the active unit for the lifetime of the scope.
class ActiveUnitScope {
 public:
  explicit ActiveUnitScope(TUnit* U) : saved_(ActiveUnit) { ActiveUnit = U; }
  ~ActiveUnitScope() { ActiveUnit = saved_; }
  ActiveUnitScope(const ActiveUnitScope&) = delete;
  ActiveUnitScope& operator=(const ActiveUnitScope&) = delete;

 private:
  TUnit* saved_;
};

struct SourceFileRec {
  const uint8_t* RecPos = nullptr;  // the record's tag byte; the name follows it
  int32_t FileTime = -1;
  uint8_t SourceFlag = 0;

  uint8_t Tag() const { return *RecPos; }
  PName FileNameRef() const { return RecPos + 1; }
};

// One uses block: the used unit (or DLL) and the names imported from it.
struct UsedUnitRec {
  TImpDef* UnitRef = nullptr;  // owned
  PName Name = nullptr;
  TDCURec* Imports = nullptr;  // owned chain
  uint8_t Section = 0;         // 0 interface uses, 1 implementation uses, 2 DLL imports
  TUnit* UnitObj = nullptr;    // owned by the unit table
  bool LoadFailed = false;     // the load-failed mark: never asked again

  UsedUnitRec() = default;
  UsedUnitRec(const UsedUnitRec&) = delete;
  UsedUnitRec& operator=(const UsedUnitRec&) = delete;
  ~UsedUnitRec();
};

struct TNameIndexEntry {
  std::string_view Name;
  TNameFDecl* Decl = nullptr;
};

// A type or address found by following an import, with the unit defining it.
template <class T>
struct TResolved {
  T* Entry = nullptr;
  TUnit* Unit = nullptr;
};

// What loading a unit leaves in the thread's reader state: a unit taken from
// a listing session's kept units instead of being read again leaves the same.
struct TLoadEnd {
  const uint8_t* TagPos = nullptr;
  uint8_t CurTag = 0;
  int32_t HighPart = 0;
  bool WidePackedInts = false;
  uint8_t DeclStartKind = 5;
  uint8_t DeclStartKind2 = 6;
};

class TUnit {
 public:
  std::vector<uint8_t> FileImage;  // the whole file, never copied or resized
  int32_t ImageSize = 0;
  int32_t UnitVersion = 0;
  // What the unit's generation decides; the newest generation's until the
  // magic is read.
  const TFormatTraits* Traits = &DefaultFormatTraits();
  uint32_t UnitStamp = 0;
  uint32_t UnitFlags = 0;
  std::string FileName;
  std::string UnitName;
  std::vector<SourceFileRec> SourceFiles;
  std::vector<std::unique_ptr<UsedUnitRec>> UsedUnits;
  std::vector<TBaseDef*> TypeTable;  // type index I is TypeTable[I - 1]
  std::vector<TDCURec*> AddrTable;   // address index I is AddrTable[I - 1]
  // The reference texts made so far, by address index: 0 until asked for,
  // else 1 + the offset in AddrRefText of a 4-byte length and the text.
  mutable std::vector<uint32_t> AddrRefAt;
  mutable std::string AddrRefText;
  std::vector<TNameIndexEntry> NameIndex;
  bool HasNameIndex = false;
  TDCURec* DeclList = nullptr;
  int32_t NextTypeIndex = 0;
  std::vector<TBaseDef*> TypeShowStack;
  const uint8_t* DataBlock = nullptr;
  int32_t DataBlockSize = 0;
  int32_t DataUsed = 0;
  int32_t FixupCount = 0;
  std::vector<TFixupEntry> Fixups;
  bool HasFixupTable = false;
  // Construction stopped after the magic: the version was not the required one.
  bool HeaderOnly = false;
  TLoadEnd LoadEnd;

  explicit TUnit(std::string AFileName);
  TUnit(const TUnit&) = delete;
  TUnit& operator=(const TUnit&) = delete;
  ~TUnit();

  // Reads the file named by FileName into one buffer and decodes it.
  // RequiredVersion 0 accepts any version; another version stops after the
  // magic without an error (a header-only unit).
  void LoadFromFile(int32_t RequiredVersion);
  // The same for an image already in memory (taken over, not copied again).
  void LoadFromImage(std::vector<uint8_t> Image, int32_t RequiredVersion);

  const uint8_t* ImageStart() const { return FileImage.data(); }
  const uint8_t* ImageEnd() const { return FileImage.data() + ImageSize; }

  // Uses blocks and index tables.
  void ReadUsesBlock(uint8_t BlockTag);
  void NameTypeSlot(int32_t Index, PName Name);
  void RegisterTypeDef(TTypeDef* D);
  int32_t RegisterAddrDecl(TDCURec* D);
  void AssignDeclMemory(int32_t Index, int32_t Ofs, int32_t Size);
  TBaseDef* TypeDefAt(int32_t Index) const;
  TDCURec* AddrDeclAt(int32_t Index) const;
  PName AddrNameAt(int32_t Index) const;
  std::string WriteAddrRef(int32_t Index, bool WithIndex) const;
  // The WriteAddrRef text, printed without building a string.
  void PrintAddrRef(int32_t Index, bool WithIndex) const;
  // WriteAddrRef(Index, true), made once per index: the code listing and the
  // fixup list name the same targets over and over. The text is valid until
  // the next call.
  std::string_view AddrRefWithIndex(int32_t Index) const;
  void ShowTypeRef(int32_t Index, PName DeclName);
  bool ShowTypeNameRef(int32_t Index);
  bool IsVoidType(int32_t Index) const;
  UsedUnitRec& UsedUnitAt(int32_t Index) const;
  TUnit* UsedUnitObject(int32_t Index);
  TResolved<TTypeDef> ResolveTypeDef(int32_t Index);
  TResolved<TDCURec> ResolveAddrDecl(int32_t Index);
  void BuildNameIndex(TDCURec* First);
  TNameFDecl* FindDeclByName(std::string_view Name, uint32_t Hash) const;
  TBaseDef* FindTypeByName(std::string_view Name, uint32_t Hash) const;
  void GroupEnumConsts(TDCURec*& Link);
  // Puts the reader state back as the end of this unit's loading left it.
  void ReplayLoadEnd();
  // Forgets what earlier listings resolved: the used units found for the
  // uses entries (they may be freed), any type show in progress and the
  // reference texts made for them.
  void ForgetListingLinks();

  // Reads a list of tagged records into Link, starting at InputCursor.CurTag; on return
  // InputCursor.CurTag holds the tag that ended the list.
  void ReadDeclChain(TChainKind Kind, TDCURec*& Link);

 private:
  void ParseImage(int32_t RequiredVersion);
  void ReadSourceFiles();
  void ReadUnitBody();
  void GrowTypeTable(int32_t N);
};

// Constructs and loads a unit; a unit whose loading fails is freed before the
// exception propagates. ActiveUnit is left at the new unit.
std::unique_ptr<TUnit> ConstructUnit(const std::string& FileName, int32_t RequiredVersion);

// The unit name derived from a source file name: after the last '\', '/' or
// ':', cut before the first '.'.
std::string UnitNameFromSource(std::string_view SourceName);

// Appends the bytes of F to Into, a piece at a time, until its end or until
// Into holds Limit bytes: a pipe or a device tells no size, and a device may
// have no end. False on a read error.
bool ReadPieces(std::FILE* F, size_t Limit, std::vector<uint8_t>& Into);

}  // namespace morvia
