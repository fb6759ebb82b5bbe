/*
 * Turns the command line into one of five jobs: a diff, a search for references, a raw x86 sweep,
 * a batch of units, or one unit written as text, Pascal or JSON. RunMorvia hands "diff" and "refs"
 * on at once; otherwise it reads the arguments into CliOptions (what the tool itself acts on) and
 * ListingOptions (what the lister gets). Listing flags and the width are held back until the
 * settings file has been loaded, so that the command line wins over the file. Output of the raw
 * and single-unit jobs goes through WriteOutput, which reports whether it arrived. The status is 2
 * for a command line that is refused, and 1 when reading, listing or writing fails.
 */
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>

#include <filesystem>
#include <iterator>
#include <system_error>
#include <vector>

#include "cli/batch.h"
#include "cli/diff_command.h"
#include "cli/json_output.h"
#include "cli/refs_command.h"
#include "cli/standard_input.h"
#include "listing/used_unit_notes.h"
#include "cli/unit_file_name.h"
#include "cli/write_failure.h"
#include "code/raw_sweep.h"
#include "listing/listing_api.h"
#include "loader/unit.h"
#include "settings/settings.h"

#ifndef MORVIA_VERSION
// Stands in when the build defines no version. --version streams the macro as it is, so a
// definition from the build has to be a quoted string or something else a stream can print.
#define MORVIA_VERSION "0"
#endif

namespace morvia {

namespace {

// Goes to Out with status 0 for --help, and to Err with status 2 when no file is given. The text
// is plain: limits in it, such as the widest line, do not follow MaxLineWidth or the parsing code
// and have to be changed along with them.
constexpr const char* kUsage =
    "Usage: morvia [options] FILE.dcu\n"
    "       morvia -o OUTDIR [-r] [-j N] [options] PATH...\n"
    "       morvia --raw-x86 FILE [--start N] [--length N] [-o OUT]\n"
    "       morvia diff OLD.dcu NEW.dcu [--json] [--all]   (see morvia diff --help)\n"
    "       morvia refs NAME PATH... [-r] [--json]         (see morvia refs --help)\n"
    "Decodes a compiled Delphi unit (generations 2 to 7) and prints it as Object Pascal text.\n"
    "A FILE.dcu of '-' is the unit on standard input.\n"
    "\n"
    "Output:\n"
    "  -o FILE               write the listing to FILE instead of standard output (to FILE/<name>.int,\n"
    "                        or <name>.json, when FILE is a folder or ends with '/')\n"
    "  --raw                 write names and strings as their bytes (no code page 1252 to UTF-8)\n"
    "  --tables              append the type, address and fixup tables after the unit text\n"
    "  --pascal              write the unit as Pascal source that a compiler accepts (the routines'\n"
    "                        code is not recovered: their bodies are empty) instead of the listing\n"
    "  --json                write the unit's declarations as one JSON document (schema 1) instead\n"
    "                        of the Pascal text\n"
    "\n"
    "Batch listing (a folder, or more than one unit file, with -o):\n"
    "  -o OUTDIR PATH...     list every unit file (*.dcu) of the PATHs, files or folders, into\n"
    "                        OUTDIR/<path relative to its PATH>/<name>.int; with --json into one\n"
    "                        JSON Lines file OUTDIR/units.jsonl. Failed units are named with their\n"
    "                        error in OUTDIR/failed.txt; the status is 1 when any failed\n"
    "  -r                    descend into the folders' subfolders\n"
    "  -j N                  list on N worker threads (default: the cores available)\n"
    "\n"
    "Listing options (each also the other way round: --no-interface-only, --imp-names, ...):\n"
    "  --interface-only      list only the interface part (no implementation, no tables)\n"
    "  --no-imp-names        do not list the names imported from each used unit\n"
    "  --type-table          } kept in the settings only: accepted, the listing does not change\n"
    "  --addr-table          }\n"
    "  --data-block          end the address table with the rest of the data block\n"
    "  --fixup-table         } kept in the settings only: accepted, the listing does not change\n"
    "  --aux                 show auxiliary values (flags, offsets, indices, sizes)\n"
    "  --no-resolve-methods  do not print a method with the header of the procedure that implements it\n"
    "  --no-resolve-consts   do not print the values of typed constants\n"
    "  --dot-types           list compiler-generated types (names starting with '.') by name\n"
    "  --vmt                 list the virtual method tables of classes\n"
    "  --no-debug            leave byte dumps, opcode numbers, jump targets and data marks out of\n"
    "                        the code listing (--debug puts them back)\n"
    "  --width N             wrap the listing's lines at N columns, 1 to 1000 (default 75); 0: do not\n"
    "                        wrap them\n"
    "\n"
    "Settings:\n"
    "  --settings[=FILE]     start from the options of the settings file (default:\n"
    "                        $XDG_CONFIG_HOME/morvia/Morvia.INI, or ~/.config/morvia/Morvia.INI)\n"
    "                        instead of the defaults; the flags above then apply. The file is\n"
    "                        only read.\n"
    "  --settings FILE       the same with FILE as the next word, when FILE is an existing file\n"
    "                        that is not a unit file (a settings file is text) or its name ends\n"
    "                        in .ini; any other next word is the unit file as usual\n"
    "\n"
    "Used units:\n"
    "  --delphi-root DIR     the Delphi installation root, which replaces $(DELPHI) in the search path\n"
    "  --search-path PATH    the library search path, directories separated by ';'\n"
    "  -I DIR                append DIR to the library search path (repeatable); the folders of\n"
    "                        MORVIA_PATH (separated by ':' or ';') follow\n"
    "  --ignore-stamps       take a used unit of the generation even when its stamp is not the one\n"
    "                        recorded, finding its names by name (--no-ignore-stamps: the default)\n"
    "\n"
    "Raw disassembly:\n"
    "  --raw-x86 FILE        disassemble the bytes of any file as 32-bit x86 code, one line per\n"
    "                        instruction: offset, bytes and text separated by tabs\n"
    "  --start N, --length N the range of --raw-x86 (decimal or 0x hex; default: the whole file)\n"
    "\n"
    "  --                    what follows are files, even where they start with '-'\n"
    "\n"
    "A unit file that is not there as written is looked for in its folder without regard to\n"
    "case, then with .dcu added: lib/Classes.dcu finds lib/classes.dcu, lib/classes finds it too.\n"
    "\n"
    "  --help                show this help\n"
    "  --version             show the version\n";

// The flag of each listing option: "--NAME" turns it on, "--no-NAME" off.
struct OptionFlag {
  // The name without its leading "--" or "--no-", since FindOptionFlag strips both before it
  // compares. A name that itself began with "no-" could never be matched.
  std::string_view Name;
  // A pointer to member, so that one table serves whichever options object the flag is later
  // applied to; RunMorvia applies it to the ListingOptions with lo.*option.
  bool TOptionFlags::*Option;
};
// A new on/off option needs only a row here and its help text; the argument loop finds it through
// FindOptionFlag.
constexpr OptionFlag kOptionFlags[] = {
    {"interface-only", &TOptionFlags::InterfaceOnly},
    {"imp-names", &TOptionFlags::ShowImpNames},
    {"type-table", &TOptionFlags::ShowTypeTbl},
    {"addr-table", &TOptionFlags::ShowAddrTbl},
    {"data-block", &TOptionFlags::ShowDataBlock},
    {"fixup-table", &TOptionFlags::ShowFixupTbl},
    {"aux", &TOptionFlags::ShowAuxValues},
    {"resolve-methods", &TOptionFlags::ResolveMethods},
    {"resolve-consts", &TOptionFlags::ResolveConsts},
    {"dot-types", &TOptionFlags::ShowDotTypes},
    {"vmt", &TOptionFlags::ShowVMT},
    {"debug", &TOptionFlags::DebugMode},
};

// The option a flag sets and the value it sets it to, if it is one of them.
bool FindOptionFlag(std::string_view Arg, bool TOptionFlags::*& Option, bool& Value) {
  // Option is set only on a match, but Value may already be changed when the result is false, so
  // callers must look at the result first.
  if (Arg.substr(0, 2) != "--") return false;
  Arg.remove_prefix(2);
  // With "--no-vmt" the rest is "no-vmt": Value becomes false and the name looked up is "vmt".
  // With "--vmt" nothing more is stripped and Value is true.
  Value = Arg.substr(0, 3) != "no-";
  if (!Value) Arg.remove_prefix(3);
  for (const OptionFlag& f : kOptionFlags)
    if (f.Name == Arg) {
      Option = f.Option;
      return true;
    }
  return false;
}

// Whether the word after "--settings" names the settings file: a file of
// that name ending in ".ini", or an existing file that is not a unit file.
// Every unit file has zero bytes in its header; a settings file is text.
bool IsSettingsFileWord(const std::string& Word) {
  // A word starting with '-' is left for the argument loop, so "--settings --aux" loads the
  // default settings file and still sees --aux.
  if (Word.empty() || Word[0] == '-') return false;
  auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
  // The name must be longer than the extension alone. A name ending in .ini is accepted without
  // looking at the disk, so a mistyped settings file ends in the warning about a missing file
  // instead of being taken for a unit.
  if (Word.size() > 4) {
    std::string ext = Word.substr(Word.size() - 4);
    for (char& c : ext) c = lower(c);
    if (ext == ".ini") return true;
  }
  std::error_code ec;
  // The overload with an error code returns false for a path that is missing or cannot be
  // examined, and does not throw.
  if (!std::filesystem::is_regular_file(Word, ec)) return false;
  std::ifstream f(Word, std::ios::binary);
  if (!f) return false;
  char head[4096];
  f.read(head, sizeof head);
  // Only the bytes actually read are searched, as the rest of head is uninitialised. Finding no
  // zero byte means text; an empty file has none and therefore counts as a settings file.
  return std::find(head, head + f.gcount(), '\0') == head + f.gcount();
}

// The width of --width: 0 to MaxLineWidth.
bool ParseWidth(const std::string& Text, int32_t& Width) {
  // The shared number parser takes no sign, so "-1" is refused and the cast to a signed width
  // cannot go wrong. Hex is accepted as well: "0x50" gives 80 columns.
  uint32_t n = 0;
  if (!ParseRawX86Number(Text, n) || n > static_cast<uint32_t>(MaxLineWidth)) return false;
  Width = static_cast<int32_t>(n);
  return true;
}

struct CliOptions {
  std::string File;
  std::vector<std::string> MoreFiles;  // the PATHs after the first
  bool Recursive = false;
  // 0 means that -j was not given, because the argument loop refuses "-j 0"; the batch then takes
  // the available cores.
  unsigned Jobs = 0;
  bool Json = false;
  bool Pascal = false;
  // When not empty it selects the raw disassembly, and File and MoreFiles must then be empty.
  std::string RawX86File;
  // Optional, so that a given 0 differs from no option: "--length 0" is an empty range, while no
  // --length runs to the end of the file.
  std::optional<uint32_t> Start, Length;
  std::string OutFile;
  bool Tables = false;
  std::string NotForRawX86;  // the first option given that --raw-x86 has no use for
};

// A file of -o that is the input itself (by name, link or path) would be
// emptied before or after it is read: refused before anything is written.
// A device or a pipe read and written at once loses nothing.
bool OutputIsInput(const std::string& OutFile, const std::string& Input, std::ostream& Err) {
  // An output file that does not exist yet makes equivalent fail with an error code and return
  // false, so a new file passes. The check has to come before WriteOutput, whose opening of the
  // file empties it.
  std::error_code ec;
  if (OutFile.empty() || !std::filesystem::is_regular_file(Input, ec) ||
      !std::filesystem::equivalent(OutFile, Input, ec))
    return false;
  Err << "morvia: " << ShownText(OutFile) << ": is the input file; it is not written over\n";
  return true;
}

// Runs Write on the file of -o, or on Out when there is none, and tells
// whether all of it got there: a full disk or a closed pipe must not end with
// status 0. The file is closed before it is asked, so that an error on
// writing its last buffer counts too. A failure has its error line.
template <class WriteFn>
bool WriteOutput(const std::string& OutFile, std::ostream& Out, std::ostream& Err, WriteFn&& Write) {
  // Write is called at most once, and not at all when the file cannot be opened. It must not rely
  // on having run: only the result of WriteOutput tells whether the text was delivered.
  if (OutFile.empty()) {
    // Cleared first so that an errno left over from earlier work is not reported as the reason.
    // The flush brings out a failure that would otherwise stay hidden in the stream's buffer.
    errno = 0;
    Write(Out);
    Out.flush();
    if (Out) return true;
    Err << "morvia: " << CannotWriteStandardOutput(errno) << "\n";
    return false;
  }
  errno = 0;  // what the failing open, write or close sets is the reason
  std::ofstream f(OutFile, std::ios::binary);
  if (f.is_open()) {
    Write(f);
    f.close();
    if (f) return true;
  }
  Err << "morvia: " << ShownText(CannotWriteFile(OutFile, errno)) << "\n";
  return false;
}

// Adds nothing between the pieces, so the line ends in the output are those the list itself
// supplies.
void WriteLines(std::ostream& Out, const TTextList& Lines) {
  Lines.ForEachPiece([&Out](std::string_view Piece) { Out.write(Piece.data(), static_cast<std::streamsize>(Piece.size())); });
}

// The headings are written even when a table has no lines, so with --tables the three sections are
// there in a fixed order.
void WriteListing(std::ostream& Out, const ListingResult& R, const CliOptions& O) {
  WriteLines(Out, R.Source);
  if (!O.Tables) return;
  Out << "==== Type Table ====\n";
  WriteLines(Out, R.TypeTable);
  Out << "==== Address Table ====\n";
  WriteLines(Out, R.AddrTable);
  Out << "==== Fix Up Table ====\n";
  WriteLines(Out, R.FixupTable);
}

// Resolves the range to [start, rangeEnd), reads just that much and sweeps it. The size of a
// regular file is known beforehand, so its range is checked before reading; for pipes and devices
// the end is only learnt from what the reads return.
int RunRawX86(const std::string& Path, std::optional<uint32_t> Start, std::optional<uint32_t> Length,
              std::ostream& Out, std::ostream& Err) {
  const std::string shown = ShownText(Path);
  std::error_code ec;
  if (std::filesystem::is_directory(Path, ec)) {
    Err << "morvia: " << shown << ": is a directory\n";
    return 1;
  }
  std::FILE* f = std::fopen(Path.c_str(), "rb");
  if (!f) {
    Err << "morvia: " << shown << ": cannot read the file\n";
    return 1;
  }
  // Closes the file on each of the returns below, including those through the error lambdas.
  struct Closer {
    std::FILE* F;
    ~Closer() { std::fclose(F); }
  } closer{f};
  // Only the bytes of the range are read and held: the file is read from
  // Start (sought where it can be, read and dropped otherwise) to the end of
  // the range, and never further than one region can reach, since a device
  // such as /dev/zero has no end.
  constexpr uint64_t kLargestRegion = 0x7FFFFFFF;
  const uint64_t start = Start.value_or(0);
  // The three lambdas write their error line and return 1, so that a check can report and leave in
  // one statement.
  auto beyondEnd = [&](uint64_t Size) {
    Err << "morvia: " << shown << ": --start " << start << " is beyond the end of the file (" << Size << " bytes)\n";
    return 1;
  };
  auto tooLarge = [&] {
    Err << "morvia: " << shown << ": too large for one region\n";
    return 1;
  };
  auto cannotRead = [&] {
    Err << "morvia: " << shown << ": cannot read the file\n";
    return 1;
  };
  struct stat st {};
  const bool regular = ::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  // The sum is made in 64 bits, so the largest --start plus the largest --length does not wrap.
  // Without --length the end is one byte past the largest region, so that a source that is too
  // long shows itself by delivering that extra byte.
  uint64_t rangeEnd = Length ? start + *Length : kLargestRegion + 1;
  if (regular) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (start > size) return beyondEnd(size);
    // For a file of 40 bytes, --start 16 --length 32 asks for the end 48, which is cut to 40, so
    // 24 bytes are read. Only the range counts against the limit: a larger file is accepted when
    // --length ends the range early enough.
    rangeEnd = std::min(rangeEnd, size);
    if (rangeEnd > kLargestRegion) return tooLarge();
  }
  // No region starts there, whatever the file holds.
  if (start > kLargestRegion) return tooLarge();
  // Start is at most the largest region here, so rangeEnd is never below it and the subtraction
  // that sizes the read cannot wrap.
  rangeEnd = std::min(rangeEnd, kLargestRegion + 1);
  // Tried even for start 0. On a pipe it fails then too, and the dropping loop below has nothing
  // to do.
  bool sought = ::fseeko(f, static_cast<off_t>(start), SEEK_SET) == 0;
  if (!sought) {
    // A pipe: what comes before the range is read and dropped.
    std::clearerr(f);
    uint8_t drop[1 << 16];
    uint64_t dropped = 0;
    while (dropped < start) {
      // The last read is shortened to what is still missing, so that no byte of the range itself
      // is dropped: for start 70000 the reads are 65536 and then 4464 bytes.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof drop, start - dropped));
      const size_t got = std::fread(drop, 1, want, f);
      dropped += got;
      if (got < want) break;
    }
    // A short read is either an error or the end of the stream, so the error is ruled out first.
    // At the end, dropped is the whole length of the stream and serves as the size in the message.
    if (std::ferror(f)) return cannotRead();
    if (dropped < start) return beyondEnd(dropped);
  }
  std::vector<uint8_t> bytes;
  if (!ReadPieces(f, static_cast<size_t>(rangeEnd - start), bytes)) return cannotRead();
  // Seeking past the end can succeed and then simply read nothing, which looks the same as an
  // empty range. Asking the device for its end tells the two apart; one that gives no usable end
  // is left as an empty result.
  if (sought && !regular && bytes.empty() && start > 0) {
    // A device that seeks: its end, where it tells one.
    const off_t end = ::lseek(::fileno(f), 0, SEEK_END);
    if (end >= 0 && static_cast<uint64_t>(end) < start) return beyondEnd(static_cast<uint64_t>(end));
  }
  // Taken from the bytes that arrived and not from rangeEnd, since a pipe or device may end
  // sooner.
  const uint64_t end = start + bytes.size();
  if (end > kLargestRegion) return tooLarge();
  // The first byte of the buffer is the one at offset start, so the sweep is given offsets in the
  // file along with a buffer that holds only the range.
  SweepRawX86Part(bytes.data(), static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                  [&](std::string_view Text) { Out.write(Text.data(), static_cast<std::streamsize>(Text.size())); });
  return 0;
}

}  // namespace

// Serves --start, --length, -j and --width. Value is written only on success. A leading zero does
// not mean octal: "010" is ten.
bool ParseRawX86Number(std::string_view Text, uint32_t& Value) {
  uint64_t v = 0;
  unsigned base = 10;
  // Needs a character after the prefix. A bare "0x" stays decimal and is refused at the 'x', while
  // "0x1F" becomes 1 and then 1 * 16 + 15 = 31.
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    base = 16;
    Text.remove_prefix(2);
  }
  if (Text.empty()) return false;
  for (char c : Text) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    v = v * base + d;
    // Checked after each digit, so v fits 32 bits before the next multiplication and the 64-bit
    // sum cannot overflow however long the text is.
    if (v > 0xFFFFFFFFu) return false;
  }
  Value = static_cast<uint32_t>(v);
  return true;
}

// The usual entry, listing with ListUnitFile; the overload below lets a caller supply another
// lister.
int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err) {
  return RunMorvia(Args, Out, Err, ListUnitFile);
}

// The lister is used for a single unit and passed on to the diff; refs and the batch are not given
// it.
int RunMorvia(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err, const UnitLister& List) {
  // Recognised only as the first word, so a file called "diff" can still be named as "./diff" or
  // after "--".
  if (!Args.empty() && Args[0] == "diff") return RunDiff({Args.begin() + 1, Args.end()}, Out, Err, List);
  if (!Args.empty() && Args[0] == "refs") return RunRefs({Args.begin() + 1, Args.end()}, Out, Err);
  CliOptions o;
  ListingOptions lo;
  // The option flags in the order given; they apply after the settings file.
  std::vector<std::pair<bool TOptionFlags::*, bool>> flags;
  std::optional<std::string> settingsFile;  // empty: the default path
  // What the command line gives of the library settings wins over the file.
  bool rootGiven = false, searchPathGiven = false;
  std::optional<bool> ignoreStamps;
  std::optional<int32_t> width;             // applies after the settings file too
  // Steps K on to the value, so the loop does not see it as an argument of its own. The value is
  // taken as it stands, even when it starts with '-'.
  auto needValue = [&](size_t& K, const std::string& Flag, std::string& Into) {
    if (K + 1 >= Args.size()) {
      Err << "morvia: " << ShownText(Flag) << " needs a value\n";
      return false;
    }
    Into = Args[++K];
    return true;
  };
  bool filesOnly = false;  // after "--" every argument is a file, even one that starts with '-'
  // The order of the tests matters: exact names and the table come before the general test for a
  // leading '-', which refuses whatever is left. A lone "-" is too short for that test and becomes
  // a file, meaning standard input.
  for (size_t k = 0; k < Args.size(); ++k) {
    const std::string& a = Args[k];
    std::string value;
    bool TOptionFlags::*option = nullptr;
    bool on = false;
    if (filesOnly || a == "--") {
      if (!filesOnly) {
        filesOnly = true;
      } else if (o.File.empty()) {
        o.File = a;
      } else {
        o.MoreFiles.push_back(a);
      }
    } else if (a == "--help" || a == "-h") {
      Out << kUsage;
      return 0;
    } else if (a == "--version") {
      Out << "morvia " << MORVIA_VERSION << "\n";
      return 0;
    } else if (a == "-o") {
      if (!needValue(k, a, o.OutFile)) return 2;
    } else if (a == "--raw") {
      lo.RawBytes = true;
    } else if (a == "--tables") {
      o.Tables = true;
      if (o.NotForRawX86.empty()) o.NotForRawX86 = a;
    } else if (a == "--pascal") {
      o.Pascal = true;
    } else if (a == "--json") {
      o.Json = true;
      if (o.NotForRawX86.empty()) o.NotForRawX86 = a;
    } else if (a == "-r") {
      o.Recursive = true;
      if (o.NotForRawX86.empty()) o.NotForRawX86 = a;
    } else if (a == "-j" || (a.size() > 2 && a.compare(0, 2, "-j") == 0)) {
      if (o.NotForRawX86.empty()) o.NotForRawX86 = "-j";
      if (a == "-j") {
        if (!needValue(k, a, value)) return 2;
      } else {
        value = a.substr(2);
      }
      uint32_t n = 0;
      if (!ParseRawX86Number(value, n) || n == 0 || n > 1024) {
        Err << "morvia: -j needs a number of workers from 1 to 1024, not '" << ShownText(value) << "'\n";
        return 2;
      }
      o.Jobs = n;
    } else if (FindOptionFlag(a, option, on)) {
      flags.emplace_back(option, on);
    } else if (a == "--settings") {
      settingsFile = std::string();
      // The next word is consumed only when it looks like a settings file; in "--settings
      // Unit1.dcu" a unit file stays in place for the next round of the loop.
      if (k + 1 < Args.size() && IsSettingsFileWord(Args[k + 1])) settingsFile = Args[++k];
    } else if (a == "--width" || a.rfind("--width=", 0) == 0) {
      if (a == "--width") {
        if (!needValue(k, a, value)) return 2;
      } else {
        value = a.substr(8);
      }
      int32_t w = 0;
      if (!ParseWidth(value, w)) {
        Err << "morvia: --width needs a number of columns from 0 (no wrapping) to " << MaxLineWidth << ", not '"
            << value << "'\n";
        return 2;
      }
      width = w;
      if (o.NotForRawX86.empty()) o.NotForRawX86 = "--width";
    } else if (a.rfind("--settings=", 0) == 0) {
      settingsFile = a.substr(11);
      if (settingsFile->empty()) {
        Err << "morvia: --settings= needs a file name\n";
        return 2;
      }
    } else if (a == "--delphi-root") {
      if (!needValue(k, a, lo.Library.DelphiRoot)) return 2;
      rootGiven = true;
    } else if (a == "--search-path") {
      if (!needValue(k, a, lo.Library.SearchPath)) return 2;
      searchPathGiven = true;
    } else if (a == "--ignore-stamps" || a == "--no-ignore-stamps") {
      ignoreStamps = a == "--ignore-stamps";
    } else if (a == "-I") {
      if (!needValue(k, a, value)) return 2;
      lo.Library.ExtraDirs.push_back(value);
    } else if (a == "--raw-x86") {
      if (!needValue(k, a, o.RawX86File)) return 2;
    } else if (a == "--start" || a == "--length") {
      uint32_t n = 0;
      if (!needValue(k, a, value)) return 2;
      if (!ParseRawX86Number(value, n)) {
        Err << "morvia: " << a << " needs a number (decimal or 0x hex), not '" << ShownText(value) << "'\n";
        return 2;
      }
      (a == "--start" ? o.Start : o.Length) = n;
    } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
      lo.Library.ExtraDirs.push_back(a.substr(2));
    } else if (a.size() > 1 && a[0] == '-') {
      Err << "morvia: unknown option " << ShownText(a) << "\n" << "Try 'morvia --help'.\n";
      return 2;
    } else if (o.File.empty()) {
      o.File = a;
    } else {
      o.MoreFiles.push_back(a);
    }
  }
  if (!o.RawX86File.empty()) {
    if (!o.File.empty() || !o.MoreFiles.empty()) {
      Err << "morvia: --raw-x86 takes its file itself; no unit file may be given\n";
      return 2;
    }
    if (!o.NotForRawX86.empty()) {
      Err << "morvia: " << o.NotForRawX86 << " does not go with --raw-x86\n";
      return 2;
    }
    if (OutputIsInput(o.OutFile, o.RawX86File, Err)) return 2;
    int status = 0;
    // Two results are kept apart: status says whether the disassembly worked, written whether its
    // text arrived. A failed write gives 1 whatever the status was.
    const bool written = WriteOutput(o.OutFile, Out, Err, [&](std::ostream& To) {
      status = RunRawX86(o.RawX86File, o.Start, o.Length, To, Err);
    });
    return written ? status : 1;
  }
  // Reached only without --raw-x86, where a range has no meaning.
  if (o.Start || o.Length) {
    Err << "morvia: --start and --length go with --raw-x86\n";
    return 2;
  }
  if (o.File.empty()) {
    Err << kUsage;
    return 2;
  }
  if ((o.Json || o.Pascal) && o.Tables) {
    Err << "morvia: --tables does not go with " << (o.Json ? "--json" : "--pascal")
        << " (the tables are part of the text listing)\n";
    return 2;
  }
  if (o.Json && o.Pascal) {
    Err << "morvia: --json and --pascal are two forms of output: give one\n";
    return 2;
  }
  if (settingsFile) {
    std::string path = settingsFile->empty() ? DefaultSettingsPath() : *settingsFile;
    SettingsLoad loaded = LoadSettings(path);
    if (!loaded.Error.empty())
      Err << "morvia: warning: " << ShownText(loaded.Error) << "; using the default options\n";
    else if (!loaded.FileFound && !settingsFile->empty())
      Err << "morvia: warning: " << ShownText(path) << ": no such settings file; using the default options\n";
    // Assigns just the TOptionFlags part of lo, which overwrites the settings of the listing
    // flags; that is why the flags were collected and are applied only after this block.
    static_cast<TOptionFlags&>(lo) = loaded.Settings.Listing;
    lo.LineWidth = loaded.Settings.Listing.LineWidth;
    const TLibrarySettings& fromFile = loaded.Settings.Listing.Library;
    if (!rootGiven) lo.Library.DelphiRoot = fromFile.DelphiRoot;
    if (!searchPathGiven) lo.Library.SearchPath = fromFile.SearchPath;
    lo.Library.IgnoreStamps = fromFile.IgnoreStamps;
  }
  // Applied in the order given, so the last one wins: "--aux --no-aux" ends with the option off.
  for (const auto& [option, on] : flags) lo.*option = on;
  if (width) lo.LineWidth = *width;
  if (ignoreStamps) lo.Library.IgnoreStamps = *ignoreStamps;
  // Comes after the -I folders have been gathered, so that those of MORVIA_PATH are searched
  // behind them.
  AppendEnvironmentLibraryDirs(lo.Library);
  // A unit file named in another case or without its extension.
  if (!IsStandardInput(o.File)) o.File = FindUnitFileName(o.File);
  for (std::string& f : o.MoreFiles) f = FindUnitFileName(f);
  std::error_code ec;
  // A single folder counts as a batch only with -o; without it the next test refuses it with a
  // hint. More than one path is a batch in either case, and is refused below when -o is missing.
  const bool batch = !o.MoreFiles.empty() || (!o.OutFile.empty() && std::filesystem::is_directory(o.File, ec));
  if (o.OutFile.empty() && o.MoreFiles.empty() && std::filesystem::is_directory(o.File, ec)) {
    Err << "morvia: " << ShownText(o.File) << ": is a directory; its units are listed with -o OUTDIR\n";
    return 1;
  }
  if (batch) {
    if (o.OutFile.empty()) {
      Err << "morvia: more than one unit file needs -o OUTDIR\n";
      return 2;
    }
    BatchOptions b;
    b.Paths.push_back(o.File);
    b.Paths.insert(b.Paths.end(), o.MoreFiles.begin(), o.MoreFiles.end());
    b.OutDir = o.OutFile;
    b.Recursive = o.Recursive;
    b.Jobs = o.Jobs;
    b.Tables = o.Tables;
    b.Json = o.Json;
    b.Pascal = o.Pascal;
    // Only the process's own error stream on a terminal gets progress; a caller passing another
    // stream, or a redirected one, gets none.
    b.Progress = &Err == &std::cerr && isatty(STDERR_FILENO);
    // Copies lo as the settings and flags left it. The changes made further down for JSON, Pascal
    // and used units apply to a single unit only.
    b.Listing = lo;
    return RunBatch(b, Err);
  }
  // Used for reading and for the comparison with the output file; messages, the output name and
  // the JSON document keep o.File.
  const std::string input = OpenedPath(o.File);
  // One unit file and -o naming a folder, one that is there or one written
  // with a slash at its end (made if need be): the listing goes into it,
  // named as a batch would name it (a folder cannot be written as the
  // listing file).
  const bool intoFolder = !o.OutFile.empty() && (o.OutFile.back() == '/' || std::filesystem::is_directory(o.OutFile, ec));
  if (intoFolder && IsStandardInput(o.File)) {
    Err << "morvia: -o " << ShownText(o.OutFile) << ": a folder takes the listing under the unit file's name; standard input "
        << "has none, so give -o a file name\n";
    return 2;
  }
  // An error here is not reported on the spot: if the folder cannot be made, opening the file in
  // it fails and WriteOutput gives the reason.
  if (!o.OutFile.empty() && o.OutFile.back() == '/') std::filesystem::create_directories(o.OutFile, ec);
  // Only the last extension is replaced: "-o out/ lib/Classes.dcu" writes out/Classes.int, and
  // A.B.dcu would give A.B.int. This has to precede the check against the input, which needs the
  // final name.
  if (intoFolder)
    o.OutFile = (std::filesystem::path(o.OutFile) / std::filesystem::path(o.File).stem()).string() +
                (o.Json ? ".json" : o.Pascal ? ".pas" : ".int");
  if (OutputIsInput(o.OutFile, input, Err)) return 2;
  if (o.Json) {
    lo.Declarations = true;
    lo.Text = false;
    lo.RawBytes = false;  // JSON is UTF-8
  } else if (o.Pascal) {
    lo.Pascal = true;
    lo.Text = false;
  }
  // Only JSON tells of every used unit whether it is found: loading the ones
  // the listing did not need would be wasted. Their headers say whether they
  // are there, for the note.
  if (!o.Json) lo.ResolveUses = false;
  lo.ProbeUses = true;
  ListingResult r = List(input, lo);
  int status = 0;
  // The JSON document is written whether or not the unit was found, the text and Pascal forms only
  // when it was. An error in r does not hold back the output; it is reported afterwards.
  if (o.Json) {
    std::string doc = UnitJson(r, o.File, 2);
    doc.push_back('\n');
    if (!WriteOutput(o.OutFile, Out, Err, [&](std::ostream& To) { To << doc; })) status = 1;
  } else if (r.Found && o.Pascal) {
    if (!WriteOutput(o.OutFile, Out, Err, [&](std::ostream& To) { WriteLines(To, r.Pascal); })) status = 1;
  } else if (r.Found) {
    if (!WriteOutput(o.OutFile, Out, Err, [&](std::ostream& To) { WriteListing(To, r, o); })) status = 1;
  }
  // Warnings and the note about used units go to Err and leave the status alone; only an error of
  // the unit itself or a failed write makes it 1.
  const UsedUnitMessages messages = UsedUnitMessagesOf(r);
  for (const std::string& w : messages.Warnings) Err << "morvia: " << ShownName(o.File) << ": " << ShownText(w) << "\n";
  if (!messages.Note.empty()) Err << "morvia: " << ShownName(o.File) << ": " << ShownText(messages.Note) << "\n";
  if (r.Error) {
    Err << "morvia: " << ShownName(o.File) << ": " << ShownText(r.Error->Line()) << "\n";
    status = 1;
  }
  return status;
}

}  // namespace morvia
