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
