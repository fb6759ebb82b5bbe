/*
 * Builds unit images field by field with UnitWriter, loads them through LoadImage or LoadError and
 * checks the declaration records that come out. Accepted images are judged by following Next from
 * list heads such as DeclList, Params, Embedded and Fields, and by looking types up with
 * TypeDefAt; rejected ones by the text of the error. The order of the writer calls is the format
 * under test, so a field added or dropped for the wrong generation shifts what follows it. Loading
 * runs through the global InputCursor, which still holds the last tag afterwards.
 */
#include <gtest/gtest.h>

#include "loader/unit.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "support/test_support.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {
namespace {

using testing::LoadError;
using testing::LoadImage;
using testing::StartUnit;
using testing::UnitWriter;

// Gives null both for a record of another class and for a null R, so a single null check on the
// result covers a missing record as well as a wrong one.
template <class T>
T* As(TDCURec* R) {
  return dynamic_cast<T*>(R);
}

// Collects the pointers in stream order without copying the records. A null First gives an empty
// vector, which lets the tests count an empty list in the same way as a full one.
std::vector<TDCURec*> Chain(TDCURec* First) {
  std::vector<TDCURec*> out;
  for (; First; First = First->Next) out.push_back(First);
  return out;
}

TEST(DeclStream, UnitLevelRecordsOfEveryKind) {
  auto w = StartUnit(5);
  w.TypeDecl("TInt", 1)
      .RangeType('D', 4, 1, INT32_MIN, INT32_MAX)
      .VarDecl("Counter", 1, 8)
      .VarDecl("Other", 1, 12, 0x00, '1')
      .VarDecl("Table", 1, 0, 0x80, '\'')
      .VarDecl("VMT", 1, 0, 0x80, '&')
      .VarDecl("SHello", 1, 0, 0x80, '2')
      .ConstInline("Big", 1, 0x123456789LL, 0x80, 7)
      .ConstBytes("Text", 1, {'h', 'i', 0})
      .Tag('+').Name("L1").PackedUInt(0x20)
      .Tag('i').Name("Exported").PackedUInt(3).Byte(9)
      .Tag(')').Name("SysProc").Byte(0x11).PackedInt(-5)
      .Tag(0x9A).PackedUInt(9).PackedUInt(3)
      .Tag(0x82)  // a calling-convention tag between declarations
      .Tag('(').Name("").Byte(2)
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  std::vector<TDCURec*> decls = Chain(u->DeclList);
  // The range went to the type table and the 0x82 tag made no record, so thirteen of the fifteen
  // items written are on the chain. The indexes below depend on this order.
  ASSERT_EQ(decls.size(), 13u);
  EXPECT_EQ(As<TTypeDecl>(decls[0])->TypeIndex, 1);
  ASSERT_NE(As<TRangeDef>(u->TypeDefAt(1)), nullptr);
  EXPECT_EQ(NameView(u->TypeDefAt(1)->Name), "TInt");
  auto* counter = As<TVarDecl>(decls[1]);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Ofs, 8);
  EXPECT_EQ(counter->Hash, 2u);
  EXPECT_EQ(As<TVarDecl>(decls[2])->Flags, 0);
  auto* table = As<TVarCDecl>(decls[3]);
  ASSERT_NE(table, nullptr);
  // The image has no fixup table. Ofs and MemSize are then expected to be -1, not the 0 handed to
  // the writer.
  EXPECT_EQ(table->Ofs, -1);
  EXPECT_EQ(table->MemSize, -1);
  EXPECT_NE(As<TTypePDecl>(decls[4]), nullptr);
  EXPECT_NE(As<TResStrDef>(decls[5]), nullptr);
  auto* big = As<TConstDecl>(decls[6]);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->XIndex, 7);
  EXPECT_EQ(big->ValPtr, nullptr);
  // With no ValPtr the value is inline and split in two: 0x123456789 leaves 0x23456789 in ValLow
  // and its upper half, 1, in ValSize. For a constant with bytes, such as Text, ValSize is the
  // byte count instead.
  EXPECT_EQ(big->ValLow, 0x23456789);
  EXPECT_EQ(big->ValSize, 1);
  auto* text = As<TConstDecl>(decls[7]);
  EXPECT_EQ(text->ValSize, 3);
  EXPECT_EQ(text->ValPtr[0], 'h');
  EXPECT_EQ(As<TLabelDecl>(decls[8])->Ofs, 0x20);
  EXPECT_EQ(As<TExportDecl>(decls[9])->ExportByte, 9);
  EXPECT_EQ(As<TSysProcDecl>(decls[10])->SysCode, 0x11);
  auto* deft = As<TSetDeftInfo>(decls[11]);
  ASSERT_NE(deft, nullptr);
  EXPECT_EQ(deft->ConstIndex, 9);
  EXPECT_EQ(deft->AddrIndex, -1);
  auto* unitProc = As<TProcDecl>(decls[12]);
  ASSERT_NE(unitProc, nullptr);
  // The record has an empty name and nothing after its byte 2: the stop tag follows at once,
  // unlike the longer procedure records in the tests below.
  EXPECT_TRUE(unitProc->IsUnitProc());
  EXPECT_EQ(unitProc->BProc, 2);
  // Every named declaration took an AddrTable slot, the default-value
  // record none.
  EXPECT_EQ(u->AddrTable.size(), 12u);
  // The cursor rests on the closing tag, which shows that the records before it consumed exactly
  // their own bytes.
  EXPECT_EQ(InputCursor.CurTag, 0x90);
}

TEST(DeclStream, XIndexOnlyFromGenerationFive) {
  // Generation 4 gives an XIndex of 0, where the same kind of record carried 7 in generation 5.
  // The inline -1 fills both halves, so ValLow and ValSize are each -1.
  auto w = StartUnit(4);
  w.ConstInline("C", 0, -1).Tag(0x90);
  auto u = LoadImage(w.Finish());
  auto* c = As<TConstDecl>(u->DeclList);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->XIndex, 0);
  EXPECT_EQ(c->ValLow, -1);
  EXPECT_EQ(c->ValSize, -1);
}

// A procedure with a result, a calling convention, two parameters and a
// local, in the generation's field order.
UnitWriter WithProcedure(int Version) {
  auto w = StartUnit(Version);
  // BProc 0x81 is not 1: the 4-byte D1_D follows it.
  w.Tag('(').Name("Sum").Byte(0x81).U32(0xD1D2D3D4).Byte(0x11).PackedUInt(0x30);
  // Generation 2 has no VProc field. Written there, it would be taken for the result type and
  // shift the tags behind it.
  if (Version > 2) w.PackedInt(0x1000);
  w.PackedUInt(0)  // no result type entry: a procedure
      .Tag(0x83)
      .Tag('!').Name("A").PackedUInt(0).PackedUInt(0).PackedInt(8)
      .Tag('"').Name("B").PackedUInt(0).PackedUInt(0).PackedInt(12)
      .Tag(' ').Name("Tmp").PackedUInt(0).PackedUInt(0).PackedInt(-4)
      .Tag('c')
      .Tag(0x90);
  return w;
}

TEST(DeclStream, ProcedureSplitsParametersFromLocals) {
  // Generation 2 is the form without VProc, 3 has it, and 5 stands for the later ones.
  // SCOPED_TRACE names the generation in a failure, since the same checks run three times.
  for (int v : {2, 3, 5}) {
    SCOPED_TRACE(v);
    auto u = LoadImage(WithProcedure(v).Finish());
    auto* p = As<TProcDecl>(u->DeclList);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->BProc, 0x81);
    EXPECT_EQ(p->D1_D, 0xD1D2D3D4u);
    EXPECT_EQ(p->B0, 0x11);
    EXPECT_EQ(p->Sz, 0x30u);
    EXPECT_EQ(p->VProc, v > 2 ? 0x1000 : 0);
    // Tag 0x83 between the fixed fields and the parameters sets convention 3; it adds no entry to
    // Params or Locals.
    EXPECT_EQ(p->CallConv, 3);
    std::vector<TDCURec*> params = Chain(p->Params);
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(As<TLocalDecl>(params[1])->Ofs, 12);
    std::vector<TDCURec*> locals = Chain(p->Locals);
    ASSERT_EQ(locals.size(), 1u);
    auto* tmp = As<TLocalDecl>(locals[0]);
    ASSERT_NE(tmp, nullptr);  // ' ' is a local here, not a variable
    EXPECT_EQ(tmp->Ofs, -4);
    EXPECT_EQ(tmp->SectionKindOf(), secVar);
    // Sum, A, B and Tmp take one slot each: parameters and locals are addressable like the
    // procedure itself.
    EXPECT_EQ(u->AddrTable.size(), 4u);
  }
}

TEST(DeclStream, EmbeddedDeclarationsBelongToTheProcedure) {
  auto w = StartUnit(5);
  // The list between 'j' and 'k' comes before the procedure that owns it, so its records have to
  // be held until Outer's '(' is read. With BProc 0 the next byte is already B0; no D1_D is
  // written, unlike for 0x81 in WithProcedure.
  w.Tag('j')
      .VarDecl("Inner", 0, 0, 0)
      .Tag('(').Name("Nested").Byte(0).Byte(0).PackedUInt(4).PackedInt(0).PackedUInt(0).Tag('c')
      .Tag('k')
      .Tag('(').Name("Outer").Byte(0).Byte(0).PackedUInt(8).PackedInt(0).PackedUInt(0).Tag('c')
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  auto* outer = As<TProcDecl>(u->DeclList);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(NameView(outer->NameOf()), "Outer");
  // Inner and Nested must not show up beside Outer on the unit's own list; they are reachable
  // through Embedded.
  EXPECT_EQ(outer->Next, nullptr);
  std::vector<TDCURec*> embedded = Chain(outer->Embedded);
  ASSERT_EQ(embedded.size(), 2u);
  EXPECT_NE(As<TVarDecl>(embedded[0]), nullptr);
  EXPECT_NE(As<TProcDecl>(embedded[1]), nullptr);
}

TEST(DeclStream, ListContextsDecideTheRecordClass) {
  // An interface with a method and a property, a dispinterface with a
  // dispatch property, a record with a field and a type defined among the
  // fields, and a procedural type with a skipped 'k'.
  auto w = StartUnit(5);
  w.TypeHeader('T', 4).PackedUInt(0).PackedInt(0).Raw(std::vector<uint8_t>(16, 0xAB)).Byte(0)
      .Tag('-').Name("Go").PackedUInt(0).PackedUInt(1).PackedUInt(5).PackedUInt(9)
      .Tag('0').Name("Prop").PackedInt(2).PackedUInt(1).PackedInt(0).PackedInt(INT32_MIN).PackedUInt(0)
      .PackedUInt(0).PackedUInt(0).PackedInt(INT32_MIN)
      .Tag('c');
  // Tag '0' gives a TDispPropDecl here but a TPropDecl in the interface above, with other fields
  // behind the name. The byte after the sixteen GUID bytes is 4 here and 0 there.
  w.TypeHeader('T', 4).PackedUInt(0).PackedInt(0).Raw(std::vector<uint8_t>(16, 0)).Byte(4)
      .Tag('0').Name("DispProp").PackedUInt(0).PackedUInt(1).PackedUInt(2).PackedInt(0x20)
      .Tag('c');
  // The range sits between the fields yet is numbered as a type. The record took number 3 before
  // its members were read, so the range gets 4 and the procedural type 5.
  w.TypeHeader('M', 8).Byte(0)
      .Tag(',').Name("X").PackedUInt(0).PackedUInt(1).PackedInt(0)
      .RangeType('D', 1, 4, 0, 9)
      .Tag('c');
  // Three bytes stand before the 'j': 0x83, 0x55 and 0x81. AddSz is expected to be 3, and 0x55
  // does not disturb the convention.
  w.TypeHeader('H', 4).PackedUInt(0x10).PackedUInt(0).Tag(0x83).Byte(0x55).Tag(0x81)
      .Tag('j').Tag('k').Tag('!').Name("P").PackedUInt(0).PackedUInt(1).PackedInt(0).Tag('c');
  w.Tag(0x90);
  auto u = LoadImage(w.Finish());
  auto* intf = As<TInterfaceDef>(u->TypeDefAt(1));
  ASSERT_NE(intf, nullptr);
  EXPECT_EQ(intf->GUID[0], 0xAB);
  std::vector<TDCURec*> members = Chain(intf->Fields);
  ASSERT_EQ(members.size(), 2u);
  auto* go = As<TMethodDecl>(members[0]);
  ASSERT_NE(go, nullptr);
  EXPECT_TRUE(go->InIntf);
  EXPECT_EQ(go->NDXB, 5);
  EXPECT_EQ(go->Ofs, 9);
  EXPECT_NE(As<TPropDecl>(members[1]), nullptr);

  auto* disp = As<TInterfaceDef>(u->TypeDefAt(2));
  ASSERT_NE(disp, nullptr);
  auto* dispProp = As<TDispPropDecl>(disp->Fields);
  ASSERT_NE(dispProp, nullptr);
  EXPECT_EQ(dispProp->NDXB, 2);
  EXPECT_EQ(dispProp->Ofs, 0x20);

  auto* rec = As<TRecDef>(u->TypeDefAt(3));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(Chain(rec->Fields).size(), 1u);  // the range is a type, not a member
  EXPECT_NE(As<TRangeDef>(u->TypeDefAt(4)), nullptr);

  auto* proc = As<TProcTypeDef>(u->TypeDefAt(5));
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(proc->NDX0, 0x10u);
  EXPECT_EQ(proc->CallConv, 1);  // the last convention byte counts
  EXPECT_EQ(proc->AddSz, 3);
  // P alone is counted: 'j' and 'k' are passed over without ending the list or leaving a record.
  EXPECT_EQ(Chain(proc->Fields).size(), 1u);
}

TEST(DeclStream, KInProcTypeParametersEndsTheListBeforeGenerationFour) {
  auto w = StartUnit(3);
  // Generation 5 accepts a 'k' at this place. Here it ends the list and then fails the check for
  // the stop tag, so the 'c' behind it is not reached.
  w.TypeHeader('H', 4).PackedUInt(0).PackedUInt(0).Tag('j').Tag('k').Tag('c').Tag(0x90);
  EXPECT_NE(LoadError(w.Finish()).find("Stop Tag: wrong tag k=0x6B"), std::string::npos);
}

TEST(DeclStream, StopTagsOfNestedLists) {
  // A record whose member list is only the stop tag has no members.
  auto empty = StartUnit(5);
  empty.TypeHeader('M', 0).Byte(0).Tag('c').Tag(0x90);
  // The type is entered in the table even though it is empty; a null Fields is how an empty member
  // list looks.
  auto u = LoadImage(empty.Finish());
  auto* rec = As<TRecDef>(u->TypeDefAt(1));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Fields, nullptr);
  // The data block tag ends a nested list like any stop tag.
  auto nested = StartUnit(5);
  nested.TypeHeader('M', 0).Byte(0).DataBlock({1}).Tag('c').Tag(0x90);
  EXPECT_NE(LoadError(nested.Finish()).find("Stop Tag: wrong tag l=0x6C"), std::string::npos);
}

TEST(DeclStream, StructureErrors) {
  // Name is for the failure output alone. Message is a part of the expected text, so a case can
  // leave out positions or a tag it does not care about.
  struct Case {
    const char* Name;
    std::vector<uint8_t> Image;
    const char* Message;
  };
  std::vector<Case> cases;
  {
    auto w = StartUnit(5);
    // The 'j' list is closed by the unit's stop tag, so no 'k' and no owning procedure follow.
    w.Tag('j').VarDecl("V", 0, 0, 0).Tag(0x90);
    cases.push_back({"embedded list not ended by k", w.Finish(), "Embedded Stop Tag: wrong tag "});
  }
  {
    auto w = StartUnit(5);
    w.Tag('j').Tag('k').Tag('*');
    cases.push_back({"no procedure after k", w.Finish(), "Proc Tag: wrong tag *=0x2A"});
  }
  {
    auto w = StartUnit(5);
    // The fixed fields are complete and the parameter list is empty, but 0x90 stands where 'c' is
    // required. A nested list does not accept the unit's own end tag.
    w.Tag('(').Name("P").Byte(0).Byte(0).PackedUInt(0).PackedInt(0).PackedUInt(0).Tag(0x90);
    cases.push_back({"parameters not ended", w.Finish(), "Stop Tag: wrong tag "});
  }
  {
    auto w = StartUnit(5);
    w.TypeHeader('M', 4).Byte(0).Tag('d');
    cases.push_back({"fields not ended", w.Finish(), "Stop Tag: wrong tag d=0x64"});
  }
  {
    auto w = StartUnit(5);
    w.DataBlock({1, 2}).DataBlock({3}).Tag(0x90);
    cases.push_back({"second data block", w.Finish(), "2nd Data block"});
  }
  {
    auto w = StartUnit(5);
    w.FixupTable({}).FixupTable({}).Tag(0x90);
    cases.push_back({"second fixup table", w.Finish(), "2nd fixup"});
  }
  {
    auto w = StartUnit(5);
    // Offset 4 equals the block size and is accepted; offset 5 is the first one past it. The
    // message names 0x5, which shows that the entry before it passed.
    w.DataBlock({1, 2, 3, 4}).FixupTable({{4, 0, 1}, {5, 0, 1}}).Tag(0x90);
    cases.push_back({"fixup past the block", w.Finish(), "Fixup offset 0x5>Block size = 0x4"});
  }
  {
    auto w = StartUnit(5);
    // The image declares nothing, so index 7 has no declaration behind it. The message names the
    // first entry, not the later one with index 1.
    w.DataBlock({1, 2, 3, 4}).FixupTable({{0, 5, 7}, {2, 5, 1}}).Tag(0x90);
    cases.push_back({"declaration start naming nothing", w.Finish(), "Undefined Fixup Declaration: #7"});
  }
  for (const Case& c : cases) {
    std::string err = LoadError(c.Image);
    EXPECT_NE(err.find(c.Message), std::string::npos) << c.Name << ": " << err;
    // A search with rfind from position 0 can match at the start only, so this is a prefix test:
    // every format error begins with its position.
    EXPECT_EQ(err.rfind("Error at 0x", 0), 0u) << c.Name;
  }
}

TEST(DeclStream, WrongTagReportsTheRecordPosition) {
  auto w = StartUnit(5);
  w.TypeHeader('M', 4).Byte(0).Tag('d');
  // Size is taken before Finish, while the one-byte tag is still the last thing written, so Size
  // minus one is the tag's own offset. The cursor stands one byte further when the error is
  // raised.
  size_t tagAt = w.Size() - 1;
  std::string err = LoadError(w.Finish());
  // The stop tag is read as the tag of a record of its own.
  EXPECT_EQ(err.rfind(FormatText("Error at 0x%x (Def: 0x%x, Tag=\"d\"(0x64))", {tagAt + 1, tagAt}), 0), 0u) << err;
}

TEST(DeclStream, DeepNestingEndsInAFormatError) {
  // A hundred thousand record types, each defined among the fields of the one
  // before it.
  auto w = StartUnit(5);
  for (int k = 0; k < 100000; ++k) w.TypeHeader('M', 4).Byte(0);
  // Every level is closed again, so the image is well formed apart from its depth. The loader has
  // to report the depth as an ordinary error instead of running out of stack.
  for (int k = 0; k < 100000; ++k) w.Tag('c');
  w.Tag(0x90);
  std::string err = LoadError(w.Finish());
  EXPECT_NE(err.find("Declarations nested too deep"), std::string::npos) << err;
}

TEST(DeclStream, EnumerationConstantsMoveIntoTheirType) {
  // Lo and Hi are the bounds of the type and the constants are fixed at 0, 1 and 2, so the bounds
  // 0 and 2 fit and 1 and 3 do not. Interrupt puts a variable between the constants.
  auto unitWith = [](int64_t Lo, int64_t Hi, bool Interrupt) {
    auto w = StartUnit(5);
    w.RangeType('C', 1, 1, Lo, Hi)
        .ConstInline("Red", 1, 0)
        .ConstInline("Green", 1, 1);
    if (Interrupt) w.VarDecl("Between", 1, 0);
    w.ConstInline("Blue", 1, 2).TypeDecl("TColor", 1).VarDecl("After", 1, 0).Tag(0x90);
    return LoadImage(w.Finish());
  };
  auto u = unitWith(0, 2, false);
  auto* e = As<TEnumDef>(u->TypeDefAt(1));
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->NameList.size(), 3u);
  EXPECT_EQ(NameView(e->NameList[2]->NameOf()), "Blue");
  // The constant is unlinked from the declaration chain as it moves. A leftover Next would lead
  // from the name list back into the unit's declarations.
  EXPECT_EQ(e->NameList[2]->Next, nullptr);
  std::vector<TDCURec*> rest = Chain(u->DeclList);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_NE(As<TTypeDecl>(rest[0]), nullptr);
  // The constants stay in the name index and the address table.
  EXPECT_EQ(u->FindDeclByName("Green", 0), e->NameList[1]);
  // Red, Green, Blue, TColor and After: moving three of them off the chain frees no slot.
  EXPECT_EQ(u->AddrTable.size(), 5u);

  for (bool interrupt : {false, true}) {
    // Both ways to miss the pattern are tried: a variable inside the run of constants, and bounds
    // that do not agree with their values. In either case the constants must stay where they were.
    auto other = interrupt ? unitWith(0, 2, true) : unitWith(1, 3, false);
    EXPECT_TRUE(As<TEnumDef>(other->TypeDefAt(1))->NameList.empty());
    // Five declarations remain when the bounds differ and six when Between is added, so the check
    // takes the lower count.
    EXPECT_GE(Chain(other->DeclList).size(), 5u);
  }
}

}  // namespace
}  // namespace morvia
