#include "types/array_types.h"

#include "loader/unit.h"
#include "output/printer.h"

namespace morvia {

void TArrayDef::Read() {
  ReadTypeHeader();
  B1 = FetchU8();
  IndexType = FetchPackedIndex();
  ElemType = FetchPackedIndex();
}

void TArrayDef::Print() { EmitText("array"); }

void TShortStrDef::Print() { EmitFormat("String[%d]", {Sz - 1}); }

void TStringDef::Print() { EmitText("String"); }

}  // namespace morvia
