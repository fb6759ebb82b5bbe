// A value as data: what the value display decoded from a value's bytes with
// its type, in a tree that the listing prints (the text is made elsewhere,
// value_display.h) and the declarations model keeps. A node holds the text
// the listing writes for it where that text is a scalar's, and the typed
// value itself: numbers, characters, strings, enumeration names, pointers by
// their targets, sets, arrays and records by their elements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvia {

struct TValue {
  enum TKind : uint8_t {
    vNone,      // nothing is shown
    vScalar,    // Text; what it stands for in Scalar, Int and Float
    vString,    // Bytes as a literal
    vPointer,   // "@" and the fixup's target, with the added offset Int; the literal it points to in Bytes
    vArray,     // Items in parentheses
    vSet,       // Items (each a vRun) in brackets
    vRun,       // a set's element (Items[0]) or range of elements (Items[0]..Items[1])
    vRecord,    // Names[k]: Items[k] in parentheses
    vDump,      // Bytes shown raw from the address Int
    vRawRange,  // bytes of the unit's data block shown raw with their fixups (Raw*, Bytes)
    vTypecast,  // a constant's type by its index and name (Text) and its 64-bit number Int
    vEnumCast,  // an enumeration's name (Text) and its number (Items[0]), for an ordinal without a name
  };
  enum TScalar : uint8_t {
    sNone,
    sInteger,   // Int; the text is hexadecimal unless an index bound
    sBoolean,   // Int: 0 false, 1 true, other: a true with its raw number
    sChar,      // Int: the character's code
    sWideChar,
    sEnum,      // Text: the name of the constant, Int: its number
    sFloat,     // Float
    sNil,       // no address (Text is the type's empty form: Nil or '')
    sAddress,   // Int: an address without a fixup
    sUnknown,   // a field that could not be shown: "?"
  };

  TKind Kind = vNone;
  TScalar Scalar = sNone;
  int64_t Int = 0;
  long double Float = 0;
  std::string Text;
  std::vector<uint8_t> Bytes;
  std::vector<TValue> Items;
  std::vector<std::string> Names;
  // Arrays and sets: the closing bracket was reached (not when an element
  // failed or the display was cut short).
  bool Closed = true;
  // Records: every field was shown; otherwise the record's bytes follow raw
  // (in Tail).
  bool Complete = true;
  // Pointers: the fixup's kind, its target (an address index) in the unit
  // FixupUnitName, the target's name with and without the index, and
  // whether the unit is known at all (without it only "@" is shown).
  uint8_t FixupKind = 0;
  int32_t Target = 0;
  bool Named = false;
  bool HasLiteral = false;
  std::string TargetText;
  std::string TargetName;
  std::string TargetUnit;
  // The target's name as the unit holds it: empty for an unnamed one, with
  // its dot for the compiler's own (".TFoo", the table of class TFoo).
  std::string TargetOwnName;
  // Typecasts: the type index, shown in the listing only.
  int32_t TypeIndex = 0;
  // Raw ranges: the range as the data block display takes it (the bytes are
  // in Bytes).
  int32_t RawFirst = 0, RawAt = 0, RawLast = 0;
  // Nodes shown after this one: the raw rest of a value that its type did
  // not show, a record's raw bytes.
  std::vector<TValue> Tail;

  bool Empty() const { return Kind == vNone && Tail.empty(); }
};

}  // namespace morvia
