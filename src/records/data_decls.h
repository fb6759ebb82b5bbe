// Declarations of data: type names, variables, typed constants, constants,
// labels, exports entries and default-value records.
#pragma once

#include <cstdint>

#include "records/record_base.h"

namespace morvia {

class TTypeDecl : public TNameFDecl {
 public:
  int32_t TypeIndex = 0;

  void Read();
  char ClassLetter() const override { return 'T'; }
  TSectionKind SectionKindOf() const override { return secType; }
  bool ShownIn(TChainKind ListKind) const override;
  int32_t ClaimMemory(int32_t Ofs, int32_t Size) override;
  void Print() override;
};

}  // namespace morvia
