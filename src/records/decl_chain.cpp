/*
 * Prints a chain of declarations with separators, section headers and indentation, and tells the
 * active observer the line of each one. Hidden declarations are skipped before anything is
 * emitted, so they leave no separator or header behind.
 */
#include "records/decl_chain.h"

#include "loader/exception.h"
#include "loader/format_traits.h"
#include "output/printer.h"

namespace morvia {

thread_local TListingObserverState ListingObserver;

TListingObserver* ActiveListingObserver() {
  if (!ListingObserver.Observer || Printer.OutputTarget != 0 || Printer.DryRun) return nullptr;
  return ListingObserver.Observer;
}

void PrintDeclChain(TChainKind ListKind, TDCURec* First, int32_t BaseIndent, int32_t Step, uint8_t Flags,
                    TSectionKind PrevSecKind) {
  const bool soft = (Flags & clSoftBreaks) != 0;
  auto lineBreak = [soft] {
    if (soft)
      EmitSoftBreak();
    else
      EmitNewLine();
  };
  int32_t saved = Printer.NestLevel;
  Printer.NestLevel = BaseIndent + Step;
  int count = 0;
  // A first declaration of the same section as PrevSecKind gets no header, which lets a caller
  // continue an open section.
  TSectionKind open = PrevSecKind;
  for (TDCURec* r = First; r; r = r->Next) {
    TNameDecl* d = r->AsNameDecl();
    if (!d) throw EInvalidCast();
    if (!d->ShownIn(ListKind)) continue;
    TSectionKind k = d->SectionKindOf();
    if (count > 0) {
      EmitText(";");
      if (Flags & clBreakAfterSep) lineBreak();
    }
    if (k != open) {
      open = k;
      Printer.NestLevel = BaseIndent;
      const char* header = SectionHeader(k);
      if (*header) {
        EmitNewLine();
        EmitText(header);
      }
      // With BaseIndent 0 and Step 2, variables stand at level 2 but procedures at 0, unless
      // clIndentProcs is set.
      if (!(k == secProc && !(Flags & clIndentProcs))) Printer.NestLevel += Step;
    }
    if (count > 0 || !(Flags & clNoFirstBreak)) lineBreak();
    // Reported after the line break and before any text, so the line count is that of the
    // declaration's own line.
    if (TListingObserver* o = ActiveListingObserver()) o->DeclPrinted(d, ListKind, Lists.MainLines.size());
    switch (ListKind) {
      case ckInterface:
        d->PrintItem(false);
        break;
      case ckImplementation:
        d->PrintItem(true);
        break;
      default:
        d->Print();
        break;
    }
    // The hints of the declaration, as a source writes them after it.
    if (const uint32_t h = d->HintFlags()) {
      const TFormatTraits& f = FormatOf(d);
      if (h & f.DeprecatedFlag) EmitText(" deprecated");
      if (h & f.PlatformFlag) EmitText(" platform");
    }
    ++count;
  }
  if (count > 0 && (Flags & clSepAfterLast)) EmitText(";");
  Printer.NestLevel = saved;
}

}  // namespace morvia
