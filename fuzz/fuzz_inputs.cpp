#include "fuzz_inputs.h"

#include <cstdint>

#include "fuzz_common.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia::fuzz {

using testing::PackFileTime;
using testing::UnitWriter;

namespace {

constexpr uint8_t kInterface = 0x80;

uint8_t DeclStart(int Version) { return Version == 2 ? 3 : Version >= 7 ? 6 : 5; }

// A routine record: name, flags with the interface bit, code size; no
// parameters.
UnitWriter& Routine(UnitWriter& W, const char* Name, uint32_t CodeSize, int Sz5 = 0) {
  W.Tag('(').Name(Name).ProcFlags(kInterface).Byte(0);
  if (Sz5)
    W.PackedUIntWidth(CodeSize, 5);
  else
    W.PackedUInt(CodeSize);
  if (W.Version() > 2) W.PackedInt(0);
  return W.PackedUInt(0).Tag('c');
}

// A small unit of any generation with one of each common record: an
// enumeration with its constants, ranges, a variable, a typed constant, a
// constant with value bytes, a routine and the unit's initialisation, the
// data block and the fixup table.
std::vector<uint8_t> SmallUnit(int Version) {
  UnitWriter w(Version);
  w.Header(0x10203040u + static_cast<uint32_t>(Version), 0).SourceFile("Small.pas", PackFileTime(2001, 2, 3, 4, 5, 6));
  // Types 1 to 3; address indices 1 to 11 (from generation 7, 2 to 12:
  // the first is kept for the initialisation routine).
  const uint32_t at = Version >= 7 ? 1 : 0;
  w.RangeType('C', 1, 1, 0, 2)
      .ConstInline("cA", 1, 0, kInterface)
      .ConstInline("cB", 1, 1, kInterface)
      .ConstInline("cC", 1, 2, kInterface)
      .TypeDecl("TAbc", 1)
      .RangeType('D', 4, 2, -5, 1000)
      .TypeDecl("TNum", 2)
      .RangeType('A', 1, 3, 0, 1)
      .TypeDecl("TFlag", 3)
      .VarDecl("Count", 2, 0, kInterface)
      .VarDecl("Start", 2, 0, 0, '\'')
      .ConstBytes("cBytes", 2, {0x10, 0, 0, 0}, kInterface);
  Routine(w, "Run", 3);
  w.Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1);
  const uint8_t ds = DeclStart(Version);
  w.DataBlock({0x31, 0xC0, 0xC3, 0x07, 0, 0, 0, 0xC3})
      .FixupTable({{0, ds, 10 + at}, {3, ds, 8 + at}, {7, ds, 11 + at}})
      .Tag(0x90);
  return w.Finish();
}

// Fault: a range type whose size is 0x80000000 (negative as a signed number)
// passed the size check of its value display, and the bound of a range based
// on it was read from an 8-byte buffer for 2 GB.
std::vector<uint8_t> RangeSizeNegative(char Tag) {
  UnitWriter w(5);
  w.Header(0x01020304, 0).SourceFile("R.pas");
  // Type 1, based on itself: RTTI size 0, size 0x80000000, V 0, base type 1.
  w.Tag(Tag).PackedUInt(0).PackedIntWidth(INT32_MIN, 5).PackedUInt(0).PackedUInt(1);
  if (Tag == 'C') w.PackedInt(0);
  w.Packed64(0).Packed64(9).Byte(0).TypeDecl("TBad", 1, kInterface).Tag(0x90);
  return w.Finish();
}

// Fault: a routine whose code size is 0x80000000 skipped the size check when
// the data block was split among the declarations, and the rest of the block
// was computed with a signed overflow.
std::vector<uint8_t> RoutineSizeOverflow() {
  UnitWriter w(5);
  w.Header(0x01020304, 0).SourceFile("P.pas");
  Routine(w, "Big", 0x80000000u, 5);
  Routine(w, "Next", 1);
  w.DataBlock({0xC3, 0xC3, 0xC3, 0xC3, 0xC3}).FixupTable({{0, 5, 1}, {4, 5, 2}}).Tag(0x90);
  return w.Finish();
}

// Fault: a declaration that failed among a routine's embedded declarations
// lost those read before it (a leak), in every generation.
std::vector<uint8_t> EmbeddedDeclFails(int Version) {
  UnitWriter w(Version);
  w.Header(0x01020306, 0).SourceFile("E.pas");
  w.Tag('j').ConstInline("Kept", 1, 1, 0);
  w.Tag('%').Byte(0x7F);  // a name running past the end of the file
  return w.Finish();
}

// Fault: an imported type whose RTTI size is 0x80000000 showed its raw range
// as ending one below the most negative number, with a signed overflow.
std::vector<uint8_t> ImportRttiSizeOverflow() {
  UnitWriter w(5);
  w.Header(0x01020305, 0).SourceFile("I.pas");
  w.Uses('d', "System", 0).ImportTypeSized("TObject", 0x80000000u, 0x0BC8DA2A).EndBlock();
  w.DataBlock({0, 0, 0, 0}).Tag(0x90);
  return w.Finish();
}

const std::vector<uint8_t> kSampleCode = {0x31, 0xC0, 0xA3, 0, 0, 0, 0, 0xC3, 0x01, 0xC0, 0xC3, 0x07, 0xC3};

// Common shapes of compiled code: frames, calls and jumps, memory operands
// with SIB and displacements, prefixes, string operations, 0F opcodes and x87.
const std::vector<uint8_t> kMixedCode = {
    0x55, 0x8B, 0xEC, 0x83, 0xC4, 0xF0, 0x53, 0x56, 0x57, 0x89, 0x45, 0xFC,        // frame
    0x8B, 0x04, 0x8D, 0x10, 0x20, 0x30, 0x40, 0x8B, 0x44, 0x24, 0x08,              // SIB
    0x66, 0x89, 0x08, 0x0F, 0xB6, 0xC0, 0x0F, 0xBF, 0x03, 0x0F, 0x84, 4, 0, 0, 0,  // 66, movzx, jz
    0xE8, 0, 0, 0, 0, 0xE9, 0xF0, 0xFF, 0xFF, 0xFF, 0x74, 0xFE, 0xEB, 0x00,        // call, jmp
    0xF3, 0xA5, 0xF2, 0xAE, 0xFC, 0xAC,                                            // string ops
    0xD9, 0x45, 0xF8, 0xDC, 0x0D, 0, 0, 0, 0, 0xDF, 0xE0, 0xDD, 0xD8, 0xDE, 0xC9,  // x87
    0x0F, 0xAF, 0xC1, 0xF7, 0xF9, 0xC1, 0xE0, 0x04, 0x0F, 0xA2, 0x0F, 0x31,        // imul, idiv
    0xFF, 0x24, 0x85, 0, 0, 0, 0, 0xFF, 0x15, 0, 0, 0, 0, 0x64, 0x8B, 0x05, 0, 0, 0, 0,
    0x8D, 0x40, 0x00, 0x90, 0x5F, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC2, 0x08, 0x00};

// A used unit: an enumeration type and a constant that Main imports, a typed
// constant and the unit's initialisation.
std::vector<uint8_t> UsedUnit(uint32_t Stamp, const char* TypeName, const char* ConstName) {
  UnitWriter w(5);
  w.Header(Stamp, 0).SourceFile("Used.pas");
  w.RangeType('C', 1, 1, 0, 2)
      .ConstInline("uRed", 1, 0, kInterface)
      .ConstInline("uGreen", 1, 1, kInterface)
      .ConstInline("uBlue", 1, 2, kInterface)
      .TypeDecl(TypeName, 1, kInterface, 0x1111)
      .RangeType('D', 4, 2, 0, 100)
      .TypeDecl("TPercent", 2, kInterface, 0x2222)
      .ConstInline(ConstName, 2, 42, kInterface)
      .VarDecl("Shared", 2, 0, kInterface, '\'', 0x3333)
      .Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1)
      .DataBlock({1, 0, 0, 0, 0xC3})
      .FixupTable({{0, 5, 7}, {4, 5, 8}})
      .Tag(0x90);
  return w.Finish();
}

// Main: uses UsedA and UsedB, imports their types and constants, and holds
// typed constants, constants and a variable of the imported types.
std::vector<uint8_t> MainUnit(uint32_t StampA, uint32_t StampB) {
  UnitWriter w(5);
  w.Header(0x0A0B0C0D, 0).SourceFile("Main.pas");
  // Address indices 1 to 8; imported types 1 to 4.
  w.Uses('d', "UsedA", StampA)
      .ImportType("TShade", 0x1111)
      .ImportType("TPercent", 0x2222)
      .ImportAddr("LimitA", 3)
      .EndBlock()
      .Uses('e', "UsedB", StampB)
      .ImportType("TTone", 0x1111)
      .ImportType("TPercent", 0x2222)
      .ImportAddr("LimitB", 3)
      .EndBlock();
  w.VarDecl("Shade", 1, 0, kInterface)
      .VarDecl("Tone", 3, 0, 0, '\'')
      .VarDecl("Level", 2, 0, 0, '\'')
      .ConstBytes("cTone", 3, {2}, kInterface)
      .ConstBytes("cLevel", 4, {50, 0, 0, 0}, kInterface)
      .Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1)
      .DataBlock({2, 50, 0, 0, 0, 0xC3})
      .FixupTable({{0, 5, 10}, {1, 5, 11}, {5, 5, 14}})
      .Tag(0x90);
  return w.Finish();
}

}  // namespace

std::vector<uint8_t> CodeUnitImage(const std::vector<uint8_t>& Code, const std::vector<TFixupEntry>& Fixups) {
  UnitWriter w(5);
  w.Header(0x434F4445, 0).SourceFile("FuzzCode.pas");
  // Type 1; address indices 1 to 5.
  w.RangeType('D', 4, 1, INT32_MIN, INT32_MAX)
      .TypeDecl("TInt", 1)
      .VarDecl("Counter", 1, 0, kInterface);
  Routine(w, "Run", static_cast<uint32_t>(Code.size()));
  Routine(w, "Other", 0);
  w.Tag('(').Name("").Byte(0).Byte(0).PackedUInt(0);
  constexpr uint32_t kDecls = 5;
  std::vector<UnitWriter::Fixup> table = {{0, 5, 3}};
  for (const TFixupEntry& f : Fixups)
    table.push_back({f.Offset(), f.Kind(), static_cast<uint32_t>(f.Target) % (kDecls + 1)});
  w.DataBlock(Code).FixupTable(table).Tag(0x90);
  return w.Finish();
}

std::vector<NamedInput> GeneratedStartInputs(const std::string& Target) {
  std::vector<NamedInput> out;
  if (Target == "unit") {
    out.push_back({"sample.dcu", testing::SampleUnitImage()});
    for (int v = 2; v <= 7; ++v) out.push_back({"small-v" + std::to_string(v) + ".dcu", SmallUnit(v)});
    out.push_back({"code-unit.dcu", CodeUnitImage(kMixedCode, {TFixupEntry::Make(20, 1, 2)})});
    out.push_back({"used-main.dcu", MainUnit(0x51, 0x52)});
  } else if (Target == "x86") {
    out.push_back({"sample-code", JoinX86Input({TFixupEntry::Make(3, 1, 2)}, kSampleCode)});
    out.push_back({"mixed-code", JoinX86Input({}, kMixedCode)});
    out.push_back({"mixed-code-fixups",
                   JoinX86Input({TFixupEntry::Make(15, 1, 2), TFixupEntry::Make(37, 2, 3), TFixupEntry::Make(63, 1, 4),
                                 TFixupEntry::Make(99, 1, 1), TFixupEntry::Make(105, 5, 4)},
                                kMixedCode)});
  } else if (Target == "used_units") {
    out.push_back({"main-a-b", JoinImages({{"Main", MainUnit(0x51, 0x52)},
                                           {"UsedA", UsedUnit(0x51, "TShade", "LimitA")},
                                           {"UsedB", UsedUnit(0x52, "TTone", "LimitB")}})});
    out.push_back({"main-a-stamp-mismatch",
                   JoinImages({{"Main", MainUnit(0x51, 0x52)}, {"UsedA", UsedUnit(0x99, "TShade", "LimitA")}})});
    out.push_back({"main-a-wrong-generation", JoinImages({{"Main", MainUnit(0x51, 0x52)}, {"UsedA", SmallUnit(4)}})});
  }
  return out;
}

std::vector<NamedInput> RegressionInputs(const std::string& Target) {
  std::vector<NamedInput> out;
  if (Target == "unit") {
    out.push_back({"range-size-0x80000000-reads-past-bound-buffer.dcu", RangeSizeNegative('D')});
    out.push_back({"boolean-range-size-0x80000000-reads-past-bound-buffer.dcu", RangeSizeNegative('A')});
    out.push_back({"enum-size-0x80000000-reads-past-bound-buffer.dcu", RangeSizeNegative('C')});
    out.push_back({"routine-code-size-0x80000000-signed-overflow.dcu", RoutineSizeOverflow()});
    out.push_back({"import-rtti-size-0x80000000-signed-overflow.dcu", ImportRttiSizeOverflow()});
    out.push_back({"embedded-declaration-fails-leaks-those-before.dcu", EmbeddedDeclFails(5)});
    out.push_back({"embedded-declaration-fails-leaks-those-before-v6.dcu", EmbeddedDeclFails(6)});
  }
  return out;
}

const std::vector<std::vector<uint8_t>>& BoundaryForms() {
  static const std::vector<std::vector<uint8_t>> forms = {
      // 5-byte packed integers.
      {0x0F, 0x00, 0x00, 0x00, 0x80},
      {0x0F, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x0F, 0xFF, 0xFF, 0xFF, 0x7F},
      // 9-byte packed integers (generations 4 and 5).
      {0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00},
      {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
      // The widest 4-byte forms: -1 / 0x0FFFFFFF, and the most negative.
      {0xF7, 0xFF, 0xFF, 0xFF},
      {0x07, 0x00, 0x00, 0x80},
      // Raw 32-bit words.
      {0x00, 0x00, 0x00, 0x80},
      {0xFF, 0xFF, 0xFF, 0xFF},
      {0xFF, 0xFF, 0xFF, 0x7F},
  };
  return forms;
}

}  // namespace morvia::fuzz
