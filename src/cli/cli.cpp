#include "cli/cli.h"

#include <fstream>
#include <optional>
#include <ostream>

#include "cli/raw_x86.h"
#include "listing/unit_listing.h"
#include "loader/unit_table.h"
#include "output/codepage.h"
#include "output/options.h"

#ifndef MORVIA_VERSION
#define MORVIA_VERSION "0"
#endif

namespace morvia {

namespace {

constexpr const char* kUsage =
    "Usage: morvia [options] FILE.dcu\n"
    "       morvia --raw-x86 FILE [--start N] [--length N] [-o OUT]\n"
    "Decodes a compiled Delphi unit (generations 2 to 5) and prints it as Object Pascal text.\n"
    "\n"
    "Options:\n"
    "  -o FILE              write the listing to FILE instead of standard output\n"
    "  --raw                write names and strings as their bytes (no code page 1252 to UTF-8)\n"
    "  --tables             append the type, address and fixup tables after the unit text\n"
    "  --no-imp-names       do not list the names imported from each used unit\n"
    "  --aux                show auxiliary values (flags, offsets, indices, sizes)\n"
    "  --interface-only     list only the interface part\n"
    "  --data-block         end the address table with the rest of the data block\n"
    "  --dot-types          list compiler-generated types (names starting with '.') by name\n"
    "  --vmt                list the virtual method tables of classes\n"
    "  --delphi-root DIR    the Delphi installation root, which replaces $(DELPHI) in the search path\n"
    "  --search-path PATH   the library search path, directories separated by ';'\n"
    "  -I DIR               append DIR to the library search path (repeatable)\n"
    "  --raw-x86 FILE       disassemble the bytes of any file as 32-bit x86 code, one line per\n"
    "                       instruction: offset, bytes and text separated by tabs\n"
    "  --start N, --length N  the range of --raw-x86 (decimal or 0x hex; default: the whole file)\n"
    "  --help               show this help\n"
    "  --version            show the version\n";

struct CliOptions {
  std::string File;
  std::string RawX86File;
  std::optional<uint32_t> Start, Length;
  std::string OutFile;
  bool Raw = false;
  bool Tables = false;
};

void WriteLines(std::ostream& Out, const TTextList& Lines, bool Raw) {
  std::string buf;
  for (const std::string& line : Lines) {
    if (Raw)
      buf += line;
    else
      AppendCp1252AsUtf8(buf, line);
    buf.push_back('\n');
    if (buf.size() > (1u << 16)) {
      Out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
      buf.clear();
    }
  }
  Out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
}

void WriteListing(std::ostream& Out, const TListingViews& V, const CliOptions& O) {
  WriteLines(Out, V.Source, O.Raw);
  if (!O.Tables) return;
  Out << "==== Type Table ====\n";
  WriteLines(Out, V.TypeTable, O.Raw);
  Out << "==== Address Table ====\n";
  WriteLines(Out, V.AddrTable, O.Raw);
  Out << "==== Fix Up Table ====\n";
  WriteLines(Out, V.FixupTable, O.Raw);
}

}  // namespace

int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  CliOptions o;
  ResetOptionsToDefaults();
  LibrarySettings = TLibrarySettings{};
  auto needValue = [&](size_t& K, const std::string& Flag, std::string& Into) {
    if (K + 1 >= Args.size()) {
      Err << "morvia: " << Flag << " needs a value\n";
      return false;
    }
    Into = Args[++K];
    return true;
  };
  for (size_t k = 0; k < Args.size(); ++k) {
    const std::string& a = Args[k];
    std::string value;
    if (a == "--help" || a == "-h") {
      Out << kUsage;
      return 0;
    } else if (a == "--version") {
      Out << "morvia " << MORVIA_VERSION << "\n";
      return 0;
    } else if (a == "-o") {
      if (!needValue(k, a, o.OutFile)) return 2;
    } else if (a == "--raw") {
      o.Raw = true;
    } else if (a == "--tables") {
      o.Tables = true;
    } else if (a == "--no-imp-names") {
      ShowImpNames = false;
    } else if (a == "--aux") {
      ShowAuxValues = true;
    } else if (a == "--interface-only") {
      InterfaceOnly = true;
    } else if (a == "--data-block") {
      ShowDataBlock = true;
    } else if (a == "--dot-types") {
      ShowDotTypes = true;
    } else if (a == "--vmt") {
      ShowVMT = true;
    } else if (a == "--delphi-root") {
      if (!needValue(k, a, LibrarySettings.DelphiRoot)) return 2;
    } else if (a == "--search-path") {
      if (!needValue(k, a, LibrarySettings.SearchPath)) return 2;
    } else if (a == "-I") {
      if (!needValue(k, a, value)) return 2;
      LibrarySettings.ExtraDirs.push_back(value);
    } else if (a == "--raw-x86") {
      if (!needValue(k, a, o.RawX86File)) return 2;
    } else if (a == "--start" || a == "--length") {
      uint32_t n = 0;
      if (!needValue(k, a, value)) return 2;
      if (!ParseRawX86Number(value, n)) {
        Err << "morvia: " << a << " needs a number (decimal or 0x hex), not '" << value << "'\n";
        return 2;
      }
      (a == "--start" ? o.Start : o.Length) = n;
    } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
      LibrarySettings.ExtraDirs.push_back(a.substr(2));
    } else if (!a.empty() && a[0] == '-') {
      Err << "morvia: unknown option " << a << "\n" << "Try 'morvia --help'.\n";
      return 2;
    } else if (o.File.empty()) {
      o.File = a;
    } else {
      Err << "morvia: only one unit file may be given\n";
      return 2;
    }
  }
  if (!o.RawX86File.empty()) {
    if (!o.File.empty()) {
      Err << "morvia: --raw-x86 takes its file itself; no unit file may be given\n";
      return 2;
    }
    if (o.OutFile.empty()) return RunRawX86(o.RawX86File, o.Start, o.Length, Out, Err);
    std::ofstream f(o.OutFile, std::ios::binary);
    int status = RunRawX86(o.RawX86File, o.Start, o.Length, f, Err);
    f.flush();
    if (!f) {
      Err << "morvia: cannot write " << o.OutFile << "\n";
      return 1;
    }
    return status;
  }
  if (o.Start || o.Length) {
    Err << "morvia: --start and --length go with --raw-x86\n";
    return 2;
  }
  if (o.File.empty()) {
    Err << kUsage;
    return 2;
  }
  InitLibrarySearchPath();
  TListingViews views = ShowUnitFile(o.File);
  int status = 0;
  if (views.NotFound) {
    Err << "morvia: " << o.File << ": no such unit file\n";
    status = 1;
  } else {
    if (o.OutFile.empty()) {
      WriteListing(Out, views, o);
      Out.flush();
    } else {
      std::ofstream f(o.OutFile, std::ios::binary);
      if (f) WriteListing(f, views, o);
      if (!f) {
        Err << "morvia: cannot write " << o.OutFile << "\n";
        status = 1;
      }
    }
    if (views.Failed) {
      std::string text;
      if (o.Raw)
        text = views.Error;
      else
        AppendCp1252AsUtf8(text, views.Error);
      Err << text << "\n";
      status = 1;
    }
  }
  FreeAllUnits();
  return status;
}

}  // namespace morvia
