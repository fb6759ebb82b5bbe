// RecordCast against dynamic_cast, for every record class, over every record
// that the golden units and the real units hold: a class whose bits are
// wrong, or that lacks its own, casts differently.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "golden/golden_case.h"
#include "loader/unit.h"
#include "records/data_decls.h"
#include "records/proc_decls.h"
#include "support/test_support.h"
#include "types/array_types.h"
#include "types/simple_types.h"
#include "types/struct_types.h"

namespace morvia {
namespace {

template <class... T>
struct ClassList {};

using AllRecordClasses =
    ClassList<TDCURec, TBaseDef, TImpDef, TImpTypeDefRec, TDLLImpRec, TTypeDef, TObjVMTDef, TRecBaseDef, TRecDef,
              TProcTypeDef, TObjDef, TClassDef, TInterfaceDef, TRangeBaseDef, TRangeDef, TEnumDef, TFloatDef, TPtrDef,
              TTextDef, TFileDef, TSetDef, TVariantDef, TVoidDef, TArrayDef, TShortStrDef, TStringDef, TNameDecl,
              TNameFDecl, TTypeDecl, TVarDecl, TVarCDecl, TTypePDecl, TResStrDef, TConstDeclBase, TConstDecl,
              TUnitNameDecl, TLocalDecl, TMethodDecl, TDispPropDecl, TPropDecl, TSysProcDecl, TProcDeclBase, TProcDecl,
              TLabelDecl, TExportDecl, TSetDeftInfo, TInitMarkDecl, TDispatchMarkDecl>;

// Every class has a bit of its own, and the list names each class once.
template <class... T>
constexpr bool OwnBitsDistinct(ClassList<T...>) {
  const uint64_t bits[] = {(uint64_t{1} << T::kRecordClass)...};
  uint64_t all = 0;
  for (uint64_t b : bits) {
    if (all & b) return false;
    all |= b;
  }
  return sizeof...(T) == rcCount;
}
static_assert(OwnBitsDistinct(AllRecordClasses{}));

// The classes whose cast disagrees for R, by name.
template <class... T>
void CheckCasts(const TDCURec* R, ClassList<T...>, std::set<std::string>& Wrong) {
  auto check = [&](auto* Cast, auto* Dynamic, const char* Name) {
    if (static_cast<const void*>(Cast) != static_cast<const void*>(Dynamic))
      Wrong.insert(std::string(typeid(*R).name()) + " as " + Name);
  };
  (check(RecordCast<const T>(R), dynamic_cast<const T*>(R), typeid(T).name()), ...);
}

class RecordWalk {
 public:
  void Chain(const TDCURec* First) {
    for (const TDCURec* r = First; r; r = r->Next) One(r);
  }
  void One(const TDCURec* R) {
    if (!R || !seen_.insert(R).second) return;
    CheckCasts(R, AllRecordClasses{}, Wrong);
    Classes.insert(typeid(*R).name());
    if (const auto* p = dynamic_cast<const TProcDecl*>(R)) {
      Chain(p->Params);
      Chain(p->Locals);
      Chain(p->Embedded);
    }
    if (const auto* s = dynamic_cast<const TRecBaseDef*>(R)) Chain(s->Fields);
    if (const auto* e = dynamic_cast<const TEnumDef*>(R))
      for (const TConstDecl* c : e->NameList) One(c);
    if (const auto* n = dynamic_cast<const TUnitNameDecl*>(R)) Chain(n->Members);
  }
  void Unit(const TUnit& U) {
    seen_.clear();
    for (const auto& used : U.UsedUnits) {
      One(used->UnitRef);
      Chain(used->Imports);
    }
    for (const TBaseDef* t : U.TypeTable) One(t);
    for (const TDCURec* a : U.AddrTable) One(a);
    Chain(U.DeclList);
  }

  std::set<std::string> Wrong;
  std::set<std::string> Classes;  // the most derived classes met

 private:
  std::set<const TDCURec*> seen_;
};

TEST(RecordClass, CastsAsDynamicCastOverTheGoldenAndRealUnits) {
  RecordWalk walk;
  for (const testing::GoldenEntry& e : testing::GoldenCases()) {
    testing::GoldenCase c;
    c.Name = e.Name;
    e.Build(c);
    std::unique_ptr<TUnit> u;
    try {
      u = testing::LoadImage(c.Image);
    } catch (const std::exception&) {
      continue;  // a case of a damaged unit
    }
    walk.Unit(*u);
  }
  const size_t golden = walk.Classes.size();
  for (const auto& path : testing::CorpusUnits()) {
    std::unique_ptr<TUnit> u;
    try {
      u = ConstructUnit(path.string(), nullptr);
    } catch (const std::exception&) {
      continue;
    }
    walk.Unit(*u);
  }
  for (const std::string& w : walk.Wrong) ADD_FAILURE() << w;
  // The golden units alone hold records of most classes.
  EXPECT_GE(golden, 30u);
  std::printf("record classes met: %zu in the golden units, %zu with the real ones\n", golden, walk.Classes.size());
}

}  // namespace
}  // namespace morvia
