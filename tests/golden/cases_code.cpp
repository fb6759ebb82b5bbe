// Routine bodies: the code listing of routines whose bytes hold what real
// code holds (filler, jump tables, string literals, pushed addresses, data
// read by the code), with DebugMode on and off.
#include "golden/golden_case.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

namespace {

// Address indices: the uses blocks and their imports, the variable, then
// the routines in order.
enum : uint32_t { aSystem = 1, aInteger, aSysUtils, aFormat, aCounter, aFirstRoutine };
constexpr uint32_t tInteger = 1;
// Fixup kinds: an address, a relative address (calls and jumps).
constexpr uint8_t kAddr = 1;
constexpr uint8_t kRel = 3;

using R = UnitWriter::Routine;

std::vector<R> CodeRoutines() {
  return {
      // Filler after the final RET: each byte a DB line, no empty line
      // before end.
      R{"FillerAfterRet", {0x55, 0x8B, 0xEC, 0x5D, 0xC3, 0x90, 0x90, 0x90}, {}},
      // A forward jump over a data table into code after a RET.
      R{"JumpOverData", {0x85, 0xC0, 0x74, 0x05, 0xC3, 0xAA, 0xBB, 0xCC, 0xDD, 0x33, 0xC0, 0xC3}, {}},
      // JMP DWORD PTR [EAX*4 + table] with the table right after it; the
      // table's entries name the code after it.
      R{"JumpTable",
        {0xFF, 0x24, 0x85, 0x07, 0, 0, 0, 0x13, 0, 0, 0, 0x16, 0, 0, 0, 0x19, 0, 0, 0,
         0xB0, 0x01, 0xC3, 0xB0, 0x02, 0xC3, 0xB0, 0x03, 0xC3},
        {{3, kAddr, 0}, {7, kAddr, 0}, {11, kAddr, 0}, {15, kAddr, 0}}},
      // A string literal after the RET, its text referenced from the code;
      // the filler before it stops 8 bytes before the text.
      R{"Literal",
        {0xB8, 0x14, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xC3, 0x90, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0, 0, 0,
         'H', 'e', 'l', 'l', 'o', 0, 0, 0},
        {{1, kAddr, 0}, {6, kRel, aFormat}}},
      // PUSH of an address inside the routine: the code there is decoded and
      // labelled although only the pushed address leads to it.
      R{"PushedAddress", {0x68, 0x0B, 0, 0, 0, 0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x33, 0xC0, 0xC3},
        {{1, kAddr, 0}}},
      // An instruction whose ModR/M byte would be part of a patched address:
      // one "?" item to the end of that field; then a variable's address.
      R{"UnknownOverFixup", {0x8B, 0, 0, 0, 0, 0xA1, 0, 0, 0, 0, 0xC3}, {{1, kAddr, aCounter}, {6, kAddr, aCounter}}},
      // A literal whose length is more than the routine holds.
      R{"LiteralCut", {0xB8, 0x0D, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0, 0, 0, 'C', 'u', 't'}, {{1, kAddr, 0}}},
      // Data read by the code after its RET: a word, a qword and a byte.
      R{"DataAfterRet",
        {0x66, 0x8B, 0x05, 0x14, 0, 0, 0, 0xDD, 0x05, 0x16, 0, 0, 0, 0x8A, 0x05, 0x1E, 0, 0, 0, 0xC3,
         0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 0x7F, 0x90},
        {{3, kAddr, 0}, {9, kAddr, 0}, {15, kAddr, 0}}},
      // Filler after the RET runs into data read by the code (a word, then
      // a single 100.0): the data shows as data, not as code.
      R{"FillerIntoData",
        {0x66, 0x8B, 0x05, 0x10, 0, 0, 0, 0xD9, 0x05, 0x12, 0, 0, 0, 0xC3, 0x90, 0x90, 0x34, 0x12, 0, 0, 0xC8, 0x42},
        {{3, kAddr, 0}, {9, kAddr, 0}}},
      // An instruction cut by the routine's end after its displacement was
      // read: a "?" of one byte, and the decoding goes on at the next.
      R{"CutAfterRead", {0x81, 0x05, 0x90, 0x90, 0x90, 0x90, 0x05, 0x01, 0x02}, {}},
      // A literal over two lines, with a quote in it and a tab at its start.
      R{"LiteralLines",
        {0xB8, 0x0E, 0, 0, 0, 0xC3, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0, 0, 0,
         0x09, 'I', 't', '\'', 's', 0x0D, 0x0A, 'o', 'k', 0x0D, 0},
        {{1, kAddr, 0}}},
  };
}

std::vector<uint8_t> CodeUnitImage() {
  UnitWriter w(5);
  w.Header(0x0C0DE005)
      .SourceFile("Code.pas", PackFileTime(2000, 1, 2, 3, 4, 6))
      .Uses('d', "System", 0x2DA3A649)
      .ImportType("Integer", 0x0000A0B1)
      .EndBlock()
      .Uses('d', "SysUtils", 0x49A6A32D)
      .ImportAddr("Format", 0x1F2E3D4C)
      .EndBlock()
      .VarDecl("Counter", tInteger, 0, 0);
  w.Routines(CodeRoutines(), aFirstRoutine).Tag(0x90);
  return w.Finish();
}

}  // namespace

MORVIA_GOLDEN_CASE(CodeListing, [](GoldenCase& c) {
  c.Image = CodeUnitImage();
  c.Options.DebugMode = false;
});

// Byte dumps, opcode numbers, self references and the list of marks.
MORVIA_GOLDEN_CASE(CodeListingDebug, [](GoldenCase& c) {
  c.Image = CodeUnitImage();
  c.Options.DebugMode = true;
});

MORVIA_GOLDEN_CASE(CodeListingAux, [](GoldenCase& c) {
  c.Image = CodeUnitImage();
  c.Options.DebugMode = false;
  c.Options.ShowAuxValues = true;
});

}  // namespace morvia::testing

namespace morvia::testing {

namespace {

// Type information blocks in the data block: the RTTI of an imported type
// and of an enumeration (with a pointer to the imported one), then the
// unit's own routine.
std::vector<uint8_t> RttiUnitImage() {
  enum : uint32_t { aTObject = 3, aTColor = 6, aInit = 7 };
  enum : uint32_t { tColor = 3 };
  UnitWriter w(5);
  w.Header(0x0C0DE006)
      .SourceFile("Rtti.pas", PackFileTime(2000, 1, 2, 3, 4, 8))
      .Uses('d', "System", 0x2DA3A649)
      .ImportType("Integer", 0x0000A0B1)
      .ImportTypeSized("TObject", 8, 0x0BC8DA2A)
      .EndBlock();
  w.TypeHeader('C', 1, 12).PackedUInt(tColor).PackedInt(0).Packed64(0).Packed64(1).Byte(0)
      .ConstInline("Red", tColor, 0, 0x80)
      .ConstInline("Green", tColor, 1, 0x80)
      .TypeDecl("TColor", tColor)
      .Tag('(').Name("").Byte(0).Byte(0).PackedUInt(1);
  w.DataBlock({0x0B, 0x07, 'T', 'O', 'b', 'j', 'e', 'c', 0x03, 0x06, 'T', 'C', 0, 0, 0, 0, 'o', 'l', 'o', 'r', 0xC3})
      .FixupTable({{0, 5, aTObject}, {8, 5, aTColor}, {12, 1, aTObject}, {20, 5, aInit}})
      .Tag(0x90);
  return w.Finish();
}

}  // namespace

// The raw dumps of type information blocks and the data-block summary.
MORVIA_GOLDEN_CASE(CodeRttiDumps, [](GoldenCase& c) {
  c.Image = RttiUnitImage();
  c.Options.ShowAuxValues = true;
  c.Options.ShowDataBlock = true;
  c.Tables = true;
});

// Without auxiliary values the dumps are left out.
MORVIA_GOLDEN_CASE(CodeRttiPlain, [](GoldenCase& c) { c.Image = RttiUnitImage(); });

}  // namespace morvia::testing
