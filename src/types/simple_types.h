// The simple kinds of type: ordinal ranges, enumerations, floating-point
// types, pointers, text files, typed files, sets, variants and void.
#pragma once

#include <cstdint>
#include <vector>

#include "loader/input_cursor.h"
#include "loader/type_base.h"

namespace morvia {

class TConstDecl;

class TRangeBaseDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TRangeBaseDef, TTypeDef)
  int32_t BaseType = 0;
  // Position of the first bound in the image; the bounds are decoded once,
  // when the record is read, with their full 64 bits.
  const uint8_t* BoundsPos = nullptr;
  TInt64Pair Lo;
  TInt64Pair Hi;
  uint8_t B = 0;

  void RangeBounds(TInt64Pair& ALo, TInt64Pair& AHi) const {
    ALo = Lo;
    AHi = Hi;
  }
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;

 protected:
  void ReadBounds();
  void PrintRange();
};

class TRangeDef : public TRangeBaseDef {
 public:
  MORVIA_RECORD_CLASS(TRangeDef, TRangeBaseDef)
  void Read() override;
};

class TEnumDef : public TRangeBaseDef {
 public:
  MORVIA_RECORD_CLASS(TEnumDef, TRangeBaseDef)
  int32_t ExtraNdx = 0;
  // The enumeration's constants, entry N standing for the value N; they form
  // a chain through Next and are owned here.
  std::vector<TConstDecl*> NameList;

  ~TEnumDef() override;
  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
};

class TFloatDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TFloatDef, TTypeDef)
  // The kind of real number, as the runtime's own types carry it.
  // 0 Real48, 1 Single, 2 Double, 3 Extended, and the three below.
  static constexpr uint8_t kKindDouble = 2, kKindComp = 4, kKindCurrency = 5, kKindNone = 0xFF;
  uint8_t B = 0;

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
  // The value of a true constant of this type.
  int32_t DecodeConstValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;

 private:
  // How 8 bytes of this type are read: kKindDouble, kKindComp, kKindCurrency
  // or, when they are not decoded, kKindNone.
  uint8_t EightByteKind() const;
};

class TPtrDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TPtrDef, TTypeDef)
  int32_t TargetType = 0;

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
  // The zero-terminated literal a character pointer points to, found through
  // the fixup on the pointer (DecodePointerValue's hook).
  static bool PCharAtFixup(const TTypeDef* Self, int32_t Target, uint32_t Ofs, const uint8_t*& Text,
                           int32_t& Length);
};

class TTextDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TTextDef, TTypeDef)
  void Print() override;
};

class TFileDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TFileDef, TTypeDef)
  int32_t ElemType = 0;

  void Read() override;
  void Print() override;
};

class TSetDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TSetDef, TTypeDef)
  uint8_t BStart = 0;
  int32_t ElemType = 0;

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
};

class TVariantDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TVariantDef, TTypeDef)
  uint8_t B = 0;

  void Read() override;
  void Print() override;
};

class TVoidDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TVoidDef, TTypeDef)
  void Print() override;
  bool IsVoid() const override { return true; }
};

}  // namespace morvia
