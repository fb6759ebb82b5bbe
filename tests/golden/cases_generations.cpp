// The records that generations 6 and 7 write otherwise than generation 5:
// packed flags with their hints, the procedures' packed flags, linked code,
// an absolute variable with its hash, an embedded-stop tag before default
// values, embedded declarations that go on after their stop; the header and
// uses entries of generation 7, its unit name records, the address slot of
// the initialisation routine, the methods' own number, the records of
// unknown meaning and the fixup kinds 5 to 7.
#include "golden/golden_case.h"
#include "writer/decl_writer.h"

namespace morvia::testing {

namespace {

constexpr uint8_t kIntf = 0x80;  // a declaration of the interface part
constexpr uint32_t kDeprecated = 0x200, kPlatform = 0x400;

std::vector<uint8_t> Generation6Unit() {
  // Types: T1 Integer, T2 Char. Addresses: A1 System and its two imports,
  // then in stream order.
  enum : uint32_t { tInteger = 1, tChar };
  enum : uint32_t { aCounter = 6, aCountParam = 9, aDefault = 10 };
  UnitWriter w(6);
  w.Header(0x66, 0x8000).SourceFile("Hints.pas");  // a deprecated unit
  w.Uses('d', "System", 0x11).ImportType("Integer", 1).ImportType("Char", 2).EndBlock();
  w.Hints(kPlatform).ConstInline("Share", tInteger, 0x30);                    // A4
  w.Hints(kDeprecated).VarDecl("Old", tInteger, 0);                           // A5
  w.VarDecl("Counter", tInteger, 4);                                          // A6
  // An absolute variable of the interface part carries its hash.
  w.Tag('$').Name("Alias").PackedUInt(0x40).U32(0x1234).PackedUInt(tInteger).PackedInt(aCounter);  // A7
  // A routine without a body: its parameters, an embedded-stop tag, the
  // default value of the parameter and the record that gives it.
  w.Hints(kDeprecated);
  ProcHead(w, {.Name = "Run", .Sz = 6});                                      // A8
  Local(w, '!', "Count", tInteger, 0);                                        // A9
  w.Tag('k').ConstInline(".", tInteger, 5, 0);                                // A10
  w.Tag(0x9A).PackedUInt(aDefault).PackedUInt(aCountParam).EndBlock();
  // A local resource string, and after the embedded stop the constant that
  // holds its text.
  w.Tag('j').VarDecl("SLocal", tInteger, 0, 0, '2').Tag('k');                 // A11
  w.ConstBytes(".", tChar, {'o', 'k'}, 0);                                    // A12
  ProcHead(w, {.Name = "Show", .BProc = 0}).EndBlock();                        // A13
  // The code of a linked object file, and a block of literals.
  w.Tag('(').Name("..").ProcFlags(0).Byte(0).PackedUInt(4);                  // A14
  w.LiteralHolder(8);                                                         // A15
  return w.Tag(0x90).Finish();
}

std::vector<uint8_t> Generation7Unit() {
  // Types: T1 Integer, T2 TThing. Addresses: A1 kept for the
  // initialisation routine, A2 System with A3, A4, A5 Tools with A6, A7
  // Extra, then in stream order.
  enum : uint32_t { tInteger = 1, tThing };
  enum : uint32_t { aInit = 1, aCounter = 10, aThing = 12, aShowImpl = 13, aFinal = 15 };
  UnitWriter w(7);
  w.Header(0x77).SourceFile("Seven.pas");
  w.Uses('d', "System", 0x11).ImportType("Integer", 1).ImportAddr("@HandleFinally", 3).EndBlock();
  w.Uses('d', "Tools", 0x22).ImportAddr("Helper", 4).EndBlock();
  w.Uses('e', "Extra", 0x33, 0x80).EndBlock();  // named in no uses clause
  w.UnitNameRecord("Seven", aInit, true);                                     // A8
  w.UnitNameRecord("tools", 5, false);                                        // A9
  w.VarDecl("Counter", tInteger, 0);                                          // A10
  ClassHead(w, 4, 0);
  Method(w, '-', "Show", kPublic | kVirtual, 0, aShowImpl, -1, 0, 4);         // A11
  w.EndBlock().TypeDecl("TThing", tThing);                                    // A12
  w.DispatchMark(1, aThing, 2, 3);
  ProcHead(w, {.Name = "TThing.Show", .VProc = 4, .Sz = 1});                  // A13
  Local(w, '!', "Self", tThing, 0).EndBlock();                                // A14
  ProcHead(w, {.Name = "Finalization", .Sz = 7}).EndBlock();                  // A15
  w.InitMark(1);
  ProcHead(w, {.Name = "Seven", .Sz = 1}).EndBlock();                         // A1
  w.InitMark(-1);
  DataLayout d(w);
  d.Begin(aShowImpl).Raw({0xC3});
  // MOV EDX,[Counter] with a fixup of kind 5, an address kind here.
  d.Begin(aFinal).Raw({0x8B, 0x15}).Addr(aCounter, 0, 5).Raw({0xC3});
  d.Begin(aInit).Raw({0xC3}).Mark(7, aInit);
  return w.DataBlock(d.Bytes()).FixupTable(d.Fixups()).Tag(0x90).Finish();
}

}  // namespace

MORVIA_GOLDEN_CASE(Generation6, [](GoldenCase& c) { c.Image = Generation6Unit(); });

MORVIA_GOLDEN_CASE(Generation6Aux, [](GoldenCase& c) {
  c.Image = Generation6Unit();
  c.Options.ShowAuxValues = true;
});

MORVIA_GOLDEN_CASE(Generation7, [](GoldenCase& c) {
  c.Image = Generation7Unit();
  c.Options.DebugMode = false;
  c.Tables = true;
});

MORVIA_GOLDEN_CASE(Generation7Aux, [](GoldenCase& c) {
  c.Image = Generation7Unit();
  c.Options.ShowAuxValues = true;
});

MORVIA_GOLDEN_CASE(PascalGeneration6, [](GoldenCase& c) {
  c.Image = Generation6Unit();
  c.Pascal = true;
});
MORVIA_GOLDEN_CASE(PascalGeneration7, [](GoldenCase& c) {
  c.Image = Generation7Unit();
  c.Pascal = true;
});

}  // namespace morvia::testing
