// Values of constants and typed constants: one unit per area, each holding
// the edge cases of its kinds of value as a table of declarations.
#include <cstring>
#include <functional>

#include "golden/golden_case.h"
#include "golden/value_unit.h"
#include "writer/unit_writer.h"

namespace morvia::testing {

// Ordinals: signed and unsigned ranges of every size, booleans of 1, 2 and
// 4 bytes, characters, wide characters, enumeration values beyond their
// constants, and constants whose type cannot show them.
void ValuesOrdinalsCase(GoldenCase& c) {
  // The values returned below are type indexes, and each constant further down names its type by
  // one of them. Every type therefore has to be written before the first constant that uses it.
  ValueUnit u;
  const uint32_t i8 = u.Range('D', 1, -128, 127, "ShortInt");
  const uint32_t i16 = u.Range('D', 2, -32768, 32767, "SmallInt");
  const uint32_t i32 = u.Range('D', 4, INT32_MIN, INT32_MAX, "Integer");
  const uint32_t u8 = u.Range('D', 1, 0, 255, "Byte");
  const uint32_t u16 = u.Range('D', 2, 0, 65535, "Word");
  const uint32_t u32 = u.Range('D', 4, 0, 4294967295LL, "Cardinal");
  const uint32_t i64 = u.Range('D', 8, INT64_MIN, INT64_MAX, "Int64");
  const uint32_t b1 = u.Range('A', 1, 0, 1, "Boolean");
  const uint32_t b2 = u.Range('A', 2, 0, 1, "WordBool");
  const uint32_t b4 = u.Range('A', 4, 0, 1, "LongBool");
  const uint32_t ch = u.Range('B', 1, 0, 255, "Char");
  const uint32_t wch = u.Range('Q', 2, 0, 65535, "WideChar");
  const uint32_t color = u.Enum("TColor", {"Red", "Green", "Blue"});
  // A subrange over TColor with bounds 1 and 2, that is Green to Blue. It has no constants of its
  // own, so a name for WarmBlue (2) can come only from the base enumeration.
  const uint32_t sub = u.Range('D', 1, 1, 2, "TWarm", color);
  // An enumeration record of three bytes with no constants declared for it, so OddOne has neither
  // a name to use nor one of the usual ordinal sizes of 1, 2, 4 or 8 bytes.
  const uint32_t odd = u.Range('C', 3, 0, 1, "TOdd");
  // A variant has no helper here, so its record is written by hand. Type() must come directly
  // after such a record, because the index it returns is what TypeName and the constants use.
  u.W().TypeHeader('S', 16).Byte(0);
  const uint32_t var = u.Type();
  u.TypeName("Variant", var);

  u.Const("I8Min", i8, -128);
  u.Const("I8MinusOne", i8, -1);
  u.Const("I8Max", i8, 127);
  u.Const("I16Min", i16, -32768);
  u.Const("I32Min", i32, INT32_MIN);
  u.Const("I32Max", i32, INT32_MAX);
  u.Const("I32Minus100", i32, -100);
  u.Const("U8Five", u8, 5);
  u.Const("U8Max", u8, 255);
  u.Const("U16One", u16, 1);
  u.Const("U32Max", u32, 4294967295LL);
  // The number needs 33 bits, so a reader that cuts it to 32 would get 0x23456789.
  u.Const("I64Big", i64, 0x123456789LL);
  u.Const("I64Min", i64, INT64_MIN);
  u.Const("I64MinusOne", i64, -1);
  u.Const("BoolFalse", b1, 0);
  u.Const("BoolTrue", b1, 1);
  // Two lies outside the declared range 0 to 1, which tells a test for non-zero apart from a
  // comparison with 1.
  u.Const("BoolTwo", b1, 2);
  u.Const("WordBoolFalse", b2, 0);
  u.Const("WordBoolTrue", b2, 1);
  // All 16 bits set is -1 in a two-byte boolean. It is given as 0xFFFF, outside the declared
  // bounds of 0 and 1.
  u.Const("WordBoolMinusOne", b2, 0xFFFF);
  u.Const("LongBoolTrue", b4, 1);
  // Only the highest of the four bytes is non-zero, so a reader that tests the low byte alone
  // would take this for False.
  u.Const("LongBoolHigh", b4, 0x01000000);
  u.Const("CharA", ch, 'A');
  u.Const("CharCR", ch, 13);
  u.Const("CharQuote", ch, '\'');
  u.Const("WideA", wch, 'A');
  u.Const("WideTab", wch, 9);
  u.Const("WideEuro", wch, 0x20AC);
  u.Const("ColorGreen", color, 1);
  // TColor has constants for 0 to 2 only; 7 has no name.
  u.Const("ColorBeyond", color, 7);
  u.Const("WarmBlue", sub, 2);
  u.Const("OddOne", odd, 1);
  // Stored as the bytes FE FF FF FF, which a signed four-byte type reads as -2 and an unsigned one
  // as 4294967294. The sign has to come from the range of the type.
  u.ConstBytes("BytesI32", i32, LE(0xFFFFFFFE, 4));
  // Six bytes of a four-byte type: the value, then the two left raw.
  u.ConstBytes("BytesLonger", i32, {1, 0, 0, 0, 0xAA, 0xBB});
  // Two bytes for a four-byte type: there is too little data for a whole value.
  u.ConstBytes("BytesShorter", i32, {1, 0});
  // Types that cannot show the value: a typecast of the number.
  u.Const("OfVariant", var, -1);
  // Index 0 stands for no type at all, while 99 in the next constant is an index that no type in
  // this unit has. The second number is also wider than 32 bits.
  u.Const("OfNoType", 0, 5);
  u.Const("OfUnknownType", 99, 0x123456789LL);
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesOrdinals, ValuesOrdinalsCase);
// The Pascal case builds its image with the same function, so a value added there changes the
// expected output of both cases.
MORVIA_GOLDEN_CASE(PascalOrdinals, [](GoldenCase& c) {
  ValuesOrdinalsCase(c);
  c.Pascal = true;
});

// Sets: runs, enumeration names and character literals, the first stored
// byte, a run across bytes, and an element type that is no ordinal.
void ValuesSetsCase(GoldenCase& c) {
  ValueUnit u;
  const uint32_t digit = u.Range('D', 1, 0, 9, "TDigit");
  const uint32_t byte = u.Range('D', 1, 0, 255, "Byte");
  const uint32_t ch = u.Range('B', 1, 0, 255, "Char");
  const uint32_t color = u.Enum("TColor", {"Red", "Green", "Blue"});
  u.W().FloatType(8);
  const uint32_t dbl = u.Type();
  u.TypeName("Double", dbl);
  // The arguments are the size in bytes, the first stored byte and the element type. One byte
  // holds the elements 0 to 7 only, although TDigit runs to 9.
  u.W().SetType(1, 0, digit);
  const uint32_t digits = u.Type();
  u.TypeName("TDigits", digits);
  // Left without a name on purpose of the table below: two bytes give the elements 0 to 15, enough
  // for a run that crosses from one byte into the next.
  u.W().SetType(2, 0, byte);
  const uint32_t word = u.Type();
  u.W().SetType(1, 0, color);
  const uint32_t colors = u.Type();
  u.TypeName("TColors", colors);
  u.W().SetType(32, 0, ch);
  const uint32_t chars = u.Type();
  u.TypeName("TCharSet", chars);
  // The stored byte is byte 2 of the full set, so its bit 0 is element 2 * 8 = 16. The value 0x81
  // of FromByteTwo has bits 0 and 7 set and thus holds 16 and 23.
  u.W().SetType(1, 2, byte);
  const uint32_t high = u.Type();
  u.W().SetType(1, 0, dbl);
  const uint32_t ofFloat = u.Type();
  // An ordinal of size 0 whose bounds still allow 0 to 7. It can number the elements of a set but
  // has no bytes from which to show one, unlike the Double above, which is no ordinal at all.
  const uint32_t noBytes = u.Range('D', 0, 0, 7, "TNoBytes");
  u.W().SetType(1, 0, noBytes);
  const uint32_t ofNoBytes = u.Type();

  // 0x2E is binary 00101110, so bits 1, 2, 3 and 5 are set: the run 1 to 3 and the single element
  // 5.
  u.ConstBytes("Runs", digits, {0x2E});
  u.ConstBytes("Empty", digits, {0});
  u.ConstBytes("Full", digits, {0xFF});
  // Bits 6 and 7 of the first byte are elements 6 and 7, bits 0 and 1 of the second are 8 and 9.
  // Together they are one run, 6 to 9, which must not break at the byte boundary.
  u.ConstBytes("AcrossBytes", word, {0xC0, 0x03});
  u.ConstBytes("RedBlue", colors, {0x05});
  std::vector<uint8_t> letters(32, 0);
  // Element k lives in byte k / 8 at bit k % 8. The character '0' is 48, so it sets bit 0 of byte
  // 6; 'a' is 97 and sets bit 1 of byte 12.
  for (int k = '0'; k <= '9'; ++k) letters[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1 << (k % 8));
  for (int k = 'a'; k <= 'z'; ++k) letters[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1 << (k % 8));
  letters[0] |= 1 << 1;  // #1 stands alone
  u.ConstBytes("Letters", chars, letters);
  u.ConstBytes("FromByteTwo", high, {0x81});
  u.ConstBytes("OfFloat", ofFloat, {1});
  // Elements that their type cannot show: their numbers.
  u.ConstBytes("OfNoBytes", ofNoBytes, {0x0B});
  // The set takes one byte, 0x06, which is Green and Blue. The three zero bytes after it are
  // filler up to four and no part of the value.
  u.TypedConst("InMemory", colors, [](DataLayout& d) { d.Raw({0x06, 0, 0, 0}); });
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesSets, ValuesSetsCase);
MORVIA_GOLDEN_CASE(PascalSets, [](GoldenCase& c) {
  ValuesSetsCase(c);
  c.Pascal = true;
});

// Floating-point numbers of every kind, "%g" with 15 significant digits.
void ValuesFloatsCase(GoldenCase& c) {
  ValueUnit u;
  // Five of the types made here are 8 bytes long and written by the same call, so only the name
  // passed in tells Double, Real, Currency, Comp and TMoney apart.
  auto floatType = [&](int32_t Sz, std::string_view Name) {
    u.W().FloatType(Sz);
    uint32_t t = u.Type();
    u.TypeName(Name, t);
    return t;
  };
  const uint32_t single = floatType(4, "Single");
  const uint32_t real48 = floatType(6, "Real48");
  const uint32_t dbl = floatType(8, "Double");
  const uint32_t real = floatType(8, "Real");
  const uint32_t currency = floatType(8, "Currency");
  const uint32_t comp = floatType(8, "Comp");
  const uint32_t extended = floatType(10, "Extended");
  const uint32_t money = floatType(8, "TMoney");
  const uint32_t wide = floatType(12, "TWide");

  u.ConstBytes("SingleOneAndHalf", single, BytesOf(1.5f));
  u.ConstBytes("SingleTenth", single, BytesOf(0.1f));
  // Real48 keeps its exponent in the first byte with a bias of 129, and the sign in the top bit of
  // the last. 0x81 gives 2^0 and 0x40 adds a fraction of one half: 1.5.
  u.ConstBytes("Real48OneAndHalf", real48, {0x81, 0, 0, 0, 0, 0x40});
  // 0x82 gives 2^1. In 0xA0 the top bit is the sign and the remaining 0x20 a fraction of one
  // quarter, so the value is -1.25 * 2 = -2.5.
  u.ConstBytes("Real48MinusTwoAndHalf", real48, {0x82, 0, 0, 0, 0, 0xA0});
  // An exponent byte of zero means zero in this format whatever the other bytes hold; the 0x40 is
  // there to show that the fraction is not read.
  u.ConstBytes("Real48Zero", real48, {0, 0, 0, 0, 0, 0x40});
  u.ConstBytes("DoublePi", dbl, BytesOf(3.14159265358979323846));
  u.ConstBytes("DoubleHuge", dbl, BytesOf(1e300));
  u.ConstBytes("DoubleTiny", dbl, BytesOf(-1.25e-5));
  u.ConstBytes("DoubleMillion", dbl, BytesOf(1234567.0));
  u.ConstBytes("RealTwoAndHalf", real, BytesOf(2.5));
  // A currency is a 64-bit integer counting ten-thousandths: 15000 / 10000 = 1.5. The next value,
  // -10000, is -1 and goes through the unsigned cast as its two's complement.
  u.ConstBytes("CurrencyOneAndHalf", currency, LE(15000, 8));
  u.ConstBytes("CurrencyMinusOne", currency, LE(static_cast<uint64_t>(-10000), 8));
  u.ConstBytes("CompBig", comp, LE(123456789012ULL, 8));
  // Extended stores the leading 1 of the mantissa as its top bit, and the exponent with a bias of
  // 0x3FFF. This mantissa and exponent give 1 * 2^0.
  u.ConstBytes("ExtendedOne", extended, Extended(0x8000000000000000ULL, 0x3FFF));
  // The mantissa is 1.5. In 0xBFFE the top bit is the sign and the remaining 0x3FFE means 2^-1, so
  // the value is -0.75.
  u.ConstBytes("ExtendedMinusThreeQuarters", extended, Extended(0xC000000000000000ULL, 0xBFFE));
  // An exponent of 0x7FFF marks the special values. With only the leading bit in the mantissa it
  // is infinity; the further bit set in the next constant makes it a NaN.
  u.ConstBytes("ExtendedInfinity", extended, Extended(0x8000000000000000ULL, 0x7FFF));
  u.ConstBytes("ExtendedNaN", extended, Extended(0xC000000000000000ULL, 0x7FFF));
  // Names and sizes that are not decoded: dumped raw.
  u.ConstBytes("OfMoney", money, LE(15000, 8));
  u.ConstBytes("OfWide", wide, std::vector<uint8_t>(12, 0x11));
  // Four bytes are half of a Double, so nothing can be decoded even though the type itself is
  // known.
  u.ConstBytes("TooShort", dbl, {0, 0, 0, 0});
  u.TypedConst("InMemory", dbl, [](DataLayout& d) { d.Raw(BytesOf(0.5)); });
  // Types without a name are told apart by their kind byte: 2 Double, 4 Comp,
  // 5 Currency; any other kind of 8 bytes is dumped raw.
  auto unnamedType = [&](uint8_t Kind) {
    // The kind byte is passed explicitly and no TypeName follows, so the types built here have no
    // name to go by.
    u.W().FloatType(8, Kind);
    return u.Type();
  };
  const uint32_t unnamedDouble = unnamedType(2);
  const uint32_t unnamedComp = unnamedType(4);
  const uint32_t unnamedCurrency = unnamedType(5);
  const uint32_t unnamedOther = unnamedType(3);
  u.ConstBytes("UnnamedDouble", unnamedDouble, BytesOf(0.25));
  u.ConstBytes("UnnamedComp", unnamedComp, LE(static_cast<uint64_t>(-42), 8));
  // 50400 / 10000 = 5.04, recognised as a currency by kind 5 alone.
  u.ConstBytes("UnnamedCurrency", unnamedCurrency, LE(50400, 8));
  u.ConstBytes("UnnamedOther", unnamedOther, BytesOf(0.25));
  u.TypedConst("UnnamedInMemory", unnamedCurrency, [](DataLayout& d) { d.Raw(LE(25000, 8)); });
  // True constants keep a real number as 10 bytes of extended whatever the
  // size of their type, a currency one times 10000; kinds not decoded stay
  // raw.
  u.ConstBytes("ExtendedForCurrency", unnamedCurrency, Extended(0xC4E0000000000000ULL, 0x400E));
  // The mantissa 0xEA60 is 60000 / 32768, and the exponent 0x400C - 0x3FFF = 13 multiplies it by
  // 8192, which gives 15000. Scaled down by 10000 that is 1.5, the same amount as
  // CurrencyOneAndHalf above.
  u.ConstBytes("ExtendedForNamedCurrency", currency, Extended(0xEA60000000000000ULL, 0x400C));
  u.ConstBytes("ExtendedForDouble", dbl, Extended(0xC000000000000000ULL, 0x3FFF));
  u.ConstBytes("ExtendedForSingle", single, Extended(0xC000000000000000ULL, 0xBFFE));
  // The mantissa is 1.3125, and 0xC004 holds the sign and an exponent of 5, so the value is
  // -1.3125 * 32 = -42. A comp is a plain integer and is not scaled by 10000.
  u.ConstBytes("ExtendedForComp", unnamedComp, Extended(0xA800000000000000ULL, 0xC004));
  u.ConstBytes("ExtendedForMoney", money, Extended(0x8000000000000000ULL, 0x3FFF));
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesFloats, ValuesFloatsCase);
MORVIA_GOLDEN_CASE(PascalFloats, [](GoldenCase& c) {
  ValuesFloatsCase(c);
  c.Pascal = true;
});

// Pointers, procedural values, class references and long strings in typed
// constants: by the fixups on them, with and without literals behind them.
void ValuesPointersCase(GoldenCase& c) {
  ValueUnit u;
  const uint32_t shared = u.Uses("Other", {"Shared"})[0];
  const uint32_t i32 = u.Range('D', 4, INT32_MIN, INT32_MAX, "Integer");
  const uint32_t ch = u.Range('B', 1, 0, 255, "Char");
  u.W().PointerType(i32);
  const uint32_t pint = u.Type();
  u.TypeName("PInteger", pint);
  u.W().PointerType(ch);
  const uint32_t pchar = u.Type();
  u.TypeName("PChar", pchar);
  u.W().ArrayType('R', 4, 0, ch);
  const uint32_t str = u.Type();
  u.TypeName("String", str);
  u.W().ProcType(4, 0);
  const uint32_t proc = u.Type();
  u.TypeName("TProc", proc);
  // Eight bytes instead of four: a method pointer holds a code address followed by a data pointer.
  u.W().ProcType(8, 0, 0x10);
  const uint32_t method = u.Type();
  u.TypeName("TMethodProc", method);
  u.W().ClassRefType(i32);
  const uint32_t classRef = u.Type();
  u.TypeName("TIntClass", classRef);
  // The array has no index type, so its length can be had only from the sizes: 12 bytes of
  // four-byte pointers make three elements.
  u.W().ArrayType('L', 12, 0, pint);
  const uint32_t pointers = u.Type();
  u.TypeName("TPointers", pointers);

  const uint32_t counter = u.Var("Counter", i32);
  const uint32_t table = u.Var("Table", i32);
  const uint32_t doIt = u.Proc("DoIt", {0xC3});
  // A long string literal is a block of reference count, length, characters and a closing zero.
  // The two leading fields take four bytes each, so the text starts at offset 8, the offset that
  // the string constants below point to.
  const uint32_t abc = u.Literal("abc");
  const uint32_t quote = u.Literal("it's\r\n");
  // The same text with a reference count of 1 in place of the -1 usual for literals.
  const uint32_t refOne = u.Literal("abc", 1);
  const uint32_t empty = u.Literal("");
  // The length field claims 100 characters where the block holds three, so a reader must check the
  // length against the block before it copies any text.
  const uint32_t tooLong = u.Literal("abc", 0xFFFFFFFF, 100);
  // This literal has no count or length in front of its characters, so CharsAtStart points to
  // offset 0 where CharsInLiteral needs 8.
  const uint32_t hello = u.ZeroLiteral("hello");

  u.TypedConst("ToVariable", pint, [&](DataLayout& d) { d.Addr(counter); });
  // Points 0x10 bytes past the start of a four-byte variable, so the offset has to be shown along
  // with the name.
  u.TypedConst("IntoVariable", pint, [&](DataLayout& d) { d.Addr(table, 0x10); });
  u.TypedConst("ToImport", pint, [&](DataLayout& d) { d.Addr(shared); });
  // A non-zero number without a fixup refers to no declaration. NilPointer below is the same case
  // with zero.
  u.TypedConst("NoFixup", pint, [](DataLayout& d) { d.U32(0x0040A000); });
  u.TypedConst("NilPointer", pint, [](DataLayout& d) { d.U32(0); });
  u.TypedConst("CharsAtStart", pchar, [&](DataLayout& d) { d.Addr(hello); });
  u.TypedConst("CharsInLiteral", pchar, [&](DataLayout& d) { d.Addr(abc, 8); });
  u.TypedConst("CharsToVariable", pchar, [&](DataLayout& d) { d.Addr(counter); });
  // An address fixup that starts one byte before the next value.
  u.TypedConst("BeforeOverlap", pint, [&](DataLayout& d) {
    // The mark sits after three bytes, so its four-byte address field takes the last byte here and
    // the first three of the constant that follows.
    d.Raw({1, 2, 3}).Mark(1, counter).Raw({4});
  });
  // Must stay directly after BeforeOverlap: its bytes 5, 6 and 7 lie under the address field begun
  // there, although no fixup starts inside this value.
  u.TypedConst("Overlapped", pint, [](DataLayout& d) { d.Raw({5, 6, 7, 0}); });
  u.TypedConst("Routine", proc, [&](DataLayout& d) { d.Addr(doIt); });
  u.TypedConst("NoRoutine", proc, [](DataLayout& d) { d.U32(0); });
  // The routine fills the code half through a fixup; the data half stays zero.
  u.TypedConst("MethodPointer", method, [&](DataLayout& d) { d.Addr(doIt).U32(0); });
  u.TypedConst("ClassReference", classRef, [&](DataLayout& d) { d.Addr(counter); });
  // The three elements are an address with a fixup, a bare number without one, and zero.
  u.TypedConst("PointerTable", pointers, [&](DataLayout& d) { d.Addr(counter).U32(0x1234).U32(0); });
  u.TypedConst("Text", str, [&](DataLayout& d) { d.Addr(abc, 8); });
  u.TypedConst("TextWithQuote", str, [&](DataLayout& d) { d.Addr(quote, 8); });
  u.TypedConst("TextRefCountOne", str, [&](DataLayout& d) { d.Addr(refOne, 8); });
  u.TypedConst("TextEmpty", str, [&](DataLayout& d) { d.Addr(empty, 8); });
  u.TypedConst("TextTooLong", str, [&](DataLayout& d) { d.Addr(tooLong, 8); });
  // Offset 4 is the length field, not the text. Going back 8 bytes from there for a string header
  // would land in front of the block.
  u.TypedConst("TextBeforeBlock", str, [&](DataLayout& d) { d.Addr(abc, 4); });
  u.TypedConst("TextNil", str, [](DataLayout& d) { d.U32(0); });
  u.TypedConst("TextNoFixup", str, [](DataLayout& d) { d.U32(0x0040B000); });
  // Constants lie outside the data block: no fixups, the literal block is
  // the value itself.
  u.ConstBytes("ConstText", str, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c', 0});
  // The first four bytes hold 1 and not the -1 of ConstText, while the length and characters are
  // the same. Only the reference count sets the two apart.
  u.ConstBytes("ConstNotText", str, {1, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0});
  u.Const("ConstNil", pint, 0);
  u.Const("ConstAddress", pint, 0x0040A000);
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesPointers, ValuesPointersCase);
MORVIA_GOLDEN_CASE(PascalPointers, [](GoldenCase& c) {
  ValuesPointersCase(c);
  c.Pascal = true;
});

// Arrays, short strings, records and objects, with elements and fields
// that cannot be shown.
void ValuesStructuredCase(GoldenCase& c) {
  ValueUnit u;
  const uint32_t i32 = u.Range('D', 4, INT32_MIN, INT32_MAX, "Integer");
  const uint32_t byte = u.Range('D', 1, 0, 255, "Byte");
  const uint32_t ch = u.Range('B', 1, 0, 255, "Char");
  const uint32_t color = u.Enum("TColor", {"Red", "Green", "Blue"});
  // One index type with the bounds 0 to 3 serves all arrays below, whatever their size. TInts, for
  // example, has 12 bytes and so room for three integers, not four.
  const uint32_t index = u.Range('D', 1, 0, 3, "", byte);
  auto array = [&](char Tag, int32_t Sz, uint32_t Elem, std::string_view Name) {
    u.W().ArrayType(Tag, Sz, index, Elem);
    uint32_t t = u.Type();
    if (!Name.empty()) u.TypeName(Name, t);
    return t;
  };
  // Eleven bytes are one length byte and up to ten characters.
  const uint32_t shortStr = array('K', 11, ch, "TShort");
  const uint32_t chars = array('L', 4, ch, "TChars");
  const uint32_t ints = array('L', 12, i32, "TInts");
  // Each row is a TInts of 12 bytes, so 24 bytes make two rows of three numbers.
  const uint32_t matrix = array('L', 24, ints, "TMatrix");
  const uint32_t colors = array('L', 2, color, "TColorPair");
  const uint32_t point = u.Record(8, {{"X", i32, 0}, {"Y", i32, 4}}, "TPoint");
  const uint32_t points = array('L', 16, point, "TPoints");
  // Field B starts at offset 8, beyond the four bytes of the record, so there is no data for it.
  const uint32_t lost = u.Record(4, {{"A", i32, 0}, {"B", i32, 8}}, "TLostField");
  const uint32_t unknown = u.Record(4, {{"A", 99, 0}}, "TUnknownField");
  // Name takes bytes 0 to 10, and Pair stands at 12 and 13. Byte 11 and the last two bytes belong
  // to no field.
  const uint32_t nested = u.Record(16, {{"Name", shortStr, 0}, {"Pair", colors, 12}}, "TNested");
  const uint32_t obj = u.Record(4, {{"V", i32, 0}}, "TObj", true);
  const uint32_t unknownElems = array('L', 4, 99, "TUnknownElems");
  // A record of size 0 as the element of a four-byte array: the number of elements cannot be found
  // by dividing by the element size.
  const uint32_t none = u.Record(0, {}, "TNone");
  const uint32_t nones = array('L', 4, none, "TNones");

  // The length byte says 3; the x characters fill the rest of the buffer and are no part of the
  // string.
  u.ConstBytes("ShortAbc", shortStr, {3, 'a', 'b', 'c', 'x', 'x', 'x', 'x', 'x', 'x', 'x'});
  u.ConstBytes("ShortQuote", shortStr, {4, 'i', 't', '\'', 's', 0, 0, 0, 0, 0, 0});
  u.ConstBytes("ShortFull", shortStr, {10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  // A length of 11 is one more than the ten characters the type can hold, whereas ShortFull above
  // is exactly at the limit.
  u.ConstBytes("ShortBeyond", shortStr, {11, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'});
  u.ConstBytes("CharsWithZeros", chars, {'a', 'b', 0, 0});
  u.TypedConst("Ints", ints, [](DataLayout& d) { d.U32(1).U32(0xFFFFFFFE).U32(3); });
  u.TypedConst("Matrix", matrix, [](DataLayout& d) {
    for (uint32_t k = 1; k <= 6; ++k) d.U32(k);
  });
  // Red and Blue take one byte each; the last two bytes are filler.
  u.TypedConst("Colors", colors, [](DataLayout& d) { d.Raw({0, 2, 0, 0}); });
  u.TypedConst("Origin", point, [](DataLayout& d) { d.U32(1).U32(2); });
  u.TypedConst("Points", points, [](DataLayout& d) { d.U32(1).U32(2).U32(3).U32(4); });
  u.TypedConst("LostField", lost, [](DataLayout& d) { d.U32(1); });
  u.TypedConst("UnknownField", unknown, [](DataLayout& d) { d.U32(1); });
  u.TypedConst("Nested", nested, [](DataLayout& d) {
    // Sixteen bytes laid out as TNested: the length 2 and "ok" at the start, then 1 and 2 at
    // offsets 12 and 13, which are Green and Blue.
    d.Raw({2, 'o', 'k', 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0});
  });
  u.TypedConst("Object", obj, [](DataLayout& d) { d.U32(5); });
  u.TypedConst("UnknownElems", unknownElems, [](DataLayout& d) { d.U32(7); });
  u.TypedConst("Nones", nones, [](DataLayout& d) { d.U32(0); });
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesStructured, ValuesStructuredCase);
MORVIA_GOLDEN_CASE(PascalStructured, [](GoldenCase& c) {
  ValuesStructuredCase(c);
  c.Pascal = true;
});

// The bytes a value leaves: a constant that consumes 8 of its 12 bytes,
// inside the data block (with a fixup among them) and outside it; typed
// constants without memory and of types that show nothing; a dotted type.
static void RestUnit(GoldenCase& c) {
  ValueUnit u;
  const uint32_t i64 = u.Range('D', 8, INT64_MIN, INT64_MAX, "Int64");
  // The leading dot in the name is what the case with ShowDotTypes is about; the constant Dotted
  // uses this type.
  const uint32_t small = u.Range('D', 1, 0, 9, ".TSmall");
  const uint32_t counter = u.Var("Counter", i64);
  // The low half comes first, so the eight bytes read as 0x0123456789ABCDEF. The address that
  // follows is four bytes more than an Int64 uses, and it carries a fixup.
  u.TypedConst("Inside", i64, [&](DataLayout& d) { d.U32(0x89ABCDEF).U32(0x01234567).Addr(counter, 4); });
  // The same number as Inside written byte by byte, followed by four bytes that are left over
  // without a fixup.
  u.ConstBytes("Outside", i64, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xDE, 0xAD, 0xBE, 0xEF});
  // No function to fill in data is passed, so this constant is declared but has no memory in the
  // data block.
  u.TypedConst("NoMemory", i64);
  u.TypedConst("UnknownType", 99, [](DataLayout& d) { d.U32(0x44332211); });
  u.TypedConst("Dotted", small, [](DataLayout& d) { d.Raw({5}); });
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesRest, RestUnit);
MORVIA_GOLDEN_CASE(PascalRest, [](GoldenCase& c) {
  RestUnit(c);
  c.Pascal = true;
});

// The image is that of ValuesRest, so any difference between the two listings comes from the
// option alone.
MORVIA_GOLDEN_CASE(ValuesRestUnresolved, [](GoldenCase& c) {
  RestUnit(c);
  c.Options.ResolveConsts = false;
});

MORVIA_GOLDEN_CASE(ValuesRestDotTypesAux, [](GoldenCase& c) {
  RestUnit(c);
  c.Options.ShowDotTypes = true;
  c.Options.ShowAuxValues = true;
});

}  // namespace morvia::testing

namespace morvia::testing {

// Generation 2 marks the memory of declarations with other fixup kinds.
void ValuesGenerationTwoCase(GoldenCase& c) {
  ValueUnit u(2);
  const uint32_t i32 = u.Range('D', 4, INT32_MIN, INT32_MAX, "Integer");
  const uint32_t ch = u.Range('B', 1, 0, 255, "Char");
  u.W().PointerType(i32);
  const uint32_t pint = u.Type();
  u.TypeName("PInteger", pint);
  u.W().ArrayType('R', 4, 0, ch);
  const uint32_t str = u.Type();
  u.TypeName("String", str);
  u.W().ProcType(4, 0);
  const uint32_t proc = u.Type();
  const uint32_t counter = u.Var("Counter", i32);
  const uint32_t doIt = u.Proc("DoIt", {0xC3});
  const uint32_t abc = u.Literal("abc");
  // The offset 4 is stored with the fixup, so this generation is tested with an address inside a
  // variable as well as at its start.
  u.TypedConst("ToVariable", pint, [&](DataLayout& d) { d.Addr(counter, 4); });
  u.TypedConst("Routine", proc, [&](DataLayout& d) { d.Addr(doIt); });
  u.TypedConst("Text", str, [&](DataLayout& d) { d.Addr(abc, 8); });
  // 0xFFFFFFF6 is -10 in a signed four-byte type.
  u.TypedConst("Number", i32, [](DataLayout& d) { d.U32(0xFFFFFFF6); });
  c.Image = u.Finish();
}

MORVIA_GOLDEN_CASE(ValuesGenerationTwo, ValuesGenerationTwoCase);
MORVIA_GOLDEN_CASE(PascalGenerationTwo, [](GoldenCase& c) {
  ValuesGenerationTwoCase(c);
  c.Pascal = true;
});

// A type that a used unit itself imports is followed on into the unit that
// defines it (B.DWORD is C.LongWord); units that import a name from each
// other end in the typecast form, not in a loop.
void ValuesImportedAliasCase(GoldenCase& c) {
  UnitWriter unitC(5);
  // Imported types take the first type indexes in order, so Loop is type 1 here and the unit's own
  // range has to be declared as type 2. The indexes below are counted by hand and shift if an
  // import is added.
  unitC.Header().SourceFile("C.pas").Uses('d', "B", 0).ImportType("Loop", 0).EndBlock();
  unitC.RangeType('D', 4, 2, 0, 4294967295LL).TypeDecl("LongWord", 2).TypeDecl("Loop", 1).Tag(0x90);
  UnitWriter unitB(5);
  unitB.Header().SourceFile("B.pas").Uses('d', "C", 0).ImportType("LongWord", 0).ImportType("Loop", 0).EndBlock();
  // Both names are declared directly on imported types: DWORD on type 1, LongWord from C, and Loop
  // on type 2, which C in turn takes from B. That closes the circle.
  unitB.TypeDecl("DWORD", 1).TypeDecl("Loop", 2).Tag(0x90);
  c.UsedUnits = {{"B.dcu", unitB.Finish()}, {"C.dcu", unitC.Finish()}};
  UnitWriter w(5);
  w.Header().SourceFile("Values.pas").Uses('d', "B", 0).ImportType("DWORD", 0).ImportType("Loop", 0).EndBlock();
  // AllBits goes from DWORD in B to LongWord in C, whose range 0 to 4294967295 is unsigned; -1 has
  // the bit pattern of that upper bound. Looping goes from B to C and back to B without meeting a
  // definition, so the search has to stop by itself.
  w.ConstInline("AllBits", 1, -1, 0x80).ConstInline("Looping", 2, 5, 0x80).Tag(0x90);
  c.Image = w.Finish();
}

MORVIA_GOLDEN_CASE(ValuesImportedAlias, ValuesImportedAliasCase);
MORVIA_GOLDEN_CASE(PascalImportedAlias, [](GoldenCase& c) {
  ValuesImportedAliasCase(c);
  c.Pascal = true;
});

}  // namespace morvia::testing
