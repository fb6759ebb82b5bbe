/*
 * Writes a loaded unit as Pascal text by driving the shared Printer. ShowUnit sets the order:
 * heading, interface uses and declarations, then implementation uses, imports and declarations,
 * and last the type, address and fixup tables. Printer.OutputTarget chooses where the text goes,
 * and Printer.NestLevel is set before the line break whose indentation it governs. Both are shared
 * state, so a function that changes the level has to leave it as its caller expects or the caller
 * sets it again.
 */
#include "listing/unit_listing.h"

#include <limits>

#include "records/decl_chain.h"
#include "loader/format_tags.h"
#include "loader/listing_run.h"
#include "loader/unit.h"
#include "loader/unit_set.h"
#include "output/options.h"
#include "loader/type_base.h"
#include "code/data_block.h"

namespace morvia {

namespace {

// V in Radix right-aligned in Width columns at P (the "%3d" and "%6x"
// forms); the result is the end of what was written.
char* PutNumber(char* P, uint32_t V, uint32_t Radix, size_t Width) {
  // The result is not zero-terminated. A number wider than Width is written whole, so the caller's
  // buffer must have room for it: 0x1A in radix 16 and width 6 gives four spaces and "1A", while
  // width 1 gives "1A".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char digits[32];
  size_t n = 0;
  // The test comes last so that zero still yields one digit.
  do {
    digits[n++] = kDigits[V % Radix];
    V /= Radix;
  } while (V != 0);
  for (size_t k = n; k < Width; ++k) *P++ = ' ';
  while (n > 0) *P++ = digits[--n];
  return P;
}

// The fixup table, one "%3d: %6x K%2x %s" line per entry, formed without
// parsing the format for each of the many entries.
void PrintFixupTable(const TUnit* U) {
  // The longest head is 23 characters: ten index digits, six for the 24-bit offset, two for the
  // kind and five separators.
  char head[64];
  for (int32_t i = 0; i < U->FixupCount; ++i) {
    const TFixupEntry& f = U->Fixups[static_cast<size_t>(i)];
    char* p = PutNumber(head, static_cast<uint32_t>(i), 10, 3);
    *p++ = ':';
    *p++ = ' ';
    p = PutNumber(p, f.Offset(), 16, 6);
    *p++ = ' ';
    *p++ = 'K';
    p = PutNumber(p, f.Kind(), 16, 2);
    *p++ = ' ';
    EmitJoined({std::string_view(head, static_cast<size_t>(p - head)), AddrRefWithIndex(U, f.Target)});
    EmitNewLine();
  }
}

// Lists the slots of a table under their one-based hexadecimal numbers, so the tenth slot is
// "#A:". An empty slot prints "-" and keeps its number. Named declarations print as their name
// alone, and type definitions by name or definition.
template <class Entry>
void PrintTableList(std::string_view Title, const std::vector<Entry*>& T) {
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  EmitText(Title);
  char tag[16];
  for (size_t i = 0; i < T.size(); ++i) {
    Printer.NestLevel = 2;
    EmitNewLine();
    tag[0] = '#';
    char* end = PutNumber(tag + 1, static_cast<uint32_t>(i + 1), 16, 1);
    *end++ = ':';
    *end++ = ' ';
    EmitText(std::string_view(tag, static_cast<size_t>(end - tag)));
    TDCURec* slot = T[i];
    if (!slot)
      EmitText("-");
    else if (TNameDecl* d = slot->AsNameDecl())
      d->PrintName();
    else if (TBaseDef* b = slot->AsBaseDef())
      b->PrintNamedOrDef(nullptr);
    else
      slot->Print();
  }
}

}  // namespace

// The fields are cut from the packed value by shifts, so a low half of 0x6C85 reads as 13:36:10.
// The value is made unsigned first because years from 2044 on set the top bit, which a signed
// shift would smear into the year.
std::string FileTimeText(int32_t FileTime) {
  uint32_t t = static_cast<uint32_t>(FileTime);
  unsigned year = 1980 + (t >> 25);
  unsigned month = t >> 21 & 15;
  unsigned day = t >> 16 & 31;
  unsigned hour = t >> 11 & 31;
  unsigned minute = t >> 5 & 63;
  // Seconds are stored in steps of two.
  unsigned second = (t & 31) * 2;
  return FormatText("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {year, month, day, hour, minute, second});
}

// A unit with no source file records gets no heading at all, not even its name.
void PrintUnitHeader(TUnit* U) {
  if (U->SourceFiles.empty()) return;
  const TFormatTraits& f = *U->Traits;
  EmitFormat("unit %s", {U->UnitName});
  // The unit's hints, as its heading writes them.
  if (U->UnitFlags & f.UnitDeprecatedFlag) EmitText(" deprecated");
  if (U->UnitFlags & f.UnitPlatformFlag) EmitText(" platform");
  EmitText(";");
  {
    AuxText aux;
    if (f.HasStampAndFlags) EmitFormat(" {Flags: 0x%x}", {U->UnitFlags});
    if (f.ThirdByteBeforeFlags) EmitFormat(" {Header byte: 0x%x}", {U->HeaderByte});
  }
  EmitNewLine();
  EmitText("{Source files:");
  Printer.NestLevel = 2;
  EmitNewLine();
  for (size_t i = 0; i < U->SourceFiles.size(); ++i) {
    // This f is the file record and hides the traits of the same name above.
    const SourceFileRec& f = U->SourceFiles[i];
    if (f.Tag() == tag::SourceObject)
      EmitText("$L ");
    else if (f.Tag() == tag::SourceResource)
      EmitText("$R ");
    EmitText(NameView(f.FileNameRef()));
    if (f.FileTime != -1) EmitFormat(" (%s)", {FileTimeText(f.FileTime)});
    // The explicit length keeps the zero character after the comma, which a plain literal would
    // lose.
    if (i + 1 < U->SourceFiles.size()) EmitText(std::string_view(",\0", 2));
  }
  EmitText("}");
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
}

// Prints the used units of one section and tells whether there were any. The title waits for the
// first match, so an empty section leaves no text and the caller can skip its blank lines.
// ShowUnit passes 0 for the interface, 1 for the implementation and 2 for the imports.
bool PrintUsesList(TUnit* U, std::string_view Title, uint8_t Section) {
  int32_t saved = Printer.NestLevel;
  int count = 0;
  for (const auto& e : U->UsedUnits) {
    if (e->Section != Section) continue;
    if (count == 0) {
      EmitText(Title);
      Printer.NestLevel += 2;
    } else {
      EmitText(",");
    }
    EmitNewLine();
    // The observer is told before the name is written. The index is the entry's place in the whole
    // UsedUnits, not within the section.
    if (TListingObserver* o = ActiveListingObserver())
      o->UsesPrinted(static_cast<int32_t>(&e - U->UsedUnits.data()), Lists.MainLines.size());
    EmitText(NameView(e->Name));
    if (U->Traits->UsesEntryFlags) {
      AuxText aux;
      EmitFormat("{F:$%x}", {e->EntryFlags});
    }
    const int32_t index = static_cast<int32_t>(&e - U->UsedUnits.data());
    // A unit taken although its stamp differs says so.
    if (Section != 2 && U->Set && U->Set->Settings().IgnoreStamps && U->UsedUnitObject(index) &&
        U->Set->FoundByName(*U, index))
      EmitFormat(" {stamp $%8.8x expected $%8.8x}", {U->Set->Status(*U, index).FoundStamp, e->UnitRef->ImpHash});
    ++count;
    if (!Options.ShowImpNames) continue;
    // The types that System's table gives where System is not found.
    TUnit* builtIn = Section != 2 && Options.ShowAuxValues ? U->BuiltInUsedUnit(index) : nullptr;
    // Counts the imports printed, so that the brace opens at the first one and a unit without
    // imports gets none.
    int printed = 0;
    for (TDCURec* j = e->Imports; j; j = j->Next) {
      if (printed == 0) {
        EmitText(" {");
        Printer.NestLevel += 2;
        EmitNewLine();
      } else {
        EmitText(",");
        EmitSoftBreak();
      }
      j->Print();
      TImpDef* imp = builtIn ? j->AsImpDef() : nullptr;
      if (imp && imp->ImpKind == 'T' && builtIn->FindTypeByName(NameView(imp->Name), 0)) {
        AuxText aux;
        EmitText("{built-in}");
      }
      ++printed;
    }
    if (printed > 0) {
      EmitText("}");
      Printer.NestLevel -= 2;
    }
  }
  Printer.NestLevel = saved;
  if (count > 0) EmitText(";");
  return count > 0;
}

// Does nothing for a null unit. The run scope comes first and lasts until the return, so that all
// printing below happens inside it.
void ShowUnit(TUnit* U) {
  if (!U) return;
  ListingRunScope run(U);
  Printer.OutputTarget = 0;
  ResetPrinter();
  Printer.QuietDepth = 0;
  Printer.ShowAux = Options.ShowAuxValues;
  Printer.NestLevel = 0;
  PrintUnitHeader(U);
  EmitText("interface");
  Printer.NestLevel = 0;
  EmitNewLine();
  PrintUsesList(U, "uses", 0);
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  PrintDeclChain(ckInterface, U->DeclList, 0, 2, clSepAfterLast | clBreakAfterSep, secNone);
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  // This leaves out the type, address and fixup tables as well as the implementation part.
  if (Options.InterfaceOnly) return;
  EmitText("implementation");
  Printer.NestLevel = 0;
  EmitNewLine();
  if (PrintUsesList(U, "uses", 1)) {
    Printer.NestLevel = 0;
    EmitNewLine();
    EmitNewLine();
  }
  if (PrintUsesList(U, "imports", 2)) {
    Printer.NestLevel = 0;
    EmitNewLine();
    EmitNewLine();
  }
  // The same DeclList is walked a second time, now with the implementation's chain kind.
  PrintDeclChain(ckImplementation, U->DeclList, 0, 2, clSepAfterLast | clBreakAfterSep, secNone);
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  EmitText("end.");
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  // Target 0 took the main text; the types go to 2, the addresses with the optional data block to
  // 1, and the fixups to 3.
  Printer.OutputTarget = 2;
  PrintTableList("types", U->TypeTable);
  Printer.NestLevel = 0;
  EmitNewLine();
  Printer.OutputTarget = 1;
  PrintTableList("addrs", U->AddrTable);
  Printer.NestLevel = 0;
  EmitNewLine();
  if (Options.ShowDataBlock) {
    EmitFormat("Data used: 0x%x of 0x%x ", {U->DataUsed, U->DataBlockSize});
    if (U->DataBlock) ShowRawRange(U, U->DataUsed, 0, U->DataBlockSize);
    Printer.NestLevel = 0;
    EmitNewLine();
    EmitNewLine();
  }
  if (U->HasFixupTable) {
    Printer.OutputTarget = 3;
    PrintFixupTable(U);
  }
  FlushLine();
}

}  // namespace morvia
