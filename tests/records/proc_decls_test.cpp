/*
 * Builds small unit images byte by byte, loads them and checks the procedure and method records
 * that come out, then where the listing shows them. The write order in each test mirrors the read
 * order of the loader, so one field too many or too few would shift everything after it. Loaded
 * records are fetched by address index, counted from 1.
 */
#include <gtest/gtest.h>

#include "loader/listing_run.h"
#include "loader/unit.h"
#include "loader/listing_run.h"
#include "output/options.h"
#include "loader/listing_run.h"
#include "records/proc_decls.h"
#include "loader/listing_run.h"
#include "support/test_support.h"

namespace morvia {
namespace {

using testing::ListingOf;
using testing::LoadImage;
using testing::StartUnit;

TEST(ProcDecls, UnitProceduresReadOnlyWhatTheirKindHas) {
  auto w = StartUnit(5);
  // The byte after the name selects the layout: 0 brings one byte and a size, 1 two bytes and a
  // size, 2 nothing, so the size of the third stays 0.
  w.Tag('(').Name("").Byte(0).Byte(0x11).PackedUInt(0x40)
      .Tag('(').Name(".").Byte(1).Byte(0x22).Byte(0x33).PackedUInt(0x50)
      .Tag('(').Name("").Byte(2)
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  auto* a = dynamic_cast<TProcDecl*>(u->AddrDeclAt(1));
  auto* b = dynamic_cast<TProcDecl*>(u->AddrDeclAt(2));
  auto* c = dynamic_cast<TProcDecl*>(u->AddrDeclAt(3));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->B0, 0x11);
  EXPECT_EQ(a->Sz, 0x40u);
  EXPECT_EQ(b->D1_B0, 0x33);
  EXPECT_EQ(b->Sz, 0x50u);
  EXPECT_EQ(c->Sz, 0u);
  EXPECT_EQ(a->Params, nullptr);
}

TEST(ProcDecls, MethodFieldOrderByGeneration) {
  for (int v : {2, 3}) {
    SCOPED_TRACE(v);
    auto w = StartUnit(v);
    // A class whose only member is a nameless method: flags, then the two
    // indices in the generation's order, then hImp.
    w.TypeHeader('F', 4).PackedUInt(0).PackedUInt(0).PackedInt(4).PackedUInt(0).PackedUInt(0).PackedUInt(0)
        .PackedUInt(0).Byte(0);
    // Later generations have one more packed number before the members.
    if (v > 2) w.PackedInt(0);
    // The values 7 and 9 differ so that a swap shows: generation 2 reads offset 7 and type 9,
    // generation 3 the reverse.
    w.Tag('-').Name("").PackedUInt(0x22).PackedUInt(7).PackedUInt(9).PackedUInt(0x1234).Tag('c').Tag(0x90);
    auto u = LoadImage(w.Finish());
    auto* m = dynamic_cast<TMethodDecl*>(u->AddrDeclAt(1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Ofs, v == 2 ? 7 : 9);
    EXPECT_EQ(m->TypeIndex, v == 2 ? 9 : 7);
    EXPECT_EQ(m->hImp, 0x1234u);
    EXPECT_FALSE(m->InIntf);
    EXPECT_EQ(m->SectionKindOf(), secPublic);
  }
}

TEST(ProcDecls, VisibilityAndSections) {
  EXPECT_EQ(VisibilityOf(0), secPrivate);
  EXPECT_EQ(VisibilityOf(2), secPublic);
  EXPECT_EQ(VisibilityOf(4), secProtected);
  // The bits of 0x21 lie outside the visibility and are masked off: 0x2B still gives 10,
  // published.
  EXPECT_EQ(VisibilityOf(10 | 0x21), secPublished);
  EXPECT_EQ(VisibilityOf(6), secNone);
}

TEST(ProcDecls, InterfaceListShowsOnlyInterfaceProcedures) {
  ResetOptionsToDefaults();
  auto w = StartUnit(5);
  // The byte 0x80 puts Visible in the interface and brings four extra bytes, which Hidden, with 0
  // there, lacks.
  w.Tag('(').Name("Visible").Byte(0x80).U32(0).Byte(0).PackedUInt(0).PackedInt(0).PackedUInt(0).Tag('c')
      .Tag('(').Name("Hidden").Byte(0).Byte(0).PackedUInt(0).PackedInt(0).PackedUInt(0).Tag('c')
      .Tag(0x90);
  auto u = LoadImage(w.Finish());
  std::string text = ListingOf(u.get());
  size_t impl = text.find("implementation");
  // The first match has to lie before the implementation heading, the last one behind it, so
  // Visible is listed twice.
  EXPECT_LT(text.find("procedure Visible;"), impl);
  EXPECT_GT(text.find("procedure Hidden;"), impl);
  EXPECT_GT(text.rfind("procedure Visible;"), impl);  // all procedures are in the implementation
  auto* visible = dynamic_cast<TProcDecl*>(u->AddrDeclAt(1));
  {
    // Shown as a method in a run: not in that run's interface list, and in
    // every list once the run is over.
    ListingRunScope run(u.get());
    ListingRun.ShownAsMethod.Insert(visible);
    EXPECT_FALSE(visible->ShownIn(ckInterface));
    EXPECT_TRUE(visible->ShownIn(ckImplementation));
  }
  EXPECT_TRUE(visible->ShownIn(ckInterface));
}

}  // namespace
}  // namespace morvia
