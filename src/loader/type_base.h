// The base of every type definition: the header common to all kinds of type
// records, registration at the next type index, and the default operations.
#pragma once

#include <cstdint>

#include "loader/record_base.h"

namespace morvia {

class TValueSink;

class TTypeDef : public TBaseDef {
 public:
  MORVIA_RECORD_CLASS(TTypeDef, TBaseDef)
  uint32_t RTTISz = 0;
  int32_t Sz = 0;
  uint32_t V = 0;
  int32_t RTTIOfs = -1;
  // Set once the type holds its TypeTable slot; from then on the table owns it.
  bool InTable = false;
  // That slot's type index.
  int32_t TableIndex = 0;

  // Reads the common header and registers the type in ActiveUnit.
  void ReadTypeHeader();
  // Reads the whole record after the tag; kinds read their own fields.
  virtual void Read() { ReadTypeHeader(); }

  char ClassLetter() const override { return 'T'; }
  TTypeDef* AsTypeDef() override { return this; }
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
  void Print() override;
  // Decodes a value of this type found in memory into Out; the result is the
  // number of bytes consumed, or -1 when the value cannot be shown (what Out
  // was given of it stays).
  virtual int32_t DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out);
  // The same for the bytes of a constant, which some kinds keep in a form of
  // their own.
  virtual int32_t DecodeConstValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
    return DecodeValue(Data, Size, Out);
  }
  // True only for the void type itself.
  virtual bool IsVoid() const { return false; }
  // True only for a dispinterface.
  virtual bool IsDispInterface() const { return false; }
  // Procedural types lend their keyword and signature to the methods and
  // array properties declared through them: "procedure" or "function ", and
  // the parameters between the two characters of Brackets ("()" when null),
  // the result and the calling convention. Null, and nothing printed, for
  // every other kind.
  virtual const char* ProcKeyword() const { return nullptr; }
  virtual void ShowSignature(const char* Brackets) { (void)Brackets; }

  // The header as auxiliary text, with the RTTI dump when there is one.
  void ShowBaseInfo();
  // A display that reads the Sz bytes of a value needs a size that is known
  // (not negative) and bytes to cover it.
  bool HoldsValue(uint32_t Size) const { return Sz >= 0 && !TooSmall(Size); }

 protected:
  // True when a value of Sz bytes does not fit in the Size bytes at hand. A
  // negative Sz (a size field of 0x80000000 or more) never fits: it would
  // make the value's readers run from Sz - 1 down through memory.
  bool TooSmall(uint32_t Size) const { return Sz < 0 || static_cast<int64_t>(Size) < static_cast<int64_t>(Sz); }
};

// Decodes the value of type TypeIndex of U found in the Size bytes at Data
// into Out (none: nothing, and the result is -1). With DumpRest, the bytes
// the type did not show follow raw. Constant: Data is a private copy outside
// the data block. The result is the number of bytes shown, or -1.
// ShowTypedValue prints the listing's text of it. They belong to the value
// display of the type definitions; the records that hold values reach them
// through these declarations.
int32_t DecodeTypedValue(TUnit* U, int32_t TypeIndex, const uint8_t* Data, uint32_t Size, bool DumpRest,
                         bool Constant, TValueSink& Out);
int32_t ShowTypedValue(TUnit* U, int32_t TypeIndex, const uint8_t* Data, uint32_t Size, bool DumpRest,
                       bool Constant);

}  // namespace morvia
