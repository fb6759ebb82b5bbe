#include "types/struct_types.h"

#include "loader/unit.h"
#include "output/printer.h"
#include "records/proc_decls.h"
#include "types/value_display.h"

namespace morvia {

const char* const CallConvNames[5] = {"register", "cdecl", "pascal", "stdcall", "safecall"};

namespace {

// The keyword and "end" of a structured type whose members are not shown yet.
void PrintMemberlessBlock(const char* Keyword) {
  EmitText(Keyword);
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
  EmitText("class of");
}

TRecBaseDef::~TRecBaseDef() { FreeRecordChain(Fields); }

void TRecBaseDef::ReadFieldChain(TChainKind ListKind) {
  InputCursor.CurTag = FetchTag();
  ActiveUnit->ReadDeclChain(ListKind, Fields);
  if (InputCursor.CurTag != 'c') RaiseWrongTag("Stop Tag");
}

void TRecDef::Read() {
  ReadTypeHeader();
  B2 = FetchU8();
  ReadFieldChain(ckFields);
}

void TRecDef::Print() { PrintMemberlessBlock("record "); }

void TProcTypeDef::Read() {
  ReadTypeHeader();
  if (ActiveUnit->UnitVersion > 2) NDX0 = FetchPackedUInt();
  ResultType = FetchPackedIndex();
  AddSz = 0;
  AddPos = InputCursor.Window.Cur;
  InputCursor.CurTag = FetchTag();
  for (;;) {
    if (InputCursor.CurTag == 'j') {
      ReadFieldChain(ckProcTypeArgs);
      break;
    }
    if (InputCursor.CurTag == 'c') break;
    // Bytes before the parameter list: calling conventions and others that
    // are only counted.
    if (!ReadCallConv(CallConv)) InputCursor.CurTag = FetchTag();
    ++AddSz;
  }
}

bool TProcTypeDef::IsProc() const { return ActiveUnit->IsVoidType(ResultType); }

const char* TProcTypeDef::ProcKeyword() const { return IsProc() ? "procedure" : "function "; }

void TProcTypeDef::Print() { EmitText(ProcKeyword()); }

void TObjDef::Read() {
  ReadTypeHeader();
  B03 = FetchU8();
  Parent = FetchPackedIndex();
  BFE = FetchU8();
  NDX1 = FetchPackedInt();
  B00 = FetchU8();
  ReadFieldChain(ckFields);
}

void TObjDef::Print() { PrintMemberlessBlock("object"); }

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
  if (ActiveUnit->UnitVersion > 2) {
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

void TClassDef::Print() { PrintMemberlessBlock("class "); }

void TInterfaceDef::Read() {
  ReadTypeHeader();
  Parent = FetchPackedIndex();
  Ndx1 = FetchPackedInt();
  GUID = TakeBytes(16);
  B = FetchU8();
  ReadFieldChain((B & 4) ? ckDispMembers : ckIntfMembers);
}

void TInterfaceDef::Print() { PrintMemberlessBlock("interface "); }

// Values.

namespace {

// A value of 4 bytes that is an address: the fixup's target, the address or
// Nil; any other size is dumped raw.
int32_t PointerSizedValue(TTypeDef& T, const uint8_t* Data, uint32_t Size) {
  if (!T.HoldsValue(Size)) return -1;
  if (T.Sz != 4) return T.TTypeDef::PrintValue(Data, Size);
  ShowPointerValue(Data, "Nil");
  return 4;
}

}  // namespace

int32_t TObjVMTDef::PrintValue(const uint8_t* Data, uint32_t Size) { return PointerSizedValue(*this, Data, Size); }

int32_t TProcTypeDef::PrintValue(const uint8_t* Data, uint32_t Size) { return PointerSizedValue(*this, Data, Size); }

int32_t TClassDef::PrintValue(const uint8_t* Data, uint32_t Size) { return PointerSizedValue(*this, Data, Size); }

int32_t TRecBaseDef::PrintFieldValues(const uint8_t* Data, uint32_t Size) {
  if (!HoldsValue(Size)) return -1;
  EmitText("(");
  const int32_t level = Printer.NestLevel;
  Printer.NestLevel += 2;
  bool complete = true;
  bool any = false;
  auto finish = [&] {
    EmitText(")");
    if (!complete) TTypeDef::PrintValue(Data, Size);
    Printer.NestLevel = level;
  };
  try {
    for (TDCURec* r = Fields; r; r = r->Next) {
      auto* f = dynamic_cast<TLocalDecl*>(r);
      if (!f || f->Tag() != ',') continue;
      if (any) EmitText(std::string_view(";\0", 2));
      any = true;
      if (!ValueStepsLeft()) {
        // The value has used up its work: the fields left are not shown.
        EmitText("?");
        complete = false;
        break;
      }
      f->PrintName();
      EmitText(": ");
      // A field may use the bytes up to the end of the record; it shows what
      // its own type needs.
      int32_t shown = -1;
      if (f->Ofs >= 0 && f->Ofs <= Sz)
        shown = ShowTypedValue(ActiveUnit, f->TypeIndex, Data + f->Ofs, static_cast<uint32_t>(Sz - f->Ofs), false,
                               false);
      if (shown < 0) {
        EmitText("?");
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
