/*
 * Gives records their shared behaviour: reading a declaration's name and flags, turning names into
 * text, and claiming memory blocks. A name is a length byte followed by its characters; a null one
 * shows as "?", while an empty one or one starting with '.' gets a generated form. Printing a type
 * writes either its name or its whole definition, and the state in ListingRun keeps nested
 * definitions from running away.
 */
#include "loader/record_base.h"

#include <algorithm>

#include "code/data_block.h"
#include "loader/listing_run.h"
#include "loader/unit.h"
#include "output/options.h"
#include "output/printer.h"
#include "loader/type_base.h"

namespace morvia {

const uint8_t kQuestionName[2] = {1, '?'};
const uint8_t kEmptyName[1] = {0};

namespace {

// Anonymous types written out inside each other: a crafted chain of them
// must end in an error, not in a stack overflow.
constexpr int kMaxTypeShowDepth = 200;

bool NameIsEmpty(PName N) { return !N || N[0] == 0; }

}  // namespace

const char* SectionHeader(TSectionKind K) {
  switch (K) {
    case secLabel:
      return "label";
    case secConst:
      return "const";
    case secType:
      return "type";
    case secVar:
      return "var";
    case secResString:
      return "resourcestring";
    case secExports:
      return "exports";
    case secPrivate:
      return "private";
    case secProtected:
      return "protected";
    case secPublic:
      return "public";
    case secPublished:
      return "published";
    default:
      return "";
  }
}

int32_t TDCURec::ClaimMemory(int32_t Ofs, int32_t Size) {
  RaiseFormatErrorFmt("Trying to set memory 0x%x[0x%x] to %s", {Ofs, Size, NameView(NameOf())});
}

const TFormatTraits& FormatOf(const TDCURec* Rec) {
  return Rec && Rec->Owner ? *Rec->Owner->Traits : DefaultFormatTraits();
}

// Works in a loop, so a long chain costs no stack. Next is fetched first because the delete
// destroys it.
void FreeRecordChain(TDCURec* First) {
  while (First) {
    TDCURec* next = First->Next;
    delete First;
    First = next;
  }
}

// An empty name becomes _N, the class letter and the index in hex: letter 'v' and index 0x12 give
// "_Nv_12". For a leading '.', ".Foo" gives "_Dv_Foo". EmitNameText builds the same forms for the
// printer, so both must change together.
void AppendNameText(std::string& Out, const TDCURec* Rec, int32_t Index, bool WithIndex) {
  PName n = Rec ? Rec->NameOf() : kQuestionName;
  char letter = Rec ? Rec->ClassLetter() : 'n';
  if (!n) n = kQuestionName;
  if (n[0] == 0) {
    Out.append("_N");
    Out.push_back(letter);
    Out.push_back('_');
    AppendFormat(Out, "%x", {Index});
    return;
  }
  std::string_view name = NameView(n);
  if (name[0] == '.') {
    Out.append("_D");
    Out.push_back(letter);
    Out.push_back('_');
    Out.append(name.substr(1));
  } else {
    Out.append(name);
  }
  if (WithIndex) AppendFormat(Out, " {0x%x}", {Index});
}

std::string NameText(const TDCURec* Rec, int32_t Index, bool WithIndex) {
  std::string text;
  AppendNameText(text, Rec, Index, WithIndex);
  return text;
}

void EmitNameText(const TDCURec* Rec, int32_t Index, bool WithIndex) {
  PName n = Rec ? Rec->NameOf() : kQuestionName;
  char letter = Rec ? Rec->ClassLetter() : 'n';
  if (!n) n = kQuestionName;
  if (n[0] == 0) {
    EmitFormat("_N%s_%x", {letter, Index});
    return;
  }
  std::string_view name = NameView(n);
  if (name[0] == '.') {
    EmitFormat("_D%s_", {letter});
    EmitText(name.substr(1));
  } else {
    EmitText(name);
  }
  if (WithIndex) EmitFormat(" {0x%x}", {Index});
}

PName TBaseDef::NameOf() const { return Name ? Name : kQuestionName; }

std::string TBaseDef::NameString() const {
  std::string_view n = NameIsEmpty(Name) ? std::string_view("?") : NameView(Name);
  if (UnitIndex >= 0) {
    const TUnit* u = Owner;
    std::string s = u && static_cast<size_t>(UnitIndex) < u->UsedUnits.size()
                        ? std::string(NameView(u->UsedUnits[static_cast<size_t>(UnitIndex)]->Name))
                        : std::string("?");
    s.push_back('.');
    s.append(n);
    return s;
  }
  return NameText(this, -1, false);
}

void TBaseDef::Print() {
  if (NameIsEmpty(Name))
    EmitText("?");
  else
    EmitText(NameView(Name));
}

void TBaseDef::PrintName() {
  std::string_view n = NameIsEmpty(Name) ? std::string_view("?") : NameView(Name);
  const TUnit* u = Owner;
  if (UnitIndex >= 0) {
    if (u && static_cast<size_t>(UnitIndex) < u->UsedUnits.size())
      EmitJoined({NameView(u->UsedUnits[static_cast<size_t>(UnitIndex)]->Name), ".", n});
    else
      EmitJoined({"?.", n});
    return;
  }
  EmitNameText(this, -1, false);
}

// Writes the definition out when the name is empty, is the one being declared, or starts with '.'
// while ShowDotTypes is off. DeclName is compared by address, not by spelling, so another type
// with an equal name does not match.
void TBaseDef::PrintNamedOrDef(PName DeclName) {
  bool showDef = (DeclName && DeclName == Name) || NameIsEmpty(Name) ||
                 (!Options.ShowDotTypes && Name[1] == '.' && AsTypeDef());
  TListingRunState& run = ListingRun;
  // Each call uses up a step, even one that prints only a name. With none left, types are shown by
  // name, which bounds the total work; the depth limit bounds only nesting.
  const bool stepLeft = run.TypeShowSteps > 0;
  if (stepLeft) --run.TypeShowSteps;
  // RegTypeShow stays last in the condition: it must run only when nothing else rules the
  // definition out, since a successful registration has to be undone below.
  if (!showDef || !Owner || !stepLeft || !RegTypeShow(this)) {
    PrintName();
    return;
  }
  if (run.TypeShowDepth >= kMaxTypeShowDepth) {
    UnRegTypeShow(this);
    RaiseFormatError("Type definitions nested too deep");
  }
  ++run.TypeShowDepth;
  try {
    Print();
  } catch (...) {
    // The depth and the stack outlive this call, so they are put back before the error travels on.
    --run.TypeShowDepth;
    if (!run.TypeShowStack.empty() && run.TypeShowStack.back() == this) run.TypeShowStack.pop_back();
    throw;
  }
  --run.TypeShowDepth;
  UnRegTypeShow(this);
}

void TImpDef::Print() {
  const char kind = static_cast<char>(ImpKind);
  EmitJoined({std::string_view(&kind, 1), ":"});
  TBaseDef::Print();
}

int32_t TImpTypeDefRec::ClaimMemory(int32_t Ofs, int32_t Size) {
  std::string_view name = NameView(NameOf());
  // -1 marks a block not yet claimed: the first claim with the matching size sets the offset, a
  // second one is an error.
  if (RTTIOfs != -1) RaiseFormatErrorFmt("Trying to change ImpRTTI(%s) memory to 0x%x[0x%x]", {name, Ofs, Size});
  if (static_cast<uint32_t>(Size) != RTTISize)
    RaiseFormatErrorFmt("ImpRTTI %s: memory size mismatch (.[0x%x]<>0x%x[0x%x])", {name, RTTISize, Ofs, Size});
  RTTIOfs = Ofs;
  return 0;
}

void TImpTypeDefRec::Print() {
  PrintName();
  if (RTTISize == 0) return;
  AuxText aux;
  EmitText("{ RTTI: ");
  Printer.NestLevel += 2;
  EmitNewLine();
  ShowRawRange(Owner, 0, RTTIOfs, static_cast<int32_t>(RTTISize));
  Printer.NestLevel -= 2;
  EmitText("}");
}

void TDLLImpRec::Print() {
  bool named = !NameIsEmpty(Name);
  if (named) EmitFormat("name '%s'", {NameView(Name)});
  // A named import shows its index only when that is not 0; an unnamed one shows it even then,
  // having nothing else to print.
  if (!named || DllIndex != 0) EmitFormat("index $%x", {DllIndex});
}

void TNameDecl::ReadNameDecl() {
  // Taken before FetchName moves the cursor. NameOf returns the address one byte past this tag,
  // not a copy, so the bytes read must stay in memory as long as the record is used.
  DeclPos = InputCursor.TagPos;
  FetchName();
  AddrIndex = Owner->RegisterAddrDecl(this);
}

PName TNameDecl::NameOf() const { return DeclPos ? DeclPos + 1 : kQuestionName; }

void TNameDecl::Print() { PrintName(); }

void TNameDecl::PrintItem(bool) { Print(); }

bool TNameDecl::ShownIn(TChainKind) const { return true; }

void TNameDecl::PrintName() { EmitNameText(this, AddrIndex, false); }

void TNameFDecl::ReadNameFDecl() {
  ReadNameDecl();
  const TFormatTraits& f = *Owner->Traits;
  Flags = f.PackedDeclFlags ? FetchPackedUInt() : FetchU8();
  // The hash is present only when the interface bit is set. Fetching it otherwise would consume
  // four bytes of what follows and put all later reads out of step.
  if (Flags & f.DeclInterfaceBit) Hash = FetchU32();
}

bool TNameFDecl::InInterface() const { return (Flags & FormatOf(this).DeclInterfaceBit) != 0; }

void TNameFDecl::Print() {
  PrintName();
  AuxText aux;
  EmitFormat("{%x,%x}", {Flags, Hash});
}

bool TNameFDecl::ShownIn(TChainKind ListKind) const {
  switch (ListKind) {
    case ckInterface:
      return InInterface();
    case ckImplementation:
      return !InInterface();
    default:
      return true;
  }
}

}  // namespace morvia
