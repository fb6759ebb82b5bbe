// Class references and the types whose definition holds a chain of member
// declarations: records, procedural types, old-style objects, classes and
// interfaces.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "loader/type_base.h"

namespace morvia {

class TObjVMTDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TObjVMTDef, TTypeDef)
  int32_t RefType = 0;
  int32_t NDX1 = 0;

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
};

// Base of the types that own a member chain. It does not override DecodeValue, so a derived type
// forwards to DecodeFieldValues, decodes in its own way, or falls back to the raw dump of
// TTypeDef.
class TRecBaseDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TRecBaseDef, TTypeDef)
  TDCURec* Fields = nullptr;  // owned

  ~TRecBaseDef() override;
  // Reads the member chain, which must end with the stop tag.
  void ReadFieldChain(TChainKind ListKind);
  // The value of a record or object, field by field.
  int32_t DecodeFieldValues(const uint8_t* Data, uint32_t Size, TValueSink& Out);
};

class TRecDef : public TRecBaseDef {
 public:
  MORVIA_RECORD_CLASS(TRecDef, TRecBaseDef)
  uint8_t B2 = 0;

  void Read() override;
  void Print() override;
  // A record adds nothing to the shared walk over its fields. TObjDef forwards in the same way, so
  // a change to DecodeFieldValues shows in both.
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override {
    return DecodeFieldValues(Data, Size, Out);
  }
};

class TProcTypeDef : public TRecBaseDef {
 public:
  MORVIA_RECORD_CLASS(TProcTypeDef, TRecBaseDef)
  uint32_t NDX0 = 0;
  int32_t ResultType = 0;
  const uint8_t* AddPos = nullptr;
  int32_t AddSz = 0;
  uint8_t CallConv = 0;

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
  bool IsProc() const;
  const char* ProcKeyword() const override;
  void ShowSignature(const char* Brackets) override;
};

class TObjDef : public TRecBaseDef {
 public:
  MORVIA_RECORD_CLASS(TObjDef, TRecBaseDef)
  uint8_t B03 = 0;
  int32_t Parent = 0;
  uint8_t BFE = 0;
  int32_t NDX1 = 0;
  uint8_t B00 = 0;

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override {
    return DecodeFieldValues(Data, Size, Out);
  }
};

// The same three numbers that ReadTypeHeader fetches into a TTypeDef. Held as a separate struct, a
// second set can sit in a class's InstBase beside the RTTISz, Sz and V it inherits.
struct TTypeHeaderValues {
  uint32_t RTTISz = 0;
  int32_t Sz = 0;
  uint32_t V = 0;
};

class TClassDef : public TRecBaseDef {
 public:
  MORVIA_RECORD_CLASS(TClassDef, TRecBaseDef)
  int32_t Parent = 0;
  TTypeHeaderValues InstBase;
  uint32_t Ndx2 = 0;
  uint32_t NdxFE = 0;
  uint8_t NDX00a = 0;
  uint8_t B04 = 0;
  int32_t IntfCount = 0;
  std::vector<std::pair<uint32_t, uint32_t>> IntfTable;  // type index, value

  void Read() override;
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
};

// With no DecodeValue override here, a value of this type is dumped raw, Sz bytes long, by
// TTypeDef.
class TInterfaceDef : public TRecBaseDef {
 public:
  MORVIA_RECORD_CLASS(TInterfaceDef, TRecBaseDef)
  int32_t Parent = 0;
  int32_t Ndx1 = 0;
  // Points at the bytes in place and holds no copy, so the image must outlive this definition;
  // null until set.
  const uint8_t* GUID = nullptr;  // 16 bytes in the image
  uint8_t B = 0;

  void Read() override;
  void Print() override;
  // Tests bit 2 alone: B = 5 gives true, B = 3 gives false.
  bool IsDispInterface() const override { return (B & 4) != 0; }
};

}  // namespace morvia
