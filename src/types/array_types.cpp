#include "types/array_types.h"

#include "loader/unit.h"
#include "output/printer.h"
#include "types/value_display.h"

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
    ActiveUnit->ShowTypeRef(Def.IndexType, nullptr);
    EmitText("] of\0"sv);
    ActiveUnit->ShowTypeRef(Def.ElemType, nullptr);
    EmitText("}");
  }
  Printer.NestLevel -= 2;
}

// Index bounds of signed ordinal types print in decimal while it lives.
class DecimalIndexScope {
 public:
  DecimalIndexScope() : saved_(DecimalIndexFlag) { DecimalIndexFlag = true; }
  ~DecimalIndexScope() { DecimalIndexFlag = saved_; }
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
      ActiveUnit->ShowTypeRef(IndexType, nullptr);
      EmitText("]");
    }
    EmitText(" of\0"sv);
    ActiveUnit->ShowTypeRef(ElemType, nullptr);
    Printer.NestLevel -= 2;
    return;
  }
  {
    DecimalIndexScope decimal;
    EmitText("[");
    ActiveUnit->ShowTypeRef(IndexType, nullptr);
  }
  EmitText("] of\0"sv);
  ActiveUnit->ShowTypeRef(ElemType, nullptr);
  Printer.NestLevel -= 2;
}

void TShortStrDef::Print() {
  EmitFormat("String[%d]", {Sz - 1});
  ShowStringAux(*this);
}

void TStringDef::Print() {
  // Tag 'U' is the wide string: printed as "String" it would read as the
  // long string type.
  EmitText(DefPos && *DefPos == 'U' ? "WideString" : "String");
  ShowStringAux(*this);
}

}  // namespace morvia
