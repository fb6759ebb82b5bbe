#include <gtest/gtest.h>

#include <algorithm>

#include "loader/unit.h"
#include "records/data_decls.h"
#include "support/test_support.h"
#include "loader/type_base.h"
#include "loader/unit_set.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::LoadImage;
using testing::UnitWriter;

std::string ErrorOf(const std::vector<uint8_t>& Image) {
  try {
    LoadImage(Image);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

UnitWriter Start() {
  UnitWriter w(5);
  w.Header().SourceFile("Uses.pas");
  return w;
}

// A type definition that only takes its slot.
struct TPlainType : TTypeDef {};

TPlainType* Register(TUnit& U) {
  auto* t = new TPlainType;
  U.RegisterTypeDef(t);
  return t;
}

TEST(UsesBlocks, RecordsOfEveryBlockKind) {
  auto w = Start();
  w.Uses('d', "System", 0x11).ImportType("Integer", 0xA1).ImportTypeSized("TObject", 12, 0xA2).ImportAddr("Beep", 0xA3)
      .EndBlock()
      .Uses('e', "Windows", 0x22).ImportAddr("Sleep", 0xB1).EndBlock()
      .Uses('h', "user32.dll", 0x33).ImportAddr("MessageBoxA", 7).EndBlock()
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  ASSERT_EQ(u->UsedUnits.size(), 3u);
  const UsedUnitRec& sys = *u->UsedUnits[0];
  EXPECT_EQ(NameView(sys.Name), "System");
  EXPECT_EQ(sys.Section, 0);
  EXPECT_EQ(sys.UnitRef->ImpKind, '?');
  EXPECT_EQ(sys.UnitRef->ImpHash, 0x11u);
  EXPECT_EQ(u->UsedUnits[1]->Section, 1);
  EXPECT_EQ(u->UsedUnits[1]->UnitRef->ImpKind, 'U');
  EXPECT_EQ(u->UsedUnits[2]->Section, 2);
  EXPECT_EQ(u->UsedUnits[2]->UnitRef->ImpKind, 'D');

  // AddrTable: each block head, then its imports, in stream order.
  ASSERT_EQ(u->AddrTable.size(), 8u);
  EXPECT_EQ(u->AddrTable[0], sys.UnitRef);
  auto* obj = dynamic_cast<TImpTypeDefRec*>(u->AddrDeclAt(3));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->RTTISize, 12u);
  EXPECT_EQ(obj->RTTIOfs, -1);
  EXPECT_EQ(obj->UnitIndex, 0);
  auto* dll = dynamic_cast<TDLLImpRec*>(u->AddrDeclAt(8));
  ASSERT_NE(dll, nullptr);
  EXPECT_EQ(dll->DllIndex, 7u);
  EXPECT_EQ(dll->UnitIndex, 2);
  EXPECT_EQ(NameView(u->AddrNameAt(6)), "Sleep");

  // TypeTable: only the imported types.
  ASSERT_EQ(u->TypeTable.size(), 2u);
  EXPECT_EQ(u->NextTypeIndex, 2);
  EXPECT_EQ(NameView(u->TypeDefAt(1)->Name), "Integer");
  EXPECT_EQ(u->TypeDefAt(3), nullptr);
  EXPECT_EQ(u->TypeDefAt(0), nullptr);
  EXPECT_EQ(NameView(u->AddrNameAt(0)), "?");
  EXPECT_EQ(u->AddrDeclAt(9), nullptr);
}

TEST(UsesBlocks, MalformedBlocksAreRejected) {
  auto typeInDll = Start();
  typeInDll.Uses('h', "k.dll", 0).ImportType("T", 1).EndBlock().Tag(0x90);
  EXPECT_NE(ErrorOf(typeInDll.Finish()).find("Unexpected tag: 0x66"), std::string::npos);

  auto unended = Start();
  unended.Uses('d', "System", 0).ImportAddr("X", 1).Tag('z');
  EXPECT_NE(ErrorOf(unended.Finish()).find("Unexpected tag: 0x7A"), std::string::npos);

  auto cut = Start();
  cut.Uses('d', "System", 0).Tag('f').Name("Integ");
  EXPECT_NE(ErrorOf(cut.Finish()).find("Wrong block size"), std::string::npos);
}

TEST(IndexTables, OwnTypesFollowTheImportedOnes) {
  auto w = Start();
  w.Uses('d', "A", 1).ImportType("A1", 1).ImportType("A2", 2).ImportType("A3", 3).EndBlock()
      .Uses('d', "B", 2).ImportType("B1", 4).ImportTypeSized("B2", 0, 5).EndBlock()
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  EXPECT_EQ(u->NextTypeIndex, 5);
  TPlainType* first = Register(*u);
  EXPECT_EQ(u->TypeDefAt(6), first);
  EXPECT_EQ(u->NextTypeIndex, 6);
}

TEST(IndexTables, PlaceholdersNamedBeforeTheirDefinition) {
  auto u = LoadImage(Start().Tag(0x90).Finish());
  uint8_t name[] = {4, 'T', 'N', 'i', 'n'};
  u->NameTypeSlot(3, name);
  auto* placeholder = u->TypeDefAt(3);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Name, name);
  EXPECT_EQ(u->TypeDefAt(1), nullptr);
  Register(*u);
  Register(*u);
  TPlainType* third = Register(*u);
  EXPECT_EQ(u->TypeDefAt(3), third);
  EXPECT_EQ(third->Name, name);  // the very pointer, taken over from the placeholder

  // A second name for a named slot is ignored; an unnamed entry takes it.
  uint8_t other[] = {1, 'X'};
  u->NameTypeSlot(3, other);
  EXPECT_EQ(third->Name, name);
  u->NameTypeSlot(1, other);
  EXPECT_EQ(u->TypeDefAt(1)->Name, other);
  u->NameTypeSlot(0, other);
  u->NameTypeSlot(-4, other);
  EXPECT_EQ(u->TypeTable.size(), 3u);
  EXPECT_THROW(u->NameTypeSlot(0x7FFFFFFF, other), Exception);
}

TEST(IndexTables, OverrideAndMismatchErrors) {
  auto u = LoadImage(Start().Uses('d', "S", 1).ImportType("I", 1).EndBlock().Tag(0x90).Finish());
  // Slot 1 holds an import; the next definition goes to slot 2.
  TPlainType* t = Register(*u);
  t->DefPos = u->ImageStart();
  // Force the next definition onto slot 2 again, and onto the import's slot 1.
  u->NextTypeIndex = 1;
  auto* again = new TPlainType;
  try {
    u->RegisterTypeDef(again);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Type def #2 override"), std::string::npos);
  }
  u->NextTypeIndex = 0;
  try {
    u->RegisterTypeDef(again);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Type def #1 unit mismatch"), std::string::npos);
  }
  delete again;
}

TEST(IndexTables, VoidTypeTest) {
  struct TVoidLike : TTypeDef {
    bool IsVoid() const override { return true; }
  };
  auto u = LoadImage(Start().Uses('d', "S", 1).ImportType("I", 1).EndBlock().Tag(0x90).Finish());
  auto* v = new TVoidLike;
  u->RegisterTypeDef(v);
  Register(*u);
  EXPECT_TRUE(u->IsVoidType(0));
  EXPECT_TRUE(u->IsVoidType(99));
  EXPECT_FALSE(u->IsVoidType(1));  // an import is not the void type
  EXPECT_TRUE(u->IsVoidType(2));
  EXPECT_FALSE(u->IsVoidType(3));
}

// Records that take what they are given, for the data-block split.
struct TClaimer : TNameDecl {
  int32_t Take;
  int32_t GotOfs = -1, GotSize = -1;
  explicit TClaimer(int32_t ATake) : Take(ATake) {}
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override {
    GotOfs = Ofs;
    GotSize = Size;
    return Size - Take;
  }
};

TEST(IndexTables, MemoryRangePassesItsRestAlongTheChain) {
  TUnit u("claims.dcu");
  TClaimer a(6), b(10);
  a.Next = &b;
  u.RegisterAddrDecl(&a);
  u.AssignDeclMemory(1, 0x40, 16);
  EXPECT_EQ(a.GotOfs, 0x40);
  EXPECT_EQ(a.GotSize, 16);
  EXPECT_EQ(b.GotOfs, 0x46);
  EXPECT_EQ(b.GotSize, 10);
  a.Next = nullptr;
  for (int32_t bad : {0, 2, -1}) {
    try {
      u.AssignDeclMemory(bad, 0, 4);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(FormatText("Undefined Fixup Declaration: #%x", {bad})), std::string::npos);
    }
  }
}

TEST(NameIndex, LookupByNameAndHash) {
  // Three interface type declarations, two of them named Dup, and one
  // implementation declaration that is not indexed.
  auto w = Start();
  auto decl = [&](std::string_view Name, uint8_t Flags, uint32_t Hash, uint32_t Type) {
    w.Tag('*').Name(Name).Byte(Flags);
    if (Flags & 0x80) w.U32(Hash);
    w.PackedUInt(Type);
  };
  decl("Dup", 0x80, 0x111, 1);
  decl("Other", 0x80, 0x222, 2);
  decl("dup", 0x80, 0x333, 3);
  decl("Hidden", 0x00, 0, 4);
  // Names alike in their first eight characters but for case, one that is a
  // prefix of others, and one with a character above 127: the sort orders
  // them by their first characters and the whole name where those agree.
  decl("TCustomFormA", 0x80, 0x444, 5);
  decl("TCustomForm", 0x80, 0x555, 6);
  decl("tcustomformB", 0x80, 0x666, 7);
  decl("\xC4rger", 0x80, 0x777, 8);
  decl("ZZ", 0x80, 0x888, 9);
  // Alike in their first sixteen characters but for case, and one of exactly
  // sixteen that is their prefix.
  decl("TCustomDBGridColUMNB", 0x80, 0x999, 10);
  decl("tcustomdbgridcolumnA", 0x80, 0xAAA, 11);
  decl("TCustomDBGridCol", 0x80, 0xBBB, 12);
  decl("TCUSTOMDBGRIDCOLUMN", 0x80, 0xCCC, 13);
  w.Tag(0x90);
  auto u = std::make_unique<TUnit>("names.dcu");
  // The declarations are read one by one here, without the stream reader.
  u->FileImage = w.Finish();
  u->ImageSize = static_cast<int32_t>(u->FileImage.size());
  TDCURec* head = nullptr;
  TDCURec** tail = &head;
  {
    // Skip the header and the source record: find the first '*'.
    const uint8_t* p = u->ImageStart();
    while (*p != '*') ++p;
    InputWindowScope scope(p, static_cast<int32_t>(u->ImageEnd() - p));
    InputCursor.CurTag = FetchTag();
    while (InputCursor.CurTag == '*') {
      auto* d = new TTypeDecl;
      d->Owner = u.get();
      d->Read();
      *tail = d;
      tail = &d->Next;
      InputCursor.CurTag = FetchTag();
    }
  }
  u->DeclList = head;
  u->BuildNameIndex(head);
  ASSERT_EQ(u->NameIndex.size(), 12u);
  EXPECT_TRUE(std::is_sorted(u->NameIndex.begin(), u->NameIndex.end(),
                             [](const TNameIndexEntry& A, const TNameIndexEntry& B) {
                               return CompareText(A.Name, B.Name) < 0;
                             }));
  for (std::string_view name : {"TCUSTOMFORMA", "TCustomForm", "TCustomFormB", "\xC4RGER", "zz"})
    EXPECT_NE(u->FindDeclByName(name, 0), nullptr) << name;
  EXPECT_EQ(u->FindDeclByName("TCustomFormB", 0)->Hash, 0x666u);
  for (auto [name, hash] : {std::pair<std::string_view, uint32_t>{"TCustomDBGridColumnA", 0xAAA},
                            {"tcustomdbgridcolumnb", 0x999}, {"TCustomDBGridCol", 0xBBB},
                            {"TCustomDBGridColumn", 0xCCC}}) {
    ASSERT_NE(u->FindDeclByName(name, 0), nullptr) << name;
    EXPECT_EQ(u->FindDeclByName(name, 0)->Hash, hash) << name;
  }
  TNameFDecl* first = u->FindDeclByName("DUP", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Hash, 0x333u);  // the later duplicate stands first in the index
  EXPECT_EQ(u->FindDeclByName("Dup", 0x111)->Hash, 0x111u);
  EXPECT_EQ(u->FindDeclByName("Dup", 0x999), nullptr);
  EXPECT_EQ(u->FindDeclByName("Hidden", 0), nullptr);
  EXPECT_EQ(u->FindDeclByName("Missing", 0), nullptr);
  EXPECT_NE(u->FindDeclByName("other", 0x222), nullptr);
  // The placeholders named by the declarations are what FindTypeByName gives.
  EXPECT_EQ(u->FindTypeByName("Other", 0), u->TypeDefAt(2));
}

}  // namespace
}  // namespace morvia
