/*
 * Runs the diff command on pairs of small units built in memory and checks its text report, its
 * JSON report, its exit status and its error lines. Helpers describe routines, properties and
 * classes, a DiffUnit turns the descriptions into a file image, and RunDiff writes two images to a
 * temporary directory and runs the command line on them. Most expectations sit in the table that
 * Cases returns, which PairsOfUnits walks in text and in JSON. Status 0 stands for equal contents
 * even if the stamps differ, 1 for a reported difference and 2 for bad input or usage. The later
 * tests cover what the table does not hold: a UnitDiff filled by hand, single JSON values, used
 * units, standard input and failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "cli/diff_command.h"
#include "cli/json_schema_check.h"
#include "listing/listing_api.h"
#include "support/test_support.h"
#include "writer/diff_units.h"

namespace morvia {
namespace {

using namespace testing;

using DiffRun = CliRun;

// The temporary directory object lives until Morvia has returned, so both files exist for the
// whole run. The flags go after the two paths.
DiffRun RunDiff(const std::vector<uint8_t>& Old, const std::vector<uint8_t>& New, std::vector<std::string> Flags = {}) {
  TempDir dir;
  std::vector<std::string> args = {"diff", dir.Write("Old.dcu", Old), dir.Write("New.dcu", New)};
  args.insert(args.end(), Flags.begin(), Flags.end());
  return Morvia(args);
}

// A Result of 0 gives a procedure and a type index gives a function, as the headings in the table
// show. Interface keeps its default, which puts the routine in the interface part of the report.
DiffProc Routine(std::string Name, std::vector<DiffParam> Params = {}, uint32_t Result = 0) {
  DiffProc p;
  p.Name = std::move(Name);
  p.Params = std::move(Params);
  p.Result = Result;
  return p;
}

// Differs from Routine only in the Interface flag. Such a routine is left out of the comparison
// unless --all is given: the same pair of Helper routines gives status 0 without the flag and 1
// with it.
DiffProc Impl(std::string Name, std::vector<DiffParam> Params = {}) {
  DiffProc p = Routine(std::move(Name), std::move(Params));
  p.Interface = false;
  return p;
}

// The routine implementing a method of TFoo, the unit's first own type: it
// takes Self first, as a compiled method does.
DiffProc MethodImpl(std::string Name, std::vector<DiffParam> Params = {}) {
  // Self goes in front so that the declared parameters keep their order behind it. The type index
  // is right only while no other type is declared before TFoo in the unit.
  Params.insert(Params.begin(), DiffParam{"Self", kFirstOwnType});
  return Impl(std::move(Name), std::move(Params));
}

// Replaces the bytes but leaves Refs alone, so a routine that already has fixups needs offsets
// that fit the new code.
DiffProc Coded(DiffProc P, std::vector<uint8_t> Code) {
  P.Code = std::move(Code);
  return P;
}

// MOV EAX,[Var]; RET.
DiffProc Reading(DiffProc P, std::string Var) {
  // The opcode A1 is followed by a four-byte address, left zero here. The fixup at offset 1 names
  // the variable that belongs there. With the RET this makes 6 bytes, the old size in the cases
  // where the code grows.
  P.Code = {0xA1, 0, 0, 0, 0, 0xC3};
  P.Refs = {{1, std::move(Var)}};
  return P;
}

// An empty Write means that the property has no write accessor, which the report shows as (none).
// The type stays at the default, printed as System.Integer.
DiffProperty Property(std::string Name, std::string Read, std::string Write = "") {
  DiffProperty p;
  p.Name = std::move(Name);
  p.Read = std::move(Read);
  p.Write = std::move(Write);
  return p;
}

// A class TFoo with two fields, two virtual methods and a property; Change
// edits it before the unit is built.
DiffUnit WithClass(uint32_t Stamp, const std::function<void(DiffClass&, DiffUnit&)>& Change = nullptr,
                   int Generation = 5) {
  DiffUnit u("Demo", Stamp);
  u.Generation(Generation);
  // The Impl strings in c.Methods refer to these routines by name. The report takes a method's
  // parameters from its routine, so a Change that points a method at another one must also add
  // that routine.
  u.Proc(MethodImpl("TFoo.Run")).Proc(MethodImpl("TFoo.Stop")).Proc(MethodImpl("TFoo.GetX"));
  DiffClass c;
  c.Name = "TFoo";
  c.InstanceSize = 12;
  // Two four-byte fields at 4 and 8 end at 12, which is the instance size. Offset 0 stays free
  // because a 32-bit Delphi object starts with its method table pointer.
  c.Fields = {{"FX", kInteger, 4}, {"FY", kInteger, 8}};
  // The order of this list decides the virtual slots: Run gets #0 and Stop gets #1. The cases that
  // swap or append methods rely on it.
  c.Methods = {{"Run", "TFoo.Run", 2 | kVirtual}, {"Stop", "TFoo.Stop", 2 | kVirtual}};
  c.Properties = {Property("X", "FX", "FX")};
  // Runs after the defaults are set and before the class is handed to the unit, so an edit reaches
  // the image. Changes address members by position: Fields[0] is FX, Methods[0] is Run,
  // Properties[0] is X. Reordering the defaults would silently alter what those cases test. A
  // Change may add routines to the unit, but a type added here would come before TFoo and take the
  // index that Self refers to.
  if (Change) Change(c, u);
  u.Class(c);
  return u;
}

// Old and New are functions, not images, so a unit is built when its case runs and built afresh
// for the JSON run. Lines may name just a part of the report, since HasLines skips what lies
// between, but leading spaces count. Absent is searched as plain substrings, and in the text
// report only.
struct PairCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Old, New;
  std::vector<std::string> Flags;
  int Status;
  std::vector<std::string> Lines;  // each a whole line of the report, in this order
  std::vector<std::string> Absent = {};  // texts that must not appear in the report
};

// The stamp line and the end line follow from the status in most cases.
const std::string kDiffers = "{ stamp $00000001 -> $00000002; the interfaces differ }";

std::vector<PairCase> Cases(int Generation) {
  // The returned function runs after Cases has returned, so it holds copies of the stamp, the fill
  // function and the generation. Captures by reference would dangle.
  auto unit = [Generation](uint32_t Stamp, std::function<void(DiffUnit&)> Fill) {
    return [Stamp, Fill, Generation] {
      DiffUnit u("Demo", Stamp);
      u.Generation(Generation);
      Fill(u);
      return u.Image();
    };
  };
  // Like unit, but starts from the class that WithClass makes. Passing nullptr gives an empty
  // function, which WithClass skips, so cls(1, nullptr) is the unedited class.
  auto cls = [Generation](uint32_t Stamp, std::function<void(DiffClass&, DiffUnit&)> Change) {
    return [Stamp, Change, Generation] { return WithClass(Stamp, Change, Generation).Image(); };
  };
  const std::vector<DiffParam> a = {{"A"}};
  return {
      {"RoutineParameters", unit(1, [a](DiffUnit& u) { u.Proc(Routine("P", a)); }),
       unit(2, [](DiffUnit& u) { u.Proc(Routine("P", {{"A"}, {"B", kByte, true}})); }), {}, 1,
       {kDiffers, "~ procedure P(A: System.Integer; var B: System.Byte);  { breaks old code }",
        "    parameters: (A: System.Integer) -> (A: System.Integer; var B: System.Byte)  { breaks old code }"}},
      {"ParameterNameOnly", unit(1, [a](DiffUnit& u) { u.Proc(Routine("P", a)); }),
       unit(2, [](DiffUnit& u) { u.Proc(Routine("P", {{"Value"}})); }), {}, 1,
       {"~ procedure P(Value: System.Integer);",
        "    parameter names: (A: System.Integer) -> (Value: System.Integer)"}},
      // A parameter the compiler made is named as the listing names it.
      {"HiddenParameter", unit(1, [a](DiffUnit& u) { u.Proc(Routine("P", a)); }),
       unit(2, [](DiffUnit& u) { u.Proc(Routine("P", {{".", kByte}, {"A"}})); }), {}, 1,
       {"~ procedure P(_Dv_: System.Byte; A: System.Integer);  { breaks old code }"}},
      {"RoutineResult", unit(1, [](DiffUnit& u) { u.Proc(Routine("F", {}, kInteger)); }),
       unit(2, [](DiffUnit& u) { u.Proc(Routine("F", {}, kByte)); }), {}, 1,
       {"~ function F: System.Byte;  { breaks old code }",
        "    result: System.Integer -> System.Byte  { breaks old code }"}},
      {"CallingConvention", unit(1, [](DiffUnit& u) { u.Proc(Routine("P")); }),
       unit(2,
            [](DiffUnit& u) {
              DiffProc p = Routine("P");
              // The report prints 3 as stdcall and the default as register. The two conventions
              // pass arguments differently, so a caller compiled for one cannot call the other,
              // and the change counts as breaking.
              p.CallConv = 3;
              u.Proc(p);
            }),
       {}, 1, {"    calling convention: register -> stdcall  { breaks old code }"}},
      {"Overload", unit(1, [](DiffUnit& u) { u.Proc(Routine("P")); }),
       unit(2,
            [](DiffUnit& u) {
              DiffProc p = Routine("P");
              // The parameter list stays the same on both sides, so the case shows that the
              // directive alone counts as breaking.
              p.Overload = true;
              u.Proc(p);
            }),
       {}, 1, {"~ procedure P; overload;  { breaks old code }", "    overload: (none) -> overload  { breaks old code }"}},
      {"RoutineAddedAndRemoved", unit(1, [](DiffUnit& u) { u.Proc(Routine("Gone")); }),
       unit(2, [](DiffUnit& u) { u.Proc(Routine("Added")); }), {}, 1,
       {"+ procedure Added;", "- procedure Gone;  { breaks old code }",
        "{ 2 interface entries differ, 1 of them breaking code built against the old unit }"}},
      {"ConstantValue", unit(1, [](DiffUnit& u) { u.Const("Max", 10); }),
       unit(2, [](DiffUnit& u) { u.Const("Max", 11); }), {}, 1,
       {"{ 1 interface entry differs, 0 of them breaking code built against the old unit }"}},
      {"ConstantAdded", unit(1, [](DiffUnit& u) { u.Const("Max", 10); }),
       unit(2, [](DiffUnit& u) { u.Const("Max", 10).Const("Min", 1); }), {}, 1,
       {"{ 1 interface entry differs, 0 of them breaking code built against the old unit }"}},
      {"VariableRetyped", unit(1, [](DiffUnit& u) { u.Var("Count"); }),
       unit(2, [](DiffUnit& u) { u.Var("Count", kByte); }), {}, 1,
       {"~ var Count: System.Byte;  { breaks old code }",
        "    type: System.Integer -> System.Byte  { breaks old code }"}},
      {"EnumValueAdded", unit(1, [](DiffUnit& u) { u.Enum("TColor", {"clRed", "clGreen"}); }),
       unit(2, [](DiffUnit& u) { u.Enum("TColor", {"clRed", "clGreen", "clBlue"}); }), {}, 1,
       {"~ type TColor = (clRed, clGreen, clBlue);",
        "    values: (clRed, clGreen) -> (clRed, clGreen, clBlue)"}},
      {"EnumValuesReordered", unit(1, [](DiffUnit& u) { u.Enum("TColor", {"clRed", "clGreen"}); }),
       unit(2, [](DiffUnit& u) { u.Enum("TColor", {"clGreen", "clRed"}); }), {}, 1,
       {"    values: (clRed, clGreen) -> (clGreen, clRed)  { breaks old code }"}},
      {"RecordSizeAndOffsets", unit(1, [](DiffUnit& u) { u.Record("TPoint", 8, {{"X", kInteger, 0}, {"Y", kInteger, 4}}); }),
       unit(2, [](DiffUnit& u) {
         // Z is put between the old fields, so Y moves from 4 to 8 and the size grows from 8 to
         // 12. Z itself is reported as a plain addition; the breaking marks come from the size and
         // from the moved Y.
         u.Record("TPoint", 12, {{"X", kInteger, 0}, {"Z", kInteger, 4}, {"Y", kInteger, 8}});
       }),
       {}, 1,
       {"~ type TPoint = record;  { breaks old code }", "    size: 8 -> 12  { breaks old code }", "  + Z: System.Integer;",
        "  ~ Y: System.Integer;  { breaks old code }", "      offset: 4 -> 8  { breaks old code }"}},
      {"UsesAddedAndRemoved", unit(1, [](DiffUnit& u) { u.Uses("Windows"); }),
       unit(2, [](DiffUnit& u) { u.Uses("Classes"); }), {}, 1, {"+ uses Classes;", "- uses Windows;", "{ 2 interface entries differ, 0 of them breaking code built against the old unit }"}},
      {"ClassParent",
       [] {
         // Both units hold the same two classes in the same order, so the parent of TFoo is the
         // one difference. Left unset, it is reported as System.TObject.
         DiffUnit u("Demo", 1);
         DiffClass base;
         base.Name = "TBase";
         DiffClass c;
         c.Name = "TFoo";
         return u.Class(base).Class(c).Image();
       },
       [] {
         DiffUnit u("Demo", 2);
         DiffClass base;
         base.Name = "TBase";
         DiffClass c;
         c.Name = "TFoo";
         // Here the first own type is TBase, because it is added before TFoo. Swapping the two
         // Class calls would make the index mean TFoo itself.
         c.Parent = kFirstOwnType;
         return u.Class(base).Class(c).Image();
       },
       {}, 1, {"~ type TFoo = class(TBase);  { breaks old code }", "    parent: System.TObject -> TBase  { breaks old code }"}},
      {"ClassInterfaces", cls(1, nullptr), cls(2, [](DiffClass& c, DiffUnit&) { c.Interfaces = {kIUnknown}; }), {}, 1,
       {"~ type TFoo = class(System.TObject);", "    interfaces: (none) -> IUnknown"}},
      {"FieldOffsetAndType", cls(1, nullptr),
       cls(2,
           [](DiffClass& c, DiffUnit&) {
             // One field changes just its type and the other just its offset, so each detail line
             // can be tied to a single edit.
             c.Fields[0].Type = kByte;
             c.Fields[1].Offset = 12;
           }),
       {}, 1,
       {"  ~ FX: System.Byte;  { breaks old code }", "      type: System.Integer -> System.Byte  { breaks old code }",
        "  ~ FY: System.Integer;  { breaks old code }", "      offset: 8 -> 12  { breaks old code }"}},
      {"TrailingFieldAdded", cls(1, nullptr),
       cls(2,
           [](DiffClass& c, DiffUnit&) {
             // The size grows by exactly the new field, from 12 to 16, and FX and FY stay where
             // they were. That is why neither the size line nor the class is marked as breaking,
             // unlike the record whose new field pushes Y along.
             c.InstanceSize = 16;
             c.Fields.push_back({"FZ", kInteger, 12});
           }),
       {}, 1,
       {"~ type TFoo = class(System.TObject);", "    instance size: 12 -> 16", "  + FZ: System.Integer;",
        "{ 1 interface entry differs, 0 of them breaking code built against the old unit }"}},
      {"VirtualMethodsSwapped", cls(1, nullptr),
       cls(2, [](DiffClass& c, DiffUnit&) { std::swap(c.Methods[0], c.Methods[1]); }), {}, 1,
       {"~ type TFoo = class(System.TObject);  { breaks old code }", "  ~ procedure Stop; virtual;  { breaks old code }",
        "      virtual slot: #1 -> #0  { breaks old code }", "  ~ procedure Run; virtual;  { breaks old code }",
        "      virtual slot: #0 -> #1  { breaks old code }"}},
      {"VirtualMethodAppended", cls(1, nullptr),
       cls(2,
           [](DiffClass& c, DiffUnit& u) {
             // The new method comes last and takes slot #2, so Run keeps #0 and Stop keeps #1.
             // Code built against the old unit still calls through the right slots, and the
             // addition is not breaking.
             u.Proc(MethodImpl("TFoo.Pause"));
             c.Methods.push_back({"Pause", "TFoo.Pause", 2 | kVirtual});
           }),
       {}, 1,
       {"  + procedure Pause; virtual;",
        "{ 1 interface entry differs, 0 of them breaking code built against the old unit }"}},
      {"MethodKindAndSignature", cls(1, nullptr),
       cls(2,
           [](DiffClass& c, DiffUnit& u) {
             // This tag turns Stop into a destructor in the report, while its name and its slot
             // stay the same.
             c.Methods[1].Tag = '/';
             u.Proc(MethodImpl("TFoo.Pause", {{"Ms"}}));
             // Run keeps its own name and gets another routine, so the report must follow Impl to
             // find the parameters. Self is hidden there: the change reads (none) -> (Ms:
             // System.Integer).
             c.Methods[0].Impl = "TFoo.Pause";
           }),
       {}, 1,
       {"  ~ procedure Run(Ms: System.Integer); virtual;  { breaks old code }",
        "      parameters: (none) -> (Ms: System.Integer)  { breaks old code }",
        "  ~ destructor Stop; virtual;  { breaks old code }", "      kind: method -> destructor  { breaks old code }"}},
      {"MethodBecomesDynamic", cls(1, nullptr),
       cls(2, [](DiffClass& c, DiffUnit&) { c.Methods[1].Flags = 2 | kDynamic; }), {}, 1,
       {"  ~ procedure Stop; dynamic;  { breaks old code }",
        "      directives: virtual -> dynamic  { breaks old code }"}},
      {"PropertyAccessorsIndexDefault", cls(1, nullptr),
       cls(2,
           [](DiffClass& c, DiffUnit&) {
             // Several attributes change in one property to show that each gets its own line. All
             // of them are breaking except the default.
             c.Properties[0].Read = "FY";
             c.Properties[0].Write = "";
             c.Properties[0].Index = 3;
             // Zero is a real default and not the lack of one: the report must say (none) -> 0, so
             // presence cannot be judged by a nonzero value.
             c.Properties[0].Default = 0;
             c.Properties[0].Type = kByte;
           }),
       {}, 1,
       {"  ~ property X: System.Byte index 3 read FY default 0;  { breaks old code }",
        "      type: System.Integer -> System.Byte  { breaks old code }", "      read: FX -> FY  { breaks old code }",
        "      write: FX -> (none)  { breaks old code }", "      index: (none) -> 3  { breaks old code }",
        "      default: (none) -> 0"}},
      {"ImplementationOnlyWithoutAll", unit(1, [](DiffUnit& u) { u.Proc(Impl("Helper")); }),
       unit(1, [](DiffUnit& u) { u.Proc(Coded(Impl("Helper"), {0x90, 0xC3})); }), {}, 0,
       {"{ stamp $00000001 in both; the interfaces are equal }", "{ the interfaces are equal }"}},
      {"ImplementationOnlyWithAll", unit(1, [](DiffUnit& u) { u.Proc(Impl("Helper")); }),
       unit(1, [](DiffUnit& u) { u.Proc(Coded(Impl("Helper"), {0x90, 0xC3})); }), {"--all"}, 1,
       {"{ no changes }", "implementation", "~ procedure Helper;", "    code size: 1 -> 2",
        "{ the interfaces are equal; 1 implementation entry differs }"}},
      {"InterfaceRoutineCodeBytes", unit(1, [](DiffUnit& u) { u.Proc(Coded(Routine("P"), {0x31, 0xC0, 0xC3})); }),
       unit(1, [](DiffUnit& u) { u.Proc(Coded(Routine("P"), {0x31, 0xD2, 0xC3})); }), {"--all"}, 1,
       {"~ procedure P;", "    code bytes: +1: C0 C3 -> +1: D2 C3"}},
      {"ImplementationRoutinesAddedAndRemoved", unit(1, [](DiffUnit& u) { u.Proc(Impl("Before")); }),
       unit(1, [](DiffUnit& u) { u.Proc(Impl("After")); }), {"--all"}, 1,
       {"implementation", "+ procedure After;", "- procedure Before;"}},
      // The variable's index moves with the one inserted before it; the code
      // still refers to the same name.
      {"FixupsByNameNotIndex",
       unit(1, [](DiffUnit& u) { u.Var("Total").Proc(Reading(Routine("Get", {}, kInteger), "Total")); }),
       unit(2, [](DiffUnit& u) { u.Var("Extra").Var("Total").Proc(Reading(Routine("Get", {}, kInteger), "Total")); }),
       {"--all"}, 1, {"+ var Extra: System.Integer;", "implementation", "{ no changes }"}},
      // PUSH offset itself+6; RET: a routine without a name is known by its
      // index, which moves with the variable inserted before it.
      {"FixupsToAnUnnamedRoutine",
       unit(1, [](DiffUnit& u) { u.Var("Total").Init({0x68, 6, 0, 0, 0, 0xC3, 0, 0}, {1}); }),
       unit(2, [](DiffUnit& u) { u.Var("Extra").Var("Total").Init({0x68, 6, 0, 0, 0, 0xC3, 0, 0}, {1}); }),
       {"--all"}, 1, {"+ var Extra: System.Integer;", "implementation", "{ no changes }"}},
      {"FixupTargetChanged",
       unit(1, [](DiffUnit& u) { u.Var("Total").Var("Other").Proc(Reading(Routine("Get", {}, kInteger), "Total")); }),
       unit(1, [](DiffUnit& u) { u.Var("Total").Var("Other").Proc(Reading(Routine("Get", {}, kInteger), "Other")); }),
       {"--all"}, 1, {"~ function Get: System.Integer;", "    fixups: +1 Demo.Total -> +1 Demo.Other"}},
      {"EqualInterfacesDifferentStamps", unit(1, [](DiffUnit& u) { u.Const("Max", 10); }),
       unit(2, [](DiffUnit& u) { u.Const("Max", 10); }), {}, 0,
       {"{ stamp $00000001 -> $00000002, but the interfaces are equal: units built against the old one must still be "
        "rebuilt }",
        "{ no changes }", "{ the interfaces are equal }"}},
      {"NamesDifferInCaseOnly", unit(1, [](DiffUnit& u) { u.Uses("Windows").Const("MaxItems", 10).Var("Count"); }),
       unit(1, [](DiffUnit& u) { u.Uses("WINDOWS").Const("MAXITEMS", 10).Var("count"); }), {}, 0,
       {"{ no changes }", "{ the interfaces are equal }"}},
      {"MemberNamesDifferInCaseOnly", cls(1, nullptr),
       cls(1,
           [](DiffClass& c, DiffUnit&) {
             c.Fields[0].Name = "fx";
             c.Methods[0].Name = "RUN";
             // The accessor names change case together with the property name. Pascal names ignore
             // case, so the match has to ignore it in what a property reads and writes too.
             c.Properties[0] = Property("x", "fx", "fx");
           }),
       {}, 0, {"{ no changes }", "{ the interfaces are equal }"}},
      {"ParameterAndEnumNamesDifferInCaseOnly",
       unit(1, [](DiffUnit& u) { u.Enum("TColor", {"clRed", "clGreen"}).Proc(Routine("P", {{"Value"}})); }),
       unit(1, [](DiffUnit& u) { u.Enum("TColor", {"CLRED", "clgreen"}).Proc(Routine("P", {{"VALUE"}})); }), {}, 0,
       {"{ no changes }", "{ the interfaces are equal }"}},
      // The unit is named after its source file, which a new build may spell anew.
      {"UnitNameDiffersInCaseOnly",
       [] { return DiffUnit("demo", 1).Var("Total").Proc(Reading(Routine("Get", {}, kInteger), "Total")).Image(); },
       [] { return DiffUnit("Demo", 1).Var("Total").Proc(Reading(Routine("Get", {}, kInteger), "Total")).Image(); },
       {"--all"}, 0, {"unit Demo;", "{ the interfaces are equal; 0 implementation entries differ }"}, {"old unit"}},
      // Code that grew moved its fixups; they still refer to the same names.
      {"FixupsMovedWithTheCode",
       unit(1, [](DiffUnit& u) { u.Var("Total").Proc(Reading(Routine("Get", {}, kInteger), "Total")); }),
       unit(1,
            [](DiffUnit& u) {
              DiffProc p = Reading(Routine("Get", {}, kInteger), "Total");
              // The NOP in front shifts the address field from offset 1 to 2 and the size from 6
              // to 7 bytes.
              p.Code.insert(p.Code.begin(), 0x90);
              // Inserting a byte into Code does not move the fixup, so it is set again. Left at 1
              // it would point at the A1 opcode instead of the address behind it.
              p.Refs = {{2, "Total"}};
              u.Var("Total").Proc(p);
            }),
       {"--all"}, 1, {"~ function Get: System.Integer;", "    code size: 6 -> 7"}, {"fixups"}},
      {"FixupsMovedAndRetargeted",
       unit(1, [](DiffUnit& u) { u.Var("Total").Var("Other").Proc(Reading(Routine("Get", {}, kInteger), "Total")); }),
       unit(1,
            [](DiffUnit& u) {
              // Both the position and the target of the fixup change. The expected line then gives
              // the names without offsets, Demo.Total -> Demo.Other, whereas a fixup that stays in
              // place is shown as +1 Demo.Total.
              DiffProc p = Reading(Routine("Get", {}, kInteger), "Other");
              p.Code.insert(p.Code.begin(), 0x90);
              p.Refs = {{2, "Other"}};
              // Both variables are declared in both units, in the same order, so retargeting the
              // code adds no difference to the interface.
              u.Var("Total").Var("Other").Proc(p);
            }),
       {"--all"}, 1, {"    code size: 6 -> 7", "    fixups: Demo.Total -> Demo.Other"}},
      {"DifferentInterfacesSameStamp", unit(1, [](DiffUnit& u) { u.Const("Max", 10); }),
       unit(1, [](DiffUnit& u) { u.Const("Max", 10).Const("Min", 0); }), {}, 1,
       {"{ stamp $00000001 in both, but the interfaces differ: the compiler will not ask for a rebuild }"}},
  };
}

// Every line of Expected appears in Text as a whole line, in that order.
::testing::AssertionResult HasLines(const std::string& Text, const std::vector<std::string>& Expected) {
  // One pass over the text is enough: taking the first match for each expected line leaves the
  // most text for the rest. For A, C expected in A, B, C the counter k goes 1, 1, 2.
  std::istringstream in(Text);
  std::string line;
  size_t k = 0;
  // k is tested first, so Expected[k] is not read past the end once the last line has matched. An
  // empty list succeeds without reading a line.
  while (k < Expected.size() && std::getline(in, line))
    if (line == Expected[k]) ++k;
  if (k == Expected.size()) return ::testing::AssertionSuccess();
  // The line named here is the first one not found after its predecessors. It may still stand
  // earlier in the text, which means that the order is wrong.
  return ::testing::AssertionFailure() << "missing \"" << Expected[k] << "\" in:\n" << Text;
}

// The schema is parsed on the first call and shared by the tests after that. If the file cannot be
// read, parse throws and the test that asked for it fails.
const JsonSchemaCheck& ReportSchema() {
  static const JsonSchemaCheck check = [] {
    std::ifstream f(MORVIA_DOCS_DIR "/diff.schema.json");
    return JsonSchemaCheck(nlohmann::json::parse(f));
  }();
  return check;
}

// Each pair in generation 5 and again in generation 6, whose flags and
// routines are written otherwise: the report is the same.
TEST(Diff, PairsOfUnits) {
  for (int generation : {5, 6}) {
    for (const PairCase& c : Cases(generation)) {
      // The same case names occur for both generations, so a failure message needs the generation
      // to be traced to one run.
      SCOPED_TRACE(std::string(c.Name) + " in generation " + std::to_string(generation));
      DiffRun r = RunDiff(c.Old(), c.New(), c.Flags);
      EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
      // A difference sets status 1 but is not an error, so nothing may reach the error stream.
      EXPECT_EQ(r.Err, "");
      EXPECT_TRUE(HasLines(r.Out, c.Lines));
      for (const std::string& text : c.Absent) EXPECT_EQ(r.Out.find(text), std::string::npos) << text << " in:\n" << r.Out;
      // The same report as JSON.
      std::vector<std::string> flags = c.Flags;
      // Added to the case's own flags, so a case with --all asks for the implementation part in
      // JSON as well.
      flags.push_back("--json");
      DiffRun j = RunDiff(c.Old(), c.New(), flags);
      EXPECT_EQ(j.Status, c.Status);
      nlohmann::json doc = nlohmann::json::parse(j.Out);
      // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
      // schema violations themselves.
      EXPECT_EQ(ReportSchema().Check(doc), std::vector<std::string>{});
      EXPECT_EQ(doc["status"], c.Status);
    }
  }
}

// Generation 2 units have no stamp: the line must not claim the compiler
// would or would not notice.
TEST(Diff, StampLineOfGenerationTwo) {
  // The result is filled in by hand, which tests the wording of DiffText without any unit being
  // read. Fields not set here keep their defaults.
  UnitDiff d;
  d.OldName = d.NewName = "Demo";
  d.OldVersion = d.NewVersion = 2;
  EXPECT_TRUE(HasLines(DiffText(d, "a.dcu", "b.dcu"), {"{ no stamp in generation 2; the interfaces are equal }"}));
  // The heading has no semicolon; the text report adds it, giving "+ const Max = 1;".
  d.Interface.push_back(DiffEntry{DiffKind::Added, "const", "Max", "const Max = 1", false, {}, {}});
  // With a stamped generation this verdict leads to the sentence that the compiler will not ask
  // for a rebuild. In generation 2 that wording must not appear, whatever the verdict says.
  d.Stamp = StampVerdict::SameStampInterfaceDiffers;
  const std::string text = DiffText(d, "a.dcu", "b.dcu");
  EXPECT_TRUE(HasLines(text, {"{ no stamp in generation 2; the interfaces differ }", "+ const Max = 1;"}));
  EXPECT_EQ(text.find("rebuild"), std::string::npos) << text;
}

TEST(Diff, TypedConstantValue) {
  DiffUnit a("Demo", 1), b("Demo", 1);
  a.TypedConst("Limit", 5);
  b.TypedConst("Limit", 6);
  ListingOptions o;
  o.Declarations = true;
  ListingResult listed = ListUnitImage(a.Image(), "Old.dcu", o);
  // The diff can show only a value that the listing prints. A missing value and a printed "?" are
  // treated alike through value_or, and in either case the test is skipped, not failed.
  for (const DeclInfo& d : listed.Declarations)
    if (d.Name == "Limit" && d.Value.value_or("?") == "?") GTEST_SKIP() << "typed constants do not print their values yet";
  DiffRun r = RunDiff(a.Image(), b.Image());
  EXPECT_EQ(r.Status, 1);
  // A typed constant's value is read where it lies: old code still runs.
  EXPECT_NE(r.Out.find("\n    value: "), std::string::npos) << r.Out;
  // The search is for "breaks" because the closing line contains "breaking code" even when it
  // counts 0 such entries.
  EXPECT_EQ(r.Out.find("breaks"), std::string::npos) << r.Out;
}

TEST(Diff, JsonReport) {
  DiffUnit a("Demo", 1), b("Demo", 2);
  // Helper has one byte of code by default and two in the other unit, which gives the size change
  // from 1 to 2 checked below.
  a.Proc(Routine("Gone")).Proc(Impl("Helper"));
  b.Proc(Routine("Added")).Proc(Coded(Impl("Helper"), {0x90, 0xC3}));
  DiffRun r = RunDiff(a.Image(), b.Image(), {"--json", "--all"});
  EXPECT_EQ(r.Status, 1) << r.Err;
  nlohmann::json j = nlohmann::json::parse(r.Out);
  EXPECT_EQ(j["schema"], 1);
  EXPECT_EQ(j["old"]["stamp"], 1);
  EXPECT_EQ(ReportSchema().Check(j), std::vector<std::string>{});
  EXPECT_EQ(j["new"]["name"], "Demo");
  EXPECT_EQ(j["stamp"]["verdict"], "both");
  EXPECT_EQ(j["interfacesEqual"], false);
  EXPECT_EQ(j["breaking"], true);
  EXPECT_EQ(j["status"], 1);
  // ASSERT stops the test here if the count is wrong, so the indexed checks below do not run on
  // entries that do not exist. Added entries come before removed ones.
  ASSERT_EQ(j["interface"].size(), 2u);
  EXPECT_EQ(j["interface"][0]["change"], "added");
  EXPECT_EQ(j["interface"][0]["heading"], "procedure Added");
  EXPECT_EQ(j["interface"][0]["breaking"], false);
  EXPECT_EQ(j["interface"][1]["change"], "removed");
  EXPECT_EQ(j["interface"][1]["breaking"], true);
  ASSERT_EQ(j["implementation"].size(), 1u);
  const nlohmann::json& helper = j["implementation"][0];
  EXPECT_EQ(helper["name"], "Helper");
  ASSERT_EQ(helper["changes"].size(), 1u);
  // Old and new values are strings in the JSON, even for sizes. A list of pairs that start with a
  // string becomes an object in this library, so this compares the whole entry, with no further
  // keys allowed.
  EXPECT_EQ(helper["changes"][0], nlohmann::json({{"what", "code size"}, {"old", "1"}, {"new", "2"}, {"breaking", false}}));
  // Without --all there is no implementation part, and equal units have nothing to report.
  DiffRun same = RunDiff(a.Image(), a.Image(), {"--json"});
  EXPECT_EQ(same.Status, 0);
  nlohmann::json k = nlohmann::json::parse(same.Out);
  EXPECT_EQ(ReportSchema().Check(k), std::vector<std::string>{});
  // Null says that the implementation was not compared. The interface was compared and is an empty
  // array, so a reader of the JSON can tell the two apart.
  EXPECT_TRUE(k["implementation"].is_null());
  EXPECT_TRUE(k["interface"].empty());
  EXPECT_EQ(k["stamp"]["verdict"], "equal");
}

// With --ignore-stamps a used unit of another stamp is taken, and the report
// says so of each side, in the text and in the JSON; without, it says
// nothing of it.
TEST(Diff, UsedUnitsTakenWithAnotherStampAreNamed) {
  TempDir dir;
  // Builds a unit that expects Base with stamp 0x1111 and has one constant of the imported type
  // TCount. The two sides differ in their own stamp and in the value.
  auto user = [](uint32_t Stamp, int64_t Value) {
    UnitWriter w(5);
    w.Header(Stamp).SourceFile("User.pas").Uses('d', "Base", 0x1111).ImportType("TCount", 7).EndBlock();
    return w.ConstInline("Limit", 1, Value).Tag(0x90).Finish();
  };
  UnitWriter base(5);
  // Base really has stamp 0x2222, so it matches neither user. Its range type lets the value print
  // as $05 once Base is taken; when it is refused, the value appears as TCount($5).
  base.Header(0x2222).SourceFile("Base.pas").RangeType('D', 1, 1, 0, 100).TypeDecl("TCount", 1).Tag(0x90);
  // Base goes next to the two compared files, and the runs give no search path.
  dir.Write("Base.dcu", base.Finish());
  const std::string oldFile = dir.Write("Old.dcu", user(1, 5)), newFile = dir.Write("New.dcu", user(2, 6));
  auto run = [&](std::vector<std::string> Flags) {
    std::vector<std::string> args = {"diff", oldFile, newFile};
    args.insert(args.end(), Flags.begin(), Flags.end());
    std::ostringstream out, err;
    const int status = RunMorvia(args, out, err);
    // Limit is 5 on one side and 6 on the other, so status 1 is right whatever the flags. EXPECT
    // is used because ASSERT cannot return from a lambda that yields a string.
    EXPECT_EQ(status, 1) << err.str();
    return out.str();
  };
  const std::string line = "used units taken with another stamp: Base $00002222 (expected $00001111) }\n";
  const std::string text = run({"--ignore-stamps"});
  // Joining both lines in one search also checks that the new side follows the old one directly.
  EXPECT_NE(text.find("{ old: " + line + "{ new: " + line), std::string::npos) << text;
  EXPECT_NE(text.find("value: $05 -> $06"), std::string::npos) << text;
  const std::string plain = run({});
  EXPECT_EQ(plain.find("another stamp"), std::string::npos) << plain;
  EXPECT_NE(plain.find("TCount($5)"), std::string::npos) << plain;
  nlohmann::json j = nlohmann::json::parse(run({"--json", "--ignore-stamps"}));
  EXPECT_EQ(ReportSchema().Check(j), std::vector<std::string>{});
  // The outer braces make an array and the next ones its single object. With one level fewer the
  // value would be the object itself and the comparison would fail.
  const nlohmann::json expected = {{{"unit", "Base"}, {"stamp", 0x2222}, {"expected", 0x1111}}};
  EXPECT_EQ(j["old"]["otherStamps"], expected);
  EXPECT_EQ(j["new"]["otherStamps"], expected);
  // Without the flag the key is absent, not an empty array.
  EXPECT_FALSE(nlohmann::json::parse(run({"--json"}))["old"].contains("otherStamps"));
}

TEST(Diff, ErrorsGiveStatusTwoAndOneLine) {
  TempDir dir;
  const std::string good = dir.Write("Good.dcu", DiffUnit().Const("Max", 1).Image());
  std::vector<uint8_t> cut = DiffUnit().Const("Max", 1).Image();
  // Half of a valid image gives a file that exists but cannot be read as a unit, which is a
  // different failure from the missing path.
  cut.resize(cut.size() / 2);
  const std::string bad = dir.Write("Bad.dcu", cut);
  const std::string missing = dir.File("Missing.dcu");
  // RunDiff cannot serve here: it writes both files itself and passes exactly two paths, while
  // these cases need missing paths, wrong counts and paths that appear in the messages.
  auto run = [](std::vector<std::string> Args) {
    std::ostringstream out, err;
    int status = RunMorvia(Args, out, err);
    return DiffRun{status, out.str(), err.str()};
  };
  DiffRun r = run({"diff", good, missing});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "morvia: " + missing + ": no such unit file\n");
  // Even with --json a failed run leaves the output empty, so a caller does not receive a partial
  // document.
  r = run({"diff", bad, good, "--json"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Out, "");
  // rfind with position 0 tests for a prefix. The rest of the message comes from reading the
  // damaged unit and is not fixed here, except that it must stay on one line.
  EXPECT_EQ(r.Err.rfind("morvia: " + bad + ": ", 0), 0u) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1);
  r = run({"diff", good});
  EXPECT_EQ(r.Status, 2);
  // A wrong count of files gives the message and a hint on a second line. With no files at all the
  // command prints its usage instead, as checked below.
  EXPECT_EQ(r.Err, "morvia: diff compares two unit files, not 1\nTry 'morvia diff --help'.\n");
  EXPECT_EQ(run({"diff", good, good, good}).Status, 2);
  EXPECT_EQ(run({"diff"}).Err.rfind("Usage: morvia diff", 0), 0u);
  EXPECT_EQ(run({"diff", good, good, "--bogus"}).Status, 2);
  EXPECT_EQ(run({"diff", good, good}).Status, 0);

  // One of the two may come from standard input, not both.
  {
    // The block limits the redirection to this one run, so the next case can set up its own input.
    testing::StdinFrom in(good);
    r = run({"diff", "-", good});
    EXPECT_EQ(r.Status, 0) << r.Err;
    // The report header names standard input as "-", just as it was typed, while error lines call
    // it "standard input".
    EXPECT_EQ(r.Out.rfind("--- -\n+++ " + good + "\n", 0), 0u) << r.Out;
  }
  {
    testing::StdinFrom in(bad);
    r = run({"diff", good, "-"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err.rfind("morvia: standard input: ", 0), 0u) << r.Err;
  }
  // Standard input can be read through only once, so a second "-" would find nothing left. The
  // command refuses the pair with status 2.
  r = run({"diff", "-", "-"});
  EXPECT_EQ(r.Status, 2);
  EXPECT_EQ(r.Err, "morvia: diff reads only one of the two units from standard input ('-')\n");
}

}  // namespace
}  // namespace morvia
