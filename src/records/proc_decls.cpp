/*
 * Reads and prints the routines, class members, properties and local variables of a unit. A
 * routine's Read picks one of several layouts by format traits, flag bytes and name, then
 * ReadSignature fetches the result type and one chain that it splits into parameters and locals.
 * Methods and routines are tied together at print time: a method that resolves to its routine
 * prints that routine's heading and enters it in ListingRun.ShownAsMethod, and the interface list
 * then leaves the routine out. Headings and bodies print their nested declarations through
 * PrintDeclChain.
 */
#include "records/proc_decls.h"

#include "loader/format_tags.h"
#include "loader/listing_run.h"
#include "loader/type_base.h"
#include "code/code_listing.h"

#include "loader/unit.h"
#include "output/options.h"
#include "output/printer.h"
#include "records/decl_chain.h"

namespace morvia {

using namespace std::literals;

TSectionKind VisibilityOf(uint32_t Flags) {
  // Only bits 1 to 3 hold the visibility. Flags of 0x23 give 2, public, while bit 0 (class) and
  // bit 5 (override) are ignored here. Values 6, 8, 12 and 14 have no section.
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

const char* const CallConvNames[5] = {"register", "cdecl", "pascal", "stdcall", "safecall"};

bool ReadCallConv(uint8_t& CallConv) {
  if (InputCursor.CurTag < tag::CallConvFirst || InputCursor.CurTag > tag::CallConvLast) return false;
  // Numbering starts at 1 so that 0 can stand for a routine without a convention tag. When the tag
  // is no convention it stays in CurTag for the caller, and CallConv keeps its value.
  CallConv = static_cast<uint8_t>(InputCursor.CurTag - tag::CallConvFirst + 1);
  InputCursor.CurTag = FetchTag();
  return true;
}

void TLocalDecl::Read(TChainKind ListKind) {
  ReadNameDecl();
  const uint8_t t = Tag();
  bool method = tag::IsMethod(t);
  // Some formats store a method's Ofs before its type. The two fetches around NDXB swap places
  // accordingly, while NDXB stays in the middle in both layouts.
  bool v2 = method && Owner->Traits->MethodOfsBeforeType;
  Flags = FetchPackedUInt();
  // An absolute variable of the interface part carries its hash.
  if (t == tag::AbsoluteLocal && Owner->Traits->AbsoluteVarHash && (Flags & kPackedInterfaceBit)) Hash = FetchU32();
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

bool TLocalDecl::ShownIn(TChainKind ListKind) const {
  // Only absolute variables of formats with the hash are split between the two parts of the unit
  // by their flag; everything else is shown in whichever list holds it.
  if (Tag() != tag::AbsoluteLocal || !FormatOf(this).AbsoluteVarHash) return true;
  switch (ListKind) {
    case ckInterface:
      return (Flags & kPackedInterfaceBit) != 0;
    case ckImplementation:
      return (Flags & kPackedInterfaceBit) == 0;
    default:
      return true;
  }
}

TSectionKind TLocalDecl::SectionKindOf() const {
  switch (Tag()) {
    case tag::Field:
    case tag::Method:
    case tag::Constructor:
    case tag::Destructor:
    case tag::Property:
      return VisibilityOf(Flags);
    case tag::Local:
    case tag::ResultVar:
    case tag::AbsoluteLocal:
      return secVar;
    default:
      return secNone;
  }
}

void TLocalDecl::Print() {
  // A var parameter keeps its "var" without auxiliary values too: without it
  // the heading would declare a value parameter.
  const char* prefix = nullptr;
  switch (Tag()) {
    case tag::Local:
      prefix = Options.ShowAuxValues ? "local " : nullptr;
      break;
    case tag::ValueParam:
      prefix = Options.ShowAuxValues ? "val " : nullptr;
      break;
    case tag::VarParam:
      prefix = "var ";
      break;
    case tag::ResultVar:
      prefix = "result ";
      break;
    case tag::AbsoluteLocal:
      prefix = Options.ShowAuxValues ? "local absolute " : nullptr;
      break;
    case tag::Field:
      prefix = Options.ShowAuxValues ? "field " : nullptr;
      break;
    default:
      break;
  }
  if (prefix) EmitText(prefix);
  PrintName();
  EmitText(": ");
  Owner->ShowTypeRef(TypeIndex, nullptr);
  {
    AuxText aux;
    EmitFormat("{F:%x Ofs:%d", {Flags, Ofs});
    if (NDXB != -1) EmitFormat(" NDXB:%x", {NDXB});
    EmitText("}");
  }
  if (Tag() == tag::AbsoluteLocal) {
    EmitText(" absolute ");
    // For an absolute variable Ofs is no offset but the address index of the declaration it lies
    // over.
    Owner->PrintAddrRef(Ofs, false);
  }
}

void TMethodDecl::Read(TChainKind ListKind) {
  TLocalDecl::Read(ListKind);
  // Kept because Print and ShownImplementation get no list kind, yet must know whether Ofs is a
  // type index or an address index.
  InIntf = ListKind == ckIntfMembers || ListKind == ckDispMembers;
  // This number is stored for nameless methods only, so the name has to be read first, which the
  // base Read does.
  if (NameOf()[0] == 0) hImp = FetchPackedUInt();
  if (!InIntf && Owner->Traits->MethodHasVProc) MVProc = FetchPackedInt();
}

void TMethodDecl::ShowMemberAux() {
  AuxText aux;
  EmitFormat("{F:#%x hDT:%x} ", {Flags, TypeIndex});
  if (NameOf()[0] == 0 && hImp != 0) EmitFormat("{hImp: #%x} ", {hImp});
  if (!InIntf && Owner->Traits->MethodHasVProc) EmitFormat("{MVProc:%x} ", {MVProc});
}

TProcDecl* TMethodDecl::ShownImplementation() const {
  // For interface members Ofs indexes a type, so looking it up as an address would find an
  // unrelated declaration.
  if (!Options.ResolveMethods || InIntf) return nullptr;
  TDCURec* d = Owner->AddrDeclAt(Ofs);
  TNameDecl* n = d ? d->AsNameDecl() : nullptr;
  return n ? n->AsProcDecl() : nullptr;
}

// ShowProcHeader prints the hints of a resolved routine itself; returning them here too would make
// PrintDeclChain print them twice.
uint32_t TMethodDecl::HintFlags() const { return ShownImplementation() ? 0 : Flags; }

void TMethodDecl::Print() {
  if (Flags & 1) EmitText("class ");
  TProcDecl* impl = ShownImplementation();
  // TProcDecl::ShownIn looks in this set, so the routine is left out of an interface list only if
  // the method was printed before the list reaches it.
  if (impl) ListingRun.ShownAsMethod.Insert(impl);
  const char* keyword;
  switch (Tag()) {
    case tag::Constructor:
      keyword = "constructor ";
      break;
    case tag::Destructor:
      keyword = "destructor ";
      break;
    default:
      keyword = !impl ? "method " : impl->IsProc() ? "procedure " : "function ";
      break;
  }
  if (InIntf) {
    {
      AuxText aux;
      EmitText(keyword);
    }
    // In an interface the signature is the type at Ofs; TypeIndex appears only among the auxiliary
    // values.
    TBaseDef* def = Owner->TypeDefAt(Ofs);
    TTypeDef* sig = def ? def->AsTypeDef() : nullptr;
    if (sig && sig->ProcKeyword()) {
      {
        AuxText aux;
        EmitFormat("{T#%x}", {TypeIndex});
      }
      EmitText(sig->ProcKeyword());
      EmitText(" ");
      PrintName();
      // At the level of the parameters, as in a procedure's heading.
      Printer.NestLevel += 2;
      EmitSoftBreak();
      Printer.NestLevel -= 2;
      sig->ShowSignature(nullptr);
      ShowMemberAux();
    } else {
      PrintName();
      EmitText(": ");
      ShowMemberAux();
      Owner->ShowTypeRef(Ofs, NameOf());
    }
    return;
  }
  EmitText(keyword);
  PrintName();
  if (!impl) EmitText(": ");
  ShowMemberAux();
  if (impl) {
    EmitFormat("{%x}", {Ofs});
    impl->ShowProcHeader();
  } else {
    Owner->PrintAddrRef(Ofs, true);
  }
  // An override shows the dispatch kind it overrides inside braces.
  Printer.NestLevel += 2;
  // Flags of 0x60 give an override with the virtual directive inside the braces, and 0x40 alone
  // gives a plain virtual. The sv suffix keeps the zero bytes within the literals, which would
  // otherwise end the text.
  if (Flags & 0x20) EmitText(";\0override{"sv);
  if (Flags & 0x40) EmitText(";\0virtual"sv);
  if (Flags & 0x80) EmitText(";\0dynamic"sv);
  if (Flags & 0x20) EmitText("}");
  Printer.NestLevel -= 2;
}

void TDispPropDecl::Print() {
  EmitText("property ");
  PrintName();
  Printer.NestLevel += 2;
  EmitText(":\0"sv);
  Owner->ShowTypeRef(TypeIndex, nullptr);
  {
    AuxText aux;
    EmitFormat("{F:%x", {Flags});
    if (NDXB != -1) EmitFormat(" NDXB:%x", {NDXB});
    EmitText("}");
  }
  if (NDXB != -1) {
    // Bits 1 and 2 are tested together: 2 prints readonly, 4 prints writeonly, and 0 or 6 print
    // neither.
    if ((NDXB & 6) == 2) EmitText("\0readonly"sv);
    if ((NDXB & 6) == 4) EmitText("\0writeonly"sv);
  }
  EmitFormat("\0dispid $%x"sv, {Ofs});
  Printer.NestLevel -= 2;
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
  Printer.NestLevel += 2;
  if (TypeIndex != 0) {
    // An unnamed procedural type is the parameter list of an array property,
    // the property's type included.
    TBaseDef* def = Owner->TypeDefAt(TypeIndex);
    TTypeDef* sig = def ? def->AsTypeDef() : nullptr;
    // The name decides: a named procedural type is the property's own type and goes after the
    // colon as a reference, while an unnamed one is expanded as bracketed parameters.
    if (sig && sig->ProcKeyword() && (!sig->Name || sig->Name[0] == 0)) {
      {
        AuxText aux;
        EmitFormat("{T#%x}", {TypeIndex});
      }
      Printer.NestLevel -= 2;
      sig->ShowSignature("[]");
      Printer.NestLevel += 2;
    } else {
      EmitText(":");
      Owner->ShowTypeRef(TypeIndex, nullptr);
    }
  }
  // INT32_MIN stands for an absent number, here and for the default value, because 0 is a valid
  // index and a valid default.
  if (PropIndex != INT32_MIN) EmitFormat("\0index $%x"sv, {PropIndex});
  auto accessor = [this](std::string_view Word, int32_t Index) {
    // An index of 0 means that the property has no such accessor, so the word is left out as well.
    if (Index == 0) return;
    EmitSoftBreak();
    EmitText(Word);
    Owner->PrintAddrRef(Index, true);
  };
  accessor("read ", ReadIndex);
  accessor("write ", WriteIndex);
  accessor("stored ", StoredIndex);
  if (DefaultValue != INT32_MIN) EmitFormat("\0default $%x"sv, {DefaultValue});
  {
    AuxText aux;
    EmitFormat("\0{F:#%x,Ndx:#%x}"sv, {Flags, Ndx});
  }
  // In a property bit 5 marks the default property; in a method the same bit means override.
  if (Flags & 0x20) EmitText("; default");
  Printer.NestLevel -= 2;
}

void TSysProcDecl::Read() {
  ReadNameDecl();
  SysCode = FetchU8();
  // The number is not kept, but it must be fetched so that the cursor stands at the next record.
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
  // Only a block too small for the code is refused. With Sz 0x30 a Size of 0x20 raises the error,
  // while 0x40 is accepted and 0x10 is returned as the part left over.
  if (have < static_cast<uint64_t>(Sz))
    RaiseFormatErrorFmt("Procedure %s: memory size mismatch (.[0x%x]<>0x%x[0x%x])", {name, Sz, Ofs, Size});
  CodeOfs = Ofs;
  return static_cast<int32_t>(have - Sz);
}

TProcDecl::~TProcDecl() {
  // ReadSignature cuts the chain between Params and Locals, so no record is reachable from both
  // and each is freed once.
  FreeRecordChain(Locals);
  FreeRecordChain(Params);
  FreeRecordChain(Embedded);
}

bool TProcDecl::IsUnitProc() const {
  // These names mark routines stored without a signature. Read and ShowProcHeader both ask here,
  // so the fields printed match the fields read.
  std::string_view n = NameView(NameOf());
  return n.empty() || n == "." || (n == ".." && FormatOf(this).LinkedCodeDoubleDot);
}

bool TProcDecl::InInterface() const {
  if (FormatOf(this).PackedProcFlags) return (BProc & kPackedInterfaceBit) != 0;
  // BProc and D1_B0 are the one- and two-byte forms of a packed number whose
  // bit 6 marks the interface part: BProc 0x80, or BProc 1 and bit 0 of
  // D1_B0 (the routines imported from libraries, whose bit 7 is set too).
  return (BProc & 0x80) != 0 || (BProc == 1 && (D1_B0 & 1));
}

void TProcDecl::Read(TDCURec* AEmbedded, bool UnitLevel) {
  // The routine owns the embedded chain from here on, and its destructor frees it.
  Embedded = AEmbedded;
  DeclPos = InputCursor.TagPos;
  FetchName();
  // The name must be fetched first: registration needs it, and so does the IsUnitProc test that
  // selects the layout below.
  AddrIndex = Owner->RegisterProcDecl(this, NameOf(), UnitLevel);
  CodeOfs = -1;
  const TFormatTraits& f = *Owner->Traits;
  if (f.PackedProcFlags) {
    // The flags, the hash where they mark the interface part, one byte and
    // the code size; a unit procedure has no more.
    BProc = FetchPackedUInt();
    if (BProc & kPackedInterfaceBit) D1_D = FetchU32();
    B0 = FetchU8();
    Sz = FetchPackedUInt();
    if (IsUnitProc()) return;
    ReadSignature();
    return;
  }
  BProc = FetchU8();
  if (IsUnitProc()) {
    // A unit procedure has one more byte when BProc is 1; for values above 1 neither a byte nor a
    // size is read.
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
  // The hash is present in two forms. BProc 1 with D1_B0 0x81 is followed by four hash bytes,
  // since bit 0 is set, and so is a BProc of 2 or more; BProc 0 goes straight on to B0.
  if (BProc == 1) {
    D1_B0 = FetchU8();
    if (D1_B0 & 1) D1_D = FetchU32();
  } else if (BProc >= 2) {
    D1_D = FetchU32();
  }
  B0 = FetchU8();
  Sz = FetchPackedUInt();
  ReadSignature();
}

void TProcDecl::ReadSignature() {
  if (Owner->Traits->ProcHasVProc) VProc = FetchPackedInt();
  ResultType = FetchPackedIndex();
  InputCursor.CurTag = FetchTag();
  // The convention is optional, so the result is not needed: either way CurTag then holds the tag
  // at which the parameter chain starts.
  ReadCallConv(CallConv);
  Owner->ReadDeclChain(ckProcArgs, Params);
  if (InputCursor.CurTag != tag::Stop) RaiseWrongTag("Stop Tag");
  // The parameters are the leading value and var parameters; the rest of
  // the chain are the locals.
  TDCURec** link = &Params;
  while (*link) {
    TNameDecl* d = (*link)->AsNameDecl();
    if (!tag::IsParam(d ? d->Tag() : 0)) break;
    link = &(*link)->Next;
  }
  Locals = *link;
  *link = nullptr;
}

// An abstract method's routine carries a VProc number with every bit from 6
// up set (-64 to -1): its bit 12 is no overload mark. Overloaded methods may
// carry negative numbers too (every bit from 13 up set, 0xFFFFF004).
bool TProcDecl::IsAbstractMarked() const { return Owner->Traits->ProcHasVProc && (VProc | 0x3F) == -1; }

bool TProcDecl::IsOverloaded() const {
  // A VProc of 0xFFFFFFC5 has bit 12 set but is an abstract mark, so it is no overload; 0xFFFFF004
  // has the bit and is not an abstract mark, so it is one.
  return Owner->Traits->OverloadBit && (VProc & 0x1000) && !IsAbstractMarked();
}

bool TProcDecl::IsProc() const { return Owner->IsVoidType(ResultType); }

bool TProcDecl::ShownIn(TChainKind ListKind) const {
  if (ListKind == ckInterface) return InInterface() && !ListingRun.ShownAsMethod.Contains(this);
  return true;
}

void TProcDecl::Print() { PrintItem(true); }

void TProcDecl::ShowProcHeader() {
  const TFormatTraits& f = *Owner->Traits;
  if (f.PackedProcFlags) {
    AuxText aux;
    EmitFormat("{ProcFlags:%x", {BProc});
    if (BProc & kPackedInterfaceBit) EmitFormat(",Hash:%x", {D1_D});
    if (!IsUnitProc()) EmitFormat(",VProc:%x", {VProc});
    EmitFormat(",B0:%x,Sz:%x}", {B0, Sz});
  } else {
    AuxText aux;
    EmitFormat("{BProc:%x", {BProc});
    if (IsUnitProc()) {
      if (BProc == 0)
        EmitFormat(",B0:%x,Sz:%x", {B0, Sz});
      else if (BProc == 1)
        EmitFormat(",B0:%x,D1_B0:%x,Sz:%x", {B0, D1_B0, Sz});
    } else {
      if (BProc == 1) {
        EmitFormat(",D1_B0:%x", {D1_B0});
        if (D1_B0 & 1) EmitFormat(",D1_D:%x", {D1_D});
      } else if (BProc >= 2) {
        EmitFormat(",D1_D:%x", {D1_D});
      }
      if (Owner->Traits->ProcHasVProc) EmitFormat(",VProc:%x", {VProc});
      EmitFormat(",B0:%x,Sz:%x", {B0, Sz});
    }
    EmitText("}");
  }
  const int32_t saved = Printer.NestLevel;
  Printer.NestLevel = saved + 2;
  if (Params) EmitText("\0("sv);
  PrintDeclChain(ckProcArgs, Params, saved, 2, clNoFirstBreak | clSoftBreaks, secNone);
  // PrintDeclChain has put the level back to what it found, but this is set outright so that the
  // result type does not depend on that.
  Printer.NestLevel = saved + 2;
  if (Params) EmitText(")");
  if (!IsProc()) {
    EmitText(":\0"sv);
    Owner->ShowTypeRef(ResultType, nullptr);
  }
  // A convention of 0 is the default and prints nothing; the upper bound keeps a larger number
  // from indexing past the table.
  if (CallConv != 0 && CallConv < 5) {
    EmitText(";\0"sv);
    EmitText(CallConvNames[CallConv]);
  }
  // Abstract methods carry negative values, every high bit set: they are
  // not overloaded for that.
  if (IsOverloaded()) EmitText(";\0overload"sv);
  if (f.DeprecatedFlag && (BProc & f.DeprecatedFlag)) EmitText(";\0deprecated"sv);
  if (f.PlatformFlag && (BProc & f.PlatformFlag)) EmitText(";\0platform"sv);
  Printer.NestLevel = saved;
}

void TProcDecl::PrintItem(bool WithBody) {
  EmitText(IsProc() ? "procedure " : "function  ");
  PrintName();
  if (NameOf()[0] == 0) EmitText("?");
  ShowProcHeader();
  // In an interface list only the heading is wanted, and the separator after it comes from
  // PrintDeclChain.
  if (!WithBody) return;
  const int32_t saved = Printer.NestLevel;
  EmitText(";");
  // The embedded declarations print whether or not there are locals.
  if (Locals) PrintDeclChain(ckEmbedded, Locals, saved, 2, clSepAfterLast | clIndentProcs, secNone);
  if (Embedded) PrintDeclChain(ckEmbedded, Embedded, saved, 2, clSepAfterLast | clIndentProcs, secNone);
  Printer.NestLevel = saved;
  EmitNewLine();
  EmitText("ASM");
  EmitNewLine();
  const size_t codeLine = Lists.MainLines.size();
  ListProcCode(Owner, CodeOfs, static_cast<int32_t>(Sz), AddrIndex);
  if (TListingObserver* o = ActiveListingObserver()) {
    // A routine without bytes to list leaves the items of the one before.
    const std::vector<TItemLine>& items = CodeListing.LineLabels;
    static const std::vector<TItemLine> kNone;
    o->CodePrinted(this, !items.empty() && items.front().Line >= codeLine ? items : kNone);
  }
  EmitText("end");
}

}  // namespace morvia
