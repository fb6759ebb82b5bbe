/*
 * Checks how structured types are read from a unit and how they print. Most tests write raw type
 * records with a UnitWriter, load them and inspect the fields of the resulting objects through
 * dynamic_cast, which also proves that the tag chose the right class. One test wants a format
 * error for a count the input cannot hold, and the last compares the text of a whole listing.
 */
#include <gtest/gtest.h>

#include "loader/unit.h"
#include "output/options.h"
#include "records/proc_decls.h"
#include "support/test_support.h"
#include "types/array_types.h"
#include "types/struct_types.h"

namespace morvia {
namespace {

using testing::ListingOf;
using testing::LoadError;
using testing::LoadImage;
using testing::StartUnit;
using testing::UnitWriter;

// A class with a parent, two interfaces and one private field.
UnitWriter& ClassRecord(UnitWriter& W, int32_t Interfaces) {
  W.TypeHeader('F', 4, 0, 0).PackedUInt(7).PackedUInt(1).PackedInt(12).PackedUInt(2).PackedUInt(3).PackedUInt(4)
      .PackedUInt(0x1FF).Byte(5);
  // Generation 2 has no interface table. A count written there would be read as the start of the
  // members.
  if (W.Version() > 2) {
    W.PackedInt(Interfaces);
    // Interface k is the pair (20 + k, 0x100 + k), so the second of two is (21, 0x101).
    for (int32_t k = 0; k < Interfaces; ++k) W.PackedUInt(20 + static_cast<uint32_t>(k)).PackedUInt(0x100 + static_cast<uint32_t>(k));
  }
  // The tag 'c' ends the member list. The caller still has to add 0x90 to end the unit.
  return W.Tag(',').Name("FValue").PackedUInt(0).PackedUInt(1).PackedInt(4).Tag('c');
}

TEST(StructTypes, ClassReadsItsHeaderInterfacesAndMembers) {
  auto w = StartUnit(5);
  ClassRecord(w, 2).Tag(0x90);
  auto u = LoadImage(w.Finish());
  auto* c = dynamic_cast<TClassDef*>(u->TypeDefAt(1));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Parent, 7);
  EXPECT_EQ(c->InstBase.Sz, 12);
  EXPECT_EQ(c->NDX00a, 0xFF);  // only the low byte is kept
  EXPECT_EQ(c->B04, 5);
  // ASSERT stops the test here if the table is short, before element 1 is read.
  ASSERT_EQ(c->IntfTable.size(), 2u);
  EXPECT_EQ(c->IntfTable[1], std::make_pair(21u, 0x101u));
  auto* field = dynamic_cast<TLocalDecl*>(c->Fields);
  ASSERT_NE(field, nullptr);
  // The numbers after the field's name are 0, 1 and 4: the first makes it private and the last is
  // its offset.
  EXPECT_EQ(field->Ofs, 4);
  EXPECT_EQ(field->SectionKindOf(), secPrivate);

  auto v2 = StartUnit(2);
  ClassRecord(v2, 0).Tag(0x90);
  auto u2 = LoadImage(v2.Finish());
  auto* c2 = dynamic_cast<TClassDef*>(u2->TypeDefAt(1));
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->IntfCount, 0);
  EXPECT_NE(c2->Fields, nullptr);
}

TEST(StructTypes, InterfaceCountBeyondTheInputIsAFormatError) {
  auto w = StartUnit(5);
  // The count claims 134217727 interfaces, but a single number follows it.
  w.TypeHeader('F', 4).PackedUInt(0).PackedUInt(0).PackedInt(4).PackedUInt(0).PackedUInt(0).PackedUInt(0)
      .PackedUInt(0).Byte(0).PackedInt(0x7FFFFFF).PackedUInt(1);
  EXPECT_NE(LoadError(w.Finish()).find("Wrong block size"), std::string::npos);
}

TEST(StructTypes, ObjectsClassReferencesAndArrays) {
  auto w = StartUnit(5);
  w.TypeHeader('N', 8).Byte(3).PackedUInt(0).Byte(0xFE).PackedInt(-1).Byte(0)
      .Tag(',').Name("X").PackedUInt(2).PackedUInt(0).PackedInt(0).Tag('c')   // 1 object
      .TypeHeader('G', 4).PackedUInt(1).PackedInt(-2)                         // 2 class of
      .TypeHeader('L', 10).Byte(1).PackedUInt(5).PackedUInt(6)                // 3 array
      .TypeHeader('K', 11).Byte(0).PackedUInt(5).PackedUInt(6)                // 4 short string
      .TypeHeader('R', 4).Byte(0).PackedUInt(5).PackedUInt(6)                 // 5 long string
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  auto* obj = dynamic_cast<TObjDef*>(u->TypeDefAt(1));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->BFE, 0xFE);
  EXPECT_EQ(obj->NDX1, -1);
  auto* ref = dynamic_cast<TObjVMTDef*>(u->TypeDefAt(2));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->RefType, 1);
  EXPECT_EQ(ref->NDX1, -2);
  auto* arr = dynamic_cast<TArrayDef*>(u->TypeDefAt(3));
  ASSERT_NE(arr, nullptr);
  // Type indexes are kept as read: the unit has five types, so 6 names none of them, and loading
  // still succeeds.
  EXPECT_EQ(arr->IndexType, 5);
  EXPECT_EQ(arr->ElemType, 6);
  // Types 3 to 5 have the same fields after their headers. Their tags L, K and R decide the class.
  EXPECT_NE(dynamic_cast<TShortStrDef*>(u->TypeDefAt(4)), nullptr);
  EXPECT_NE(dynamic_cast<TStringDef*>(u->TypeDefAt(5)), nullptr);
}

TEST(StructTypes, TypesPrintTheirDefinitions) {
  ResetOptionsToDefaults();
  auto w = StartUnit(5);
  w.TypeDecl("TRec", 1).TypeHeader('M', 8).Byte(0).Tag(',').Name("X").PackedUInt(2).PackedUInt(0).PackedInt(0)
      .Tag('c')
      .TypeDecl("TShort", 2).TypeHeader('K', 11).Byte(0).PackedUInt(0).PackedUInt(0)
      .TypeDecl("TProc", 3).TypeHeader('H', 4).PackedUInt(0).PackedUInt(0).Tag('c')
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  std::string text = ListingOf(u.get());
  // The field's type index is 0, which names no type, so "?" stands in its place.
  EXPECT_NE(text.find("  TRec=record \n    X: ?;\n  end;"), std::string::npos) << text;
  // A short string of 11 bytes has one length byte and room for 10 characters.
  EXPECT_NE(text.find("  TShort=String[10];"), std::string::npos) << text;
  EXPECT_NE(text.find("  TProc=procedure ;"), std::string::npos) << text;
}

}  // namespace
}  // namespace morvia
