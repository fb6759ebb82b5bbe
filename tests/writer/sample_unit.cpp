// The sample unit that the quick start lists: a small generation-5 unit
// built with the unit writer. It holds what a real unit holds: source files,
// uses blocks with imports, constants, types, variables, routines with their
// code, a typed constant, the data block and the fixup table.
#include "writer/sample_unit.h"

#include "writer/unit_writer.h"

namespace morvia::testing {

namespace {

constexpr uint8_t kInterface = 0x80;

// Type indices: the imported types come first.
enum : uint32_t { tInteger = 1, tBoolean, tString, tObject, tException, tColor, tSmall, tColors, tPSmall, tPoint };
// Address indices of the declarations that the fixups name.
enum : uint32_t { aCounter = 22, aReset = 23, aTwice = 24, aGreeting = 26, aInit = 28 };

UnitWriter& Field(UnitWriter& W, const char* Name, uint32_t Type, int32_t Ofs) {
  return W.Tag(',').Name(Name).PackedUInt(2).PackedUInt(Type).PackedInt(Ofs);
}

}  // namespace

std::vector<uint8_t> SampleUnitImage() {
  UnitWriter w(5);
  w.Header(0x5A3C1E07, 0x0100)
      .SourceFile("Sample.pas", PackFileTime(1999, 8, 11, 14, 30, 12))
      .SourceFile("SampleDefs.inc", PackFileTime(1999, 8, 2, 9, 5, 40))
      .SourceFile("SampleRes.res", PackFileTime(1999, 7, 30, 18, 0, 0), 0, 'r')
      .SourceFile("FastMath.obj", -1, 0, 'q');
  // Address indices 1 to 10.
  w.Uses('d', "System", 0x2DA3A649)
      .ImportType("Integer", 0x0000A0B1)
      .ImportType("Boolean", 0x0000A0B3)
      .ImportType("String", 0x0000A0B2)
      .ImportTypeSized("TObject", 0, 0x0BC8DA2A)
      .EndBlock()
      .Uses('d', "SysUtils", 0x49A6A32D)
      .ImportType("Exception", 0x1D2C3B4A)
      .EndBlock()
      .Uses('e', "Windows", 0x36B01A9C)
      .EndBlock()
      .Uses('h', "kernel32.dll", 0)
      .ImportAddr("Beep", 0)
      .EndBlock();
  // The declarations, address indices from 11 on.
  w.RangeType('C', 1, tColor, 0, 2)
      .ConstInline("clRed", tColor, 0, kInterface)
      .ConstInline("clGreen", tColor, 1, kInterface)
      .ConstInline("clBlue", tColor, 2, kInterface)
      .TypeDecl("TColor", tColor)
      .ConstInline("MaxItems", tInteger, 100, kInterface)
      .RangeType('D', 1, tSmall, 0, 9)
      .TypeDecl("TSmall", tSmall)
      .TypeHeader('J', 1).Byte(0).PackedUInt(tColor)
      .TypeDecl("TColors", tColors)
      .TypeHeader('E', 4).PackedUInt(tSmall)
      .TypeDecl("PSmall", tPSmall)
      .TypeHeader('M', 8).Byte(0);
  Field(w, "X", tInteger, 0);
  Field(w, "Y", tInteger, 4).Tag('c').TypeDecl("TPoint", tPoint);
  w.VarDecl("Counter", tInteger, 0, kInterface)
      .Tag('(').Name("Reset").Byte(kInterface).U32(0).Byte(0).PackedUInt(8).PackedInt(0).PackedUInt(0).Tag('c')
      .Tag('(').Name("Twice").Byte(kInterface).U32(0).Byte(0).PackedUInt(3).PackedInt(0).PackedUInt(tInteger)
      .Tag('!').Name("A").PackedUInt(0).PackedUInt(tInteger).PackedInt(-4).Tag('c')
      .VarDecl("Greeting", tSmall, 0, 0, '\'')
      .VarDecl("Hidden", tBoolean, 4, 0)
      .Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1);
  // Reset: XOR EAX,EAX; MOV [Counter],EAX; RET. Twice: ADD EAX,EAX; RET.
  w.DataBlock({0x31, 0xC0, 0xA3, 0, 0, 0, 0, 0xC3, 0x01, 0xC0, 0xC3, 0x07, 0xC3})
      .FixupTable({{0, 5, aReset}, {3, 1, aCounter}, {8, 5, aTwice}, {11, 5, aGreeting}, {12, 5, aInit}})
      .Tag(0x90);
  return w.Finish();
}

}  // namespace morvia::testing
