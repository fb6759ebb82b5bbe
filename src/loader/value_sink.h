// The events a value is decoded into, in the order the listing shows it:
// the interface between the types, which decode values, and whoever keeps
// them (the listing's text, below, and the declarations model's tree,
// types/value_display.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "loader/fixup_entry.h"
#include "loader/value_tree.h"

namespace morvia {

class TUnit;

// A pointer decoded with the fixup on it.
struct TPointerValue {
  const TFixupEntry* Fixup = nullptr;
  const TUnit* FixupUnit = nullptr;  // the unit whose table names the target; none: only "@" is shown
  uint32_t Addend = 0;
  // The literal the pointer points to, when its target is an unnamed
  // routine of literals.
  const uint8_t* Literal = nullptr;
  int32_t LiteralLength = 0;
  bool HasLiteral = false;
};

// What a value is made of, in the order the listing shows it. Open returns
// what Leave is given back; a composite is left also when its decoding stops
// short (Close is then not called).
class TValueSink {
 public:
  virtual ~TValueSink() = default;
  // A scalar with its listing text; for floats the text is made by the sink
  // (Text is empty).
  virtual void Scalar(TValue::TScalar Kind, int64_t Int, long double Float, std::string_view Text) = 0;
  virtual void String(const uint8_t* Data, int32_t Length) = 0;
  virtual void Pointer(const TPointerValue& P) = 0;
  // vArray, vSet, vRecord (one nesting level deeper) or vEnumCast (Name and
  // the number in parentheses, at the same level).
  virtual int32_t Open(TValue::TKind Kind, std::string_view Name) = 0;
  // Between two items; Range: between the ends of a set's range.
  virtual void Next() = 0;
  virtual void Range() = 0;
  virtual void FieldName(std::string_view Name) = 0;
  // The closing bracket; what follows it before Leave (a record's raw bytes)
  // belongs to the composite.
  virtual void Close() = 0;
  virtual void Leave(int32_t Token) = 0;
  virtual void Dump(const uint8_t* Data, int32_t Count, uint32_t AddrBase) = 0;
  virtual void RawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last) = 0;
  // A constant that no type shows: its type by index and name, its number.
  virtual void Typecast(int32_t TypeIndex, std::string_view TypeName, int32_t Low, int32_t High) = 0;
};

// The listing's text of the events on the thread's printer. WithTypeIndices
// off leaves out the "{T#…}" of typecasts, which differ from build to build
// (the comparison of two units reads values so). Declared here for the
// records that print values; made in types/value_display.cpp.
class TListingValueSink final : public TValueSink {
 public:
  // With the type indices as the thread's value display asks (on, but where
  // a comparison of units turns them off).
  TListingValueSink();
  explicit TListingValueSink(bool WithTypeIndices) : typeIndices_(WithTypeIndices) {}
  void Scalar(TValue::TScalar Kind, int64_t Int, long double Float, std::string_view Text) override;
  void String(const uint8_t* Data, int32_t Length) override;
  void Pointer(const TPointerValue& P) override;
  int32_t Open(TValue::TKind Kind, std::string_view Name) override;
  void Next() override;
  void Range() override;
  void FieldName(std::string_view Name) override;
  void Close() override;
  void Leave(int32_t Token) override;
  void Dump(const uint8_t* Data, int32_t Count, uint32_t AddrBase) override;
  void RawRange(const TUnit* U, int32_t First, int32_t At, int32_t Last) override;
  void Typecast(int32_t TypeIndex, std::string_view TypeName, int32_t Low, int32_t High) override;

 private:
  bool typeIndices_;
  // The kind of each open composite, innermost last (arrays and sets close
  // with their own bracket).
  TValue::TKind open_[128] = {};
  int depth_ = 0;
};

}  // namespace morvia
