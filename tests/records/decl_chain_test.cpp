/*
 * Checks the layout PrintDeclChain gives a linked chain of declarations: section headers,
 * separators, blank lines, indentation and wrapping. Stubs with a fixed text and a chosen section
 * stand in for real declarations, so the expected strings depend on the chain logic alone. Chain
 * links the stubs, and Print runs them through the printer with a set of flags and a base level.
 */
#include <gtest/gtest.h>

#include "records/decl_chain.h"
#include "loader/exception.h"
#include "output/printer.h"
#include "support/test_support.h"

namespace morvia {
namespace {

using testing::Printed;

// A declaration with a chosen section that prints a fixed text.
struct TStub : TNameDecl {
  TSectionKind Kind;
  std::string Text;
  bool Shown = true;
  TStub(TSectionKind K, std::string T, bool S = true) : Kind(K), Text(std::move(T)), Shown(S) {}
  TSectionKind SectionKindOf() const override { return Kind; }
  bool ShownIn(TChainKind) const override { return Shown; }
  void Print() override { EmitText(Text); }
  // The suffix makes it visible whether the chain asked for the body.
  void PrintItem(bool WithBody) override { EmitText(Text + (WithBody ? " {body}" : "")); }
};

struct StubText {
  TSectionKind Kind;
  std::string Text;
  bool Shown = true;
};

class DeclListTest : public ::testing::Test {
 protected:
  TDCURec* Chain(std::vector<StubText> Items) {
    // The fixture owns the stubs and the chain is raw pointers into them, so building a new chain
    // ends the life of the one before.
    stubs_.clear();
    for (StubText& s : Items) stubs_.push_back(std::make_unique<TStub>(s.Kind, s.Text, s.Shown));
    // Written as k + 1 < size, since size - 1 would wrap round for an empty list.
    for (size_t k = 0; k + 1 < stubs_.size(); ++k) stubs_[k]->Next = stubs_[k + 1].get();
    if (!stubs_.empty()) stubs_.back()->Next = nullptr;
    return stubs_.empty() ? nullptr : stubs_.front().get();
  }
  std::string Print(TChainKind Kind, TDCURec* First, uint8_t Flags, TSectionKind Prev = secNone,
                    int32_t Base = 0) {
    return Printed([&] {
      Printer.NestLevel = Base;
      PrintDeclChain(Kind, First, Base, 2, Flags, Prev);
      // The level is changed while sections are printed and must be back at the base on return, or
      // the caller's next lines would be indented wrongly.
      EXPECT_EQ(Printer.NestLevel, Base);
    });
  }
  static constexpr uint8_t kUnit = clSepAfterLast | clBreakAfterSep;
  static constexpr uint8_t kParams = clNoFirstBreak | clSoftBreaks;
  static constexpr uint8_t kLocals = clSepAfterLast | clIndentProcs;
  std::vector<std::unique_ptr<TStub>> stubs_;
};

TEST_F(DeclListTest, NothingVisiblePrintsNothing) {
  EXPECT_EQ(Print(ckInterface, nullptr, kUnit), "");
  // Not even the leading line break may appear when every item is hidden.
  EXPECT_EQ(Print(ckInterface, Chain({{secVar, "A", false}, {secProc, "P", false}}), kUnit), "");
}

TEST_F(DeclListTest, UnitLevelLayout) {
  // The implementation asks for bodies; the interface below prints the same kind of item without
  // one.
  EXPECT_EQ(Print(ckImplementation, Chain({{secProc, "procedure P"}, {secProc, "procedure Q"}}), kUnit),
            "\nprocedure P {body};\n\nprocedure Q {body};");
  // A procedure ends the var section, so B needs a new header, while C follows B under the same
  // one.
  EXPECT_EQ(Print(ckInterface, Chain({{secVar, "A:Integer"}, {secProc, "procedure P"}, {secVar, "B:Integer"},
                                      {secVar, "C:Integer"}}),
                  kUnit),
            "\nvar\n  A:Integer;\n\nprocedure P;\n\nvar\n  B:Integer;\n\n  C:Integer;");
}

TEST_F(DeclListTest, ParameterLayout) {
  // These flags lack clSepAfterLast, so no semicolon follows the last parameter.
  EXPECT_EQ(Print(ckProcArgs, Chain({{secNone, "A: Integer"}}), kParams), "A: Integer");
  EXPECT_EQ(Print(ckProcArgs, Chain({{secNone, "A: Integer"}, {secNone, "B: Char"}}), kParams),
            "A: Integer; B: Char");
  std::vector<StubText> many;
  for (int k = 0; k < 8; ++k) many.push_back({secNone, "Parameter" + std::to_string(k) + ": Integer"});
  // The result is not needed because the stored lines are examined. Eight texts of 19 characters
  // make 152, which cannot fit on one line; continuations start at 4 + 2 = 6 blanks.
  Print(ckProcArgs, Chain(many), kParams, secNone, 4);
  // A long list wraps after a separator; continuation lines start at the
  // base indentation plus the step.
  ASSERT_GE(Lists.MainLines.size(), 2u);
  for (size_t k = 0; k < Lists.MainLines.size(); ++k) {
    EXPECT_LE(Lists.MainLines[k].size(), 75u) << Lists.MainLines[k];
    if (k + 1 < Lists.MainLines.size()) {
      EXPECT_EQ(Lists.MainLines[k].back(), ';') << Lists.MainLines[k];
    }
    if (k > 0) {
      EXPECT_EQ(Lists.MainLines[k].rfind("      Parameter", 0), 0u) << Lists.MainLines[k];
    }
  }
}

TEST_F(DeclListTest, MemberLayouts) {
  // A record's fields start with public open: no header for public fields.
  EXPECT_EQ(Print(ckFields, Chain({{secPublic, "X: Integer"}, {secPublic, "Y: Integer"}}), clSepAfterLast,
                  secPublic),
            "\n  X: Integer;\n  Y: Integer;");
  EXPECT_EQ(Print(ckClassMembers, Chain({{secPrivate, "F: Integer"}, {secPublic, "procedure Go"},
                                         {secPublic, "property P"}}),
                  clSepAfterLast),
            "\nprivate\n  F: Integer;\npublic\n  procedure Go;\n  property P;");
}

TEST_F(DeclListTest, LocalsIndentNestedProcedures) {
  // Headers stand at the base of 4 and items at 6. The procedure gets no header, and clIndentProcs
  // puts it at the level of the items.
  EXPECT_EQ(Print(ckEmbedded, Chain({{secVar, "I: Integer"}, {secConst, "C = 1"}, {secProc, "procedure Inner"}}),
                  kLocals, secNone, 4),
            "\n    var\n      I: Integer;\n    const\n      C = 1;\n      procedure Inner;");
}

TEST_F(DeclListTest, RecordsThatAreNoDeclarationsAreRejected) {
  // Derived from another base than TNameDecl: such a record in the chain must raise an exception
  // and not be passed over silently.
  struct TOther : TBaseDef {};
  TOther other;
  EXPECT_THROW(Print(ckInterface, &other, kUnit), EInvalidCast);
}

}  // namespace
}  // namespace morvia
