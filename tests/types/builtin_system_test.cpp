#include <gtest/gtest.h>

#include "loader/builtin_system.h"
#include "loader/format_tags.h"
#include "loader/format_traits.h"
#include "loader/unit.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {
namespace {

TTypeDef* TypeOf(TUnit& U, std::string_view Name) {
  TBaseDef* b = U.FindTypeByName(Name, 0);
  return b ? b->AsTypeDef() : nullptr;
}

// Every generation has its System types, each definition whole: every type
// a definition names is in the table; aliases share a definition; the types
// that changed between generations have their generation's size and range.
TEST(BuiltInSystem, EachGenerationHasItsTypes) {
  for (int g = 0; g < kFormatGenerationCount; ++g) {
    const TFormatTraits& traits = kFormatGenerations[g];
    SCOPED_TRACE(traits.Generation);
    std::unique_ptr<TUnit> u = MakeBuiltInSystem(traits);
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->BuiltIn);
    EXPECT_EQ(u->UnitName, "System");
    EXPECT_EQ(u->Traits, &traits);
    for (TBaseDef* b : u->TypeTable) {
      ASSERT_NE(b, nullptr);
      TTypeDef* t = b->AsTypeDef();
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->Owner, u.get());
      int32_t ref = -1;
      if (auto* p = dynamic_cast<TPtrDef*>(t)) ref = p->TargetType;
      if (auto* a = dynamic_cast<TArrayDef*>(t)) ref = a->ElemType != 0 && a->IndexType != 0 ? a->ElemType : 0;
      if (auto* c = dynamic_cast<TObjVMTDef*>(t)) ref = c->RefType;
      if (ref != -1) {
        EXPECT_NE(u->TypeDefAt(ref), nullptr) << b->NameString();
      }
    }
    for (std::string_view name : {"Integer", "string", "PCHAR", "TObject", "TClass", "IUnknown", "Variant",
                                  "TDateTime", "Currency", "Comp", "TGUID", "WideString", "Int64"})
      EXPECT_NE(TypeOf(*u, name), nullptr) << name;
    EXPECT_EQ(TypeOf(*u, "TNoSuchType"), nullptr);
    EXPECT_EQ(TypeOf(*u, "Longint"), TypeOf(*u, "Integer"));
    EXPECT_EQ(TypeOf(*u, "AnsiString"), TypeOf(*u, "String"));
    EXPECT_EQ(TypeOf(*u, "PChar"), TypeOf(*u, "PAnsiChar"));
    EXPECT_EQ(*TypeOf(*u, "Char")->DefPos, tag::CharRange);
    EXPECT_EQ(*TypeOf(*u, "Boolean")->DefPos, tag::BoolRange);
    EXPECT_EQ(TypeOf(*u, "ShortString")->Sz, 256);
    EXPECT_EQ(TypeOf(*u, "TGUID")->Sz, 16);
    // Real and Cardinal as the generation's System declares them.
    const bool old = traits.Generation <= 3;
    EXPECT_EQ(TypeOf(*u, "Real")->Sz, old ? 6 : 8);
    auto* cardinal = dynamic_cast<TRangeBaseDef*>(TypeOf(*u, "Cardinal"));
    ASSERT_NE(cardinal, nullptr);
    EXPECT_EQ(cardinal->Hi.Value(), old ? 0x7FFFFFFF : 0xFFFFFFFF);
    // The root of the interfaces.
    auto* unknown = dynamic_cast<TInterfaceDef*>(TypeOf(*u, "IUnknown"));
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown, TypeOf(*u, "IInterface"));
    EXPECT_EQ(unknown->Parent, 0);
  }
}

}  // namespace
}  // namespace morvia
