#include "listing/unit_listing.h"

#include <limits>

#include "listing/decl_list.h"
#include "loader/unit.h"
#include "output/options.h"
#include "loader/type_base.h"
#include "code/data_block.h"

namespace morvia {

namespace {

// V right-aligned in Width columns (the "%3d" and "%6x" forms).
void AppendNumber(std::string& T, uint32_t V, uint32_t Radix, size_t Width) {
  const size_t at = T.size();
  AppendUnsigned(T, V, Radix, 0);
  if (T.size() - at < Width) T.insert(at, Width - (T.size() - at), ' ');
}

// The fixup table, one "%3d: %6x K%2x %s" line per entry, formed without
// parsing the format for each of the many entries.
void PrintFixupTable(const TUnit* U) {
  std::string line;
  for (int32_t i = 0; i < U->FixupCount; ++i) {
    const TFixupEntry& f = U->Fixups[static_cast<size_t>(i)];
    line.clear();
    AppendNumber(line, static_cast<uint32_t>(i), 10, 3);
    line.append(": ");
    AppendNumber(line, f.Offset(), 16, 6);
    line.append(" K");
    AppendNumber(line, f.Kind(), 16, 2);
    line.push_back(' ');
    line.append(U->AddrRefWithIndex(f.Target));
    EmitText(line);
    EmitNewLine();
  }
}

template <class Entry>
void PrintTableList(std::string_view Title, const std::vector<Entry*>& T) {
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  EmitText(Title);
  std::string tag;
  for (size_t i = 0; i < T.size(); ++i) {
    Printer.NestLevel = 2;
    EmitNewLine();
    tag.clear();
    tag.push_back('#');
    AppendUnsigned(tag, static_cast<uint32_t>(i + 1), 16, 1);
    tag.append(": ");
    EmitText(tag);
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

std::string FileTimeText(int32_t FileTime) {
  uint32_t t = static_cast<uint32_t>(FileTime);
  unsigned year = 1980 + (t >> 25);
  unsigned month = t >> 21 & 15;
  unsigned day = t >> 16 & 31;
  unsigned hour = t >> 11 & 31;
  unsigned minute = t >> 5 & 63;
  unsigned second = (t & 31) * 2;
  return FormatText("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {year, month, day, hour, minute, second});
}

void PrintUnitHeader(TUnit* U) {
  if (U->SourceFiles.empty()) return;
  EmitFormat("unit %s;", {U->UnitName});
  {
    AuxText aux;
    if (U->UnitVersion > 2) EmitFormat(" {Flags: 0x%x}", {U->UnitFlags});
  }
  EmitNewLine();
  EmitText("{Source files:");
  Printer.NestLevel = 2;
  EmitNewLine();
  for (size_t i = 0; i < U->SourceFiles.size(); ++i) {
    const SourceFileRec& f = U->SourceFiles[i];
    if (f.Tag() == 'q')
      EmitText("$L ");
    else if (f.Tag() == 'r')
      EmitText("$R ");
    EmitText(NameView(f.FileNameRef()));
    if (f.FileTime != -1) EmitFormat(" (%s)", {FileTimeText(f.FileTime)});
    if (i + 1 < U->SourceFiles.size()) EmitText(std::string_view(",\0", 2));
  }
  EmitText("}");
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
}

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
    EmitText(NameView(e->Name));
    ++count;
    if (!Options.ShowImpNames) continue;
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

void ShowUnit(TUnit* U) {
  if (!U) return;
  InstallDeclListPrinter();
  ActiveUnit = U;
  Printer.OutputTarget = 0;
  ResetPrinter();
  Printer.QuietDepth = Options.ShowAuxValues ? std::numeric_limits<int32_t>::min() + 1 : 0;
  Printer.NestLevel = 0;
  PrintUnitHeader(U);
  EmitText("interface");
  Printer.NestLevel = 0;
  EmitNewLine();
  PrintUsesList(U, "uses", 0);
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  PrintDeclChain(U, ckInterface, U->DeclList, 0, 2, clSepAfterLast | clBreakAfterSep, secNone);
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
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
  PrintDeclChain(U, ckImplementation, U->DeclList, 0, 2, clSepAfterLast | clBreakAfterSep, secNone);
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
  EmitText("end.");
  Printer.NestLevel = 0;
  EmitNewLine();
  EmitNewLine();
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
