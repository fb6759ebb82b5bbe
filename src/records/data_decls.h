// Declarations of data: type names, variables, typed constants, VMT entries,
// resource strings, constants, labels, exports entries and default-value
// records.
#pragma once

#include <cstdint>

#include "loader/record_base.h"

namespace morvia {

class TValueSink;

class TTypeDecl : public TNameFDecl {
 public:
  MORVIA_RECORD_CLASS(TTypeDecl, TNameFDecl)
  TTypeDecl* AsTypeDecl() override { return this; }
  int32_t TypeIndex = 0;

  void Read();
  char ClassLetter() const override { return 'T'; }
  int32_t DeclaredTypeIndex() const override { return TypeIndex; }
  TSectionKind SectionKindOf() const override { return secType; }
  bool ShownIn(TChainKind ListKind) const override;
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
  void Print() override;
  // A dispinterface's declaration shows no platform hint: the compiler marks
  // every one so, whatever the source says.
  uint32_t HintFlags() const override;
};

class TVarDecl : public TNameFDecl {
 public:
  MORVIA_RECORD_CLASS(TVarDecl, TNameFDecl)
  int32_t TypeIndex = 0;
  int32_t Ofs = 0;

  void Read();
  char ClassLetter() const override { return 'V'; }
  TSectionKind SectionKindOf() const override { return secVar; }
  void Print() override;
};

// A typed constant: initialised data whose value lies in the data block.
class TVarCDecl : public TVarDecl {
 public:
  MORVIA_RECORD_CLASS(TVarCDecl, TVarDecl)
  int32_t MemSize = -1;

  void Read();
  TSectionKind SectionKindOf() const override { return secConst; }
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
  void Print() override;
  // What Print prints after the variable: " =" and the value.
  virtual void PrintValuePart();
  // The value decoded from the data block (nothing when it has no place or
  // lies outside the block).
  void DecodeValue(TValueSink& Out);
};

// The virtual method table of a class.
class TTypePDecl : public TVarCDecl {
 public:
  MORVIA_RECORD_CLASS(TTypePDecl, TVarCDecl)
  bool ShownIn(TChainKind ListKind) const override;
  void Print() override;
};

class TResStrDef : public TVarCDecl {
 public:
  MORVIA_RECORD_CLASS(TResStrDef, TVarCDecl)
  TSectionKind SectionKindOf() const override { return secResString; }
  // The value, then the text of the constant that holds the string.
  void PrintValuePart() override;
};

class TConstDeclBase : public TNameFDecl {
 public:
  MORVIA_RECORD_CLASS(TConstDeclBase, TNameFDecl)
  int32_t TypeIndex = 0;
  int32_t XIndex = 0;
  const uint8_t* ValPtr = nullptr;  // value bytes in the image, or none for an inline value
  int32_t ValSize = 0;              // size of the bytes; for an inline value its high half
  int32_t ValLow = 0;               // low half of an inline value

  void Read();
  // Decodes the constant's value (its owner is the defining unit): as its
  // type shows it, or as a typecast of its number to the type.
  void DecodeConstValue(TValueSink& Out);
  // Prints the listing's text of it.
  void ShowConstValue();
};

class TConstDecl : public TConstDeclBase {
 public:
  MORVIA_RECORD_CLASS(TConstDecl, TConstDeclBase)
  TConstDecl* AsConstDecl() override { return this; }
  char ClassLetter() const override { return 'C'; }
  TSectionKind SectionKindOf() const override { return secConst; }
  void Print() override;
};

class TLabelDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TLabelDecl, TNameDecl)
  int32_t Ofs = 0;

  void Read();
  char ClassLetter() const override { return 'L'; }
  TSectionKind SectionKindOf() const override { return secLabel; }
  void Print() override;
};

class TExportDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TExportDecl, TNameDecl)
  int32_t ExportIndex = 0;
  uint8_t ExportByte = 0;

  void Read();
  char ClassLetter() const override { return 'E'; }
  TSectionKind SectionKindOf() const override { return secExports; }
  void Print() override;
};

// A default value given to a declaration; it has no name and no AddrTable slot.
class TSetDeftInfo : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TSetDeftInfo, TNameDecl)
  int32_t ConstIndex = 0;
  int32_t TargetIndex = 0;

  void Read();
  PName NameOf() const override { return kEmptyName; }
  void Print() override;
};

// A unit's name as the source writes it in its heading or a uses clause,
// with the address index of the unit it names (1: the unit itself, else a
// uses entry). Not a declaration: no list of the unit shows it.
class TUnitNameDecl : public TNameFDecl {
 public:
  MORVIA_RECORD_CLASS(TUnitNameDecl, TNameFDecl)
  int32_t UnitAddr = 0;
  TDCURec* Members = nullptr;  // owned; empty in every unit seen

  ~TUnitNameDecl() override;
  void Read();
  bool ShownIn(TChainKind ListKind) const override;
  void Print() override;
};

// A record of one number whose meaning is not known (after the finalisation
// and the initialisation routines); shown among the auxiliary values of the
// interface part only.
class TInitMarkDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TInitMarkDecl, TNameDecl)
  int32_t Value = 0;

  void Read();
  PName NameOf() const override { return kEmptyName; }
  bool ShownIn(TChainKind ListKind) const override;
  void Print() override;
};

// A record of a byte, a declaration's address index and two numbers whose
// meaning is not known (for dispinterfaces); shown among the auxiliary
// values of the interface part only.
class TDispatchMarkDecl : public TNameDecl {
 public:
  MORVIA_RECORD_CLASS(TDispatchMarkDecl, TNameDecl)
  uint8_t B = 0;
  int32_t DeclAddr = 0;
  int32_t X = 0, Y = 0;

  void Read();
  PName NameOf() const override { return kEmptyName; }
  bool ShownIn(TChainKind ListKind) const override;
  void Print() override;
};

// The constant at AddrIndex of U, following an import into its unit; none
// when it is no constant.
TConstDecl* ConstByAddr(TUnit* U, int32_t AddrIndex);
// Prints the value of that constant; false, with nothing printed, when there
// is none.
bool ShowConstByAddr(TUnit* U, int32_t AddrIndex);

}  // namespace morvia
