// The reader of Pascal sources that the source comparison relies on: what it
// takes from an interface part, and what it leaves out.
#include "support/pascal_source.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvia::testing {
namespace {

// The shared fixture of the reading tests. Names are compared in source order and class members by
// position, so a declaration added or moved here changes the expected lists below. Several names
// are traps that must not turn up: those inside the three comment styles, those in inactive
// conditional branches, and Hidden after the word implementation.
const char* const kUnit = R"pas(unit Shapes platform;

{ A made-up unit. procedure InComment; }
(* type TInComment = Integer; *)
// var InLineComment: Integer;

interface

uses Kinds, Lists in 'lists.pas';

const
  Sides = 4;
  Mask = $FF00;
  Negative = -12;
  Ratio = 2.5e1;
  Quote = 'it''s'#13#$0A'ok';
  Letter = 'x';
  Joined = 'a' + 'b';
  Sum = Sides + 1;
  Enabled = True;
{$IFDEF MSWINDOWS}
  Native = True;
{$ELSE}
  Native = False;
  OtherSystem = 1;
{$ENDIF}
  Origin: TPoint = (X: 0; Y: 0);

resourcestring
  SHello = 'Hello, ' + 'world';

type
  TShape = class;
  TShapeClass = class of TShape;
  TColorName = type string;
  TSize = Integer;
  TKind = (skNone, skRound = 5, skSquare);
  TNotify = procedure(Sender: TObject; var Done: Boolean) of object;
  TCallback = function(const Name: string; out Count: Integer): Boolean; stdcall;
  TPair = packed record
    Left, Right: Integer;
    case Tag: Byte of
      0: (Whole: Cardinal);
      1, 2: (Low: Word; High: Word);
  end;
  IDrawable = interface(IInterface)
    ['{01234567-89AB-CDEF-0123-456789ABCDEF}']
    procedure Draw(Canvas: TCanvas);
    property Visible: Boolean read GetVisible write SetVisible;
  end;
  TShape = class(TPersistent, IDrawable)
    FName: string;
  private
    FSize, FHeight: TSize;
    FItems: array[0..3] of TPair;
    FOnChange: procedure of object; stdcall;
    procedure IDrawable.Draw = Paint;
    function GetItem(Index: Integer): TPair;
  protected
    procedure Paint(Canvas: TCanvas); virtual; abstract;
  public
    constructor Create(AOwner: TComponent); overload;
    constructor Create(AOwner: TComponent; ASize: TSize); overload;
    class function Count: Integer;
    procedure Handle(var Msg: TMessage); message WM_PAINT;
    property Items[Index: Integer]: TPair read GetItem; default;
    property Height: TSize index 2 read FHeight write FHeight stored False default 0;
{$IF Defined(LINUX) or (CompilerVersion < 14)}
    property Hidden: Integer read FSize;
{$ELSEIF Native}
    property Shown: Integer read FItems[0].Left;
{$IFEND}
  published
    property Size;
  end;

var
  Shapes, Spare: TList;
  Counter: Integer = 0;
  OnIdle: procedure; cdecl;
  Alias: Integer absolute Counter;
threadvar
  Current: TShape;

{$DEFINE EXTRA}
{$IFNDEF EXTRA}
procedure Missing;
{$ENDIF}
{$UNDEF EXTRA}
{$IFDEF EXTRA}
procedure AlsoMissing;
{$ENDIF}
{$IFOPT R+}
procedure NotChecked;
{$ENDIF}
function Area(const Shape: TShape; Scale: Double = 1.0): Double; overload;
procedure Clear(var Buffer; Count: Integer); external 'shapes.dll' name 'ClearBuffer';

implementation

procedure Hidden;
begin
end;

end.
)pas";

// Takes the first declaration whose name matches exactly, case included, or null. The pointer
// leads into Decls, so it holds only while the caller's PasInterface lives.
const PasDecl* Find(const std::vector<PasDecl>& Decls, const std::string& Name) {
  for (const PasDecl& d : Decls)
    if (d.Name == Name) return &d;
  return nullptr;
}

// Fixes the conditions so that each conditional branch of kUnit has one known outcome. MSWINDOWS
// is defined, so Native is read as True and OtherSystem is skipped.
PasInterface Read(const char* Text) {
  PasConditions c;
  c.Defines = {"MSWINDOWS", "WIN32", "VER140"};
  // The value sits right on the boundary: CompilerVersion < 14 is false for 14, and LINUX is not
  // defined, so the $IF branch with the property Hidden drops out. The $ELSEIF then depends on the
  // constant Native read earlier, which brings in Shown.
  c.CompilerVersion = 14;
  return ReadInterfacePart(Text, c);
}

TEST(PascalSource, ReadsTheDeclarationsOfTheActiveInterfaceText) {
  const PasInterface p = Read(kUnit);
  EXPECT_EQ(p.UnitName, "Shapes");
  std::vector<std::string> names;
  // Joining kind and name lets one comparison check the kinds, the names and the order together.
  for (const PasDecl& d : p.Decls) names.push_back(d.Kind + " " + d.Name);
  // The forward declaration TShape = class; gives no entry, so TShape is listed once, at its full
  // declaration after IDrawable. A shared declaration such as Shapes, Spare gives one entry for
  // each name. Missing stays out because EXTRA is defined at that point, and AlsoMissing because
  // it has been undefined again by then.
  const std::vector<std::string> expected = {
      "const Sides",      "const Mask",      "const Negative",     "const Ratio",
      "const Quote",      "const Letter",    "const Joined",       "const Sum",
      "const Enabled",    "const Native",    "typed const Origin", "resourcestring SHello",
      "type TShapeClass", "type TColorName", "type TSize",         "type TKind",
      "type TNotify",     "type TCallback",  "type TPair",         "type IDrawable",
      "type TShape",      "var Shapes",      "var Spare",          "var Counter",
      "var OnIdle",       "var Alias",       "threadvar Current",  "function Area",
      "procedure Clear"};
  EXPECT_EQ(names, expected);
  // The keys are lower case although the source writes Native and Enabled, since Pascal names
  // ignore case.
  EXPECT_TRUE(p.BoolConstants.at("native"));
  EXPECT_TRUE(p.BoolConstants.at("enabled"));
}

TEST(PascalSource, ReadsLiteralValuesOnly) {
  const PasInterface p = Read(kUnit);
  // Kind decides which of the other two columns is compared: Bytes for strings, Int for integers
  // and booleans, neither for kNone. Quote shows the string rules at work: the doubled quote
  // becomes one, and #13 and #$0A become the bytes \r and \n between the two quoted pieces. Sum
  // expects kNone because Sides + 1 is an expression, which is not evaluated.
  struct Case {
    const char* Name;
    PasLiteral::TKind Kind;
    int64_t Int;
    const char* Bytes;
  } cases[] = {
      {"Sides", PasLiteral::kInteger, 4, ""},
      {"Mask", PasLiteral::kInteger, 0xFF00, ""},
      {"Negative", PasLiteral::kInteger, -12, ""},
      {"Quote", PasLiteral::kString, 0, "it's\r\nok"},
      {"Letter", PasLiteral::kString, 0, "x"},
      {"Joined", PasLiteral::kString, 0, "ab"},
      {"Sum", PasLiteral::kNone, 0, ""},
      {"Enabled", PasLiteral::kBoolean, 1, ""},
      {"SHello", PasLiteral::kString, 0, "Hello, world"},
      {"Origin", PasLiteral::kNone, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const PasDecl* d = Find(p.Decls, c.Name);
    // A fatal check, as the lines after it dereference d; it ends the whole test and not just this
    // row.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Value.Kind, c.Kind);
    if (c.Kind == PasLiteral::kString) {
      EXPECT_EQ(d->Value.Bytes, c.Bytes);
    } else if (c.Kind != PasLiteral::kNone) {
      EXPECT_EQ(d->Value.Int, c.Int);
    }
  }
  // Checked apart from the table, which has no column for floating values: 2.5e1 is 25.
  EXPECT_DOUBLE_EQ(static_cast<double>(Find(p.Decls, "Ratio")->Value.Float), 25.0);
  EXPECT_EQ(Find(p.Decls, "Origin")->Type, "TPoint");
}

TEST(PascalSource, ReadsTypesWithTheirParts) {
  const PasInterface p = Read(kUnit);
  EXPECT_EQ(Find(p.Decls, "TShapeClass")->TypeKind, "class reference");
  EXPECT_EQ(Find(p.Decls, "TColorName")->TypeKind, "distinct");
  EXPECT_EQ(Find(p.Decls, "TSize")->TypeKind, "alias");
  EXPECT_EQ(Find(p.Decls, "TSize")->Type, "Integer");
  // Only the names are kept here; the explicit value in skRound = 5 leaves no trace in the list.
  EXPECT_EQ(Find(p.Decls, "TKind")->EnumNames, (std::vector<std::string>{"skNone", "skRound", "skSquare"}));

  const PasDecl* notify = Find(p.Decls, "TNotify");
  EXPECT_EQ(notify->TypeKind, "procedural");
  EXPECT_TRUE(notify->OfObject);
  ASSERT_EQ(notify->Params.size(), 2u);
  EXPECT_EQ(notify->Params[1].Mode, "var");
  EXPECT_EQ(notify->Params[1].Type, "Boolean");
  const PasDecl* callback = Find(p.Decls, "TCallback");
  EXPECT_EQ(callback->Result, "Boolean");
  // The stdcall stands after a semicolon in the source, so the reader has to take it as part of
  // the type and not as the start of the next declaration.
  EXPECT_EQ(callback->Directives, std::vector<std::string>{"stdcall"});
  EXPECT_EQ(callback->Params[0].Mode, "const");
  EXPECT_EQ(callback->Params[1].Mode, "out");

  std::vector<std::string> fields;
  for (const PasDecl& m : Find(p.Decls, "TPair")->Members) fields.push_back(m.Name + ":" + m.Type);
  // The variant part is flattened into the same list: the selector Tag counts as a field, the
  // fields of each branch follow in order, and the case labels are dropped.
  EXPECT_EQ(fields, (std::vector<std::string>{"Left:Integer", "Right:Integer", "Tag:Byte", "Whole:Cardinal", "Low:Word",
                                              "High:Word"}));

  const PasDecl* drawable = Find(p.Decls, "IDrawable");
  EXPECT_EQ(drawable->TypeKind, "interface");
  EXPECT_EQ(drawable->Parent, "IInterface");
  // Two members are Draw and Visible; the GUID in brackets is not counted as one.
  ASSERT_EQ(drawable->Members.size(), 2u);
  EXPECT_EQ(drawable->Members[1].Read, "GetVisible");
}

TEST(PascalSource, ReadsClassMembersInTheirSections) {
  const PasInterface p = Read(kUnit);
  const PasDecl* shape = Find(p.Decls, "TShape");
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->TypeKind, "class");
  EXPECT_EQ(shape->Parent, "TPersistent");
  EXPECT_EQ(shape->Interfaces, std::vector<std::string>{"IDrawable"});
  std::vector<std::string> members;
  for (const PasDecl& m : shape->Members) members.push_back(m.Visibility + " " + m.Kind + " " + m.Name);
  // FName comes before any section word, so its visibility is empty and its entry starts with a
  // space. The clause IDrawable.Draw = Paint adds no member, while each overload of Create has its
  // own entry. The indexes used below count through this list from 0.
  const std::vector<std::string> expected = {
      " field FName",           "private field FSize",       "private field FHeight",
      "private field FItems",   "private field FOnChange",   "private method GetItem",
      "protected method Paint", "public constructor Create", "public constructor Create",
      "public method Count",    "public method Handle",      "public property Items",
      "public property Height", "public property Shown",     "published property Size"};
  EXPECT_EQ(members, expected);
  const auto& m = shape->Members;
  EXPECT_EQ(m[2].Type, "TSize");
  EXPECT_EQ(m[3].Type, "array[0..3] of TPair");
  EXPECT_EQ(m[6].Directives, (std::vector<std::string>{"virtual", "abstract"}));
  EXPECT_EQ(m[8].Params.size(), 2u);
  EXPECT_TRUE(m[9].ClassMethod);
  EXPECT_EQ(m[9].Result, "Integer");
  // Just the directive word is kept, without its operand WM_PAINT.
  EXPECT_EQ(m[10].Directives, std::vector<std::string>{"message"});
  // The index in Items[Index: Integer] is recorded as a parameter of the property.
  EXPECT_EQ(m[11].Params.size(), 1u);
  EXPECT_EQ(m[11].Type, "TPair");
  EXPECT_EQ(m[11].Read, "GetItem");
  // The specifier index 2 stands before read in the source and must not be mistaken for the
  // accessor.
  EXPECT_EQ(m[12].Read, "FHeight");
  EXPECT_EQ(m[12].Write, "FHeight");
  // An accessor may be a path into a field, and its text is kept whole.
  EXPECT_EQ(m[13].Read, "FItems[0].Left");
  // The property Size is only republished, without a type of its own, so the type stays empty.
  EXPECT_EQ(m[14].Type, "");
}

TEST(PascalSource, ReadsVariablesAndRoutines) {
  const PasInterface p = Read(kUnit);
  EXPECT_EQ(Find(p.Decls, "Spare")->Type, "TList");
  EXPECT_TRUE(Find(p.Decls, "Counter")->Initialized);
  // The calling convention after the semicolon is not part of the type text.
  EXPECT_EQ(Find(p.Decls, "OnIdle")->Type, "procedure");
  EXPECT_EQ(Find(p.Decls, "Alias")->Type, "Integer");
  const PasDecl* area = Find(p.Decls, "Area");
  ASSERT_EQ(area->Params.size(), 2u);
  // The default value = 1.0 is cut off from the type.
  EXPECT_EQ(area->Params[1].Type, "Double");
  EXPECT_EQ(area->Directives, std::vector<std::string>{"overload"});
  const PasDecl* clear = Find(p.Decls, "Clear");
  // An untyped var parameter has a mode and a name but an empty type.
  EXPECT_EQ(clear->Params[0].Type, "");
  EXPECT_EQ(clear->Directives, std::vector<std::string>{"external"});
}

// Three ways to fail: a program in place of a unit, a class method with no name, and a string
// literal still open at the end of its line.
TEST(PascalSource, RefusesWhatIsNotAUnit) {
  EXPECT_THROW(Read("program P; begin end."), std::runtime_error);
  EXPECT_THROW(Read("unit U; interface type T = class procedure; end; implementation end."), std::runtime_error);
  EXPECT_THROW(Read("unit U; interface const S = 'open\n"), std::runtime_error);
}

}  // namespace
}  // namespace morvia::testing
