// Records of code, members and structured types for synthetic units: locals,
// parameters and fields, methods, properties, procedures, and the headings of
// class, interface, record, object, procedural, array and string types.
//
// Headings write a type's fields up to its member list; the caller writes the
// members and ends the list with EndBlock() ('c'):
//
//   ClassHead(w, 8, tObject, {{tIntf, 0x10}});
//   Field(w, "FCount", kPrivate, tInteger, 4);
//   Method(w, '-', "Show", kPublic | kVirtual, 0, aShowImpl);
//   w.EndBlock();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "writer/unit_writer.h"

namespace morvia::testing {

// Member flags: visibility in bits 1 to 3, dispatch kinds above.
enum : uint32_t {
  kPrivate = 0,
  kPublic = 2,
  kProtected = 4,
  kPublished = 10,
  kClassMethod = 1,
  kOverride = 0x20,
  kVirtual = 0x40,
  kDynamic = 0x80,
  kDefaultProp = 0x20,
};

// A local, parameter, result or field: ' ' local, '!' value parameter, '"'
// var parameter, '#' result, '$' absolute local (Ofs: the overlaid
// variable's address index), ',' field. Ndxb is written for interface
// members only (pass it there, -1 elsewhere).
UnitWriter& Local(UnitWriter& W, char Tag, std::string_view Name, uint32_t Type, int32_t Ofs, uint32_t Flags = 0,
                  int32_t Ndxb = -1);
inline UnitWriter& Field(UnitWriter& W, std::string_view Name, uint32_t Flags, uint32_t Type, int32_t Ofs) {
  return Local(W, ',', Name, Type, Ofs, Flags);
}

// A method ('-'), constructor ('.') or destructor ('/'). Impl: the address
// index of the implementing routine, or for interface members the type index
// of the method's procedural type. Generation 2 writes Impl before Type;
// generation 7 writes MVProc after a method of a class or object.
UnitWriter& Method(UnitWriter& W, char Tag, std::string_view Name, uint32_t Flags, uint32_t Type, uint32_t Impl,
                   int32_t Ndxb = -1, uint32_t HImp = 0, int32_t MVProc = 0);

struct PropSpec {
  std::string_view Name;
  int32_t Flags = kPublic;
  uint32_t Type = 0;
  int32_t Index = INT32_MIN;  // none
  uint32_t Read = 0, Write = 0, Stored = 0;
  int32_t Default = INT32_MIN;  // none
  int32_t Ndx = 0;
};
UnitWriter& Property(UnitWriter& W, const PropSpec& P);
// A dispinterface property: Ndxb 2 read-only, 4 write-only.
UnitWriter& DispProperty(UnitWriter& W, std::string_view Name, uint32_t Type, int32_t Ndxb, int32_t DispId,
                         uint32_t Flags = kPublic);

// The heading of a procedure up to its parameter list; the caller writes the
// parameters and locals and ends them with EndBlock(). BProc bit 7 marks the
// interface part. CallConv 1 to 4, 0 for the default.
struct ProcSpec {
  std::string_view Name;
  uint8_t BProc = 0x80;
  uint32_t Result = 0;
  int32_t VProc = 0;
  uint8_t CallConv = 0;
  uint32_t Sz = 0;
};
UnitWriter& ProcHead(UnitWriter& W, const ProcSpec& P);

// Type headings (the common header with the given size, then the kind's
// fields). Interfaces: type index and value of each implemented interface.
UnitWriter& ClassHead(UnitWriter& W, int32_t Sz, uint32_t Parent,
                      std::initializer_list<std::pair<uint32_t, uint32_t>> Interfaces = {});
UnitWriter& InterfaceHead(UnitWriter& W, uint32_t Parent, const uint8_t (&Guid)[16], bool Dispinterface = false);
UnitWriter& RecordHead(UnitWriter& W, int32_t Sz);
UnitWriter& ObjectHead(UnitWriter& W, int32_t Sz, uint32_t Parent);
// A procedural type: NDX0 (0x10: of object), the result, the bytes before
// the parameter list (calling conventions 0x81..0x84), then 'j' when it has a
// parameter list (the caller writes it and EndBlock()), else 'c' already.
UnitWriter& ProcTypeHead(UnitWriter& W, uint32_t Ndx0, uint32_t Result, std::initializer_list<uint8_t> Extra,
                         bool HasParams, int32_t Sz = 4);
// Complete records: arrays ('L'), short strings ('K'), long and wide strings
// ('R', 'U'); the class reference ('G').
UnitWriter& ArrayType(UnitWriter& W, char Tag, int32_t Sz, uint32_t IndexType, uint32_t ElemType);
UnitWriter& ClassRefType(UnitWriter& W, uint32_t RefType);

}  // namespace morvia::testing
