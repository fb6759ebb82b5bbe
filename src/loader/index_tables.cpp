// Uses blocks, the TypeTable and AddrTable, and the lookups and printers of
// references into them.
#include "loader/unit.h"

#include <cstring>

#include "loader/format_tags.h"
#include "loader/type_base.h"
#include "loader/unit_set.h"
#include "output/printer.h"

namespace morvia {

void TUnit::ReadUsesBlock(uint8_t BlockTag) {
  while (InputCursor.CurTag == BlockTag) {
    auto entry = std::make_unique<UsedUnitRec>();
    entry->Name = FetchName();
    entry->Section = BlockTag == tag::UsesImplementation ? 1 : BlockTag == tag::DllImports ? 2 : 0;
    int32_t index = static_cast<int32_t>(UsedUnits.size());
    UsedUnitRec* e = entry.get();
    UsedUnits.push_back(std::move(entry));
    uint32_t stamp = FetchU32();
    if (Traits->UsesEntryFlags) e->EntryFlags = FetchU32();
    uint8_t kind = BlockTag == tag::UsesImplementation ? 'U' : BlockTag == tag::DllImports ? 'D' : '?';
    e->UnitRef = new TImpDef(this, kind, e->Name, stamp, index);
    RegisterAddrDecl(e->UnitRef);
    TDCURec** tail = &e->Imports;
    for (;;) {
      InputCursor.CurTag = FetchTag();
      TDCURec* rec = nullptr;
      const uint8_t t = InputCursor.CurTag;
      if ((t == tag::ImportType || t == tag::ImportTypeRtti) && BlockTag != tag::DllImports) {
        PName name = FetchName();
        uint32_t size = t == tag::ImportTypeRtti ? FetchPackedUInt() : 0;
        uint32_t hash = FetchU32();
        TImpDef* imp = t == tag::ImportTypeRtti ? new TImpTypeDefRec(this, name, hash, size, index)
                                                : new TImpDef(this, 'T', name, hash, index);
        *tail = imp;
        tail = &imp->Next;
        TypeTable.push_back(imp);
        RegisterAddrDecl(imp);
        NextTypeIndex = static_cast<int32_t>(TypeTable.size());
        continue;
      }
      if (t == tag::ImportAddr) {
        PName name = FetchName();
        uint32_t value = FetchU32();
        if (BlockTag == tag::DllImports)
          rec = new TDLLImpRec(this, name, value, index);
        else
          rec = new TImpDef(this, 'A', name, value, index);
        *tail = rec;
        tail = &rec->Next;
        RegisterAddrDecl(rec);
        continue;
      }
      break;
    }
    if (InputCursor.CurTag != tag::Stop) RaiseFormatErrorFmt("Unexpected tag: 0x%x", {InputCursor.CurTag});
    InputCursor.CurTag = FetchTag();
  }
}

// The table only grows, and new slots are null until something is named or defined there.
void TUnit::GrowTypeTable(int32_t N) {
  if (N > 0 && static_cast<int32_t>(TypeTable.size()) < N) TypeTable.resize(static_cast<size_t>(N), nullptr);
}

void TUnit::NameTypeSlot(int32_t Index, PName Name) {
  if (Index <= 0) return;
  // No file can fill more type slots than it has bytes.
  if (Index > ImageSize) RaiseFormatErrorFmt("Type index #%x out of range", {Index});
  GrowTypeTable(Index);
  TBaseDef*& slot = TypeTable[static_cast<size_t>(Index - 1)];
  if (!slot)
    slot = new TBaseDef(this, Name, nullptr, -1);
  else if (!slot->Name)
    slot->Name = Name;
}

void TUnit::RegisterTypeDef(TTypeDef* D) {
  int32_t s = NextTypeIndex + 1;
  GrowTypeTable(s);
  TBaseDef*& slot = TypeTable[static_cast<size_t>(s - 1)];
  if (TBaseDef* p = slot) {
    if (p->DefPos) RaiseFormatErrorFmt("Type def #%x override", {s});
    if (p->UnitIndex != D->UnitIndex) RaiseFormatErrorFmt("Type def #%x unit mismatch", {s});
    D->Name = p->NameOf();
    slot = nullptr;
    delete p;
  }
  slot = D;
  D->InTable = true;
  D->TableIndex = s;
  NextTypeIndex = s;
}

// The result is the new one-based index: the first declaration registered gets 1.
int32_t TUnit::RegisterAddrDecl(TDCURec* D) {
  AddrTable.push_back(D);
  return static_cast<int32_t>(AddrTable.size());
}

int32_t TUnit::RegisterProcDecl(TDCURec* D, PName Name, bool UnitLevel) {
  if (InitSlotFree && UnitLevel && InitRoutineName && SameText(NameView(Name), NameView(InitRoutineName)) &&
      !AddrTable.empty() && !AddrTable.front()) {
    AddrTable.front() = D;
    InitSlotFree = false;
    return 1;
  }
  return RegisterAddrDecl(D);
}

// One range may serve several linked declarations: each claims its part and returns what is left.
// With Ofs 0x10 and Size 12, a first record leaving 4 passes Ofs 0x18 and Size 4 to the next. Ofs
// must be advanced before Size is overwritten.
void TUnit::AssignDeclMemory(int32_t Index, int32_t Ofs, int32_t Size) {
  if (Index <= 0 || Index > static_cast<int32_t>(AddrTable.size()))
    RaiseFormatErrorFmt("Undefined Fixup Declaration: #%x", {Index});
  TDCURec* r = AddrTable[static_cast<size_t>(Index - 1)];
  while (r) {
    int32_t rest = r->ClaimMemory(Ofs, Size);
    if (rest <= 0) break;
    r = r->Next;
    Ofs += Size - rest;
    Size = rest;
  }
}

// Null stands both for an index outside the table and for a slot not yet filled, so callers need
// only one test.
TBaseDef* TUnit::TypeDefAt(int32_t Index) const {
  if (Index <= 0 || Index > static_cast<int32_t>(TypeTable.size())) return nullptr;
  return TypeTable[static_cast<size_t>(Index - 1)];
}

TDCURec* TUnit::AddrDeclAt(int32_t Index) const {
  if (Index <= 0 || Index > static_cast<int32_t>(AddrTable.size())) return nullptr;
  return AddrTable[static_cast<size_t>(Index - 1)];
}

PName TUnit::AddrNameAt(int32_t Index) const {
  TDCURec* d = AddrDeclAt(Index);
  return d ? d->NameOf() : kQuestionName;
}

std::string TUnit::WriteAddrRef(int32_t Index, bool WithIndex) const {
  return NameText(AddrDeclAt(Index), Index, WithIndex);
}

void TUnit::PrintAddrRef(int32_t Index, bool WithIndex) const {
  EmitNameText(AddrDeclAt(Index), Index, WithIndex);
}

// The index is printed even when the type cannot be found; a question mark then takes the place of
// its definition.
void TUnit::ShowTypeRef(int32_t Index, PName DeclName) {
  {
    AuxText aux;
    EmitFormat("{T#%x}", {Index});
  }
  if (TBaseDef* e = TypeDefAt(Index))
    e->PrintNamedOrDef(DeclName);
  else
    EmitText("?");
}

// False means no name was printed, though the index already was. A null name and one starting with
// a zero byte both count as unnamed.
bool TUnit::ShowTypeNameRef(int32_t Index) {
  EmitFormat("{T#%x}", {Index});
  TBaseDef* e = TypeDefAt(Index);
  if (!e || !e->Name || e->Name[0] == 0) return false;
  e->PrintName();
  return true;
}

// A missing type counts as void, while an entry that is not a TTypeDef does not.
bool TUnit::IsVoidType(int32_t Index) const {
  TBaseDef* e = TypeDefAt(Index);
  if (!e) return true;
  TTypeDef* t = e->AsTypeDef();
  return t && t->IsVoid();
}

// Unlike type and address indices, this one starts at 0, as assigned in ReadUsesBlock. A bad index
// throws, because a reference cannot be null.
UsedUnitRec& TUnit::UsedUnitAt(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(UsedUnits.size()))
    throw Exception(FormatText("Used unit index %d out of range", {Index}));
  return *UsedUnits[static_cast<size_t>(Index)];
}

}  // namespace morvia
