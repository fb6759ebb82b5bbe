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
      // Code that only a jump back leads to, from code that only a later
      // jump back leads to: both are decoded, though each jump is found
      // after the bytes it leads to were passed.
      R{"JumpsBack", {0xEB, 0x0A, 0xB0, 0x01, 0xC3, 0xB0, 0x02, 0x75, 0xF9, 0xC3, 0x90, 0x90, 0x84, 0xC0, 0x74, 0xF5, 0xC3},
        {}},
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

namespace morvia::testing {

namespace {

// Fixup kinds: an address, a relative address (calls and jumps).
constexpr uint8_t kAbs = 1;
constexpr uint8_t kRelative = 3;

using Rt = UnitWriter::Routine;

// Try blocks as the compiler lays them out: the handler pushed before the
// protected code is a JMP to one of System's exception handlers. After
// @HandleFinally, @HandleAnyException and @HandleAutoException the runtime
// comes back to the next instruction; after @HandleOnException it reads the
// table of handlers there.
std::vector<uint8_t> HandlersUnitImage() {
  enum : uint32_t { aFinally = 2, aAny, aOn, aAuto, aException = 7, aOtherFinally, aFirst };
  // XOR EAX,EAX; PUSH EBP; PUSH handler; PUSH FS:[EAX]; MOV FS:[EAX],ESP;
  // XOR EAX,EAX; POP EDX; POP ECX; POP ECX; MOV FS:[EAX],EDX.
  auto frame = [](uint8_t Handler) {
    return std::vector<uint8_t>{0x33, 0xC0, 0x55, 0x68, Handler, 0, 0, 0, 0x64, 0xFF, 0x30, 0x64, 0x89, 0x20,
                                0x33, 0xC0, 0x5A, 0x59, 0x59, 0x64, 0x89, 0x10};
  };
  auto cat = [](std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  };
  const std::vector<Rt> routines = {
      // try ... finally: PUSH of the code after it, the (empty) finally part,
      // RET; the handler's JMP @HandleFinally and the short JMP back into the
      // finally part that the runtime returns to.
      Rt{"TryFinally", cat(frame(0x1C), {0x68, 0x23, 0, 0, 0, 0xC3, 0xE9, 0, 0, 0, 0, 0xEB, 0xF8, 0xC3}),
         {{4, kAbs, 0}, {0x17, kAbs, 0}, {0x1D, kRelative, aFinally}}},
      // try ... except: the except part follows the JMP.
      Rt{"TryExcept", cat(frame(0x17), {0xC3, 0xE9, 0, 0, 0, 0, 0xB0, 0x01, 0xC3}),
         {{4, kAbs, 0}, {0x18, kRelative, aAny}}},
      // try ... except on Exception do: a count, the class and the handler.
      Rt{"TryOnException",
         cat(frame(0x17), {0xC3, 0xE9, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x28, 0, 0, 0, 0xB0, 0x02, 0xC3}),
         {{4, kAbs, 0}, {0x18, kRelative, aOn}, {0x20, kAbs, aException}, {0x24, kAbs, 0}}},
      // A safecall routine's handler.
      Rt{"AutoException", {0xE9, 0, 0, 0, 0, 0xB0, 0x03, 0xC3}, {{1, kRelative, aAuto}}},
      // A routine of that name in another unit is no exception handler: the
      // bytes after the JMP stay data.
      Rt{"OtherUnitsHandler", {0xE9, 0, 0, 0, 0, 0xB0, 0x04, 0xC3}, {{1, kRelative, aOtherFinally}}},
      // A count of handlers the bytes cannot hold: no table, the bytes stay
      // data and the address among them leads nowhere.
      Rt{"NoHandlerTable",
         {0xE9, 0, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0xB0, 0x05, 0xC3},
         {{1, kRelative, aOn}, {9, kAbs, aException}, {13, kAbs, 0}}},
  };
  UnitWriter w(5);
  w.Header(0x0C0DE007)
      .SourceFile("Handlers.pas", PackFileTime(2000, 1, 2, 3, 4, 10))
      .Uses('d', "System", 0x2DA3A649)
      .ImportAddr("@HandleFinally", 0x11111111)
      .ImportAddr("@HandleAnyException", 0x22222222)
      .ImportAddr("@HandleOnException", 0x33333333)
      .ImportAddr("@HandleAutoException", 0x44444444)
      .EndBlock()
      .Uses('d', "SysUtils", 0x49A6A32D)
      .ImportAddr("Exception", 0x55555555)
      .ImportAddr("@HandleFinally", 0x11111111)
      .EndBlock();
  w.Routines(routines, aFirst).Tag(0x90);
  return w.Finish();
}

// Tables of addresses that lead into routines: the method thunks of an
// interface with their table after them, the stubs of a routine that only a
// table in another routine leads to, and the tables whose entries lead to
// data or come from a typed constant, which stay data; and a literal after
// padding that an instruction would run into.
std::vector<uint8_t> TablesUnitImage() {
  enum : uint32_t { aFormat = 4, aFirst };
  enum : uint32_t { aMethod = aFirst, aThunks, aLone, aIntoData, aStubs, aStubTable, aStubs2 };
  constexpr uint32_t tInteger = 1;
  const std::vector<uint8_t> stubs = {0xC3, 0x66, 0xB8, 0x01, 0x00, 0xC3, 0x66, 0xB8, 0x02, 0x00, 0xC3};
  const std::vector<Rt> routines = {
      Rt{"Method", {0xC3}, {}},
      // INT 3, three thunks (ADD EAX,-8 or ADD DWORD PTR [ESP+4],-8 and a
      // JMP to the method), the table of their addresses, then the count of
      // an interface entry and its pointer to that table (data).
      Rt{"Thunks",
         {0xCC, 0x83, 0xC0, 0xF8, 0xE9, 0, 0, 0, 0, 0x83, 0xC0, 0xF8, 0xE9, 0, 0, 0, 0, 0x83, 0x44, 0x24, 0x04, 0xF8,
          0xE9, 0, 0, 0, 0, 0xCC, 0x01, 0, 0, 0, 0x09, 0, 0, 0, 0x11, 0, 0, 0, 0x01, 0, 0, 0, 0x1C, 0, 0, 0},
         {{5, kRelative, aMethod}, {13, kRelative, aMethod}, {23, kRelative, aMethod}, {28, kAbs, 0}, {32, kAbs, 0},
          {36, kAbs, 0}, {44, kAbs, 0}}},
      // One address among data is no table: the bytes it leads to stay data.
      Rt{"LoneAddress", {0xC3, 0x05, 0, 0, 0, 0x33, 0xC0, 0xC3}, {{1, kAbs, 0}}},
      // A table whose entries lead to data that the code reads and to the
      // text of a literal.
      Rt{"TableIntoData",
         {0xA1, 0x14, 0, 0, 0, 0xC3, 0xCC, 0xCC, 0x14, 0, 0, 0, 0x20, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC,
          0x2A, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 'x', 0, 0, 0},
         {{1, kAbs, 0}, {8, kAbs, 0}, {12, kAbs, 0}}},
      // Code after the RET that only the table in the next routine leads to.
      Rt{"Stubs", stubs, {}},
      Rt{"StubTable", {0xC3, 0x01, 0, 0, 0, 0x06, 0, 0, 0}, {{1, kAbs, aStubs}, {5, kAbs, aStubs}}},
      // The same code, led to by a typed constant: its pointers into
      // routines are taken for data.
      Rt{"Stubs2", stubs, {}},
      Rt{"StubConsts", {0x01, 0, 0, 0, 0x06, 0, 0, 0}, {{0, kAbs, aStubs2}, {4, kAbs, aStubs2}}, '\'', tInteger},
      // Two literals the code refers to after a CALL, the second after
      // padding that decodes as an instruction running into its header.
      Rt{"LiteralAfterPadding",
         {0xB8, 0x17, 0, 0, 0, 0xBA, 0x23, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 'a',
          0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 'b', 'c', 0, 0},
         {{1, kAbs, 0}, {6, kAbs, 0}, {11, kRelative, aFormat}}},
  };
  UnitWriter w(5);
  w.Header(0x0C0DE008)
      .SourceFile("Tables.pas", PackFileTime(2000, 1, 2, 3, 4, 12))
      .Uses('d', "System", 0x2DA3A649)
      .ImportType("Integer", 0x0000A0B1)
      .EndBlock()
      .Uses('d', "SysUtils", 0x49A6A32D)
      .ImportAddr("Format", 0x1F2E3D4C)
      .EndBlock();
  w.Routines(routines, aFirst).Tag(0x90);
  return w.Finish();
}

}  // namespace

MORVIA_GOLDEN_CASE(CodeRuntimeHandlers, [](GoldenCase& c) {
  c.Image = HandlersUnitImage();
  c.Options.DebugMode = false;
});

MORVIA_GOLDEN_CASE(CodeEntryTables, [](GoldenCase& c) {
  c.Image = TablesUnitImage();
  c.Options.DebugMode = false;
});

// With the byte dumps and the marks the code left.
MORVIA_GOLDEN_CASE(CodeEntryTablesDebug, [](GoldenCase& c) {
  c.Image = TablesUnitImage();
  c.Options.DebugMode = true;
});

}  // namespace morvia::testing
