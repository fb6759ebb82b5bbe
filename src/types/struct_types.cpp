#include "types/struct_types.h"

#include "loader/format_tags.h"
#include "loader/unit.h"
#include "output/printer.h"
#include "records/decl_chain.h"
#include "records/proc_decls.h"
#include "types/value_display.h"
#include "loader/value_tree.h"

namespace morvia {

using namespace std::literals;

namespace {

// The name of a parent or an implemented interface in a type's heading. The
// type index is auxiliary text here: the heading reads as in the source.
void ShowHeadingTypeName(const TUnit* U, int32_t Index) {
  const TUnit* u = U;
  {
    AuxText aux;
    EmitFormat("{T#%x}", {Index});
  }
  TBaseDef* e = u->TypeDefAt(Index);
  if (e && e->Name && e->Name[0] != 0) e->PrintName();
}

// The member list of a structured type, then "end" on a line of its own at
// the indentation the type started at.
void PrintMembersAndEnd(TChainKind ListKind, TDCURec* Fields, int32_t Base, TSectionKind Open) {
  PrintDeclChain(ListKind, Fields, Base, 2, clSepAfterLast, Open);
  Printer.NestLevel = Base;
  EmitNewLine();
  EmitText("end");
}

}  // namespace

void TObjVMTDef::Read() {
  ReadTypeHeader();
  RefType = FetchPackedIndex();
  NDX1 = FetchPackedInt();
}

void TObjVMTDef::Print() {
  ShowBaseInfo();
  Printer.NestLevel += 2;
  EmitText("class of\0"sv);
  {
    AuxText aux;
    EmitFormat("{NDX1:#%x}", {NDX1});
  }
  Owner->ShowTypeRef(RefType, nullptr);
  Printer.NestLevel -= 2;
}

TRecBaseDef::~TRecBaseDef() { FreeRecordChain(Fields); }

void TRecBaseDef::ReadFieldChain(TChainKind ListKind) {
  InputCursor.CurTag = FetchTag();
  Owner->ReadDeclChain(ListKind, Fields);
  if (InputCursor.CurTag != tag::Stop) RaiseWrongTag("Stop Tag");
}

void TRecDef::Read() {
  ReadTypeHeader();
  B2 = FetchU8();
  ReadFieldChain(ckFields);
}

void TRecDef::Print() {
  EmitText("record ");
  {
    AuxText aux;
    EmitFormat("{B2:%x}", {B2});
  }
  ShowBaseInfo();
  // Record fields are public: they print without a section header.
  PrintMembersAndEnd(ckFields, Fields, Printer.NestLevel, secPublic);
}

void TProcTypeDef::Read() {
  ReadTypeHeader();
  if (Owner->Traits->ProcTypeHasNdx0) NDX0 = FetchPackedUInt();
  ResultType = FetchPackedIndex();
  AddSz = 0;
  AddPos = InputCursor.Window.Cur;
  InputCursor.CurTag = FetchTag();
  for (;;) {
    if (InputCursor.CurTag == tag::EmbeddedStart) {
      ReadFieldChain(ckProcTypeArgs);
      break;
    }
    if (InputCursor.CurTag == tag::Stop) break;
    // Bytes before the parameter list: calling conventions and others that
    // are only counted.
    if (!ReadCallConv(CallConv)) InputCursor.CurTag = FetchTag();
    ++AddSz;
  }
}

bool TProcTypeDef::IsProc() const { return Owner->IsVoidType(ResultType); }

const char* TProcTypeDef::ProcKeyword() const { return IsProc() ? "procedure" : "function "; }

void TProcTypeDef::Print() {
  EmitText(ProcKeyword());
  // At the level of the parameters: a long signature wraps between two
  // parameters rather than before the first.
  Printer.NestLevel += 2;
  EmitSoftBreak();
  Printer.NestLevel -= 2;
  ShowSignature(nullptr);
}

void TProcTypeDef::ShowSignature(const char* Brackets) {
  if (!Brackets) Brackets = "()";
  {
    AuxText aux;
    EmitFormat("{NDX0:#%x}", {NDX0});
  }
  ShowBaseInfo();
  {
    AuxText aux;
    EmitFormat("{AddSz:%x}", {AddSz});
  }
  const int32_t base = Printer.NestLevel;
  if (Fields) {
    EmitText(std::string_view(Brackets, 1));
    PrintDeclChain(ckProcTypeArgs, Fields, base, 2, clNoFirstBreak | clSoftBreaks, secNone);
    EmitText(std::string_view(Brackets + 1, 1));
  }
  Printer.NestLevel = base + 2;
  if (!IsProc()) {
    EmitText(":\0"sv);
    Owner->ShowTypeRef(ResultType, nullptr);
  }
  if (NDX0 & 0x10) EmitText("\0of object"sv);
  if (CallConv != 0 && CallConv < 5) {
    EmitSoftBreak();
    EmitText(CallConvNames[CallConv]);
  }
  Printer.NestLevel = base;
}

void TObjDef::Read() {
  ReadTypeHeader();
  B03 = FetchU8();
  Parent = FetchPackedIndex();
  BFE = FetchU8();
  NDX1 = FetchPackedInt();
  B00 = FetchU8();
  ReadFieldChain(ckFields);
}

void TObjDef::Print() {
  const int32_t base = Printer.NestLevel;
  Printer.NestLevel = base + 2;
  EmitText("object");
  ShowBaseInfo();
  if (Parent != 0) {
    EmitText("(");
    ShowHeadingTypeName(Owner, Parent);
    EmitText(")");
  }
  {
    AuxText aux;
    EmitNewLine();
    EmitFormat("{B03:%x, BFE:%x, NDX1:%x, B00:%x)}", {B03, BFE, NDX1, B00});
  }
  // The members are shown like those of a class, not only with the
  // auxiliary values: they are most of what the type declares.
  PrintMembersAndEnd(ckFields, Fields, base, secNone);
}

void TClassDef::Read() {
  ReadTypeHeader();
  Parent = FetchPackedIndex();
  InstBase.RTTISz = FetchPackedUInt();
  InstBase.Sz = FetchPackedInt();
  InstBase.V = FetchPackedUInt();
  Ndx2 = FetchPackedUInt();
  NdxFE = FetchPackedUInt();
  NDX00a = static_cast<uint8_t>(FetchPackedUInt());
  B04 = FetchU8();
  if (Owner->Traits->ClassHasInterfaces) {
    IntfCount = FetchPackedInt();
    // One pair at a time: a count beyond the input ends in the cursor's
    // error, never in a huge table.
    for (int32_t k = 0; k < IntfCount; ++k) {
      uint32_t type = FetchPackedUInt();
      uint32_t value = FetchPackedUInt();
      IntfTable.emplace_back(type, value);
    }
  }
  ReadFieldChain(ckClassMembers);
}

void TClassDef::Print() {
  const int32_t base = Printer.NestLevel;
  Printer.NestLevel += 2;
  EmitText("class ");
  if (Parent != 0 || !IntfTable.empty()) {
    EmitText("(");
    bool first = true;
    if (Parent != 0) {
      ShowHeadingTypeName(Owner, Parent);
      first = false;
    }
    for (const auto& [type, value] : IntfTable) {
      if (!first) EmitText(",\0"sv);
      first = false;
      ShowHeadingTypeName(Owner, static_cast<int32_t>(type));
      EmitFormat("{$%x}", {value});
    }
    EmitText(")");
  }
  {
    // The break before the auxiliary values goes with them: at the end of
    // the heading it could only break into an empty line.
    AuxText aux;
    EmitSoftBreak();
    EmitFormat("{InstBase:(Sz: %x, RTTISz: %x, V: %x),", {InstBase.Sz, InstBase.RTTISz, InstBase.V});
    EmitSoftBreak();
    EmitFormat("Ndx2:#%x,NdxFE:#%x,NDX00a:#%x,B04:%x}", {Ndx2, NdxFE, NDX00a, B04});
  }
  ShowBaseInfo();
  PrintMembersAndEnd(ckClassMembers, Fields, base, secNone);
}

void TInterfaceDef::Read() {
  ReadTypeHeader();
  Parent = FetchPackedIndex();
  Ndx1 = FetchPackedInt();
  GUID = TakeBytes(16);
  B = FetchU8();
  ReadFieldChain((B & 4) ? ckDispMembers : ckIntfMembers);
}

void TInterfaceDef::Print() {
  const int32_t base = Printer.NestLevel;
  Printer.NestLevel = base + 2;
  EmitText("interface ");
  if (Parent != 0) {
    EmitText("(");
    ShowHeadingTypeName(Owner, Parent);
    EmitText(")");
  }
  {
    AuxText aux;
    EmitSoftBreak();
    EmitFormat("{Ndx1:#%x,B:%x}", {Ndx1, B});
  }
  EmitSoftBreak();
  ShowBaseInfo();
  EmitSoftBreak();
  if (GUID) {
    auto u16 = [this](int k) { return static_cast<uint32_t>(GUID[k] | GUID[k + 1] << 8); };
    uint32_t d1 = u16(0) | u16(2) << 16;
    EmitFormat("['{%8.8x-%4.4x-%4.4x-%2.2x%2.2x-%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x}']",
               {d1, u16(4), u16(6), GUID[8], GUID[9], GUID[10], GUID[11], GUID[12], GUID[13], GUID[14], GUID[15]});
  }
  // Dispinterface members print like those of an interface. They are all
  // public, and an interface has no visibility sections: none is printed.
  PrintMembersAndEnd(ckIntfMembers, Fields, base, secPublic);
}

// Values.

namespace {

// A value of 4 bytes that is an address: the fixup's target, the address or
// Nil; any other size is dumped raw.
int32_t PointerSizedValue(TTypeDef& T, const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!T.HoldsValue(Size)) return -1;
  if (T.Sz != 4) return T.TTypeDef::DecodeValue(Data, Size, Out);
  DecodePointerValue(Data, "Nil", Out);
  return 4;
}

}  // namespace

int32_t TObjVMTDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  return PointerSizedValue(*this, Data, Size, Out);
}

int32_t TProcTypeDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  return PointerSizedValue(*this, Data, Size, Out);
}

int32_t TClassDef::DecodeValue(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  return PointerSizedValue(*this, Data, Size, Out);
}

int32_t TRecBaseDef::DecodeFieldValues(const uint8_t* Data, uint32_t Size, TValueSink& Out) {
  if (!HoldsValue(Size)) return -1;
  const int32_t token = Out.Open(TValue::vRecord, {});
  bool complete = true;
  bool any = false;
  // Also when a field fails: the record's bracket, and its bytes raw when
  // not every field was shown.
  auto finish = [&] {
    Out.Close();
    if (!complete) TTypeDef::DecodeValue(Data, Size, Out);
    Out.Leave(token);
  };
  try {
    for (TDCURec* r = Fields; r; r = r->Next) {
      auto* f = RecordCast<TLocalDecl>(r);
      if (!f || f->Tag() != tag::Field) continue;
      if (any) Out.Next();
      any = true;
      if (!ValueStepsLeft()) {
        // The value has used up its work: the fields left are not shown.
        Out.Scalar(TValue::sUnknown, 0, 0, "?");
        complete = false;
        break;
      }
      Out.FieldName(NameText(f, f->AddrIndex, false));
      // A field may use the bytes up to the end of the record; it shows what
      // its own type needs.
      int32_t shown = -1;
      if (f->Ofs >= 0 && f->Ofs <= Sz)
        shown = DecodeTypedValue(Owner, f->TypeIndex, Data + f->Ofs, static_cast<uint32_t>(Sz - f->Ofs), false,
                                 false, Out);
      if (shown < 0) {
        Out.Scalar(TValue::sUnknown, 0, 0, "?");
        complete = false;
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return Sz;
}

}  // namespace morvia
