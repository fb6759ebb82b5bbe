// Static arrays, short strings and long strings: one record layout, one
// class branch.
#pragma once

#include <cstdint>

#include "loader/type_base.h"

namespace morvia {

class TArrayDef : public TTypeDef {
 public:
  uint8_t B1 = 0;
  int32_t IndexType = 0;
  int32_t ElemType = 0;

  void Read() override;
  void Print() override;
  // An array without a size of its own: an open array parameter, or the
  // elements of a dynamic array (the type a dynamic array type points to).
  // It prints as "array of" and the element type.
  bool IsOpen() const { return Sz == -1; }
};

class TShortStrDef : public TArrayDef {
 public:
  void Print() override;
};

class TStringDef : public TArrayDef {
 public:
  void Print() override;
};

}  // namespace morvia
