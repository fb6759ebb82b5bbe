// Small units of generations 3 to 6 that refer to each other's declarations:
// uses blocks with the names they import, variables, typed constants whose
// values point to a name, routines whose code refers to names through
// fixups (absolute or relative), and classes with fields, methods and
// properties. Names are given as text: a declaration of the unit, an
// imported name as "Unit.Name" (the imports of a uses block, in the order
// given), a type as one of those or an imported type.
//
//   auto image = CrossUnit("Drawing", 0x2002)
//                    .Uses("Shapes", 0x2001, {{"TShape", true}, {"Helper"}})
//                    .Proc({.Name = "Paint", .Code = {0xE8, 0, 0, 0, 0, 0xC3},
//                           .Refs = {{1, "Shapes.Helper", true}}})
//                    .Image();
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace morvia::testing {

struct CrossImport {
  std::string Name = {};
  bool Type = false;  // a type (its type index follows those before it), else an address
  uint32_t Hash = 0;
};

// A 32-bit field of code or data that a fixup fills with the address of
// Target; Relative: a call's or jump's displacement (kind 2), else kind 1.
struct CrossRef {
  uint32_t Offset = 0;
  std::string Target = {};
  bool Relative = false;
};

struct CrossParam {
  std::string Name = {};
  std::string Type = {};
};

struct CrossProc {
  std::string Name = {};
  std::vector<CrossParam> Params = {};
  std::string Result = {};  // a type; empty for a procedure
  bool Interface = true;
  std::vector<uint8_t> Code = {0xC3};
  std::vector<CrossRef> Refs = {};
};

struct CrossField {
  std::string Name = {};
  std::string Type = {};
  int32_t Offset = 4;
};

struct CrossMethod {
  std::string Name = {};
  std::string Impl = {};    // the routine implementing it
  uint32_t Flags = 2;  // public; 0x40 virtual, 0x20 override
};

struct CrossProperty {
  std::string Name = {};
  std::string Type = {};
  std::string Read = {}, Write = {};  // a field of the class or a routine of the unit
};

struct CrossClass {
  std::string Name = {};
  std::string Parent = {};  // a type
  int32_t InstanceSize = 8;
  std::vector<CrossField> Fields = {};
  std::vector<CrossMethod> Methods = {};
  std::vector<CrossProperty> Properties = {};
};

class CrossUnit {
 public:
  CrossUnit(std::string Name, uint32_t Stamp, int Generation = 5);

  // An interface uses block; the first one should be System's.
  CrossUnit& Uses(std::string UnitName, uint32_t Stamp, std::vector<CrossImport> Imports);
  CrossUnit& Var(std::string Name, std::string Type);
  // A typed constant of four bytes, the address of PointsTo.
  CrossUnit& TypedConst(std::string Name, std::string Type, std::string PointsTo);
  CrossUnit& Proc(CrossProc P);
  // In the interface part; its type index follows the imported types and
  // the classes before it.
  CrossUnit& Class(CrossClass C);

  // The hash each declaration of the interface part is written with, for
  // the units that import it.
  static uint32_t HashOf(const std::string& Name);

  std::vector<uint8_t> Image() const;

 private:
  struct UsesBlock {
    std::string Unit;
    uint32_t Stamp = 0;
    std::vector<CrossImport> Imports;
  };
  struct Typed {
    std::string Name, Type, PointsTo;
  };
  std::string name_;
  uint32_t stamp_;
  int version_;
  std::vector<UsesBlock> uses_;
  std::vector<Typed> vars_;
  std::vector<Typed> typedConsts_;
  std::vector<CrossProc> procs_;
  std::vector<CrossClass> classes_;
};

// Two units of the generation that refer to each other's declarations in
// every way the reference index tells apart. Shapes uses System (not
// written: its names cannot be followed) and declares Counter, the routines
// Helper, Unused, Internal (implementation only), and the class TShape
// (TObject) with the field FSize, the methods Grow (virtual, calls Helper)
// and SetSize (calls System.@LStrAsg) and the property Size (read FSize,
// write SetSize). Drawing uses System and Shapes (importing TShape both as a
// type and as an address) and declares the typed
// constant Hook (the address of Helper), the function Paint(S: TShape):
// TShape (calls Helper at +1, reads Counter at +6, calls @LStrAsg at +11,
// jumps to Helper at +16, DD TShape.Grow at +20), the routine Unrelated, the
// routines Drawing and Finalization (initialisation and finalisation code as
// units list them) and the class TCircle (TShape) with the field FOwner:
// TShape, the method Grow (override; calls TShape.Grow at +1) and the
// property Owner (read FOwner).
std::vector<uint8_t> CrossShapesUnit(int Generation = 5);
std::vector<uint8_t> CrossDrawingUnit(int Generation = 5);

}  // namespace morvia::testing
