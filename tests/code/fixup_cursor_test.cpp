/*
 * Checks how a unit's fixup table divides the data block among declarations, and how the fixup
 * cursor decides whether a value can be taken whole. The FixupTable tests build unit images and
 * load them; the cursor tests fill a TUnit by hand, call Table, then Cursor, then query byte
 * ranges. The cursor is shared state that moves forward as values are taken, so a case that must
 * start afresh calls Cursor again. Kinds 0, 1 and 2 serve here as address fixups, kinds 5 and 6 as
 * declaration starts.
 */
#include <gtest/gtest.h>

#include "loader/fixups.h"
#include "loader/unit.h"
#include "output/options.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "support/test_support.h"
#include "types/simple_types.h"

namespace morvia {
namespace {

using testing::LoadError;
using testing::LoadImage;
using testing::Printed;
using testing::StartUnit;
using Fixup = testing::UnitWriter::Fixup;

// A runs from 0 to the next declaration start at 4; the kind 0 entry at 2 does not cut it. P and Q
// need 4 bytes each and fill 4 to 11, though no entry names Q, which has index 4. B's start at 12
// then ends the used part of the 16 bytes.
TEST(FixupTable, SplitsTheDataBlockAmongDeclarations) {
  auto w = StartUnit(5);
  w.RangeType('D', 4, 1, 0, 255)
      .TypeDecl("TByteRange", 1)
      .VarDecl("A", 1, 0, 0, '\'')
      // Two routines that share one declaration-start range.
      .Tag('(').Name("P").Byte(0).Byte(0).PackedUInt(4).PackedInt(0).PackedUInt(0).Tag('c')
      .Tag('(').Name("Q").Byte(0).Byte(0).PackedUInt(4).PackedInt(0).PackedUInt(0).Tag('c')
      .VarDecl("B", 1, 0, 0, '\'')
      .DataBlock(std::vector<uint8_t>(16, 0x90))
      .FixupTable({{0, 5, 2}, {2, 0, 3}, {4, 6, 3}, {12, 5, 5}})
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  ASSERT_EQ(u->FixupCount, 4);
  EXPECT_EQ(u->Fixups[1].Offset(), 2u);
  EXPECT_EQ(u->Fixups[2].Kind(), 6);
  auto* a = dynamic_cast<TVarCDecl*>(u->AddrDeclAt(2));
  auto* p = dynamic_cast<TProcDecl*>(u->AddrDeclAt(3));
  auto* q = dynamic_cast<TProcDecl*>(u->AddrDeclAt(4));
  auto* b = dynamic_cast<TVarCDecl*>(u->AddrDeclAt(5));
  ASSERT_TRUE(a && p && q && b);
  EXPECT_EQ(a->Ofs, 0);
  EXPECT_EQ(a->MemSize, 4);
  EXPECT_EQ(p->CodeOfs, 4);
  EXPECT_EQ(q->CodeOfs, 8);
  // The last declaration start gets no range; it marks how much is used.
  EXPECT_EQ(b->MemSize, -1);
  EXPECT_EQ(u->DataUsed, 12);
}

TEST(FixupTable, MemoryErrors) {
  struct Case {
    const char* Message;
    std::vector<Fixup> Fixups;
    // Chooses the declaration built below: a 6-byte routine, a type with RttiSz bytes of RTTI, or
    // else a variable declaration with this tag.
    char Tag;
    uint32_t RttiSz;
  };
  // The last entry only closes the range before it. In the first row T gets bytes 0 to 3, and the
  // entry at 4 then tries to move it. In the third a 6-byte routine meets a 4-byte range. The last
  // row's declaration accepts no memory at all.
  const Case cases[] = {
      // A typed constant named by two declaration starts.
      {"Trying to change typed const T memory to 0x4[0x4]", {{0, 5, 1}, {4, 5, 1}, {8, 5, 1}}, '\'', 0},
      {"Trying to change procedure T memory to 0x6[0x6]", {{0, 5, 1}, {6, 5, 1}, {12, 5, 1}}, '(', 0},
      {"Procedure T: memory size mismatch (.[0x6]<>0x0[0x4])", {{0, 5, 1}, {4, 5, 1}}, '(', 0},
      {"RTTI T: memory size mismatch (.[0x8]<>0x0[0x4])", {{0, 5, 1}, {4, 5, 1}}, '*', 8},
      {"Trying to change RTTI(T) memory to 0x4[0x4]", {{0, 5, 1}, {4, 5, 1}, {8, 5, 1}}, '*', 4},
      {"Trying to set memory 0x0[0x4] to T", {{0, 5, 1}, {4, 5, 1}}, '1', 0},
  };
  for (const Case& c : cases) {
    auto w = StartUnit(5);
    if (c.Tag == '(')
      w.Tag('(').Name("T").Byte(0).Byte(0).PackedUInt(6).PackedInt(0).PackedUInt(0).Tag('c');
    else if (c.Tag == '*')
      w.TypeDecl("T", 1).TypeHeader('P', 4, c.RttiSz);
    else
      w.VarDecl("T", 0, 0, 0, c.Tag);
    w.DataBlock(std::vector<uint8_t>(12, 0)).FixupTable(c.Fixups).Tag(0x90);
    std::string err = LoadError(w.Finish());
    EXPECT_NE(err.find(c.Message), std::string::npos) << err;
  }
}

TEST(FixupTable, OffsetsUpToTheBlockEnd) {
  auto w = StartUnit(5);
  w.DataBlock({1, 2, 3, 4}).FixupTable({{4, 0, 1}}).Tag(0x90);
  auto u = LoadImage(w.Finish());
  EXPECT_EQ(u->Fixups[0].Offset(), 4u);
  auto big = StartUnit(5);
  // A delta whose sum does not fit in 32 bits is past the block too.
  big.DataBlock({1, 2}).Tag('m').PackedUInt(2).PackedUInt(1).Byte(0).PackedUInt(1)
      .PackedUInt(0xFFFFFFFF).Byte(0).PackedUInt(1).Tag(0x90);
  // The deltas 1 and 0xFFFFFFFF add up to 0x100000000; kept in 32 bits the sum would wrap to 0 and
  // pass as a valid offset.
  EXPECT_NE(LoadError(big.Finish()).find("Fixup offset 0x100000000>Block size = 0x2"), std::string::npos);
}

// A unit with a hand-made fixup table over a 32-byte data block.
class FixupCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptionsToDefaults();
    unit_.DataBlock = block_;
    unit_.DataBlockSize = sizeof block_;
    // A tag, the length 6 and the name. Static because DeclPos still points here after SetUp
    // returns.
    static const uint8_t kTarget[] = {'*', 6, 'T', 'a', 'r', 'g', 'e', 't'};
    target_.DeclPos = kTarget;
    target_.AddrIndex = unit_.RegisterAddrDecl(&target_);
  }
  void TearDown() override { ResetOptionsToDefaults(); }
  // Entries are given in rising offset order, since the cursor walks them forward. FixupCount has
  // to match the vector. Call Cursor afterwards to start on the new table.
  void Table(std::vector<TFixupEntry> F) {
    unit_.Fixups = std::move(F);
    unit_.FixupCount = static_cast<int32_t>(unit_.Fixups.size());
    unit_.HasFixupTable = true;
  }
  // A cursor over the whole block with all fixups from Index on.
  void Cursor(int32_t Index = 0) {
    SetFixupBlock(block_, block_, sizeof block_);
    SetFixupListFrom(&unit_, Index);
  }
  // Asks for Size bytes at block offset At. True with taken_ null means no address fixup applies;
  // true with an entry means that fixup covers the value; false means the value is refused.
  bool Take(uint32_t At, uint32_t Size, bool AcceptDeclStart = false) {
    const TFixupEntry* e = nullptr;
    bool ok = TakeFixupFor(block_ + At, Size, AcceptDeclStart, e);
    taken_ = e;
    return ok;
  }

  uint8_t block_[32] = {};
  TUnit unit_{"cursor.dcu"};
  struct TTarget : TNameDecl {} target_;
  const TFixupEntry* taken_ = nullptr;
};

TEST_F(FixupCursorTest, EmptyTablesLeaveEveryRangeFree) {
  EXPECT_EQ(FindFixupIndex(&unit_, 8), 0);
  EXPECT_EQ(FindFixupIndex(nullptr, 8), 0);
  Table({});
  EXPECT_EQ(FindFixupIndex(&unit_, 8), 0);
  Cursor();
  EXPECT_TRUE(RangeFreeOfFixups(block_, 32));
  EXPECT_TRUE(Take(28, 4));
  EXPECT_EQ(taken_, nullptr);
  EXPECT_FALSE(Take(29, 4));  // past the region end
  EXPECT_FALSE(RangeFreeOfFixups(block_ + 31, 2));
}

TEST_F(FixupCursorTest, AddressFixupsAreTakenWholeOrNotAtAll) {
  Table({TFixupEntry::Make(4, 0, 1), TFixupEntry::Make(12, 1, 1), TFixupEntry::Make(12, 2, 1)});
  Cursor();
  EXPECT_TRUE(Take(0, 4));
  EXPECT_EQ(taken_, nullptr);
  // The field at 4 covers bytes 4 to 7, and a value over exactly those bytes gets its entry.
  EXPECT_TRUE(Take(4, 4));
  ASSERT_NE(taken_, nullptr);
  EXPECT_EQ(taken_->Offset(), 4u);
  EXPECT_TRUE(Take(8, 2));
  EXPECT_FALSE(Take(12, 4));  // two address fixups on one value

  Cursor();
  EXPECT_FALSE(Take(5, 4));  // inside the field at 4
  Cursor();
  EXPECT_FALSE(Take(3, 2));  // reaches into the field at 4
  Cursor();
  EXPECT_TRUE(RangeFreeOfFixups(block_, 4));
  EXPECT_FALSE(RangeFreeOfFixups(block_ + 7, 2));  // its first byte is the field's last
  EXPECT_TRUE(Take(8, 2));                         // right after the field
}

TEST_F(FixupCursorTest, DeclarationStartsAtAValue) {
  Table({TFixupEntry::Make(0, 5, 1), TFixupEntry::Make(0, 0, 1), TFixupEntry::Make(8, 6, 1)});
  Cursor();
  // Two entries sit at 0: the declaration start is passed over and the address fixup is returned.
  EXPECT_TRUE(Take(0, 4, true));
  ASSERT_NE(taken_, nullptr);
  EXPECT_EQ(taken_->Kind(), 0);
  Cursor();
  EXPECT_FALSE(Take(0, 4, false));
  Cursor();
  EXPECT_FALSE(Take(8, 4, true));  // the second kind always refuses the value
  Cursor();
  EXPECT_TRUE(RangeFreeOfFixups(block_ + 4, 8));  // and covers no bytes
  EXPECT_TRUE(Take(9, 4));
}

TEST_F(FixupCursorTest, SavedStatesComeBack) {
  Table({TFixupEntry::Make(4, 0, 1), TFixupEntry::Make(16, 0, 1)});
  Cursor();
  EXPECT_TRUE(Take(4, 4));
  TFixupListState list;
  // Holds the list as it stands after the field at 4 was taken, with the one at 16 still ahead.
  SaveFixupList(list);
  {
    // On leaving the block it puts back both the region and the list position.
    FixupCursorScope nested;
    SetFixupBlock(block_ + 20, block_ + 20, 4);
    EXPECT_TRUE(Take(20, 4));
    EXPECT_EQ(taken_, nullptr);
  }
  EXPECT_EQ(FixupCursor.FixupsLeft, list.FixupsLeft);
  EXPECT_EQ(FixupCursor.FixupPos, list.FixupPos);
  EXPECT_EQ(FixupCursor.RegionEnd, block_ + 32);
  EXPECT_TRUE(Take(16, 4));
  EXPECT_NE(taken_, nullptr);
  // Goes back to before 16, so the same fixup can be taken a second time.
  RestoreFixupList(list);
  EXPECT_TRUE(Take(16, 4));
  EXPECT_NE(taken_, nullptr);
}

TEST_F(FixupCursorTest, IndexLookups) {
  Table({TFixupEntry::Make(2, 0, 1), TFixupEntry::Make(8, 0, 1), TFixupEntry::Make(8, 5, 1),
         TFixupEntry::Make(20, 0, 1)});
  EXPECT_EQ(FindFixupIndex(&unit_, 8), 1);  // the first entry at that offset
  EXPECT_EQ(FindFixupIndex(&unit_, 0), 0);
  // Offset 10 lies between the entries at 8 and 20, and either neighbour is accepted, so callers
  // must not count on one.
  int32_t between = FindFixupIndex(&unit_, 10);
  EXPECT_TRUE(between == 2 || between == 3) << between;  // the entry before or the first past
  EXPECT_EQ(NextFixupIndexFrom(&unit_, 0, 9), 3);
  // No entry lies at or after 21, and the result is then the entry count, 4.
  EXPECT_EQ(NextFixupIndexFrom(&unit_, 3, 21), 4);
  EXPECT_EQ(FirstFixupAtOrAfter(&unit_, 8), 1);
  // A cursor started at the entry before the region still covers the bytes
  // of a field that reaches into it.
  SetFixupBlock(block_, block_ + 3, 10);
  // The field at 2 covers bytes 2 to 5, so byte 3 is not free; the cursor sees this only if the
  // search gives entry 0, not the next one at 8.
  SetFixupListFrom(&unit_, FindFixupIndex(&unit_, 3));
  EXPECT_FALSE(RangeFreeOfFixups(block_ + 3, 1));
}

TEST_F(FixupCursorTest, FixupReferencesPrintTheTargetName) {
  Table({TFixupEntry::Make(4, 0x1, 1)});
  Cursor();
  const TFixupEntry* e = &unit_.Fixups[0];
  EXPECT_EQ(Printed([&] { EXPECT_TRUE(WriteFixupRef(e)); }), "Target {0x1}");
  EXPECT_EQ(Printed([&] {
              Printer.ShowAux = true;
              WriteFixupRef(e);
            }),
            "K1 Target {0x1}");
  EXPECT_EQ(Printed([&] { EXPECT_FALSE(WriteFixupRef(nullptr)); }), "");
  // Without a unit there is nowhere to look the name up, so even a valid entry prints nothing and
  // gives false.
  SetFixupListFrom(nullptr, 0);
  EXPECT_EQ(Printed([&] { EXPECT_FALSE(WriteFixupRef(e)); }), "");
}

}  // namespace
}  // namespace morvia
