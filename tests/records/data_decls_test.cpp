/*
 * Builds small unit images in memory, loads them and compares the printed text of their
 * declarations. The fixture owns the loaded unit, and single declarations are fetched from it by
 * address index, while the last test lists the whole unit to see in which part a name falls.
 * Options are global, so they are reset before and after each test.
 */
#include <gtest/gtest.h>

#include "loader/unit.h"
#include "output/options.h"
#include "records/data_decls.h"
#include "support/test_support.h"

namespace morvia {
namespace {

using testing::ListingOf;
using testing::LoadImage;
using testing::Printed;
using testing::StartUnit;

class DataDeclTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetOptionsToDefaults(); }
  void TearDown() override { ResetOptionsToDefaults(); }
  // Text of the declaration at address index I.
  std::string Of(int32_t I) {
    auto* d = dynamic_cast<TNameDecl*>(unit_->AddrDeclAt(I));
    return d ? Printed([&] { d->Print(); }) : "<none>";
  }
  std::unique_ptr<TUnit> unit_;
};

TEST_F(DataDeclTest, DeclarationTexts) {
  auto w = StartUnit(5);
  // The numbers at the right are the address indexes that Of takes, so a declaration inserted in
  // the middle shifts those after it, along with the indexes used in the later records. The fixups
  // place index 3 at offset 0 and index 4 at offset 4, the end of the four-byte data block: Table
  // gets all four bytes and Lost none.
  w.RangeType('D', 1, 1, 0, 9)
      .TypeDecl("TSmall", 1)                        // 1
      .VarDecl("Counter", 1, 8)                     // 2
      .VarDecl("Table", 1, 0, 0x80, '\'')           // 3: gets memory below
      .VarDecl("Lost", 1, 0, 0x80, '\'')            // 4: gets none
      .VarDecl("VMT", 1, 0, 0x80, '&')              // 5
      .VarDecl("SHello", 1, 0, 0x80, '2')           // 6
      .ConstBytes("SHelloText", 1, {'h', 'i', 0})   // 7
      .ConstInline("Max", 2, -1)                    // 8: of a type that shows no value
      .ConstInline("Huge", 99, 0x123456789LL)       // 9
      .Tag('+').Name("L1").PackedUInt(0x20)         // 10
      .Tag('i').Name("Exported").PackedUInt(3).Byte(9)  // 11
      .Tag(0x9A).PackedUInt(8).PackedUInt(2)
      .TypeHeader('S', 16).Byte(0).TypeDecl("TVar", 2)
      .DataBlock({1, 2, 3, 4})
      .FixupTable({{0, 5, 3}, {4, 5, 4}})
      .Tag(0x90);
  unit_ = LoadImage(w.Finish());
  EXPECT_EQ(Of(1), "TSmall=$00..$09");
  EXPECT_EQ(Of(2), "Counter:TSmall");
  // " =" and a break marker, which prints as a blank, then the value and
  // the bytes of its memory that the type did not show.
  EXPECT_EQ(Of(3), "Table:TSmall = $01raw[$1..$3]at $0\n  1: ...|02 03 04|");
  EXPECT_EQ(Of(4), "Lost:TSmall =  ?");
  EXPECT_EQ(Of(5), "VMT:TSmall =  ?,VMT");
  // A resource string followed by its text constant, here of a one-byte
  // type: the rest of its bytes dumped.
  EXPECT_EQ(Of(6), "SHello:TSmall =  ? $68\n  1: i.|69 00|");
  // The value is stored as -1 and printed as a signed hexadecimal number, with the type name in
  // front.
  EXPECT_EQ(Of(8), "Max = {T#2}TVar(-$1)");
  // Type 99, hexadecimal 63, is not declared, so the number stands without a name. The value needs
  // more than 32 bits and must not be cut.
  EXPECT_EQ(Of(9), "Huge = {T#63}($123456789)");
  EXPECT_EQ(Of(10), "L1{at $20}");
  EXPECT_EQ(Of(11), "Exported{#3 9}");
  TDCURec* last = unit_->DeclList;
  while (last && !dynamic_cast<TSetDeftInfo*>(last)) last = last->Next;
  ASSERT_NE(last, nullptr);
  // The record holds 8 and 2, the indexes of Max and Counter, and prints as Counter being given
  // the value of Max. It is found by its class along the declaration list.
  EXPECT_EQ(Printed([&] { last->Print(); }), "Let Counter := {T#2}TVar(-$1)");

  Options.ShowAuxValues = true;
  std::string aux = Printed([&] {
    // The test sets this switch of the printer as well as the option; the texts below then carry
    // type numbers and offsets.
    Printer.ShowAux = true;
    unit_->AddrDeclAt(2)->Print();
    EmitText("|");
    unit_->AddrDeclAt(3)->Print();
    EmitText("|");
    unit_->AddrDeclAt(9)->Print();
  });
  EXPECT_NE(aux.find("Counter{80,2}:{T#1}TSmall{Ofs:0x8}|Table{80,2}:{T#1}TSmall{Ofs:0x0} ="), std::string::npos)
      << aux;
  EXPECT_NE(aux.find("Huge{80,3} {: {T#63}} = {T#63}($123456789)"), std::string::npos) << aux;
}

TEST_F(DataDeclTest, XIndexIsShownInGenerationFiveOnly) {
  auto w5 = StartUnit(5);
  w5.ConstInline("A", 0, 1, 0x80, 0x12).ConstInline("B", 0, 1, 0x80, 0).Tag(0x90);
  unit_ = LoadImage(w5.Finish());
  Options.ShowAuxValues = true;
  std::string text = Printed([&] {
    Printer.ShowAux = true;
    unit_->AddrDeclAt(1)->Print();
    EmitText("|");
    unit_->AddrDeclAt(2)->Print();
  });
  // The closing bar ties the match to A, whose last argument is 0x12; B has zero there, and a zero
  // index is left out.
  EXPECT_NE(text.find("= {X:#12}{T#0}($1)|"), std::string::npos) << text;
  EXPECT_EQ(text.find("{X:#0}"), std::string::npos) << text;
}

TEST_F(DataDeclTest, ListsFollowTheInterfaceFlagAndOptions) {
  auto w = StartUnit(5);
  w.RangeType('D', 1, 1, 0, 9)
      .TypeDecl("TPublic", 1)
      .TypeDecl(".Hidden", 1)
      .VarDecl("Private", 1, 0, 0x00)
      .VarDecl("VMT", 1, 0, 0x00, '&')
      .Tag('+').Name("L").PackedUInt(1)
      .Tag(0x90);
  unit_ = LoadImage(w.Finish());
  std::string plain = ListingOf(unit_.get());
  // This word divides the listing, so a position before or after it tells the part a declaration
  // was printed in.
  size_t impl = plain.find("implementation");
  EXPECT_LT(plain.find("TPublic="), impl);
  EXPECT_GT(plain.find("Private:"), impl);
  EXPECT_EQ(plain.find("Hidden"), std::string::npos);
  EXPECT_EQ(plain.find("VMT"), std::string::npos);
  // Labels carry no interface flag: listed in both parts.
  EXPECT_LT(plain.find("L{at $1}"), impl);
  EXPECT_GT(plain.rfind("L{at $1}"), impl);

  Options.ShowDotTypes = true;
  Options.ShowVMT = true;
  std::string all = ListingOf(unit_.get());
  // A type whose name starts with a dot appears once the option is on, with the dot written as
  // "_DT_".
  EXPECT_LT(all.find("_DT_Hidden="), all.find("implementation"));
  EXPECT_LT(all.find("VMT:"), all.find("implementation"));
  // The first and the last place of "VMT:" lie on different sides, so it is listed in both parts
  // although its flag is 0, which puts Private in the implementation alone.
  EXPECT_GT(all.rfind("VMT:"), all.find("implementation"));
}

}  // namespace
}  // namespace morvia
