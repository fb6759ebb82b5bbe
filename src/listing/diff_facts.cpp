/*
 * Collects the code and interface data by which two builds of a unit are compared. BuildDiffFacts
 * walks the declaration list once: routines go through CodeOf, which copies their bytes out of the
 * data block and gathers the fixups that fall inside them, and classes with an interface table
 * yield the names of their interfaces. Both kinds of result carry AddrIndex, which ties them back
 * to the declaration they came from.
 */
#include "listing/diff_facts.h"

#include <algorithm>
#include <exception>

#include "loader/listing_run.h"
#include "loader/unit.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "types/struct_types.h"

namespace morvia {

namespace {

std::string UsedUnitName(const TUnit* U, int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= U->UsedUnits.size()) return "?";
  return std::string(NameView(U->UsedUnits[static_cast<size_t>(Index)]->Name));
}

// The range ends at the data block's end at the latest. With CodeOfs 100, Sz 40 and a block of 120
// bytes, hi is 120: 20 bytes are copied and a fixup at 110 gets Offset 10. The caller has checked
// that CodeOfs is not negative and that the block exists.
RoutineCodeInfo CodeOf(TUnit* U, const TProcDeclBase* P) {
  RoutineCodeInfo c;
  c.AddrIndex = P->AddrIndex;
  const int64_t lo = P->CodeOfs;
  const int64_t hi = std::min<int64_t>(lo + P->Sz, U->DataBlockSize);
  if (hi > lo) c.Bytes.assign(U->DataBlock + lo, U->DataBlock + hi);
  for (const TFixupEntry& f : U->Fixups) {
    if (f.Offset() < lo || f.Offset() >= hi) continue;
    if (U->Traits->IsDeclStartKind(f.Kind())) continue;
    CodeFixupInfo x;
    x.Offset = static_cast<uint32_t>(f.Offset() - lo);
    x.Kind = f.Kind();
    x.Unit = U->UnitName;
    // Stands for a named target of this unit; for an import, the used unit and the name there
    // replace both fields.
    x.Target = U->WriteAddrRef(f.Target, false);
    TDCURec* target = U->AddrDeclAt(f.Target);
    if (auto* b = RecordCast<TBaseDef>(target); b && b->UnitIndex >= 0) {
      x.Unit = UsedUnitName(U, b->UnitIndex);
      x.Target = std::string(NameView(b->NameOf()));
    } else if (PName n = target ? target->NameOf() : nullptr; target && (!n || n[0] == 0)) {
      // The listing names it by its index, which moves from build to build.
      x.Target = "(unnamed)";
    }
    c.Fixups.push_back(std::move(x));
  }
  return c;
}

// An unresolved or nameless type gives "?", so the interface list keeps its length and order.
std::string TypeName(TUnit* U, int32_t Index) {
  TBaseDef* e = U->TypeDefAt(Index);
  if (!e) return "?";
  std::string_view n = NameView(e->NameOf());
  return n.empty() ? "?" : std::string(n);
}

}  // namespace

UnitDiffFacts BuildDiffFacts(TUnit* U) {
  UnitDiffFacts facts;
  if (!U) return facts;
  ListingRunScope run(U);
  for (TDCURec* r = U->DeclList; r; r = r->Next) {
    try {
      if (auto* p = RecordCast<TProcDeclBase>(r)) {
        if (p->CodeOfs >= 0 && U->DataBlock) facts.Code.push_back(CodeOf(U, p));
      } else if (auto* t = RecordCast<TTypeDecl>(r)) {
        auto* c = RecordCast<TClassDef>(U->TypeDefAt(t->TypeIndex));
        if (!c || c->IntfTable.empty()) continue;
        ClassInterfacesInfo i;
        i.AddrIndex = t->AddrIndex;
        for (const auto& [type, value] : c->IntfTable) i.Interfaces.push_back(TypeName(U, static_cast<int32_t>(type)));
        facts.ClassInterfaces.push_back(std::move(i));
      }
    } catch (const std::exception&) {
      // What cannot be read is left out; the declarations model reports it.
    }
  }
  return facts;
}

}  // namespace morvia
