// The declarations of a unit as plain values, made from its records: what
// tools read instead of the Pascal text (the JSON output), and what two units
// are compared by. Every declaration has an identity (its unit and its slot
// in the unit's address table) that the JSON, the comparison and the cross
// references share. Values are kept as data (numbers, strings, sets, records,
// pointers by their targets); texts are the listing's own text of the type,
// value or declaration, without auxiliary values, printed for the purpose.
// Names keep the unit's bytes (code page 1252) unless the facade converts
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loader/value_tree.h"

namespace morvia {

class TUnit;

// An optional value kept apart from the record that holds it: declarations
// are many and most have none (a value is some hundred bytes). Read as a
// std::optional.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(const Boxed& O) : p_(O.p_ ? std::make_unique<T>(*O.p_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& O) {
    p_ = O.p_ ? std::make_unique<T>(*O.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::optional<T> V) {
    p_ = V ? std::make_unique<T>(std::move(*V)) : nullptr;
    return *this;
  }
  explicit operator bool() const { return p_ != nullptr; }
  bool has_value() const { return p_ != nullptr; }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// A type by where it is defined: the unit and the index in that unit's type
// table. Index 0 when the defining unit was not found (Unit then names the
// used unit it is imported from) or there is no type.
struct TypeRefInfo {
  std::string Unit;
  int32_t Index = 0;
  std::string Name;  // the type's name, empty for an anonymous type
  // The used unit the referring unit imports it from, under Name (which
  // may be that unit's own name for another unit's type); empty for a type
  // of the referring unit.
  std::string Via;
};

// A declaration by its unit (the unit's name) and its slot in that unit's
// address table; -1 for a record without one.
struct DeclId {
  std::string Unit;
  int32_t Index = -1;
  bool operator==(const DeclId&) const = default;
};

struct ParamInfo {
  std::string Name;
  std::string Mode;  // "value" or "var": how the parameter is passed, as the listing shows it
  // How a source declares it: "" (a value), "const", "var" or "out", from
  // its flags.
  std::string Declared;
  // Made by the compiler: a method's Self, a constructor's or destructor's
  // flag, the upper bound of an open array (named ".").
  bool Hidden = false;
  uint32_t Flags = 0;
  std::string Type;
  TypeRefInfo TypeRef;
  // The default value a caller may leave the parameter at, where the unit
  // holds it (with the routine's body): its listing text and its value.
  std::optional<std::string> Default;
  Boxed<TValue> DefaultData;
};

// A name that a routine's code refers to through a fixup.
struct FixupTargetInfo {
  std::string Unit;  // the unit the name belongs to: this unit or a used one
  std::string Name;
  uint32_t Count = 0;  // how many fixups of the routine refer to it
};

struct EnumValueInfo {
  std::string Name;
  int64_t Value = 0;
};

struct DeclInfo {
  // "const", "typed const", "resourcestring", "type", "var", "label",
  // "export", "procedure", "function", "unit procedure", "sysproc"; members:
  // "field", "method", "constructor", "destructor", "property".
  std::string Kind;
  std::string Name;
  DeclId Id;
  std::string Section;     // "interface" or "implementation"; empty for members
  std::string Visibility;  // members: "private", "protected", "public", "published" or empty
  int32_t AddrIndex = -1;  // the slot in the unit's address table; -1 for none
  uint32_t Flags = 0;      // the record's flags as read
  std::string Text;        // the declaration as the listing prints it

  // Variables, constants, fields, properties, parameters: the type; type
  // declarations: the definition.
  std::string Type;
  TypeRefInfo TypeRef;

  // Type declarations.
  std::string TypeKind;  // "record", "class", "object", "interface", "enumeration", ...
  std::optional<int64_t> Size;          // bytes of a value of the type
  std::optional<int64_t> InstanceSize;  // classes: bytes of an instance
  std::string Parent;                   // classes, objects, interfaces
  TypeRefInfo ParentRef;
  std::string Guid;                     // interfaces: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  std::vector<EnumValueInfo> EnumValues;
  std::vector<DeclInfo> Members;        // records, classes, objects, interfaces

  // Fields: the offset in the record or instance.
  std::optional<int64_t> Offset;
  // Variables declared at the address of another: that one's name.
  std::string Absolute;

  // Routines, methods, procedural types.
  std::vector<ParamInfo> Params;
  std::optional<std::string> Result;  // functions only
  TypeRefInfo ResultRef;
  std::string CallingConvention;      // "register", "cdecl", "pascal", "stdcall", "safecall"
  std::vector<std::string> Directives;  // "class", "virtual", "dynamic", "override", "overload"
  // Methods: abstract (the routine has no code of its own), and the message
  // a dynamic method handles.
  bool Abstract = false;
  std::optional<int64_t> Message;
  // Methods: the number of their slot (hDT): of a virtual or dynamic method
  // its table slot, of an interface method its place, of a dispinterface
  // method its dispatch id.
  std::optional<int64_t> Slot;
  // Routines imported from a library: its file name and the entry's name or
  // number.
  std::string ExternalLibrary;
  std::string ExternalName;
  std::optional<int64_t> ExternalIndex;
  std::string Implementation;           // methods: the routine that implements it
  DeclId ImplementationId;              // and its slot
  std::vector<std::string> Hints;       // "deprecated", "platform", where the generation marks them
  std::optional<int64_t> Position;      // members: the place in the type's member list

  // Properties.
  std::string Read, Write, Stored;
  std::optional<int64_t> IndexSpecifier, DefaultSpecifier;
  bool DefaultProperty = false;

  // Constants and typed constants: the value as Pascal text; the same text
  // without type indices, as two builds of a unit compare it; and the value
  // as data (resource strings: their text).
  std::optional<std::string> Value;
  std::string ValueKey;
  Boxed<TValue> ValueData;

  // Routines: the code in the unit's data block and what it refers to.
  std::optional<int64_t> CodeOffset;
  std::optional<int64_t> CodeSize;
  std::vector<FixupTargetInfo> FixupTargets;
};

// Builds the declarations of U, interface and implementation, in stream
// order. Types, values and declarations are printed through the thread's
// printer into a list of their own; the lists and the printer state are put
// back afterwards. Used units may be loaded on demand.
// Texts off: the data only, without the listing's texts (Text, Type,
// Value, ValueKey, Default, Parent stay empty, a function's Result is an
// empty text), without the routines' fixup targets and the fields of
// records.
std::vector<DeclInfo> BuildDeclarations(TUnit* U, bool Texts = true);

class TDCURec;

// The parameters of a chain of U's records: a routine's, or a procedural
// type's fields. Method: a first one named Self is the method's own.
std::vector<ParamInfo> ParamInfos(TUnit* U, TDCURec* First, bool Method, bool Texts = true);

// Where the type of U's index Index is defined, following its import.
TypeRefInfo TypeRefOf(TUnit* U, int32_t Index);

}  // namespace morvia
