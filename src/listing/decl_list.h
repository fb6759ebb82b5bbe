// The one printer of declaration lists: from a unit's interface part down to
// the parameters of a procedure and the fields of a record.
#pragma once

#include <cstdint>

#include "loader/record_base.h"
#include "records/chain_hook.h"

namespace morvia {

// Prints the declarations of the chain that are shown in ListKind, grouped
// under section headers, separated by ";". Printer.NestLevel is left as found.
void PrintDeclChain(TUnit* U, TChainKind ListKind, TDCURec* First, int32_t BaseIndent, int32_t Step,
                    uint8_t Flags, TSectionKind PrevSecKind);

// Lets the records and types below print their nested lists with
// PrintDeclChain on this thread.
void InstallDeclListPrinter();

}  // namespace morvia
