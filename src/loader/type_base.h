// The base of every type definition: the header common to all kinds of type
// records, registration at the next type index, and the default operations.
#pragma once

#include <cstdint>

#include "loader/record_base.h"

namespace morvia {

class TTypeDef : public TBaseDef {
 public:
  uint32_t RTTISz = 0;
  int32_t Sz = 0;
  uint32_t V = 0;
  int32_t RTTIOfs = -1;
  // Set once the type holds its TypeTable slot; from then on the table owns it.
  bool InTable = false;

  // Reads the common header and registers the type in ActiveUnit.
  void ReadTypeHeader();
  // Reads the whole record after the tag; kinds read their own fields.
  virtual void Read() { ReadTypeHeader(); }

  char ClassLetter() const override { return 'T'; }
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
  void Print() override;
  // Prints a value of this type found in memory; the result is the number of
  // bytes consumed, or -1 when the value cannot be shown.
  virtual int32_t PrintValue(const uint8_t* Data, uint32_t Size);
  // True only for the void type itself.
  virtual bool IsVoid() const { return false; }
  // Procedural types lend their keyword and signature to the methods and
  // array properties declared through them: "procedure" or "function ", and
  // the parameters between the two characters of Brackets ("()" when null),
  // the result and the calling convention. Null, and nothing printed, for
  // every other kind.
  virtual const char* ProcKeyword() const { return nullptr; }
  virtual void ShowSignature(const char* Brackets) { (void)Brackets; }

  // The header as auxiliary text, with the RTTI dump when there is one.
  void ShowBaseInfo();

 protected:
  // Size < Sz, with Size unsigned and Sz signed, compared on 64 bits.
  bool TooSmall(uint32_t Size) const { return static_cast<int64_t>(Size) < static_cast<int64_t>(Sz); }
};

}  // namespace morvia
