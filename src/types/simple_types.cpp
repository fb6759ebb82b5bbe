#include "types/simple_types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "loader/fixups.h"
#include "loader/format_tags.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/printer.h"
#include "records/data_decls.h"
#include "types/array_types.h"
#include "records/proc_decls.h"
#include "types/value_display.h"
#include "loader/value_tree.h"

namespace morvia {

namespace {

// The bytes of a 64-bit pair in memory order.
void PairBytes(const TInt64Pair& P, uint8_t (&Out)[8]) {
  uint64_t v = static_cast<uint64_t>(P.Value());
  for (int k = 0; k < 8; ++k) Out[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The number an ordinal of Size bytes stands for; sizes beyond 8 keep their
// low 8 bytes.
int64_t OrdinalValue(const uint8_t* Data, int32_t Size, bool Signed) {
  uint64_t v = 0;
  const int32_t n = std::min<int32_t>(Size, 8);
  for (int32_t k = n; k-- > 0;) v = v << 8 | Data[k];
  if (Signed && n > 0 && n < 8 && (Data[n - 1] & 0x80)) v |= ~uint64_t{0} << (8 * n);
  return static_cast<int64_t>(v);
}

}  // namespace

void TRangeBaseDef::ReadBounds() {
  BoundsPos = InputCursor.Window.Cur;
  FetchPackedInt64(Lo);
  FetchPackedInt64(Hi);
}

void TRangeDef::Read() {
  ReadTypeHeader();
  BaseType = FetchPackedIndex();
  ReadBounds();
  B = FetchU8();
}

void TRangeBaseDef::PrintRange() {
  ShowBaseInfo();
  {
    AuxText aux;
    EmitText("{");
    Owner->ShowTypeNameRef(BaseType);
    EmitFormat(",B:%x}", {B});
  }
  TResolved<TTypeDef> base = Owner->ResolveTypeDef(BaseType);
  auto bound = [&](const TInt64Pair& P) {
    uint8_t bytes[8];
    PairBytes(P, bytes);
    if (base.Entry && PrintValueIn(base.Unit, base.Entry, bytes, 8, true) >= 0) return;
    EmitText(FormatHex64(P.Low, P.High));
  };
  bound(Lo);
  EmitText("..");
  bound(Hi);
}

void TRangeBaseDef::Print() { PrintRange(); }

int32_t TRangeBaseDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  // An ordinal of no bytes (or of unknown size) has no value to show.
  if (!HoldsValue(Size) || Sz == 0) return -1;
  const uint8_t t = DefPos ? *DefPos : tag::IntRange;
  const bool isSigned = Lo.High < 0;
  const int64_t v = OrdinalValue(Data, Sz, isSigned);
  if (t == tag::BoolRange)
    Out.Scalar(TValue::sBoolean, v, 0, BoolValueText(Data, Sz));
  else if (t == tag::CharRange && Sz == 1)
    Out.Scalar(TValue::sChar, v, 0, CharLiteral(Data[0]));
  else if (t == tag::WideCharRange && Sz == 2)
    Out.Scalar(TValue::sWideChar, v, 0, WideCharLiteral(static_cast<uint16_t>(Data[0] | Data[1] << 8)));
  else
    Out.Scalar(TValue::sInteger, v, 0, IntValueText(Data, Sz, isSigned));
  return Sz;
}

TEnumDef::~TEnumDef() {
  if (!NameList.empty()) FreeRecordChain(NameList.front());
}

void TEnumDef::Read() {
  ReadTypeHeader();
  BaseType = FetchPackedIndex();
  ExtraNdx = FetchPackedInt();
  ReadBounds();
  B = FetchU8();
}

void TEnumDef::Print() {
  if (NameList.empty()) {
    PrintRange();
    return;
  }
  ShowBaseInfo();
  {
    AuxText aux;
    EmitText("{");
    Owner->ShowTypeNameRef(BaseType);
    EmitFormat(",B:%x}", {B});
  }
  Printer.NestLevel += 1;
  EmitSoftBreak();
  EmitText("(");
  Printer.NestLevel += 1;
  for (size_t k = 0; k < NameList.size(); ++k) {
    if (k) EmitText(std::string_view(",\0", 2));
    EmitText(NameView(NameList[k]->NameOf()));
  }
  EmitText(")");
  Printer.NestLevel -= 2;
}

int32_t TEnumDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size) || Sz == 0) return -1;
  uint32_t n = 0;
  if (ReadSizedValue(Data, Sz, n) && n < NameList.size()) {
    const TConstDecl* c = NameList[n];
    Out.Scalar(TValue::sEnum, n, 0, NameText(c, c->AddrIndex, false));
    return Sz;
  }
  const int32_t token = Out.Open(TValue::vEnumCast, NameString());
  TRangeBaseDef::DecodeValue(Data, Size, Out);
  Out.Close();
  Out.Leave(token);
  return Sz;
}

void TFloatDef::Read() {
  ReadTypeHeader();
  B = FetchU8();
}

void TFloatDef::Print() {
  AuxText aux;
  EmitText("float");
  ShowBaseInfo();
  EmitFormat("{B:%x}", {B});
}

namespace {

int64_t LoadI64(const uint8_t* P) {
  return static_cast<int64_t>(static_cast<uint64_t>(LoadU32(P)) | static_cast<uint64_t>(LoadU32(P + 4)) << 32);
}

// The 6-byte real: exponent byte (bias 129, 0 for zero), 39 bits of
// fraction, the sign in the top bit of the last byte.
long double Real48Value(const uint8_t* P) {
  if (P[0] == 0) return 0;
  uint64_t fraction = 0;
  for (int k = 5; k >= 1; --k) fraction = fraction << 8 | P[k];
  bool negative = (fraction >> 39) & 1;
  fraction &= (uint64_t{1} << 39) - 1;
  long double v = std::ldexp(1.0L + std::ldexp(static_cast<long double>(fraction), -39), P[0] - 129);
  return negative ? -v : v;
}

// The 80-bit extended format: 64 bits of significand with an explicit
// integer bit, 15 bits of exponent (bias 16383) and the sign.
long double ExtendedValue(const uint8_t* P) {
  uint64_t significand = static_cast<uint64_t>(LoadI64(P));
  uint16_t se = static_cast<uint16_t>(P[8] | P[9] << 8);
  bool negative = se & 0x8000;
  int exponent = se & 0x7FFF;
  long double v;
  if (exponent == 0x7FFF) {
    v = (significand << 1) == 0 ? HUGE_VALL : std::nanl("");
  } else {
    int e = exponent == 0 ? 1 - 16383 - 63 : exponent - 16383 - 63;
    v = std::ldexp(static_cast<long double>(significand), e);
  }
  return negative ? -v : v;
}

}  // namespace

int32_t TFloatDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size)) return -1;
  long double v = 0;
  switch (Sz) {
    case 4: {
      float f;
      uint32_t bits = LoadU32(Data);
      std::memcpy(&f, &bits, 4);
      v = f;
      break;
    }
    case 6:
      v = Real48Value(Data);
      break;
    case 8: {
      int64_t i = LoadI64(Data);
      switch (EightByteKind()) {
        case kKindDouble: {
          double d;
          std::memcpy(&d, &i, 8);
          v = d;
          break;
        }
        case kKindCurrency:
          v = static_cast<long double>(i) / 10000;
          break;
        case kKindComp:
          v = static_cast<long double>(i);
          break;
        default:
          return TTypeDef::DecodeValue(Data, Size, Out);
      }
      break;
    }
    case 10:
      v = ExtendedValue(Data);
      break;
    default:
      return TTypeDef::DecodeValue(Data, Size, Out);
  }
  Out.Scalar(TValue::sFloat, 0, v, {});
  return Sz;
}

uint8_t TFloatDef::EightByteKind() const {
  // Eight bytes hold different kinds, told apart by the type's name. Real is
  // the language's Double in every generation read here from 4 on, and
  // System's TDateTime is a Double too. A type
  // without a name (the compiler's own, for a constant) has only its kind
  // byte to tell.
  std::string_view name = NameView(Name);
  if (name.empty()) return B == kKindDouble || B == kKindComp || B == kKindCurrency ? B : kKindNone;
  if (SameText(name, "Double") || SameText(name, "Real") || SameText(name, "TDateTime")) return kKindDouble;
  if (SameText(name, "Currency")) return kKindCurrency;
  if (SameText(name, "Comp")) return kKindComp;
  return kKindNone;
}

int32_t TFloatDef::DecodeConstValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  // The compiler keeps a real constant in the 10-byte extended format
  // whatever the size of its type; a currency constant holds its value times
  // 10000, as a Currency variable does. A kind that is not decoded in memory
  // is not decoded here either.
  if (!Data || Size != 10 || (Sz != 4 && Sz != 6 && Sz != 8)) return DecodeValue(Data, Size, Out);
  const uint8_t kind = Sz == 8 ? EightByteKind() : B;
  if (Sz == 8 && kind == kKindNone) return DecodeValue(Data, Size, Out);
  long double v = ExtendedValue(Data);
  if (Sz == 8 && kind == kKindCurrency) v /= 10000;
  Out.Scalar(TValue::sFloat, 0, v, {});
  return 10;
}

void TPtrDef::Read() {
  ReadTypeHeader();
  TargetType = FetchPackedIndex();
}

void TPtrDef::Print() {
  ShowBaseInfo();
  // A dynamic array is a pointer to its elements, an array without a size:
  // it reads "array of" and the element type, without the "^".
  auto* elems = RecordCast<TArrayDef>(Owner->TypeDefAt(TargetType));
  if (!elems || !elems->IsOpen()) EmitText("^");
  Owner->ShowTypeRef(TargetType, nullptr);
}

int32_t TPtrDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size)) return -1;
  if (Sz != 4) return TTypeDef::DecodeValue(Data, Size, Out);
  DecodePointerValue(Data, "Nil", Out, this, &TPtrDef::PCharAtFixup);
  return 4;
}

bool TPtrDef::PCharAtFixup(const TTypeDef* Self, int32_t Target, uint32_t Ofs, const uint8_t*& Text,
                           int32_t& Length) {
  if (!FixupCursor.FixupUnit || !Self->Owner) return false;
  TTypeDef* t = Self->Owner->ResolveTypeDef(static_cast<const TPtrDef*>(Self)->TargetType).Entry;
  if (!t || !t->DefPos || *t->DefPos != tag::CharRange) return false;
  uint32_t left = 0;
  const uint8_t* text = LiteralBytesAt(Target, Ofs, left);
  if (!text) return false;
  const void* zero = std::memchr(text, 0, left);
  if (!zero) return false;
  Text = text;
  Length = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - text);
  return true;
}

void TTextDef::Print() {
  ShowBaseInfo();
  EmitText("text");
}

void TFileDef::Read() {
  ReadTypeHeader();
  ElemType = FetchPackedIndex();
}

void TFileDef::Print() {
  ShowBaseInfo();
  Printer.NestLevel += 2;
  EmitText(std::string_view("file of\0", 8));
  Owner->ShowTypeRef(ElemType, nullptr);
  Printer.NestLevel -= 2;
}

void TSetDef::Read() {
  ReadTypeHeader();
  BStart = FetchU8();
  ElemType = FetchPackedIndex();
}

void TSetDef::Print() {
  ShowBaseInfo();
  EmitText("set ");
  {
    AuxText aux;
    EmitFormat("{BStart:%x} ", {BStart});
  }
  Printer.NestLevel += 2;
  EmitText(std::string_view("of\0", 3));
  Owner->ShowTypeRef(ElemType, nullptr);
  Printer.NestLevel -= 2;
}

int32_t TSetDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (TooSmall(Size)) return -1;
  TResolved<TTypeDef> e = Owner->ResolveTypeDef(ElemType);
  if (!RecordCast<TRangeBaseDef>(e.Entry)) return -1;
  // A set of no bytes (or of unknown size) has no bits to walk.
  const uint32_t bytes = Sz > 0 ? static_cast<uint32_t>(Sz) : 0;
  const uint32_t first = static_cast<uint32_t>(BStart) * 8;
  struct Level {
    TValueSink& Sink;
    int32_t Token;
    ~Level() { Sink.Leave(Token); }
  } level{Out, Out.Open(TValue::vSet, {})};
  auto element = [&](uint32_t Ordinal) {
    uint8_t buf[8] = {static_cast<uint8_t>(Ordinal), static_cast<uint8_t>(Ordinal >> 8),
                      static_cast<uint8_t>(Ordinal >> 16), static_cast<uint8_t>(Ordinal >> 24)};
    // An element its type cannot show is written as its number.
    if (DecodeValueIn(e.Unit, e.Entry, buf, 8, true, Out) < 0) {
      char text[12];
      std::snprintf(text, sizeof text, "$%X", Ordinal);
      Out.Scalar(TValue::sInteger, Ordinal, 0, text);
    }
  };
  bool any = false;
  uint64_t bit = 0;
  const uint64_t bits = uint64_t{bytes} * 8;
  while (bit < bits) {
    if (!(Data[bit >> 3] >> (bit & 7) & 1)) {
      ++bit;
      continue;
    }
    uint64_t run = bit;
    while (bit + 1 < bits && (Data[(bit + 1) >> 3] >> ((bit + 1) & 7) & 1)) ++bit;
    if (any) Out.Next();
    any = true;
    element(first + static_cast<uint32_t>(run));
    if (bit > run) {
      Out.Range();
      element(first + static_cast<uint32_t>(bit));
    }
    ++bit;
  }
  Out.Close();
  return Sz > 0 ? Sz : 0;
}

void TVariantDef::Read() {
  ReadTypeHeader();
  if (Owner->Traits->VariantHasByte) B = FetchU8();
}

void TVariantDef::Print() {
  EmitText("variant");
  ShowBaseInfo();
  if (Owner->Traits->VariantHasByte) {
    AuxText aux;
    EmitFormat("{B:0x%x}", {B});
  }
}

void TVoidDef::Print() {
  EmitText("void");
  ShowBaseInfo();
}

}  // namespace morvia
