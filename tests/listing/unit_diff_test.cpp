// The comparison over declarations given as values: what the generated
// units cannot hold yet (interfaces, typed constant values, overloads).
#include <gtest/gtest.h>

#include <functional>

#include "listing/unit_diff.h"

namespace morvia {
namespace {

// The section defaults to "interface" because declarations of the implementation are left out of
// the comparison, as the last row of the table checks.
DeclInfo Decl(std::string Kind, std::string Name, std::string Section = "interface") {
  DeclInfo d;
  d.Kind = std::move(Kind);
  d.Name = std::move(Name);
  d.Section = std::move(Section);
  return d;
}

// Members carry an empty section; they are reached through the Members of their type.
DeclInfo Method(std::string Name, std::vector<std::string> Directives = {}) {
  DeclInfo m = Decl("method", std::move(Name), "");
  m.Directives = std::move(Directives);
  m.CallingConvention = "register";
  return m;
}

// The name is fixed, so two calls describe the old and new form of one type and differ only in
// members or GUID.
DeclInfo Interface(std::vector<DeclInfo> Members, std::string Guid = "{00000000-0000-0000-C000-000000000046}") {
  DeclInfo t = Decl("type", "IFoo");
  t.TypeKind = "interface";
  t.Size = 4;
  t.Guid = std::move(Guid);
  t.Members = std::move(Members);
  return t;
}

DeclInfo Routine(std::string Name, std::vector<std::string> ParamTypes) {
  DeclInfo r = Decl("procedure", std::move(Name));
  r.CallingConvention = "register";
  r.Directives = {"overload"};
  for (std::string& t : ParamTypes) {
    ParamInfo p;
    p.Name = "A";
    p.Mode = "value";
    p.Type = std::move(t);
    r.Params.push_back(std::move(p));
  }
  return r;
}

// Every change as "Entry.Member: what old -> new", with " !" when it breaks;
// added and removed entries as "+Name" and "-Name".
void Flatten(const std::vector<DiffEntry>& Entries, const std::string& Prefix, std::vector<std::string>& Out) {
  for (const DiffEntry& e : Entries) {
    std::string name = Prefix + e.Name;
    // A changed entry adds no line of its own; it appears through its changes and its members.
    if (e.Kind != DiffKind::Changed) Out.push_back((e.Kind == DiffKind::Added ? "+" : "-") + name + (e.Breaking ? " !" : ""));
    for (const DiffChange& c : e.Changes)
      Out.push_back(name + ": " + c.What + " " + c.Old + " -> " + c.New + (c.Breaking ? " !" : ""));
    // The prefix grows with each level, so method B of IFoo comes out as IFoo.B.
    Flatten(e.Members, name + ".", Out);
  }
}

// One row of the table: the two declaration lists and the flattened changes expected from them, in
// exact order.
struct ModelCase {
  const char* Name;
  std::vector<DeclInfo> Old, New;
  std::vector<std::string> Changes;
  // Adjusts the facts that are not part of a declaration. It comes last and defaults to null so
  // that most rows can leave it out.
  std::function<void(DiffInput&, DiffInput&)> Facts = nullptr;
};

TEST(UnitDiff, DeclarationsGivenAsValues) {
  DeclInfo typed = Decl("typed const", "Limit");
  typed.Type = "Integer";
  typed.Value = typed.ValueKey = "5";
  DeclInfo typed6 = typed;
  typed6.Value = typed6.ValueKey = "6";
  DeclInfo cls = Decl("type", "TFoo");
  cls.TypeKind = "class";
  cls.AddrIndex = 7;
  DeclInfo dyn = cls;
  dyn.Members = {Method("A", {"dynamic"}), Method("B", {"dynamic"})};
  DeclInfo dynSwapped = cls;
  dynSwapped.Members = {Method("B", {"dynamic"}), Method("A", {"dynamic"})};
  DeclInfo proc = Decl("procedure", "Run");
  proc.CallingConvention = "register";
  DeclInfo func = proc;
  func.Kind = "function";
  func.Result = "Integer";
  // The value's text, and the text the model gives for comparing it (the
  // same but for a typecast's type index, which it leaves out).
  auto valued = [](const char* Kind, std::string Value, std::string Key = {}) {
    DeclInfo d = Decl(Kind, "Limit");
    d.ValueKey = Key.empty() ? Value : Key;
    d.Value = std::move(Value);
    return d;
  };
  auto alias = [](std::string Definition) {
    DeclInfo d = Decl("type", "TPair");
    d.TypeKind = "array";
    d.Type = std::move(Definition);
    return d;
  };
  auto intf = [](std::vector<std::string> Names) {
    return [Names](DiffInput&, DiffInput& New) { New.Facts.ClassInterfaces = {{7, Names}}; };
  };
  const std::vector<ModelCase> cases = {
      {"InterfaceMethodsSwapped", {Interface({Method("A"), Method("B")})}, {Interface({Method("B"), Method("A")})},
       {"IFoo.B: slot #1 -> #0 !", "IFoo.A: slot #0 -> #1 !"}},
      {"InterfaceMethodAppended", {Interface({Method("A")})}, {Interface({Method("A"), Method("B")})}, {"+IFoo.B"}},
      {"InterfaceGuid", {Interface({})}, {Interface({}, "{11111111-0000-0000-C000-000000000046}")},
       {"IFoo: GUID {00000000-0000-0000-C000-000000000046} -> {11111111-0000-0000-C000-000000000046} !"}},
      {"TypedConstantValue", {typed}, {typed6}, {"Limit: value 5 -> 6"}},
      {"DynamicMethodsSwapped", {dyn}, {dynSwapped}, {"TFoo.B: dynamic slot #1 -> #0 !", "TFoo.A: dynamic slot #0 -> #1 !"}},
      {"ProcedureBecomesFunction", {proc}, {func}, {"Run: kind procedure -> function !", "Run: result  -> Integer !"}},
      // Overloads are told apart by their place among the routines of that name.
      {"SecondOverloadChanged", {Routine("Add", {"Integer"}), Routine("Add", {"Double"})},
       {Routine("Add", {"Integer"}), Routine("Add", {"Extended"})}, {"Add: parameters (A: Double) -> (A: Extended) !"}},
      {"ClassInterfaceAdded", {cls}, {cls}, {"TFoo: interfaces  -> IFoo"}, intf({"IFoo"})},
      {"ClassInterfaceRemoved", {cls}, {cls}, {"TFoo: interfaces IFoo ->  !"},
       [](DiffInput& Old, DiffInput&) { Old.Facts.ClassInterfaces = {{7, {"IFoo"}}}; }},
      // Values and definitions are Pascal text: line breaks and the case of
      // identifiers do not count, the characters of a quoted string do.
      {"ValueOverSeveralLines", {valued("typed const", "(X: 1;\n    Y: 2)")}, {valued("typed const", "(X: 1; Y: 2)")}, {}},
      {"ValueIdentifiersInAnotherCase", {valued("const", "[clRed, clBlue]")}, {valued("const", "[CLRED, clblue]")}, {}},
      {"QuotedStringsKeepCaseAndSpaces", {valued("const", "'a  b'"), valued("resourcestring", "'Ok'")},
       {valued("const", "'a b'"), valued("resourcestring", "'OK'")},
       {"Limit: value 'a  b' -> 'a b'", "Limit: value 'Ok' -> 'OK'"}},
      // A value that is a typecast names its type by its index in the unit's
      // type table, which moves from build to build: it is compared without.
      {"TypeIndexInAValue", {valued("const", "{T#1}System.Integer($A)", "System.Integer($A)")},
       {valued("const", "{T#3}System.Integer($A)", "System.Integer($A)")}, {}},
      {"ValueOfAMovedType", {valued("const", "{T#1}System.Integer($A)", "System.Integer($A)")},
       {valued("const", "{T#3}System.Integer($B)", "System.Integer($B)")},
       {"Limit: value System.Integer($A) -> System.Integer($B)"}},
      {"DefinitionOverSeveralLines", {alias("array[0..1] of\n  System.Byte")}, {alias("array[0..1] of SYSTEM.Byte")}, {}},
      {"DefinitionChangedOnItsSecondLine", {alias("array[0..1] of\n  System.Byte")}, {alias("array[0..1] of\n  System.Word")},
       {"TPair: definition array[0..1] of System.Byte -> array[0..1] of System.Word !"}},
      {"ImplementationDeclarationsIgnored", {Decl("var", "Hidden", "implementation")}, {}, {}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DiffInput o, n;
    o.Declarations = c.Old;
    n.Declarations = c.New;
    if (c.Facts) c.Facts(o, n);
    UnitDiff d = CompareUnits(o, n, DiffOptions{});
    std::vector<std::string> got;
    Flatten(d.Interface, "", got);
    EXPECT_EQ(got, c.Changes);
    EXPECT_EQ(d.Status(), c.Changes.empty() ? 0 : 1);
  }
}

}  // namespace
}  // namespace morvia
