// The one printer of declaration lists: from a unit's interface part down to
// the parameters of a procedure and the fields of a record. The records and
// types print their nested lists with it; the unit listing prints the unit's
// two parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader/record_base.h"

namespace morvia {

class TProcDecl;
struct TItemLine;

// Who wants to know where a listing puts things (the reference index): the
// line of the main list at which each declaration of a list starts, the
// lines of each routine's code items, and the line of each uses entry.
// Called only while the listing prints into the main list.
class TListingObserver {
 public:
  virtual ~TListingObserver() = default;
  virtual void DeclPrinted(TNameDecl* D, TChainKind ListKind, size_t Line) = 0;
  // Items: the routine's items with their offsets and lines, in order.
  virtual void CodePrinted(TProcDecl* P, const std::vector<TItemLine>& Items) = 0;
  virtual void UsesPrinted(int32_t UsedIndex, size_t Line) = 0;
};

struct TListingObserverState {
  TListingObserver* Observer = nullptr;
};
extern thread_local TListingObserverState ListingObserver;

// The observer when the printer writes into the main list for real: none
// otherwise.
TListingObserver* ActiveListingObserver();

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
