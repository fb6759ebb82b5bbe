#include "types/simple_types.h"

#include "loader/unit.h"
#include "output/printer.h"
#include "records/data_decls.h"
#include "types/array_types.h"
#include "types/value_display.h"

namespace morvia {

namespace {

// The bytes of a 64-bit pair in memory order.
void PairBytes(const TInt64Pair& P, uint8_t (&Out)[8]) {
  uint64_t v = static_cast<uint64_t>(P.Value());
  for (int k = 0; k < 8; ++k) Out[k] = static_cast<uint8_t>(v >> (8 * k));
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
    ActiveUnit->ShowTypeNameRef(BaseType);
    EmitFormat(",B:%x}", {B});
  }
  TResolved<TTypeDef> base = ActiveUnit->ResolveTypeDef(BaseType);
  auto bound = [&](const TInt64Pair& P) {
    uint8_t bytes[8];
    PairBytes(P, bytes);
    if (base.Entry && PrintValueIn(base.Unit, base.Entry, bytes, 8, true) >= 0) return;
    InputCursor.HighPart = P.High;
    EmitText(FormatHex64(P.Low));
  };
  bound(Lo);
  EmitText("..");
  bound(Hi);
}

void TRangeBaseDef::Print() { PrintRange(); }

int32_t TRangeBaseDef::PrintValue(const uint8_t* Data, uint32_t Size) {
  if (TooSmall(Size)) return -1;
  uint8_t tag = DefPos ? *DefPos : 'D';
  std::string text;
  if (tag == 'A') {
    text = BoolValueText(Data, Sz);
  } else if (tag == 'B' && Sz == 1) {
    text = CharLiteral(Data[0]);
  } else if (tag == 'Q' && Sz == 2) {
    text = WideCharLiteral(static_cast<uint16_t>(Data[0] | Data[1] << 8));
  } else {
    text = IntValueText(Data, Sz, Lo.High < 0);
  }
  EmitText(text);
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
    ActiveUnit->ShowTypeNameRef(BaseType);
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

int32_t TEnumDef::PrintValue(const uint8_t* Data, uint32_t Size) {
  if (TooSmall(Size)) return -1;
  uint32_t n = 0;
  if (ReadSizedValue(Data, Sz, n) && n < NameList.size()) {
    NameList[n]->PrintName();
    return Sz;
  }
  TBaseDef::PrintName();
  EmitText("(");
  TRangeBaseDef::PrintValue(Data, Size);
  EmitText(")");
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

void TPtrDef::Read() {
  ReadTypeHeader();
  TargetType = FetchPackedIndex();
}

void TPtrDef::Print() {
  ShowBaseInfo();
  // A dynamic array is a pointer to its elements, an array without a size:
  // it reads "array of" and the element type, without the "^".
  auto* elems = dynamic_cast<TArrayDef*>(ActiveUnit->TypeDefAt(TargetType));
  if (!elems || !elems->IsOpen()) EmitText("^");
  ActiveUnit->ShowTypeRef(TargetType, nullptr);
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
  ActiveUnit->ShowTypeRef(ElemType, nullptr);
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
  ActiveUnit->ShowTypeRef(ElemType, nullptr);
  Printer.NestLevel -= 2;
}

void TVariantDef::Read() {
  ReadTypeHeader();
  if (ActiveUnit->UnitVersion > 2) B = FetchU8();
}

void TVariantDef::Print() {
  EmitText("variant");
  ShowBaseInfo();
  if (ActiveUnit->UnitVersion > 2) {
    AuxText aux;
    EmitFormat("{B:0x%x}", {B});
  }
}

void TVoidDef::Print() {
  EmitText("void");
  ShowBaseInfo();
}

}  // namespace morvia
