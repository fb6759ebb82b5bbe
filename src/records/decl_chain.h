// The one printer of declaration lists: from a unit's interface part down to
// the parameters of a procedure and the fields of a record. The records and
// types print their nested lists with it; the unit listing prints the unit's
// two parts.
#pragma once

#include <cstdint>

#include "loader/record_base.h"

namespace morvia {

// Layout flags of a declaration list.
enum TChainLayout : uint8_t {
  clSepAfterLast = 2,   // the separator after the last declaration too
  clNoFirstBreak = 4,   // no line break before the first declaration
  clBreakAfterSep = 8,  // a line break after every separator
  clSoftBreaks = 16,    // break markers instead of new lines between declarations
  clIndentProcs = 32,   // procedures indented like all other declarations
};

// Prints the declarations of the chain that are shown in ListKind, grouped
// under section headers, separated by ";". Printer.NestLevel is left as found.
void PrintDeclChain(TChainKind ListKind, TDCURec* First, int32_t BaseIndent, int32_t Step, uint8_t Flags,
                    TSectionKind PrevSecKind);

}  // namespace morvia
