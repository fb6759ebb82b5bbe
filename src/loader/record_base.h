// The root of every record read from a unit file, the table entries that
// carry a name (imports and placeholders), the named declarations, and the
// rules by which a record's name becomes text.
//
// Records are built in two steps: a constructor that cannot fail and a Read
// that takes the fields from the input cursor. A record that fails in Read is
// then always a complete object that its holder can free. Every record knows
// the unit it was read from (Owner), and reaches the unit's tables through it
// when it is read and when it is printed; printing never changes a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "loader/input_cursor.h"
#include "loader/record_heap.h"

namespace morvia {

class TUnit;
struct TFormatTraits;
class TBaseDef;
class TConstDecl;
class TImpDef;
class TNameDecl;
class TNameFDecl;
class TProcDecl;
class TTypeDecl;
class TTypeDef;

enum TChainKind : uint8_t {
  ckInterface = 0,
  ckImplementation = 1,
  ckProcArgs = 2,
  ckProcTypeArgs = 3,
  ckEmbedded = 4,
  ckFields = 5,
  ckClassMembers = 6,
  ckIntfMembers = 7,
  ckDispMembers = 8,
  // The declarations after the stop tag of embedded declarations, up to the
  // routine they belong to; the member list of a unit name record.
  ckEmbeddedTail = 9,
  ckUnitNameMembers = 10,
};

enum TSectionKind : uint8_t {
  secNone = 0,
  secLabel,
  secConst,
  secType,
  secVar,
  secResString,
  secExports,
  secProc,
  secPrivate,
  secProtected,
  secPublic,
  secPublished,
};

// Header text of a section kind, empty for secNone and secProc.
const char* SectionHeader(TSectionKind K);

// The record classes, one bit each in a record's RecordClasses(): its own
// class and every class it derives from. RecordCast tests one bit where a
// dynamic_cast walks the class tree comparing type names.
enum TRecordClass : uint8_t {
  rcTDCURec, rcTBaseDef, rcTImpDef, rcTImpTypeDefRec, rcTDLLImpRec, rcTTypeDef, rcTObjVMTDef, rcTRecBaseDef,
  rcTRecDef, rcTProcTypeDef, rcTObjDef, rcTClassDef, rcTInterfaceDef, rcTRangeBaseDef, rcTRangeDef, rcTEnumDef,
  rcTFloatDef, rcTPtrDef, rcTTextDef, rcTFileDef, rcTSetDef, rcTVariantDef, rcTVoidDef, rcTArrayDef, rcTShortStrDef,
  rcTStringDef, rcTNameDecl, rcTNameFDecl, rcTTypeDecl, rcTVarDecl, rcTVarCDecl, rcTTypePDecl, rcTResStrDef,
  rcTConstDeclBase, rcTConstDecl, rcTUnitNameDecl, rcTLocalDecl, rcTMethodDecl, rcTDispPropDecl, rcTPropDecl,
  rcTSysProcDecl, rcTProcDeclBase, rcTProcDecl, rcTLabelDecl, rcTExportDecl, rcTSetDeftInfo, rcTInitMarkDecl,
  rcTDispatchMarkDecl, rcCount,
};
static_assert(rcCount <= 64, "a record's classes are one 64-bit mask");

// Declares a record class: its bit, the bits of its ancestors, and the
// query that gives them for a record of it.
#define MORVIA_RECORD_CLASS(Self, Parent)                                                        \
  using TRecordSelf = Self;                                                                      \
  static constexpr TRecordClass kRecordClass = rc##Self;                                         \
  static constexpr uint64_t kRecordClasses = Parent::kRecordClasses | (uint64_t{1} << rc##Self); \
  uint64_t RecordClasses() const override { return kRecordClasses; }

// Length-prefixed constants for names that are not in an image.
extern const uint8_t kQuestionName[2];  // "?"
extern const uint8_t kEmptyName[1];     // ""

class TDCURec {
 public:
  TDCURec* Next = nullptr;
  TUnit* Owner = nullptr;

  TDCURec() = default;
  TDCURec(const TDCURec&) = delete;
  TDCURec& operator=(const TDCURec&) = delete;
  virtual ~TDCURec() = default;

  using TRecordSelf = TDCURec;
  static constexpr TRecordClass kRecordClass = rcTDCURec;
  static constexpr uint64_t kRecordClasses = uint64_t{1} << rcTDCURec;
  virtual uint64_t RecordClasses() const { return kRecordClasses; }

  static void* operator new(std::size_t Size) { return AllocateRecordBlock(Size); }
  static void operator delete(void* Block, std::size_t Size) noexcept { FreeRecordBlock(Block, Size); }

  virtual PName NameOf() const = 0;
  // Takes a range of the data block; the result is the part of Size not taken.
  virtual int32_t ClaimMemory(int32_t Ofs, int32_t Size);
  virtual void Print() = 0;

  // Letter of the generated names "_N?_" and "_D?_" for this class.
  virtual char ClassLetter() const { return 'n'; }

  // The casts of the listing's inner loops: a dynamic_cast walks the class
  // tree comparing type names as strings, a virtual call costs a fraction.
  virtual TBaseDef* AsBaseDef() { return nullptr; }
  virtual TNameDecl* AsNameDecl() { return nullptr; }
  virtual TTypeDef* AsTypeDef() { return nullptr; }
  virtual TImpDef* AsImpDef() { return nullptr; }
};

// Rec as a T (const or not) when it is one, else nullptr; Rec may be null.
template <class T, class R>
T* RecordCast(R* Rec) {
  using Plain = std::remove_const_t<T>;
  static_assert(std::is_same_v<typename Plain::TRecordSelf, Plain>, "the class lacks MORVIA_RECORD_CLASS");
  if (!Rec || !(Rec->RecordClasses() & (uint64_t{1} << Plain::kRecordClass))) return nullptr;
  return static_cast<T*>(Rec);
}

// Frees a chain linked through Next.
void FreeRecordChain(TDCURec* First);

// The traits of the generation of a record's unit (generation 5's for a
// record of no unit).
const TFormatTraits& FormatOf(const TDCURec* Rec);

// Display text of a record's name, with generated names for unnamed and
// dotted records; WithIndex adds " {0x%x}".
std::string NameText(const TDCURec* Rec, int32_t Index, bool WithIndex);
// The same text appended to Out.
void AppendNameText(std::string& Out, const TDCURec* Rec, int32_t Index, bool WithIndex);
// Prints the same text straight to the printer, without building a string.
void EmitNameText(const TDCURec* Rec, int32_t Index, bool WithIndex);

class TBaseDef : public TDCURec {
 public:
  MORVIA_RECORD_CLASS(TBaseDef, TDCURec)
  PName Name = nullptr;
  const uint8_t* DefPos = nullptr;
  int32_t UnitIndex = -1;

  TBaseDef() = default;
  TBaseDef(TUnit* AOwner, PName AName, const uint8_t* ADefPos, int32_t AUnitIndex)
      : Name(AName), DefPos(ADefPos), UnitIndex(AUnitIndex) {
    Owner = AOwner;
  }

  PName NameOf() const override;
  void Print() override;
  TBaseDef* AsBaseDef() override { return this; }
  void PrintName();
  // The text PrintName prints.
  std::string NameString() const;
  void PrintNamedOrDef(PName DeclName);
};

class TImpDef : public TBaseDef {
 public:
  MORVIA_RECORD_CLASS(TImpDef, TBaseDef)
  uint8_t ImpKind = 0;
  uint32_t ImpHash = 0;

  TImpDef(TUnit* AOwner, uint8_t AKind, PName AName, uint32_t AHash, int32_t AUnitIndex)
      : TBaseDef(AOwner, AName, nullptr, AUnitIndex), ImpKind(AKind), ImpHash(AHash) {}
  void Print() override;
  TImpDef* AsImpDef() override { return this; }
};

class TImpTypeDefRec : public TImpDef {
 public:
  MORVIA_RECORD_CLASS(TImpTypeDefRec, TImpDef)
  int32_t RTTIOfs = -1;
  uint32_t RTTISize = 0;

  TImpTypeDefRec(TUnit* AOwner, PName AName, uint32_t AHash, uint32_t ASize, int32_t AUnitIndex)
      : TImpDef(AOwner, 'T', AName, AHash, AUnitIndex), RTTISize(ASize) {}
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
  void Print() override;
};

class TDLLImpRec : public TBaseDef {
 public:
  MORVIA_RECORD_CLASS(TDLLImpRec, TBaseDef)
  uint32_t DllIndex = 0;

  TDLLImpRec(TUnit* AOwner, PName AName, uint32_t AIndex, int32_t AUnitIndex)
      : TBaseDef(AOwner, AName, nullptr, AUnitIndex), DllIndex(AIndex) {}
  void Print() override;
};

class TNameDecl : public TDCURec {
 public:
  MORVIA_RECORD_CLASS(TNameDecl, TDCURec)
  const uint8_t* DeclPos = nullptr;
  int32_t AddrIndex = -1;

  // Reads the name at the cursor (just after the tag) and takes the next
  // AddrTable slot of the owner.
  void ReadNameDecl();

  PName NameOf() const override;
  void Print() override;
  TNameDecl* AsNameDecl() override { return this; }
  // The declarations that reading a unit tells apart for every record.
  virtual TConstDecl* AsConstDecl() { return nullptr; }
  virtual TProcDecl* AsProcDecl() { return nullptr; }
  virtual TTypeDecl* AsTypeDecl() { return nullptr; }
  virtual TNameFDecl* AsNameFDecl() { return nullptr; }
  virtual void PrintItem(bool WithBody);
  virtual TSectionKind SectionKindOf() const { return secNone; }
  virtual bool ShownIn(TChainKind ListKind) const;
  // The hint bits (deprecated, platform) of the record's flags that its
  // declaration in a list shows after its text; 0 when there are none or the
  // record prints them itself.
  virtual uint32_t HintFlags() const { return 0; }
  void PrintName();
  uint8_t Tag() const { return DeclPos ? *DeclPos : 0; }
};

class TNameFDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TNameFDecl, TNameDecl)
  uint32_t Flags = 0;
  uint32_t Hash = 0;

  void ReadNameFDecl();
  void Print() override;
  TNameFDecl* AsNameFDecl() override { return this; }
  // Declared in the interface part (the generation's interface bit).
  bool InInterface() const;
  bool ShownIn(TChainKind ListKind) const override;
  uint32_t HintFlags() const override { return Flags; }
  // The type a type declaration names; 0 for every other declaration.
  virtual int32_t DeclaredTypeIndex() const { return 0; }
};


}  // namespace morvia
