// Small generation-5 units described by their declarations, for tests that
// compare two versions of a unit: constants, variables, enumerations,
// records, routines with code and fixups, and classes with fields, methods
// and properties. Address and type indices are counted here, so two versions
// can differ in one declaration and the rest follows.
//
//   auto image = DiffUnit("Demo", 0x1111).Const("Max", 10)
//                    .Proc({.Name = "Reset", .Code = {0x31, 0xC0, 0xC3}}).Image();
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvia::testing {

// The types imported from System by every such unit; the unit's own types
// (enumerations and records in the order given, then classes) follow.
// Declarations come in this order: uses, enumerations and records,
// constants, variables, typed constants, routines, classes.
enum : uint32_t { kInteger = 1, kByte = 2, kString = 3, kTObject = 4, kIUnknown = 5, kFirstOwnType = 6 };

struct DiffParam {
  std::string Name;
  uint32_t Type = kInteger;
  bool Var = false;
};

struct DiffProc {
  std::string Name;
  std::vector<DiffParam> Params;
  uint32_t Result = 0;   // a type index; 0 for a procedure
  uint8_t CallConv = 0;  // 0 register, 1 cdecl, 2 pascal, 3 stdcall, 4 safecall
  bool Overload = false;
  bool Interface = true;
  std::vector<uint8_t> Code = {0xC3};
  // 32-bit references in the code: the offset in Code and the name of a
  // variable or routine of the unit.
  std::vector<std::pair<uint32_t, std::string>> Refs;
};

struct DiffField {
  std::string Name;
  uint32_t Type = kInteger;
  int32_t Offset = 0;
  uint32_t Flags = 2;  // visibility in bits 1 to 3: 0 private, 2 public, 4 protected, 10 published
};

// Method flags beside the visibility.
enum : uint32_t { kClassMethod = 0x01, kOverride = 0x20, kVirtual = 0x40, kDynamic = 0x80 };

struct DiffMethod {
  std::string Name;
  std::string Impl;  // the routine implementing it (a DiffProc of the unit)
  uint32_t Flags = 2;
  char Tag = '-';  // '-' method, '.' constructor, '/' destructor
};

struct DiffProperty {
  std::string Name;
  uint32_t Type = kInteger;
  std::string Read, Write;  // fields or routines of the unit
  int32_t Index = INT32_MIN;
  int32_t Default = INT32_MIN;
  int32_t Flags = 2;
};

struct DiffClass {
  std::string Name;
  uint32_t Parent = kTObject;
  std::vector<uint32_t> Interfaces;  // type indices
  int32_t InstanceSize = 4;
  // Members in this order: fields, methods, properties.
  std::vector<DiffField> Fields;
  std::vector<DiffMethod> Methods;
  std::vector<DiffProperty> Properties;
};

class DiffUnit {
 public:
  explicit DiffUnit(std::string Name = "Demo", uint32_t Stamp = 0x1000);

  // The format generation written: 3 to 6 (5 by default).
  DiffUnit& Generation(int Version);

  DiffUnit& Uses(std::string UnitName);  // one more interface uses block, without imports
  DiffUnit& Const(std::string Name, int64_t Value);
  DiffUnit& Var(std::string Name, uint32_t Type = kInteger);
  // A typed constant of type Integer; its value lies in the data block after the code.
  DiffUnit& TypedConst(std::string Name, int32_t Value);
  DiffUnit& Enum(std::string Name, std::vector<std::string> Values);
  DiffUnit& Record(std::string Name, int32_t Size, std::vector<DiffField> Fields);
  DiffUnit& Proc(DiffProc P);
  DiffUnit& Class(DiffClass C);
  // The unit's initialization code, an unnamed routine after the classes;
  // SelfRefs are the offsets of 32-bit references to its own start.
  DiffUnit& Init(std::vector<uint8_t> Code, std::vector<uint32_t> SelfRefs = {});

  std::vector<uint8_t> Image() const;

 private:
  struct TypeItem {
    std::string Name;
    bool IsEnum = false;
    std::vector<std::string> Values;
    int32_t Size = 0;
    std::vector<DiffField> Fields;
  };
  std::string name_;
  uint32_t stamp_;
  int version_ = 5;
  std::vector<std::string> uses_;
  std::vector<std::pair<std::string, int64_t>> consts_;
  std::vector<std::pair<std::string, uint32_t>> vars_;
  std::vector<std::pair<std::string, int32_t>> typedConsts_;
  std::vector<TypeItem> types_;
  std::vector<DiffProc> procs_;
  std::vector<DiffClass> classes_;
  std::vector<uint8_t> initCode_;
  std::vector<uint32_t> initRefs_;
};

}  // namespace morvia::testing
