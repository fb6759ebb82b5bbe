// The declaration list printer belongs to the listing, a layer above the
// records and types whose parameter and member lists it prints. They reach it
// through this hook, which the listing installs before it prints a unit
// (InstallDeclListPrinter in listing/decl_list.h).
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

using TPrintDeclChainFn = void (*)(TUnit* U, TChainKind ListKind, TDCURec* First, int32_t BaseIndent, int32_t Step,
                                   uint8_t Flags, TSectionKind PrevSecKind);

struct TDeclListHook {
  TPrintDeclChainFn PrintChain = nullptr;
};
extern thread_local TDeclListHook DeclListHook;

// Prints a nested list through the hook; nothing while no printer is
// installed.
inline void PrintNestedChain(TUnit* U, TChainKind ListKind, TDCURec* First, int32_t BaseIndent, int32_t Step,
                             uint8_t Flags, TSectionKind PrevSecKind) {
  if (DeclListHook.PrintChain) DeclListHook.PrintChain(U, ListKind, First, BaseIndent, Step, Flags, PrevSecKind);
}

}  // namespace morvia
