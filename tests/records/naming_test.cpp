/*
 * Checks the text that records give for their names, along with two bookkeeping rules: memory
 * claims and the stack of types being shown. The records are built by hand over small byte
 * buffers, which must outlive them because the records point into the bytes. Type references go
 * round in a circle: the unit prints a test type, whose Print asks the unit for a type again, so
 * recursion has to stop by itself.
 */
#include <gtest/gtest.h>

#include "loader/listing_run.h"
#include "loader/unit.h"
#include "output/options.h"
#include "records/data_decls.h"
#include "support/test_support.h"
#include "loader/type_base.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::Printed;

// Names as they stand in an image: a length byte and the characters.
struct NameStore {
  std::vector<std::vector<uint8_t>> names;
  PName Of(std::string_view Text) {
    std::vector<uint8_t> n{static_cast<uint8_t>(Text.size())};
    n.insert(n.end(), Text.begin(), Text.end());
    // Growing the outer vector moves the inner ones without copying their characters, so pointers
    // handed out earlier stay valid.
    names.push_back(std::move(n));
    return names.back().data();
  }
};

// A declaration over a name, without a unit.
template <class D>
std::unique_ptr<D> DeclNamed(std::vector<uint8_t>& Store, std::string_view Name, int32_t Index) {
  // DeclPos points at the tag byte, with the length and characters behind it. Assigning to Store
  // again cuts the ground from under a declaration made over it before.
  Store.assign({'*', static_cast<uint8_t>(Name.size())});
  Store.insert(Store.end(), Name.begin(), Name.end());
  auto d = std::make_unique<D>();
  d->DeclPos = Store.data();
  d->AddrIndex = Index;
  return d;
}

// A type that prints a fixed text and, when asked, a reference to itself.
class TSelfRefType : public TTypeDef {
 public:
  int32_t SelfIndex = 0;
  void Print() override {
    EmitText("record(");
    Owner->ShowTypeRef(SelfIndex, nullptr);
    EmitText(")");
  }
};

class NamingTest : public ::testing::Test {
 protected:
  // Options is global, so a flag set by one test would otherwise change the texts expected by the
  // next.
  void SetUp() override { ResetOptionsToDefaults(); }
  void TearDown() override { ResetOptionsToDefaults(); }
  TUnit unit_{"naming.dcu"};
  NameStore names_;
};

TEST_F(NamingTest, GeneratedNamesCarryTheClassLetter) {
  std::vector<uint8_t> s1, s2, s3;
  auto unnamed = DeclNamed<TTypeDecl>(s1, "", 0x1F);
  // An empty name is replaced by prefix and hex index. The index is then already in the text, so
  // asking for it adds no {0x1F}.
  EXPECT_EQ(NameText(unnamed.get(), 0x1F, false), "_NT_1F");
  EXPECT_EQ(NameText(unnamed.get(), 0x1F, true), "_NT_1F");
  // After a leading dot the rest of the name is kept: ".2" ends as _Dn_2, and index 4 plays no
  // part.
  auto dotted = DeclNamed<TNameFDecl>(s2, ".2", 4);
  EXPECT_EQ(NameText(dotted.get(), 4, false), "_Dn_2");
  auto dot = DeclNamed<TTypeDecl>(s3, ".", 4);
  EXPECT_EQ(NameText(dot.get(), 4, false), "_DT_");
  EXPECT_EQ(NameText(nullptr, 5, true), "? {0x5}");
  // Takes over the buffer of unnamed, which must not be used from here on.
  auto plain = DeclNamed<TTypeDecl>(s1, "Foo", 0x1A);
  EXPECT_EQ(NameText(plain.get(), 0x1A, true), "Foo {0x1A}");
  // Index -1 is printed as unsigned 32-bit hex, hence eight F digits.
  TBaseDef anon(&unit_, names_.Of(""), nullptr, -1);
  EXPECT_EQ(NameText(&anon, -1, false), "_Nn_FFFFFFFF");
}

TEST_F(NamingTest, ImportsPrintQualifiedAndKindPrefixed) {
  auto rec = std::make_unique<UsedUnitRec>();
  rec->Name = names_.Of("SysUtils");
  // The qualifier SysUtils comes from this record, so it has to be in place before the imports
  // print.
  unit_.UsedUnits.push_back(std::move(rec));
  TImpDef exc(&unit_, 'T', names_.Of("Exception"), 1, 0);
  TImpDef beep(&unit_, 'A', names_.Of("Beep"), 2, 0);
  EXPECT_EQ(Printed([&] { exc.PrintName(); }), "SysUtils.Exception");
  EXPECT_EQ(Printed([&] { exc.Print(); }), "T:Exception");
  EXPECT_EQ(Printed([&] { beep.Print(); }), "A:Beep");

  TImpTypeDefRec obj(&unit_, names_.Of("TObject"), 3, 0, 0);
  Options.ShowAuxValues = true;
  EXPECT_EQ(Printed([&] { obj.Print(); }), "SysUtils.TObject");

  struct Case {
    const char* Name;
    uint32_t Index;
    const char* Text;
  };
  // A named import leaves out index 0, a nameless one shows it as $0, and 12 follows the name as
  // $C with no blank between.
  for (const Case& c : {Case{"Beep", 0, "name 'Beep'"}, Case{"", 0, "index $0"}, Case{"Sleep", 12, "name 'Sleep'index $C"}}) {
    TDLLImpRec dll(&unit_, names_.Of(c.Name), c.Index, 0);
    EXPECT_EQ(Printed([&] { dll.Print(); }), c.Text);
  }
}

TEST_F(NamingTest, FlagsAndHashAsAuxiliaryText) {
  std::vector<uint8_t> s;
  auto d = DeclNamed<TNameFDecl>(s, "Count", 3);
  d->Flags = 0x02;
  EXPECT_EQ(Printed([&] { d->Print(); }), "Count");
  EXPECT_EQ(Printed([&] {
              Printer.ShowAux = true;
              d->Print();
            }),
            "Count{2,0}");
  EXPECT_TRUE(d->ShownIn(ckImplementation));
  EXPECT_FALSE(d->ShownIn(ckInterface));
  EXPECT_TRUE(d->ShownIn(ckFields));
}

TEST_F(NamingTest, NamedOrDefWritesOutAnonymousAndDeclaredTypesOnce) {
  auto* t = new TSelfRefType;
  t->Owner = &unit_;
  unit_.TypeTable.push_back(t);
  t->InTable = true;
  // The table is counted from 1, so this makes the type refer to itself.
  t->SelfIndex = 1;
  // Anonymous: the definition, with the inner self reference as its name.
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(1, nullptr); }), "record(?)");
  // Whatever was registered while printing must be taken off again, or a later reference would be
  // cut short.
  EXPECT_TRUE(ListingRun.TypeShowStack.empty());

  PName name = names_.Of("TNode");
  t->Name = name;
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(1, nullptr); }), "TNode");
  // Passing the declaring name asks for the definition. The inner reference passes null and so
  // prints just TNode, which ends the recursion.
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(1, name); }), "record(TNode)");
  // The same text elsewhere in the image is not the declaring name.
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(1, names_.Of("TNode")); }), "TNode");
  // The table holds one type, so index 7 is out of range and prints as unknown.
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(7, nullptr); }), "?");
}

TEST_F(NamingTest, DottedTypeNamesAreHiddenUnlessAsked) {
  auto* t = new TSelfRefType;
  t->Owner = &unit_;
  unit_.TypeTable.push_back(t);
  t->InTable = true;
  t->SelfIndex = 0;
  // With ShowDotTypes off, a dotted name counts as no name and the definition is written out.
  t->Name = names_.Of(".5");
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(1, nullptr); }), "record(?)");
  Options.ShowDotTypes = true;
  EXPECT_EQ(Printed([&] { unit_.ShowTypeRef(1, nullptr); }), "_DT_5");
}

TEST_F(NamingTest, MemoryClaimsOfRecordsThatOwnNone) {
  std::vector<uint8_t> s;
  auto d = DeclNamed<TNameFDecl>(s, "Plain", 3);
  try {
    d->ClaimMemory(0x10, 8);
    // FAIL returns from the test without throwing, so the handler below sees just what ClaimMemory
    // threw.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Trying to set memory 0x10[0x8] to Plain"), std::string::npos);
  }
  TImpTypeDefRec rtti(&unit_, names_.Of("TFoo"), 0, 12, 0);
  try {
    // The record expects 12 bytes (0xC) and is offered 8. The refused claim must leave it
    // unclaimed, since the next one succeeds.
    rtti.ClaimMemory(0x20, 8);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("ImpRTTI TFoo: memory size mismatch (.[0xC]<>0x20[0x8])"), std::string::npos);
  }
  EXPECT_EQ(rtti.ClaimMemory(0x20, 12), 0);
  EXPECT_EQ(rtti.RTTIOfs, 0x20);
  // A second claim fails even with the same offset and size.
  EXPECT_THROW(rtti.ClaimMemory(0x20, 12), Exception);
}

TEST_F(NamingTest, UnRegTypeShowOutOfStepIsAFormatError) {
  TBaseDef a, b;
  ListingRunScope run(&unit_);
  EXPECT_THROW(UnRegTypeShow(&a), Exception);
  EXPECT_TRUE(RegTypeShow(&a));
  EXPECT_FALSE(RegTypeShow(&a));
  // Only the type on top may be removed. The failed call leaves the stack alone, so a can still be
  // taken off.
  EXPECT_THROW(UnRegTypeShow(&b), Exception);
  UnRegTypeShow(&a);
  EXPECT_TRUE(ListingRun.TypeShowStack.empty());
}

}  // namespace
}  // namespace morvia
