// System's own types from the built-in table where System is not found: a
// unit of each generation with constants and typed constants of them, and a
// System that is found winning over the table.
#include <string>

#include "golden/golden_case.h"
#include "golden/value_unit.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

namespace {

// The bytes of a long string literal block: reference count -1, length,
// the characters and a zero.
std::vector<uint8_t> LongStrBlock(std::string_view Text) {
  std::vector<uint8_t> b = LE(0xFFFFFFFF, 4);
  const std::vector<uint8_t> n = LE(Text.size(), 4);
  b.insert(b.end(), n.begin(), n.end());
  b.insert(b.end(), Text.begin(), Text.end());
  b.push_back(0);
  return b;
}

// A unit of generation Version that imports System's types (with made-up
// hashes) and holds constants and typed constants of each; System is not
// on the path. Generations from 3 on add the types their System brings.
std::vector<uint8_t> SystemTypesUnit(int Version) {
  ValueUnit u(Version, "Builtins.pas");
  std::vector<std::pair<std::string_view, uint32_t>> names = {
      {"Integer", 1},  {"Cardinal", 2},  {"Shortint", 3},   {"Smallint", 4}, {"Byte", 5},      {"Word", 6},
      {"Longint", 7},  {"Boolean", 8},   {"ByteBool", 9},   {"WordBool", 10}, {"LongBool", 11}, {"Char", 12},
      {"WideChar", 13}, {"Single", 14},  {"Real", 15},      {"Double", 16},  {"Extended", 17}, {"Comp", 18},
      {"Currency", 19}, {"TDateTime", 20}, {"String", 21},  {"AnsiString", 22}, {"ShortString", 23},
      {"PChar", 24},   {"Pointer", 25},  {"Variant", 26},   {"TObject", 27}, {"TClass", 28},
      {"TNoSuchType", 29},
  };
  const bool fromThree = Version >= 3, fromFour = Version >= 4;
  if (fromThree) names.insert(names.end(), {{"WideString", 30}, {"IUnknown", 31}, {"TGUID", 32}});
  if (fromFour) names.insert(names.end(), {{"Int64", 33}, {"LongWord", 34}, {"Real48", 35}});
  const std::vector<uint32_t> t = u.UsesTypes("System", 0x5151, names);
  auto type = [&](std::string_view Name) {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k].first == Name) return t[k];
    return uint32_t{0};
  };
  const uint32_t hello = u.ZeroLiteral("hello");
  const uint32_t abc = u.Literal("abc");

  u.Const("IntMinusOne", type("Integer"), -1);
  // Until generation 3 Cardinal ends at the largest Integer.
  u.Const("CardMax", type("Cardinal"), fromFour ? 0xFFFFFFFF : 0x7FFFFFFF);
  u.Const("ShortMin", type("Shortint"), -128);
  u.Const("SmallMax", type("Smallint"), 32767);
  u.Const("ByteMax", type("Byte"), 255);
  u.Const("WordSome", type("Word"), 0x1234);
  u.Const("LongSome", type("Longint"), 100000);
  u.Const("BoolTrue", type("Boolean"), 1);
  u.Const("ByteBoolTrue", type("ByteBool"), 0xFF);
  u.Const("WordBoolFalse", type("WordBool"), 0);
  u.Const("LongBoolTrue", type("LongBool"), -1);
  u.Const("CharZ", type("Char"), 'Z');
  u.Const("WideEuro", type("WideChar"), 0x20AC);
  // Real constants are kept as 10-byte extended numbers.
  u.ConstBytes("SingleHalf", type("Single"), Extended(0x8000000000000000ULL, 0x3FFE));
  u.ConstBytes("RealTwoAndHalf", type("Real"), Extended(0xA000000000000000ULL, 0x4000));
  u.ConstBytes("DoubleMinusOne", type("Double"), Extended(0x8000000000000000ULL, 0xBFFF));
  u.ConstBytes("ExtendedOne", type("Extended"), Extended(0x8000000000000000ULL, 0x3FFF));
  u.ConstBytes("CompTen", type("Comp"), Extended(0xA000000000000000ULL, 0x4002));
  u.ConstBytes("CurrencyOneAndHalf", type("Currency"), Extended(0xEA60000000000000ULL, 0x400C));
  u.ConstBytes("DateTimeTwo", type("TDateTime"), Extended(0x8000000000000000ULL, 0x4000));
  u.ConstBytes("Text", type("String"), LongStrBlock("Error on Converting to BMP!"));
  u.ConstBytes("AnsiText", type("AnsiString"), LongStrBlock("it's"));
  u.Const("NilPointer", type("Pointer"), 0);
  // A name the table does not hold stays a typecast.
  u.Const("OfNoSuchType", type("TNoSuchType"), 5);
  if (fromFour) {
    u.Const("Int64Big", type("Int64"), 0x123456789LL);
    u.Const("LongWordMax", type("LongWord"), 0xFFFFFFFF);
  }

  u.TypedConst("Trailer", type("Byte"), [](DataLayout& d) { d.Raw({59}); });
  u.TypedConst("Count", type("Integer"), [](DataLayout& d) { d.Raw(LE(0xFFFFFFF6, 4)); });
  u.TypedConst("Flag", type("Boolean"), [](DataLayout& d) { d.Raw({1}); });
  u.TypedConst("Letter", type("Char"), [](DataLayout& d) { d.Raw({'q'}); });
  u.TypedConst("Wide", type("WideChar"), [](DataLayout& d) { d.Raw({'w', 0}); });
  u.TypedConst("Ratio", type("Double"), [](DataLayout& d) { d.Raw(BytesOf(0.25)); });
  // Real is the 6-byte real until generation 3, a double from 4 on.
  u.TypedConst("Scale", type("Real"), [&](DataLayout& d) {
    d.Raw(fromFour ? BytesOf(2.5) : std::vector<uint8_t>{0x82, 0, 0, 0, 0, 0x20});
  });
  u.TypedConst("Price", type("Currency"), [](DataLayout& d) { d.Raw(LE(15000, 8)); });
  u.TypedConst("When", type("TDateTime"), [](DataLayout& d) { d.Raw(BytesOf(36526.5)); });
  u.TypedConst("Name", type("String"), [&](DataLayout& d) { d.Addr(abc, 8); });
  u.TypedConst("Greeting", type("PChar"), [&](DataLayout& d) { d.Addr(hello); });
  u.TypedConst("Nothing", type("Pointer"), [](DataLayout& d) { d.U32(0); });
  u.TypedConst("Short", type("ShortString"), [](DataLayout& d) {
    std::vector<uint8_t> s(256, 0);
    s[0] = 2;
    s[1] = 'o';
    s[2] = 'k';
    d.Raw(s);
  });
  u.TypedConst("NoObject", type("TObject"), [](DataLayout& d) { d.U32(0); });
  u.TypedConst("NoClass", type("TClass"), [](DataLayout& d) { d.U32(0); });
  u.TypedConst("Unknown", type("TNoSuchType"), [](DataLayout& d) { d.Raw({1, 2}); });
  if (fromThree) {
    u.TypedConst("NoWide", type("WideString"), [](DataLayout& d) { d.U32(0); });
    u.TypedConst("Guid", type("TGUID"), [](DataLayout& d) {
      d.Raw({0x01, 0xDF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0x46});
    });
  }
  if (fromFour) {
    u.TypedConst("Big", type("Int64"), [](DataLayout& d) { d.Raw(LE(0x8000000000000000ULL, 8)); });
    u.TypedConst("Old", type("Real48"), [](DataLayout& d) { d.Raw({0x81, 0, 0, 0, 0, 0x40}); });
  }
  return u.Finish();
}

}  // namespace

MORVIA_GOLDEN_CASE(SystemTypesGen2, [](GoldenCase& c) { c.Image = SystemTypesUnit(2); });
MORVIA_GOLDEN_CASE(SystemTypesGen3, [](GoldenCase& c) { c.Image = SystemTypesUnit(3); });
MORVIA_GOLDEN_CASE(SystemTypesGen4, [](GoldenCase& c) { c.Image = SystemTypesUnit(4); });
MORVIA_GOLDEN_CASE(SystemTypesGen5, [](GoldenCase& c) { c.Image = SystemTypesUnit(5); });
MORVIA_GOLDEN_CASE(SystemTypesGen6, [](GoldenCase& c) { c.Image = SystemTypesUnit(6); });
MORVIA_GOLDEN_CASE(SystemTypesGen7, [](GoldenCase& c) { c.Image = SystemTypesUnit(7); });

// The auxiliary values mark the imports that the table gives.
MORVIA_GOLDEN_CASE(SystemTypesGen5Aux, [](GoldenCase& c) {
  c.Image = SystemTypesUnit(5);
  c.Options.ShowAuxValues = true;
});

// A System that is found wins: a name it does not declare stays unresolved,
// though the table holds it.
MORVIA_GOLDEN_CASE(SystemTypesFoundSystemWins, [](GoldenCase& c) {
  ValueUnit system(5, "System.pas", 0x5151);
  system.TypeName("Integer", system.Range('D', 4, INT32_MIN, INT32_MAX));
  c.UsedUnits = {{"System.dcu", system.Finish()}};
  ValueUnit u(5, "Found.pas");
  const std::vector<uint32_t> t = u.UsesTypes("System", 0x5151, {{"Integer", 1}, {"Char", 2}});
  u.Const("FromSystem", t[0], 7);
  u.Const("NotInSystem", t[1], 'A');
  c.Image = u.Finish();
});

}  // namespace morvia::testing
