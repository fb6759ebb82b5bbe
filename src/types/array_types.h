// Static arrays, short strings and long strings: one record layout, one
// class branch.
#pragma once

#include <cstdint>

#include "loader/type_base.h"

namespace morvia {

class TArrayDef : public TTypeDef {
 public:
  MORVIA_RECORD_CLASS(TArrayDef, TTypeDef)
  uint8_t B1 = 0;
  int32_t IndexType = 0;
  int32_t ElemType = 0;

  void Read() override;
  void Print() override;
  // An array without a size of its own: an open array parameter, or the
  // elements of a dynamic array (the type a dynamic array type points to).
  // It prints as "array of" and the element type.
  bool IsOpen() const { return Sz == -1; }
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
};

class TShortStrDef : public TArrayDef {
 public:
  MORVIA_RECORD_CLASS(TShortStrDef, TArrayDef)
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
};

class TStringDef : public TArrayDef {
 public:
  MORVIA_RECORD_CLASS(TStringDef, TArrayDef)
  void Print() override;
  int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
  // A long string constant's bytes are the literal block itself, not a
  // pointer to it.
  int32_t DecodeConstValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) override;
  // The long string literal a string pointer points to, found through the
  // fixup on the pointer (DecodePointerValue's hook).
  static bool StrAtFixup(const TTypeDef* Self, int32_t Target, uint32_t Ofs, const uint8_t*& Text, int32_t& Length);
};

}  // namespace morvia
