#include "records/data_decls.h"

#include "loader/unit.h"
#include "output/options.h"
#include "output/printer.h"

namespace morvia {

void TTypeDecl::Read() {
  ReadNameFDecl();
  TypeIndex = static_cast<int32_t>(FetchPackedUInt());
  // The very name pointer goes into the slot: the type recognises the
  // declaration that names it by identity.
  ActiveUnit->NameTypeSlot(TypeIndex, DeclPos + 1);
}

bool TTypeDecl::ShownIn(TChainKind ListKind) const {
  if (!TNameFDecl::ShownIn(ListKind)) return false;
  PName n = NameOf();
  return ShowDotTypes || n[0] == 0 || n[1] != '.';
}

int32_t TTypeDecl::ClaimMemory(int32_t Ofs, int32_t Size) {
  TBaseDef* def = ActiveUnit->TypeDefAt(TypeIndex);
  return def ? def->ClaimMemory(Ofs, Size) : 0;
}

void TTypeDecl::Print() {
  TNameFDecl::Print();
  EmitText("=");
  ActiveUnit->ShowTypeRef(TypeIndex, DeclPos + 1);
}

}  // namespace morvia
