// Following imports into the units that define them, and the index of a
// unit's interface names.
#include <algorithm>

#include "loader/unit.h"
#include "loader/unit_set.h"
#include "loader/type_base.h"

namespace morvia {

TUnit* TUnit::UsedUnitObject(int32_t Index) {
  UsedUnitAt(Index);  // an index out of range is an error whether or not the unit is in a set
  return Set ? Set->UsedUnit(*this, Index) : nullptr;
}

TUnit* TUnit::BuiltInUsedUnit(int32_t Index) {
  UsedUnitAt(Index);
  return Set ? Set->BuiltInFor(*this, Index) : nullptr;
}

TResolved<TTypeDef> TUnit::ResolveTypeDef(int32_t Index) {
  TResolved<TTypeDef> r{nullptr, this};
  TBaseDef* e = TypeDefAt(Index);
  if (!e) return r;
  if (TTypeDef* t = e->AsTypeDef()) {
    r.Entry = t;
    return r;
  }
  // A type that its unit itself imports (Windows.DWORD is System.LongWord)
  // is followed on into the unit that defines it. Units that import a name
  // from each other would lead round for ever: the chain is cut after a few
  // units, more than any real re-export needs.
  constexpr int kMaxImportChain = 8;
  TUnit* from = this;
  for (int step = 0; step < kMaxImportChain; ++step) {
    TImpDef* imp = e ? e->AsImpDef() : nullptr;
    if (!imp) return r;
    TUnit* u = from->UsedUnitObject(imp->UnitIndex);
    // A unit taken with another stamp, and the built-in System, hold the
    // name, not necessarily with the hash recorded.
    bool byName = u && from->Set->FoundByName(*from, imp->UnitIndex);
    if (!u) {
      u = from->BuiltInUsedUnit(imp->UnitIndex);
      if (!u) return r;
      byName = true;
    }
    e = u->FindTypeByName(NameView(imp->Name), imp->ImpHash, byName);
    if (TTypeDef* t = e ? e->AsTypeDef() : nullptr) {
      r.Entry = t;
      r.Unit = u;
      return r;
    }
    from = u;
  }
  return r;
}

TResolved<TDCURec> TUnit::ResolveAddrDecl(int32_t Index) {
  TResolved<TDCURec> r{nullptr, this};
  TDCURec* e = AddrDeclAt(Index);
  if (!e) return r;
  TImpDef* imp = e->AsImpDef();
  if (!imp) {
    r.Entry = e;
    return r;
  }
  TUnit* u = UsedUnitObject(imp->UnitIndex);
  if (!u) return r;
  r.Unit = u;
  r.Entry = u->FindDeclByName(NameView(imp->Name), imp->ImpHash, Set->FoundByName(*this, imp->UnitIndex));
  return r;
}

void TUnit::BuildNameIndex(TDCURec* First) {
  NameIndex.clear();
  HasNameIndex = true;
  for (TDCURec* r = First; r; r = r->Next) {
    TNameDecl* n = r->AsNameDecl();
    TNameFDecl* d = n ? n->AsNameFDecl() : nullptr;
    // The interface declarations by their flag, whatever a listing shows
    // of them: a type with a made-up name is found as any other.
    if (d && d->InInterface()) NameIndex.push_back({NameView(d->NameOf()), d});
  }
  // A sorted list that accepts duplicates inserts each new entry before the
  // equal ones already there: equal names end up in reverse stream order.
  std::reverse(NameIndex.begin(), NameIndex.end());
  // The sort compares the first sixteen characters, upper-cased and packed
  // into two numbers with the first in the highest byte, and the rest of the
  // names only where those are alike. Numbers that differ order their names
  // as CompareText does. They are kept only while sorting: a kept unit's
  // index stays as small as it was.
  static constexpr size_t kKeyChars = 16;
  struct TKeyed {
    uint64_t Key[2];
    TNameIndexEntry Entry;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(NameIndex.size());
  for (const TNameIndexEntry& e : NameIndex) {
    TKeyed t{{0, 0}, e};
    for (size_t k = 0; k < kKeyChars; ++k) {
      const char c = k < e.Name.size() ? e.Name[k] : '\0';
      t.Key[k / 8] = t.Key[k / 8] << 8 | static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    keyed.push_back(t);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const TKeyed& A, const TKeyed& B) {
    if (A.Key[0] != B.Key[0]) return A.Key[0] < B.Key[0];
    if (A.Key[1] != B.Key[1]) return A.Key[1] < B.Key[1];
    // Alike in their first sixteen characters, or both shorter and alike.
    const std::string_view a = A.Entry.Name, b = B.Entry.Name;
    return CompareText(a.substr(std::min(a.size(), kKeyChars)), b.substr(std::min(b.size(), kKeyChars))) < 0;
  });
  for (size_t k = 0; k < keyed.size(); ++k) NameIndex[k] = keyed[k].Entry;
}

TNameFDecl* TUnit::FindDeclByName(std::string_view Name, uint32_t Hash, bool ByName) const {
  if (!HasNameIndex) return nullptr;
  auto it = std::lower_bound(NameIndex.begin(), NameIndex.end(), Name, [](const TNameIndexEntry& E, std::string_view N) {
    return CompareText(E.Name, N) < 0;
  });
  if (it == NameIndex.end() || CompareText(it->Name, Name) != 0) return nullptr;
  if (Hash == 0) return it->Decl;
  const auto first = it;
  for (; it != NameIndex.end() && CompareText(it->Name, Name) == 0; ++it)
    if (it->Decl->Hash == Hash) return it->Decl;
  return ByName ? first->Decl : nullptr;
}

TBaseDef* TUnit::FindTypeByName(std::string_view Name, uint32_t Hash, bool ByName) const {
  TNameFDecl* d = FindDeclByName(Name, Hash, ByName);
  int32_t index = d ? d->DeclaredTypeIndex() : 0;
  return index != 0 ? TypeDefAt(index) : nullptr;
}

}  // namespace morvia
