#include "records/proc_decls.h"

#include "loader/unit.h"
#include "output/printer.h"

namespace morvia {

TSectionKind VisibilityOf(uint32_t Flags) {
  switch (Flags & 0x0E) {
    case 0:
      return secPrivate;
    case 2:
      return secPublic;
    case 4:
      return secProtected;
    case 10:
      return secPublished;
    default:
      return secNone;
  }
}

bool ReadCallConv(uint8_t& CallConv) {
  if (InputCursor.CurTag < 0x81 || InputCursor.CurTag > 0x84) return false;
  CallConv = static_cast<uint8_t>(InputCursor.CurTag - 0x80);
  InputCursor.CurTag = FetchTag();
  return true;
}

void TLocalDecl::Read(TChainKind ListKind) {
  ReadNameDecl();
  uint8_t tag = Tag();
  bool method = tag == '-' || tag == '.' || tag == '/';
  bool v2 = method && ActiveUnit->UnitVersion == 2;
  Flags = FetchPackedUInt();
  if (v2)
    Ofs = FetchPackedIndex();
  else
    TypeIndex = FetchPackedIndex();
  if (ListKind == ckIntfMembers || ListKind == ckDispMembers)
    NDXB = FetchPackedIndex();
  else
    NDXB = -1;
  if (v2)
    TypeIndex = FetchPackedIndex();
  else
    Ofs = method ? FetchPackedIndex() : FetchPackedInt();
}

TSectionKind TLocalDecl::SectionKindOf() const {
  switch (Tag()) {
    case ',':
    case '-':
    case '.':
    case '/':
    case '0':
      return VisibilityOf(Flags);
    case ' ':
    case '#':
    case '$':
      return secVar;
    default:
      return secNone;
  }
}

void TLocalDecl::Print() { PrintName(); }

void TMethodDecl::Read(TChainKind ListKind) {
  TLocalDecl::Read(ListKind);
  InIntf = ListKind == ckIntfMembers || ListKind == ckDispMembers;
  if (NameOf()[0] == 0) hImp = FetchPackedUInt();
}

void TMethodDecl::Print() {
  switch (Tag()) {
    case '.':
      EmitText("constructor ");
      break;
    case '/':
      EmitText("destructor ");
      break;
    default:
      EmitText("method ");
      break;
  }
  PrintName();
}

void TDispPropDecl::Print() {
  EmitText("property ");
  PrintName();
}

void TPropDecl::Read() {
  ReadNameDecl();
  Flags = FetchPackedInt();
  TypeIndex = FetchPackedIndex();
  Ndx = FetchPackedInt();
  PropIndex = FetchPackedInt();
  ReadIndex = FetchPackedIndex();
  WriteIndex = FetchPackedIndex();
  StoredIndex = FetchPackedIndex();
  DefaultValue = FetchPackedInt();
}

void TPropDecl::Print() {
  EmitText("property ");
  PrintName();
}

void TSysProcDecl::Read() {
  ReadNameDecl();
  SysCode = FetchU8();
  FetchPackedInt();
}

void TSysProcDecl::Print() {
  EmitText("sysproc ");
  PrintName();
  EmitFormat("{#%x}", {SysCode});
}

int32_t TProcDeclBase::ClaimMemory(int32_t Ofs, int32_t Size) {
  std::string_view name = NameView(NameOf());
  if (CodeOfs != -1) RaiseFormatErrorFmt("Trying to change procedure %s memory to 0x%x[0x%x]", {name, Ofs, Size});
  // Both sizes as unsigned 64-bit numbers: a code size of 0x80000000 or more
  // is larger than any part of a data block, never a negative one.
  const uint64_t have = static_cast<uint32_t>(Size);
  if (have < static_cast<uint64_t>(Sz))
    RaiseFormatErrorFmt("Procedure %s: memory size mismatch (.[0x%x]<>0x%x[0x%x])", {name, Sz, Ofs, Size});
  CodeOfs = Ofs;
  return static_cast<int32_t>(have - Sz);
}

TProcDecl::~TProcDecl() {
  FreeRecordChain(Locals);
  FreeRecordChain(Params);
  FreeRecordChain(Embedded);
}

bool TProcDecl::IsUnitProc() const {
  std::string_view n = NameView(NameOf());
  return n.empty() || n == ".";
}

void TProcDecl::Read(TDCURec* AEmbedded) {
  Embedded = AEmbedded;
  ReadNameDecl();
  CodeOfs = -1;
  BProc = FetchU8();
  ShownAsMethod = false;
  if (IsUnitProc()) {
    if (BProc == 0) {
      B0 = FetchU8();
      Sz = FetchPackedUInt();
    } else if (BProc == 1) {
      B0 = FetchU8();
      D1_B0 = FetchU8();
      Sz = FetchPackedUInt();
    }
    return;
  }
  if (BProc == 1) {
    D1_B0 = FetchU8();
    if (D1_B0 & 1) D1_D = FetchU32();
  } else if (BProc >= 2) {
    D1_D = FetchU32();
  }
  B0 = FetchU8();
  Sz = FetchPackedUInt();
  if (ActiveUnit->UnitVersion > 2) VProc = FetchPackedInt();
  ResultType = FetchPackedIndex();
  InputCursor.CurTag = FetchTag();
  ReadCallConv(CallConv);
  ActiveUnit->ReadDeclChain(ckProcArgs, Params);
  if (InputCursor.CurTag != 'c') RaiseWrongTag("Stop Tag");
  // The parameters are the leading records tagged '!' or '"'; the rest of
  // the chain are the locals.
  TDCURec** link = &Params;
  while (*link) {
    auto* d = dynamic_cast<TNameDecl*>(*link);
    uint8_t tag = d ? d->Tag() : 0;
    if (tag != '!' && tag != '"') break;
    link = &(*link)->Next;
  }
  Locals = *link;
  *link = nullptr;
}

bool TProcDecl::IsProc() const { return ActiveUnit->IsVoidType(ResultType); }

bool TProcDecl::ShownIn(TChainKind ListKind) const {
  if (ListKind == ckInterface) return (BProc & 0x80) != 0 && !ShownAsMethod;
  return true;
}

void TProcDecl::Print() { PrintItem(true); }

void TProcDecl::PrintItem(bool) {
  EmitText(IsProc() ? "procedure " : "function  ");
  PrintName();
  if (NameOf()[0] == 0) EmitText("?");
}

}  // namespace morvia
