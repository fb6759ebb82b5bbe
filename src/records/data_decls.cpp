/*
 * Reads the data declarations of a unit from the input cursor and prints them as listing text.
 * Each Read fetches its fields in stored order, so moving a fetch breaks all that follow it. A
 * typed constant is completed in two steps: Read leaves it without a place, ClaimMemory gives it
 * one, and only then does DecodeValue find bytes in the data block. A plain constant brings its
 * value along instead, as bytes or as an inline number. Both kinds of value are decoded by
 * DecodeTypedValue into a TValueSink, which for printing is a TListingValueSink.
 */
#include "records/data_decls.h"

#include "code/data_block.h"
#include "loader/fixups.h"
#include "loader/format_tags.h"
#include "loader/type_base.h"
#include "loader/unit.h"
#include "loader/value_sink.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

void TTypeDecl::Read() {
  ReadNameFDecl();
  TypeIndex = FetchPackedIndex();
  // The very name pointer goes into the slot: the type recognises the
  // declaration that names it by identity.
  Owner->NameTypeSlot(TypeIndex, DeclPos + 1);
}

bool TTypeDecl::ShownIn(TChainKind ListKind) const {
  if (!TNameFDecl::ShownIn(ListKind)) return false;
  PName n = NameOf();
  // The first byte of a name is its length, so the test for an empty name has to precede the look
  // at n[1], its first character.
  return Options.ShowDotTypes || n[0] == 0 || n[1] != '.';
}

int32_t TTypeDecl::ClaimMemory(int32_t Ofs, int32_t Size) {
  TBaseDef* def = Owner->TypeDefAt(TypeIndex);
  return def ? def->ClaimMemory(Ofs, Size) : 0;
}

uint32_t TTypeDecl::HintFlags() const {
  TBaseDef* def = Owner->TypeDefAt(TypeIndex);
  TTypeDef* t = def ? def->AsTypeDef() : nullptr;
  // Only the platform bit is masked out; a deprecated hint of a dispinterface still reaches
  // PrintDeclChain.
  return t && t->IsDispInterface() ? Flags & ~FormatOf(this).PlatformFlag : Flags;
}

void TTypeDecl::Print() {
  TNameFDecl::Print();
  EmitText("=");
  // This is the same pointer that Read stored in the type slot, which lets the type tell its own
  // declaration from a mere reference to it.
  Owner->ShowTypeRef(TypeIndex, DeclPos + 1);
}

void TVarDecl::Read() {
  ReadNameFDecl();
  TypeIndex = FetchPackedIndex();
  Ofs = FetchPackedIndex();
}

void TVarDecl::Print() {
  TNameFDecl::Print();
  EmitText(":");
  Owner->ShowTypeRef(TypeIndex, nullptr);
  AuxText aux;
  EmitFormat("{Ofs:0x%x}", {Ofs});
}

void TVarCDecl::Read() {
  TVarDecl::Read();
  // The value's place is known only when the data block is split.
  MemSize = -1;
  // The base Read must still fetch this number to move the cursor past it, although its value is
  // dropped here.
  Ofs = -1;
}

int32_t TVarCDecl::ClaimMemory(int32_t AOfs, int32_t Size) {
  // A MemSize of -1 means that no place is claimed yet, so a second claim raises an error instead
  // of moving the value.
  if (MemSize != -1)
    RaiseFormatErrorFmt("Trying to change typed const %s memory to 0x%x[0x%x]", {NameView(NameOf()), AOfs, Size});
  Ofs = AOfs;
  MemSize = Size;
  // Nothing is left over: the constant takes the whole Size, whereas a procedure hands back what
  // exceeds its code.
  return 0;
}

void TVarCDecl::Print() {
  TVarDecl::Print();
  PrintValuePart();
}

void TVarCDecl::PrintValuePart() {
  Printer.NestLevel += 2;
  // The explicit length 3 counts the space, the sign and the zero byte; a plain literal would end
  // before the zero byte and lose it.
  EmitText(std::string_view(" =\0", 3));
  if (MemSize == -1) {
    EmitText(" ?");
  } else if (Options.ResolveConsts) {
    TListingValueSink sink;
    DecodeValue(sink);
  }
  Printer.NestLevel -= 2;
}

void TVarCDecl::DecodeValue(TValueSink& Out) {
  if (MemSize == -1) return;
  // The value's bytes, clipped to the data block; none when it lies wholly
  // outside.
  TUnit* u = Owner;
  int32_t size = 0;
  if (const uint8_t* p = BlockBytes(u, Ofs, MemSize, size)) {
    FixupCursorScope cursor;
    SetFixupBlock(u->DataBlock, p, size);
    // The decoder relies on fixup state, so the block and the list position for Ofs are set before
    // it runs.
    SetFixupListFrom(u, FindFixupIndex(u, static_cast<uint32_t>(Ofs)));
    DecodeTypedValue(u, TypeIndex, p, static_cast<uint32_t>(size), true, false, Out);
  }
}

bool TTypePDecl::ShownIn(TChainKind) const { return Options.ShowVMT; }

void TTypePDecl::Print() {
  TVarCDecl::Print();
  EmitText(",VMT");
}

void TResStrDef::PrintValuePart() {
  // TVarCDecl::Print gets here through the virtual call. The base part restores the nesting level
  // it raised, so the level is raised again for the text.
  TVarCDecl::PrintValuePart();
  Printer.NestLevel += 2;
  EmitSoftBreak();
  // The entry after a resource string is the constant that holds its text.
  ShowConstByAddr(Owner, AddrIndex + 1);
  Printer.NestLevel -= 2;
}

void TConstDeclBase::Read() {
  ReadNameFDecl();
  TypeIndex = FetchPackedIndex();
  if (Owner->Traits->ConstHasXIndex) XIndex = FetchPackedIndex();
  ValSize = FetchPackedIndex();
  // A stored size of 0 marks an inline value. From then on ValPtr, not ValSize, tells the two
  // forms apart, because ValSize is reused for the high half.
  if (ValSize != 0) {
    ValPtr = TakeBytes(ValSize);
    ValLow = 0;
  } else {
    ValPtr = nullptr;
    ValLow = FetchPackedInt();
    // HighPart belongs to the number fetched just before, so no other fetch may come between the
    // two lines.
    ValSize = InputCursor.HighPart;
  }
}

void TConstDeclBase::DecodeConstValue(TValueSink& Out) {
  // An inline value is the 64-bit number in memory order.
  uint8_t inlineBytes[8];
  const uint8_t* bytes = ValPtr;
  uint32_t size = static_cast<uint32_t>(ValSize);
  if (!ValPtr) {
    const uint32_t lo = static_cast<uint32_t>(ValLow), hi = static_cast<uint32_t>(ValSize);
    // The shifts give the same low-byte-first order on any host: a low half of 0x12345678 and a
    // high half of 0 become 78 56 34 12 00 00 00 00.
    for (int k = 0; k < 4; ++k) {
      inlineBytes[k] = static_cast<uint8_t>(lo >> (8 * k));
      inlineBytes[4 + k] = static_cast<uint8_t>(hi >> (8 * k));
    }
    bytes = inlineBytes;
    size = 8;
  }
  // The order of the operands matters: with ValPtr tested first, stored bytes would never be
  // decoded. Stored bytes have no typecast fallback, so they return here even when the decoder
  // reports a negative result.
  if (DecodeTypedValue(Owner, TypeIndex, bytes, size, ValPtr != nullptr, true, Out) >= 0 || ValPtr) return;
  // A type that cannot show the value: a typecast of its hexadecimal number.
  const TBaseDef* t = Owner->TypeDefAt(TypeIndex);
  Out.Typecast(TypeIndex, t && t->Name && t->Name[0] != 0 ? t->NameString() : std::string(), ValLow, ValSize);
}

void TConstDeclBase::ShowConstValue() {
  TListingValueSink sink;
  DecodeConstValue(sink);
}

void TConstDecl::Print() {
  TNameFDecl::Print();
  Printer.NestLevel += 2;
  EmitText(" ");
  {
    AuxText aux;
    EmitText(std::string_view("{:\0", 3));
    Owner->ShowTypeNameRef(TypeIndex);
    EmitText(std::string_view("}\0", 2));
  }
  EmitText(std::string_view("=\0", 2));
  if (Owner->Traits->ConstHasXIndex && XIndex != 0) {
    AuxText aux;
    EmitFormat("{X:#%x}", {XIndex});
  }
  ShowConstValue();
  Printer.NestLevel -= 2;
}

void TLabelDecl::Read() {
  ReadNameDecl();
  Ofs = FetchPackedIndex();
}

void TLabelDecl::Print() {
  PrintName();
  EmitFormat("{at $%x}", {Ofs});
}

void TExportDecl::Read() {
  ReadNameDecl();
  ExportIndex = FetchPackedIndex();
  ExportByte = FetchU8();
}

void TExportDecl::Print() {
  PrintName();
  EmitFormat("{#%x %x}", {ExportIndex, ExportByte});
}

void TSetDeftInfo::Read() {
  // No name is read here, so the position and the missing address slot (-1) are set by hand.
  DeclPos = InputCursor.TagPos;
  AddrIndex = -1;
  ConstIndex = FetchPackedIndex();
  TargetIndex = FetchPackedIndex();
}

void TSetDeftInfo::Print() {
  Printer.NestLevel += 2;
  EmitFormat(std::string_view("Let %s :=\0", 10), {Owner->WriteAddrRef(TargetIndex, false)});
  ShowConstByAddr(Owner, ConstIndex);
  Printer.NestLevel -= 2;
}

TUnitNameDecl::~TUnitNameDecl() { FreeRecordChain(Members); }

void TUnitNameDecl::Read() {
  ReadNameFDecl();
  UnitAddr = FetchPackedIndex();
  // The first names the unit itself: its initialisation routine bears the
  // name and takes the address slot kept for it.
  if (UnitAddr == 1 && !Owner->InitRoutineName) Owner->InitRoutineName = NameOf();
  // ReadDeclChain starts from the tag in CurTag, so the first tag is fetched beforehand; the tag
  // that ended the chain is then checked below.
  InputCursor.CurTag = FetchTag();
  Owner->ReadDeclChain(ckUnitNameMembers, Members);
  if (InputCursor.CurTag != tag::Stop) RaiseWrongTag("Stop Tag");
}

bool TUnitNameDecl::ShownIn(TChainKind ListKind) const {
  return ListKind != ckInterface && ListKind != ckImplementation;
}

void TUnitNameDecl::Print() {
  EmitText("unit name ");
  TNameFDecl::Print();
  AuxText aux;
  EmitFormat("{unit #%x}", {UnitAddr});
}

void TInitMarkDecl::Read() {
  DeclPos = InputCursor.TagPos;
  AddrIndex = -1;
  Value = FetchPackedInt();
}

bool TInitMarkDecl::ShownIn(TChainKind ListKind) const {
  return Options.ShowAuxValues && ListKind != ckImplementation;
}

void TInitMarkDecl::Print() {
  AuxText aux;
  EmitFormat("{mark %d}", {Value});
}

void TDispatchMarkDecl::Read() {
  DeclPos = InputCursor.TagPos;
  AddrIndex = -1;
  B = FetchU8();
  DeclAddr = FetchPackedIndex();
  X = FetchPackedIndex();
  Y = FetchPackedIndex();
}

bool TDispatchMarkDecl::ShownIn(TChainKind ListKind) const {
  return Options.ShowAuxValues && ListKind != ckImplementation;
}

void TDispatchMarkDecl::Print() {
  AuxText aux;
  EmitFormat("{dispatch mark %x of ", {B});
  Owner->PrintAddrRef(DeclAddr, true);
  EmitFormat(": %x, %x}", {X, Y});
}

TConstDecl* ConstByAddr(TUnit* U, int32_t AddrIndex) {
  TResolved<TDCURec> r = U->ResolveAddrDecl(AddrIndex);
  return RecordCast<TConstDecl>(r.Entry);
}

bool ShowConstByAddr(TUnit* U, int32_t AddrIndex) {
  TConstDecl* c = ConstByAddr(U, AddrIndex);
  if (!c) return false;
  // The constant resolves its type through its own Owner, which after an import is a different
  // unit from U.
  c->ShowConstValue();
  return true;
}

}  // namespace morvia
