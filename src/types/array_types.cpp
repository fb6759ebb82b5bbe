#include "types/array_types.h"

#include "loader/fixups.h"
#include "loader/format_tags.h"
#include "loader/unit.h"
#include "output/printer.h"
#include "records/proc_decls.h"
#include "types/value_display.h"
#include "loader/value_tree.h"
#include "output/codepage.h"

#include <string>

namespace morvia {

using namespace std::literals;

namespace {

// The element and index types of an array and of the strings, as auxiliary
// text after the strings' keywords.
void ShowStringAux(TArrayDef& Def) {
  Printer.NestLevel += 2;
  Def.ShowBaseInfo();
  {
    AuxText aux;
    EmitFormat("{B1:%x,[", {Def.B1});
    Def.Owner->ShowTypeRef(Def.IndexType, nullptr);
    EmitText("] of\0"sv);
    Def.Owner->ShowTypeRef(Def.ElemType, nullptr);
    EmitText("}");
  }
  Printer.NestLevel -= 2;
}

// Index bounds of signed ordinal types print in decimal while it lives.
class DecimalIndexScope {
 public:
  DecimalIndexScope() : saved_(ValueDisplay.DecimalIndexFlag) { ValueDisplay.DecimalIndexFlag = true; }
  ~DecimalIndexScope() { ValueDisplay.DecimalIndexFlag = saved_; }
  DecimalIndexScope(const DecimalIndexScope&) = delete;
  DecimalIndexScope& operator=(const DecimalIndexScope&) = delete;

 private:
  bool saved_;
};

}  // namespace

void TArrayDef::Read() {
  ReadTypeHeader();
  B1 = FetchU8();
  IndexType = FetchPackedIndex();
  ElemType = FetchPackedIndex();
}

void TArrayDef::Print() {
  EmitText("array");
  Printer.NestLevel += 2;
  ShowBaseInfo();
  {
    AuxText aux;
    EmitFormat("{B1:%x}", {B1});
  }
  if (IsOpen()) {
    // The index range of an open array is the empty 0..-1: only the element
    // type means anything.
    {
      AuxText aux;
      EmitText("[");
      Owner->ShowTypeRef(IndexType, nullptr);
      EmitText("]");
    }
    EmitText(" of\0"sv);
    Owner->ShowTypeRef(ElemType, nullptr);
    Printer.NestLevel -= 2;
    return;
  }
  {
    DecimalIndexScope decimal;
    EmitText("[");
    Owner->ShowTypeRef(IndexType, nullptr);
  }
  EmitText("] of\0"sv);
  Owner->ShowTypeRef(ElemType, nullptr);
  Printer.NestLevel -= 2;
}

void TShortStrDef::Print() {
  // The length is one less than the size, whatever size a damaged file gives;
  // an open string (a var parameter of any short string type) has none.
  if (IsOpen())
    EmitText("ShortString");
  else
    EmitFormat("String[%d]", {static_cast<int64_t>(Sz) - 1});
  ShowStringAux(*this);
}

void TStringDef::Print() {
  // The wide string: printed as "String" it would read as the
  // long string type.
  EmitText(DefPos && *DefPos == tag::WideString ? "WideString" : "String");
  ShowStringAux(*this);
}


// Values. Every display below reads at most the Sz bytes of its own type,
// which the caller's Size covers.

int32_t TArrayDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size)) return -1;
  TResolved<TTypeDef> e = Owner->ResolveTypeDef(ElemType);
  if (!e.Entry) return -1;
  if (e.Entry->DefPos && *e.Entry->DefPos == tag::CharRange) {
    // An array of characters is one literal, zero bytes included.
    Out.String(Data, Sz);
    return Sz;
  }
  uint32_t left = static_cast<uint32_t>(Sz);
  // An element of no bytes gives no elements (and a negative size is larger
  // than any array).
  const uint32_t step = static_cast<uint32_t>(e.Entry->Sz);
  struct Level {
    TValueSink& Sink;
    int32_t Token;
    ~Level() { Sink.Leave(Token); }
  } level{Out, Out.Open(TValue::vArray, {})};
  bool first = true;
  while (step != 0 && step <= left) {
    if (!first) Out.Next();
    first = false;
    // Each element may use the bytes up to the array's end; the walk steps
    // by the element type's size whatever the element showed. An element
    // that cannot be shown leaves the whole array to the caller's dump.
    if (DecodeValueIn(e.Unit, e.Entry, Data, left, false, Out) < 0) return -1;
    Data += step;
    left -= step;
  }
  Out.Close();
  return Sz;
}

int32_t TShortStrDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size) || Sz == 0) return -1;
  uint8_t len = Data[0];
  // A length at or beyond the size: the whole array, length byte first.
  if (len >= Sz) return TArrayDef::DecodeValue(Data, Size, Out);
  Out.String(Data + 1, len);
  return Sz;
}

int32_t TStringDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size)) return -1;
  if (Sz != 4) return TArrayDef::DecodeValue(Data, static_cast<uint32_t>(Sz), Out);
  DecodePointerValue(Data, "''", Out, this, &TStringDef::StrAtFixup);
  return 4;
}

int32_t TStringDef::DecodeConstValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  const uint8_t* text = nullptr;
  int32_t len = 0;
  // A wide string constant: its length in characters, the UTF-16
  // characters and a 0 character, without the reference count of a long
  // string.
  if (DefPos && *DefPos == tag::WideString) {
    if (Size < 6) return -1;
    const uint32_t length = LoadU32(Data);
    if (length > (Size - 6) / 2) return -1;
    const uint32_t bytes = length * 2;
    if (Data[4 + bytes] != 0 || Data[5 + bytes] != 0) return -1;
    std::string chars;
    for (uint32_t k = 0; k < bytes; k += 2) {
      const uint16_t w = static_cast<uint16_t>(Data[4 + k] | Data[5 + k] << 8);
      chars.push_back(static_cast<char>(w < 256 ? static_cast<uint8_t>(w) : UnicodeToCp1252(w)));
    }
    Out.String(reinterpret_cast<const uint8_t*>(chars.data()), static_cast<int32_t>(chars.size()));
    return static_cast<int32_t>(bytes) + 6;
  }
  if (!LongStrLiteral(Data, Size, text, len)) return -1;
  Out.String(text, len);
  return len + 9;
}

bool TStringDef::StrAtFixup(const TTypeDef*, int32_t Target, uint32_t Ofs, const uint8_t*& Text, int32_t& Length) {
  if (Ofs < 8) return false;
  // The block's header (reference count and length) lies before the text.
  uint32_t left = 0;
  const uint8_t* text = LiteralBytesAt(Target, Ofs, left);
  return text && LongStrLiteral(text - 8, left + 8, Text, Length);
}

}  // namespace morvia
