// The declarations model: values as data beside their texts, the identity of
// every declaration, and the directives by the listing's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "golden/golden_case.h"
#include "listing/listing_api.h"

namespace morvia {
namespace {

// The declarations of a golden case's unit, names as their bytes.
std::vector<DeclInfo> DeclsOf(const std::string& Case) {
  for (const testing::GoldenEntry& e : testing::GoldenCases()) {
    if (e.Name != Case) continue;
    testing::GoldenCase c;
    c.Name = e.Name;
    e.Build(c);
    ListingOptions o = c.Options;
    o.RawBytes = true;
    o.Declarations = true;
    o.Text = false;
    return ListUnitImage(c.Image, Case + ".dcu", o).Declarations;
  }
  throw std::runtime_error("no golden case " + Case);
}

const DeclInfo& Named(const std::vector<DeclInfo>& Decls, const std::string& Name) {
  auto it = std::find_if(Decls.begin(), Decls.end(), [&](const DeclInfo& D) { return D.Name == Name; });
  if (it == Decls.end()) throw std::runtime_error("no declaration " + Name);
  return *it;
}

std::string Bytes(const TValue& V) { return std::string(V.Bytes.begin(), V.Bytes.end()); }

TEST(DeclModel, ScalarConstantsAreNumbersBesideTheirText) {
  const auto decls = DeclsOf("ValuesOrdinals");
  struct Case {
    const char* Name;
    TValue::TScalar Scalar;
    int64_t Int;
    const char* Text;
  };
  const Case cases[] = {
      {"I8Min", TValue::sInteger, -128, "-$80"},
      {"U32Max", TValue::sInteger, 0xFFFFFFFF, "$FFFFFFFF"},
      {"I64Min", TValue::sInteger, INT64_MIN, "-$8000000000000000"},
      {"BoolTrue", TValue::sBoolean, 1, "true"},
      {"BoolTwo", TValue::sBoolean, 2, "true{$02}"},
      {"CharQuote", TValue::sChar, '\'', "'''{#$27}"},
      {"WideTab", TValue::sWideChar, 9, "#9"},
      {"ColorGreen", TValue::sEnum, 1, "Green"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const DeclInfo& d = Named(decls, c.Name);
    ASSERT_TRUE(d.Value && d.ValueData);
    EXPECT_EQ(*d.Value, c.Text);
    EXPECT_EQ(d.ValueData->Kind, TValue::vScalar);
    EXPECT_EQ(d.ValueData->Scalar, c.Scalar);
    EXPECT_EQ(d.ValueData->Int, c.Int);
    EXPECT_EQ(d.ValueData->Text, c.Text);
  }
  // An ordinal without a name is its type's name around its number.
  const TValue& beyond = *Named(decls, "ColorBeyond").ValueData;
  EXPECT_EQ(beyond.Kind, TValue::vEnumCast);
  EXPECT_EQ(beyond.Text, "TColor");
  ASSERT_EQ(beyond.Items.size(), 1u);
  EXPECT_EQ(beyond.Items[0].Int, 7);
  // A constant no type shows is a typecast: its text names the type by its
  // index, the text it is compared by does not, the data has the number.
  const DeclInfo& unknown = Named(decls, "OfUnknownType");
  EXPECT_EQ(*unknown.Value, "{T#63}($123456789)");
  EXPECT_EQ(unknown.ValueKey, "($123456789)");
  EXPECT_EQ(unknown.ValueData->Kind, TValue::vTypecast);
  EXPECT_EQ(unknown.ValueData->TypeIndex, 0x63);
  EXPECT_EQ(unknown.ValueData->Int, 0x123456789);
  EXPECT_EQ(Named(decls, "OfVariant").ValueKey, "Variant(-$1)");
}

TEST(DeclModel, StructuredValuesKeepTheirElements) {
  const auto decls = DeclsOf("ValuesStructured");
  const TValue& matrix = *Named(decls, "Matrix").ValueData;
  ASSERT_EQ(matrix.Kind, TValue::vArray);
  ASSERT_EQ(matrix.Items.size(), 2u);
  ASSERT_EQ(matrix.Items[1].Items.size(), 3u);
  EXPECT_EQ(matrix.Items[1].Items[2].Int, 6);
  const TValue& nested = *Named(decls, "Nested").ValueData;
  ASSERT_EQ(nested.Kind, TValue::vRecord);
  EXPECT_EQ(nested.Names, (std::vector<std::string>{"Name", "Pair"}));
  EXPECT_EQ(nested.Items[0].Kind, TValue::vString);
  EXPECT_EQ(Bytes(nested.Items[0]), "ok");
  EXPECT_EQ(nested.Items[1].Items[1].Text, "Blue");
  EXPECT_TRUE(nested.Complete);
  // A field that cannot be shown: the record's bytes follow raw.
  const TValue& lost = *Named(decls, "LostField").ValueData;
  EXPECT_EQ(lost.Items.back().Scalar, TValue::sUnknown);
  EXPECT_FALSE(lost.Complete);
  ASSERT_EQ(lost.Tail.size(), 1u);
  EXPECT_EQ(lost.Tail[0].Kind, TValue::vDump);
  // The bytes its type does not show follow the value raw.
  const TValue& colors = *Named(decls, "Colors").ValueData;
  ASSERT_EQ(colors.Tail.size(), 1u);
  EXPECT_EQ(colors.Tail[0].Kind, TValue::vRawRange);
  EXPECT_EQ(colors.Tail[0].RawAt, 0x24);

  const auto sets = DeclsOf("ValuesSets");
  const TValue& letters = *Named(sets, "Letters").ValueData;
  ASSERT_EQ(letters.Kind, TValue::vSet);
  ASSERT_EQ(letters.Items.size(), 3u);
  EXPECT_EQ(letters.Items[0].Items.size(), 1u);  // #1
  ASSERT_EQ(letters.Items[2].Items.size(), 2u);  // 'a'..'z'
  EXPECT_EQ(letters.Items[2].Items[0].Int, 'a');
  EXPECT_EQ(letters.Items[2].Items[1].Int, 'z');
  EXPECT_TRUE(Named(sets, "Empty").ValueData->Items.empty());
}

TEST(DeclModel, PointersByTheirTargets) {
  const auto decls = DeclsOf("ValuesPointers");
  const TValue& into = *Named(decls, "IntoVariable").ValueData;
  ASSERT_EQ(into.Kind, TValue::vPointer);
  EXPECT_EQ(into.TargetName, "Table");
  EXPECT_EQ(into.TargetText, "Table {0xD}");
  EXPECT_EQ(into.Int, 0x10);
  const TValue& shared = *Named(decls, "ToImport").ValueData;
  EXPECT_EQ(shared.TargetName, "Shared");
  EXPECT_NE(shared.TargetUnit, "Values");  // the used unit it is imported from
  const TValue& chars = *Named(decls, "CharsAtStart").ValueData;
  EXPECT_TRUE(chars.HasLiteral);
  EXPECT_EQ(Bytes(chars), "hello");
  EXPECT_EQ(Named(decls, "NilPointer").ValueData->Scalar, TValue::sNil);
  EXPECT_EQ(Named(decls, "NoFixup").ValueData->Scalar, TValue::sAddress);
  EXPECT_EQ(Named(decls, "NoFixup").ValueData->Int, 0x0040A000);
  EXPECT_EQ(Bytes(*Named(decls, "ConstText").ValueData), "abc");
}

TEST(DeclModel, EveryDeclarationHasItsUnitAndSlot) {
  const auto decls = DeclsOf("DeclClassResolved");
  ASSERT_FALSE(decls.empty());
  for (const DeclInfo& d : decls) {
    EXPECT_EQ(d.Id.Index, d.AddrIndex) << d.Name;
    EXPECT_FALSE(d.Id.Unit.empty()) << d.Name;
    for (const DeclInfo& m : d.Members) {
      EXPECT_EQ(m.Id.Unit, d.Id.Unit);
      EXPECT_GT(m.Id.Index, 0) << m.Name;
    }
  }
}

// "overload" is the listing's rule in the model too: an abstract method's
// negative VProc has the bit set but is no overload.
TEST(DeclModel, OverloadIsTheListingsDirective) {
  const auto decls = DeclsOf("DeclRoutines");
  int overloads = 0;
  for (const DeclInfo& d : decls) {
    if (d.Kind != "procedure" && d.Kind != "function") continue;
    const bool model = std::count(d.Directives.begin(), d.Directives.end(), "overload") > 0;
    EXPECT_EQ(model, d.Text.find("overload") != std::string::npos) << d.Text;
    overloads += model;
  }
  EXPECT_GT(overloads, 0);
  const DeclInfo& abstracted = Named(decls, "Abstracted");
  EXPECT_TRUE(abstracted.Directives.empty());
}

}  // namespace
}  // namespace morvia
