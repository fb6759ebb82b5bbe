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

#include "loader/file_wait.h"
#include "loader/fixup_entry.h"
#include "loader/format_traits.h"
#include "loader/input_cursor.h"
#include "loader/record_base.h"

namespace morvia {

class TTypeDef;
class TUnitSet;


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
  uint32_t EntryFlags = 0;     // where the generation has them (0x80: named in no uses clause)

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
  // The header byte of unknown meaning that generation 7 adds before the
  // flags.
  uint8_t HeaderByte = 0;
  std::string FileName;
  std::string UnitName;
  std::vector<SourceFileRec> SourceFiles;
  std::vector<std::unique_ptr<UsedUnitRec>> UsedUnits;
  std::vector<TBaseDef*> TypeTable;  // type index I is TypeTable[I - 1]
  std::vector<TDCURec*> AddrTable;   // address index I is AddrTable[I - 1]
  std::vector<TNameIndexEntry> NameIndex;
  bool HasNameIndex = false;
  TDCURec* DeclList = nullptr;
  int32_t NextTypeIndex = 0;
  const uint8_t* DataBlock = nullptr;
  int32_t DataBlockSize = 0;
  int32_t DataUsed = 0;
  int32_t FixupCount = 0;
  std::vector<TFixupEntry> Fixups;
  bool HasFixupTable = false;
  // Construction stopped after the magic: the version was not the required one.
  bool HeaderOnly = false;
  // Where address index 1 is kept for the initialisation routine: its name
  // (the first unit name record's), and whether the slot is still free.
  PName InitRoutineName = nullptr;
  bool InitSlotFree = false;
  // The set that holds the unit and the unit's place in it (from 1); none
  // and 0 for a unit read on its own, whose used units are never found.
  TUnitSet* Set = nullptr;
  uint32_t SetSlot = 0;
  // Built in memory from the table of System's own types, not read from a
  // file (see loader/builtin_system.h).
  bool BuiltIn = false;

  explicit TUnit(std::string AFileName);
  TUnit(const TUnit&) = delete;
  TUnit& operator=(const TUnit&) = delete;
  ~TUnit();

  // Reads the file named by FileName into one buffer and decodes it.
  // Required none accepts any generation; another generation stops after
  // the magic without an error (a header-only unit).
  // A pipe or a device is waited for as Wait says (none: as long as it takes).
  void LoadFromFile(const TFormatTraits* Required, const TFileWait* Wait = nullptr);
  // The same for an image already in memory (taken over, not copied again).
  void LoadFromImage(std::vector<uint8_t> Image, const TFormatTraits* Required);

  const uint8_t* ImageStart() const { return FileImage.data(); }
  const uint8_t* ImageEnd() const { return FileImage.data() + ImageSize; }

  // Uses blocks and index tables.
  void ReadUsesBlock(uint8_t BlockTag);
  void NameTypeSlot(int32_t Index, PName Name);
  void RegisterTypeDef(TTypeDef* D);
  int32_t RegisterAddrDecl(TDCURec* D);
  // The address slot of a routine named Name read at unit level: the kept
  // first slot when Name is the initialisation routine's, else the next one.
  int32_t RegisterProcDecl(TDCURec* D, PName Name, bool UnitLevel);
  void AssignDeclMemory(int32_t Index, int32_t Ofs, int32_t Size);
  TBaseDef* TypeDefAt(int32_t Index) const;
  TDCURec* AddrDeclAt(int32_t Index) const;
  PName AddrNameAt(int32_t Index) const;
  std::string WriteAddrRef(int32_t Index, bool WithIndex) const;
  // The WriteAddrRef text, printed without building a string.
  void PrintAddrRef(int32_t Index, bool WithIndex) const;
  void ShowTypeRef(int32_t Index, PName DeclName);
  bool ShowTypeNameRef(int32_t Index);
  bool IsVoidType(int32_t Index) const;
  UsedUnitRec& UsedUnitAt(int32_t Index) const;
  // The unit a uses entry stands for in the set's current resolution; none
  // when it is not found (or the unit is in no set).
  TUnit* UsedUnitObject(int32_t Index);
  // System's own types from the built-in table, when the uses entry names
  // System and no unit was found for it; none otherwise.
  TUnit* BuiltInUsedUnit(int32_t Index);
  TResolved<TTypeDef> ResolveTypeDef(int32_t Index);
  TResolved<TDCURec> ResolveAddrDecl(int32_t Index);
  void BuildNameIndex(TDCURec* First);
  // The interface declaration of that name whose hash is Hash (any, for
  // Hash 0). ByName: the first of that name where none has the hash.
  TNameFDecl* FindDeclByName(std::string_view Name, uint32_t Hash, bool ByName = false) const;
  TBaseDef* FindTypeByName(std::string_view Name, uint32_t Hash, bool ByName = false) const;
  void GroupEnumConsts(TDCURec*& Link);

  // Reads a list of tagged records into Link, starting at InputCursor.CurTag; on return
  // InputCursor.CurTag holds the tag that ended the list.
  void ReadDeclChain(TChainKind Kind, TDCURec*& Link);
  // Reads a group of embedded declarations (at the cursor's 'j') up to the
  // routine they belong to, whose tag is left in InputCursor.CurTag.
  void ReadEmbeddedDecls(TDCURec*& Link);
  // Whether no list is being read on this thread (the nesting is back at 0).
  static bool DeclChainsIdle();

 private:
  void ParseImage(const TFormatTraits* Required);
  void ReadSourceFiles();
  void ReadUnitBody();
  void GrowTypeTable(int32_t N);
};

// Constructs and loads a unit; a unit whose loading fails is freed before the
// exception propagates.
std::unique_ptr<TUnit> ConstructUnit(const std::string& FileName, const TFormatTraits* Required,
                                     const TFileWait* Wait = nullptr);

// What the header of a unit file says, read without reading the rest: its
// generation and, where it is the generation Required (or Required is none)
// and the file holds as many bytes as the header says, its stamp. Errors as
// loading the file would raise them for its header.
struct TUnitHeaderProbe {
  const TFormatTraits* Traits = nullptr;
  uint32_t Stamp = 0;
};
TUnitHeaderProbe ProbeUnitHeader(const std::string& FileName, const TFormatTraits* Required,
                                 const TFileWait* Wait = nullptr);

// The unit name derived from a source file name: after the last '\', '/' or
// ':', cut before the first '.'.
std::string UnitNameFromSource(std::string_view SourceName);

// Appends the bytes of F to Into, a piece at a time, until its end or until
// Into holds Limit bytes: a pipe or a device tells no size, and a device may
// have no end. False on a read error.
bool ReadPieces(std::FILE* F, size_t Limit, std::vector<uint8_t>& Into);

}  // namespace morvia
