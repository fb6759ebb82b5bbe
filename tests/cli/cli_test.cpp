#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "cli/cli.h"
#include "cli/cli_run.h"
#include "output/text_format.h"
#include "listing/listing_api.h"
#include "loader/unit_set.h"
#include "settings/settings.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::StdinFrom;
using testing::TempDir;
using testing::UnitWriter;

using testing::CliRun;
using testing::Morvia;

std::string FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Sample() {
  UnitWriter w(5);
  w.Header().SourceFile("Caf\xE9.pas").Uses('d', "System", 1).ImportType("Integer", 1).EndBlock().Tag(0x90);
  return w.Finish();
}

// The note after a listing of Sample() at Path, and after one of the sample
// unit of the writer: their used units are not on the path.
std::string CafeNote(const std::string& Path) {
  return "morvia: " + Path + ": note: used units not found: System (see -I)\n";
}
std::string SampleNote(const std::string& Path) {
  return "morvia: " + Path + ": note: used units not found: System, SysUtils, Windows (see -I)\n";
}

TEST(Cli, ListsAUnitToStandardOutputInUtf8) {
  TempDir dir;
  std::string path = dir.Write("Cafe.dcu", Sample());
  CliRun r = Morvia({path});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, CafeNote(path));
  EXPECT_EQ(r.Out.rfind("unit Caf\xC3\xA9;\n", 0), 0u) << r.Out;
  EXPECT_NE(r.Out.find("\nend.\n"), std::string::npos);
  CliRun raw = Morvia({"--raw", path});
  EXPECT_EQ(raw.Out.rfind("unit Caf\xE9;\n", 0), 0u);
}

TEST(Cli, WritesToAFileWithTablesAndOptions) {
  TempDir dir;
  std::string path = dir.Write("Cafe.dcu", Sample());
  std::string outFile = dir.File("out.int");
  CliRun r = Morvia({"--tables", "--no-imp-names", "-o", outFile, path});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "");
  std::ifstream f(outFile);
  std::stringstream text;
  text << f.rdbuf();
  std::string s = text.str();
  EXPECT_NE(s.find("uses\n  System;\n"), std::string::npos) << s;
  size_t types = s.find("==== Type Table ====\ntypes\n  #1: System.Integer\n");
  size_t addrs = s.find("==== Address Table ====\naddrs\n");
  size_t fixups = s.find("==== Fix Up Table ====\n");
  EXPECT_NE(types, std::string::npos) << s;
  EXPECT_LT(types, addrs);
  EXPECT_LT(addrs, fixups);
}

TEST(Cli, FailuresAndUsage) {
  TempDir dir;
  // Every error is one line "morvia: FILE: message" and status 1.
  CliRun missing = Morvia({dir.File("Nope.dcu")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "morvia: " + dir.File("Nope.dcu") + ": no such unit file\n");

  CliRun folder = Morvia({dir.Path().string()});
  EXPECT_EQ(folder.Status, 1);
  EXPECT_EQ(folder.Err, "morvia: " + dir.Path().string() + ": is a directory; its units are listed with -o OUTDIR\n");

  auto bad = Sample();
  bad[0] ^= 1;
  const std::string badPath = dir.Write("Bad.dcu", bad);
  CliRun broken = Morvia({badPath});
  EXPECT_EQ(broken.Status, 1);
  EXPECT_EQ(broken.Err, "morvia: " + badPath + ": Error at 0x4 (Def: 0x0, Tag=\"#0\"(0x0)): Wrong magic: 0xF21F148A\n");

  // A file of zeros puts no control byte on the terminal.
  const std::string zeros = dir.Write("zeros", std::vector<uint8_t>(64, 0));
  CliRun z = Morvia({zeros});
  EXPECT_EQ(z.Status, 1);
  EXPECT_EQ(z.Err.find('\0'), std::string::npos);
  EXPECT_NE(z.Err.find("Tag=\"#0\"(0x0)): Wrong magic: 0x0\n"), std::string::npos) << z.Err;

  // A renamed unit lists as given, without its extension.
  CliRun renamed = Morvia({dir.Write("notes", Sample())});
  EXPECT_EQ(renamed.Status, 0) << renamed.Err;
  EXPECT_EQ(renamed.Out.rfind("unit Caf\xC3\xA9;\n", 0), 0u);

  if (geteuid() != 0) {
    const std::string locked = dir.Write("Locked.dcu", Sample());
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    CliRun denied = Morvia({locked});
    EXPECT_EQ(denied.Status, 1);
    EXPECT_EQ(denied.Err, "morvia: " + locked + ": Permission denied\n");
  }

  // The JSON document has no tables: asking for both is an error, not a document without them.
  CliRun both = Morvia({"--json", "--tables", dir.File("notes")});
  EXPECT_EQ(both.Status, 2);
  EXPECT_EQ(both.Out, "");
  EXPECT_EQ(both.Err, "morvia: --tables does not go with --json (the tables are part of the text listing)\n");

  EXPECT_EQ(Morvia({}).Status, 2);
  EXPECT_EQ(Morvia({"--bogus"}).Status, 2);
  EXPECT_EQ(Morvia({"-o"}).Status, 2);
  CliRun help = Morvia({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: morvia", 0), 0u);
  EXPECT_EQ(Morvia({"--version"}).Out.rfind("morvia ", 0), 0u);
}

// After "--" an argument that starts with '-' is a file, for a listing and
// for a diff; before it, it is an unknown option.
TEST(Cli, TwoDashesEndTheOptions) {
  TempDir dir;
  dir.Write("-a.dcu", Sample());
  dir.Write("-b.dcu", Sample());
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  CliRun option = Morvia({"-a.dcu"});
  CliRun listed = Morvia({"--tables", "--", "-a.dcu"});
  CliRun batch = Morvia({"-o", "out", "--", "-a.dcu", "-b.dcu"});
  CliRun diff = Morvia({"diff", "--", "-a.dcu", "-b.dcu"});
  CliRun diffOption = Morvia({"diff", "-a.dcu", "-b.dcu"});
  const bool batchWritten = fs::exists("out/-a.int") && fs::exists("out/-b.int");
  fs::current_path(before);
  EXPECT_EQ(option.Status, 2);
  EXPECT_EQ(option.Err.rfind("morvia: unknown option -a.dcu\n", 0), 0u) << option.Err;
  EXPECT_EQ(listed.Status, 0) << listed.Err;
  EXPECT_EQ(listed.Out.rfind("unit Caf\xC3\xA9;\n", 0), 0u) << listed.Out;
  EXPECT_NE(listed.Out.find("==== Type Table ===="), std::string::npos);
  EXPECT_EQ(batch.Status, 0) << batch.Err;
  EXPECT_TRUE(batchWritten);
  EXPECT_EQ(diff.Status, 0) << diff.Err;
  EXPECT_EQ(diffOption.Status, 2);
}

// "-" is the unit on standard input: listed as the file would be, its errors
// told as those of standard input; a folder for -o has no name to take.
TEST(Cli, ADashReadsTheUnitFromStandardInput) {
  TempDir dir;
  const std::string path = dir.Write("Cafe.dcu", Sample());
  {
    StdinFrom in(path);
    CliRun r = Morvia({"--tables", "-"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, Morvia({"--tables", path}).Out);
  }
  auto bad = Sample();
  bad[0] ^= 1;
  {
    StdinFrom in(dir.Write("Bad.dcu", bad));
    CliRun r = Morvia({"-"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "morvia: standard input: Error at 0x4 (Def: 0x0, Tag=\"#0\"(0x0)): Wrong magic: 0xF21F148A\n");
  }
  {
    StdinFrom in(path);
    CliRun r = Morvia({"-o", dir.Path().string(), "-"});
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("standard input has none, so give -o a file name"), std::string::npos) << r.Err;
    // Written over the unit put on standard input: refused as for the file.
    CliRun over = Morvia({"-o", path, "-"});
    EXPECT_EQ(over.Status, 2);
    const std::vector<uint8_t> unit = Sample();
    EXPECT_EQ(FileBytes(path), std::string(unit.begin(), unit.end()));
  }
}

// The used unit System (stamp 1) is found in each place the library options
// name, and nowhere without them.
TEST(Cli, SearchPathOptionsFindUsedUnits) {
  TempDir main, root, extra;
  std::string path = main.Write("Main.dcu", Sample());
  auto system = [] {
    UnitWriter w(5);
    w.Header(1).SourceFile("System.pas").Tag(0x90);
    return w.Finish();
  }();
  std::filesystem::create_directories(root.Path() / "Lib");
  auto loaded = [&](const ListingOptions& O) {
    ListingResult r = ListUnitFile(path, O);
    return r.Unit && !r.Unit->Uses.empty() && r.Unit->Uses[0].Loaded;
  };
  ListingOptions o;
  EXPECT_FALSE(loaded(o));
  root.Write("Lib/SYSTEM.DCU", system);
  o.Library.DelphiRoot = root.Path().string();
  o.Library.SearchPath = "x;$(DELPHI)/Lib";
  EXPECT_TRUE(loaded(o));
  ListingOptions viaExtra;
  extra.Write("System.dcu", system);
  viaExtra.Library.ExtraDirs = {"/nowhere", extra.Path().string()};
  EXPECT_TRUE(loaded(viaExtra));
  // The tool's flags fill the same settings: a wrong stamp is refused, so the
  // listing is the same either way, and the tool runs clean with all of them.
  EXPECT_EQ(Morvia({"-I", "/lib/a", "-I/lib/b", "--delphi-root", root.Path().string(), "--search-path",
                    "$(DELPHI)/Lib;x", path})
                .Status,
            0);
}

// A used unit on the path that cannot be read, cut short, empty or of another
// generation: the listing completes as without it, one warning line names
// the file and why, and the status is 0.
TEST(Cli, AUsedUnitThatCannotBeReadIsOneWarning) {
  TempDir dir, lib;
  UnitWriter w(5);
  w.Header().SourceFile("Contnrs.pas").Uses('d', "System", 1).ImportType("Integer", 1).EndBlock();
  w.ConstInline("One", 1, 1).ConstInline("Two", 1, 2).Tag(0x90);
  const std::string unit = dir.Write("Contnrs.dcu", w.Finish());
  const std::string system = lib.File("System.dcu");
  const std::string without = Morvia({unit}).Out;
  const auto good = testing::StartUnit(5, "System.pas").Tag(0x90).Finish();
  struct Case {
    const char* What;
    std::vector<uint8_t> Image;
    std::string Why;
  };
  const Case cases[] = {
      {"cut short", {good.begin(), good.begin() + 20},
       "Error at 0x8 (Def: 0x0, Tag=\"#0\"(0x0)): Wrong size: 0x14<>0x" + FormatText("%x", {good.size()})},
      {"empty", {}, ""},
      {"generation 3", testing::StartUnit(3, "System.pas").Tag(0x90).Finish(),
       "a unit of generation 3, not 5 as the unit that uses it"},
  };
  for (const Case& c : cases) {
    lib.Write("System.dcu", c.Image);
    CliRun r = Morvia({"-I", lib.Path().string(), unit});
    EXPECT_EQ(r.Status, 0) << c.What;
    EXPECT_EQ(r.Out, without) << c.What;
    const std::string head = "morvia: " + unit + ": warning: used unit " + system + ": ";
    const std::string tail = ": its names stay unresolved\n";
    ASSERT_EQ(r.Err.rfind(head, 0), 0u) << c.What << ": " << r.Err;
    ASSERT_GE(r.Err.size(), head.size() + tail.size());
    EXPECT_EQ(r.Err.substr(r.Err.size() - tail.size()), tail) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    if (!c.Why.empty()) {
      EXPECT_EQ(r.Err, head + c.Why + tail);
    }
  }
}

// The used units not found are named in one note line, those of another
// stamp apart; with --ignore-stamps these are taken, and the uses list marks
// them.
TEST(Cli, UsedUnitsNotFoundAreNoted) {
  TempDir dir;
  UnitWriter w(5);
  w.Header().SourceFile("User.pas").Uses('d', "Gone", 1).EndBlock().Uses('d', "Base", 0x1111).EndBlock();
  w.Uses('e', "Here", 0x3333).EndBlock().Uses('e', "Also", 2).EndBlock().Tag(0x90);
  const std::string unit = dir.Write("User.dcu", w.Finish());
  dir.Write("Base.dcu", UnitWriter(5).Header(0x2222).SourceFile("Base.pas").Tag(0x90).Finish());
  dir.Write("Here.dcu", UnitWriter(5).Header(0x3333).SourceFile("Here.pas").Tag(0x90).Finish());
  CliRun r = Morvia({unit});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "morvia: " + unit +
                       ": note: used units not found: Gone, Also (see -I); Base with another stamp (see --ignore-stamps)\n");
  EXPECT_EQ(r.Out.find("{stamp"), std::string::npos);
  CliRun ignoring = Morvia({"--ignore-stamps", unit});
  EXPECT_EQ(ignoring.Status, 0);
  EXPECT_EQ(ignoring.Err, "morvia: " + unit + ": note: used units not found: Gone, Also (see -I)\n");
  EXPECT_NE(ignoring.Out.find("\n  Base {stamp $00002222 expected $00001111};\n"), std::string::npos) << ignoring.Out;
  EXPECT_NE(ignoring.Out.find("\n  Here,\n"), std::string::npos) << ignoring.Out;
}

TEST(Cli, OptionFlags) {
  TempDir dir;
  std::string path = dir.Write("Sample.dcu", testing::SampleUnitImage());
  CliRun only = Morvia({"--interface-only", path});
  EXPECT_EQ(only.Status, 0);
  EXPECT_EQ(only.Out.find("implementation"), std::string::npos);
  CliRun aux = Morvia({"--aux", "--tables", "--data-block", path});
  EXPECT_NE(aux.Out.find("unit Sample; {Flags: 0x100}"), std::string::npos);
  EXPECT_NE(aux.Out.find("Data used: 0xC of 0xD raw[$C..$C]at $0\n"), std::string::npos) << aux.Out;
}

// The options that reach the facade and the text it lists.
struct SeamRun {
  CliRun Run;
  ListingOptions Options;
  bool Listed = false;
};

SeamRun MorviaSeam(std::vector<std::string> Args) {
  SeamRun r;
  std::ostringstream out, err;
  r.Run.Status = RunMorvia(Args, out, err, [&](const std::string& Path, const ListingOptions& O) {
    r.Options = O;
    r.Listed = true;
    return ListUnitFile(Path, O);
  });
  r.Run.Out = out.str();
  r.Run.Err = err.str();
  return r;
}

// A unit with what the sample lacks: a type whose name begins with '.' and a
// virtual method table.
std::vector<uint8_t> DotTypeAndVmtUnit() {
  UnitWriter w(5);
  w.Header().SourceFile("Extra.pas");
  w.RangeType('D', 1, 1, 0, 9).TypeDecl("TPublic", 1).TypeDecl(".Hidden", 1).VarDecl("VMT", 1, 0, 0x00, '&').Tag(0x90);
  return w.Finish();
}

// One row per flag: the option it sets, and a line that must appear or vanish
// (with --tables, so that the tables count too).
TEST(Cli, EveryFlagChangesTheListingAsItsOptionSays) {
  enum Effect { kChanges, kNone, kNotInTheSampleYet };
  struct Row {
    const char* Flag;
    bool TOptionFlags::*Option;
    bool Value;
    Effect What;
    const char* Appears = nullptr;
    const char* Vanishes = nullptr;
    bool OwnUnit = false;
  } rows[] = {
      {"--interface-only", &TOptionFlags::InterfaceOnly, true, kChanges, nullptr, "\nimplementation\n"},
      {"--interface-only", &TOptionFlags::InterfaceOnly, true, kChanges, nullptr, "  #1: System.System\n"},
      {"--no-imp-names", &TOptionFlags::ShowImpNames, false, kChanges, "  System,\n",
       "    T:Integer, T:Boolean, T:String, System.TObject},\n"},
      {"--type-table", &TOptionFlags::ShowTypeTbl, true, kNone},
      {"--addr-table", &TOptionFlags::ShowAddrTbl, true, kNone},
      {"--data-block", &TOptionFlags::ShowDataBlock, true, kChanges, "Data used: 0xC of 0xD raw[$C..$C]at $0\n"},
      {"--fixup-table", &TOptionFlags::ShowFixupTbl, true, kNone},
      {"--aux", &TOptionFlags::ShowAuxValues, true, kChanges, "unit Sample; {Flags: 0x100}\n", "unit Sample;\n"},
      {"--no-resolve-methods", &TOptionFlags::ResolveMethods, false, kNotInTheSampleYet},
      {"--no-resolve-consts", &TOptionFlags::ResolveConsts, false, kNotInTheSampleYet},
      {"--dot-types", &TOptionFlags::ShowDotTypes, true, kChanges, "  _DT_Hidden=", nullptr, true},
      {"--vmt", &TOptionFlags::ShowVMT, true, kChanges, "  VMT:", nullptr, true},
      {"--no-debug", &TOptionFlags::DebugMode, false, kChanges, "ASM\n         XOR   EAX,EAX\n",
       "         XOR   EAX,EAX { OpCode : 37 }\n"},
      {"--no-debug", &TOptionFlags::DebugMode, false, kChanges, nullptr, "[31 C0 "},
  };
  TempDir dir;
  const std::string sample = dir.Write("Sample.dcu", testing::SampleUnitImage());
  const std::string extra = dir.Write("Extra.dcu", DotTypeAndVmtUnit());
  for (const Row& row : rows) {
    const std::string& unit = row.OwnUnit ? extra : sample;
    SeamRun base = MorviaSeam({"--tables", unit});
    SeamRun with = MorviaSeam({"--tables", row.Flag, unit});
    ASSERT_TRUE(with.Listed) << row.Flag;
    EXPECT_EQ(with.Run.Status, 0) << row.Flag << with.Run.Err;
    // The flag sets its option and nothing else.
    ListingOptions expected;
    expected.*row.Option = row.Value;
    EXPECT_NE(expected.*row.Option, base.Options.*row.Option) << row.Flag;
    EXPECT_EQ(static_cast<const TOptionFlags&>(with.Options), static_cast<const TOptionFlags&>(expected)) << row.Flag;
    const std::string& before = base.Run.Out;
    const std::string& after = with.Run.Out;
    // Flags whose effect the sample cannot show are checked as far as the
    // facade.
    if (row.What == kNone) {
      EXPECT_EQ(after, before) << row.Flag;
    }
    if (row.Appears) {
      EXPECT_EQ(before.find(row.Appears), std::string::npos) << row.Flag << "\n" << before;
      EXPECT_NE(after.find(row.Appears), std::string::npos) << row.Flag << "\n" << after;
    }
    if (row.Vanishes) {
      EXPECT_NE(before.find(row.Vanishes), std::string::npos) << row.Flag << "\n" << before;
      EXPECT_EQ(after.find(row.Vanishes), std::string::npos) << row.Flag << "\n" << after;
    }
  }
}

// Every option has both flags; they apply after the settings file, wherever
// --settings stands.
TEST(Cli, FlagsBothWaysOverTheSettingsFile) {
  struct Name {
    const char* Flag;
    bool TOptionFlags::*Option;
  } names[] = {
      {"interface-only", &TOptionFlags::InterfaceOnly}, {"imp-names", &TOptionFlags::ShowImpNames},
      {"type-table", &TOptionFlags::ShowTypeTbl},       {"addr-table", &TOptionFlags::ShowAddrTbl},
      {"data-block", &TOptionFlags::ShowDataBlock},     {"fixup-table", &TOptionFlags::ShowFixupTbl},
      {"aux", &TOptionFlags::ShowAuxValues},            {"resolve-methods", &TOptionFlags::ResolveMethods},
      {"resolve-consts", &TOptionFlags::ResolveConsts}, {"dot-types", &TOptionFlags::ShowDotTypes},
      {"vmt", &TOptionFlags::ShowVMT},                  {"debug", &TOptionFlags::DebugMode},
  };
  TempDir dir;
  const std::string unit = dir.Write("Sample.dcu", testing::SampleUnitImage());
  // Every option the other way than its default.
  TSettings flipped;
  for (const Name& n : names) flipped.Listing.*n.Option = !(flipped.Listing.*n.Option);
  const std::string file = dir.File("flipped.ini");
  std::ofstream(file) << SettingsText(flipped);
  SeamRun loaded = MorviaSeam({"--settings=" + file, unit});
  EXPECT_EQ(loaded.Run.Err, SampleNote(unit));
  EXPECT_EQ(static_cast<const TOptionFlags&>(loaded.Options), static_cast<const TOptionFlags&>(flipped.Listing));
  for (const Name& n : names) {
    for (bool on : {true, false}) {
      std::string flag = std::string(on ? "--" : "--no-") + n.Flag;
      SeamRun before = MorviaSeam({flag, "--settings=" + file, unit});
      SeamRun after = MorviaSeam({"--settings=" + file, flag, unit});
      EXPECT_EQ(before.Options.*n.Option, on) << flag;
      EXPECT_EQ(after.Options.*n.Option, on) << flag;
      ListingOptions expected = flipped.Listing;
      expected.*n.Option = on;
      EXPECT_EQ(static_cast<const TOptionFlags&>(after.Options), static_cast<const TOptionFlags&>(expected)) << flag;
    }
  }
  // The last flag for an option wins; library flags are not in the file.
  SeamRun last = MorviaSeam({"--aux", "--no-aux", "-I", "/lib", "--settings=" + file, unit});
  EXPECT_FALSE(last.Options.ShowAuxValues);
  EXPECT_EQ(last.Options.Library.ExtraDirs, std::vector<std::string>{"/lib"});
}

// The library settings of the file's [Library] section apply with
// --settings; the command line's root and search path win over them, its -I
// folders follow the search path, and the folders of MORVIA_PATH come last.
// --ignore-stamps and --no-ignore-stamps win over the file wherever they stand.
TEST(Cli, LibrarySettingsFromTheFileTheFlagsAndTheEnvironment) {
  TempDir dir;
  const std::string unit = dir.Write("Sample.dcu", testing::SampleUnitImage());
  const std::string file = dir.File("lib.ini");
  std::ofstream(file) << "[Library]\nDelphiRoot=/opt/d5\nSearchPath=$(DELPHI)/Lib\nIgnoreStamps=1\n";
  ScopedEnv env("MORVIA_PATH", "/env/a:/env/b");
  SeamRun fromFile = MorviaSeam({"-I", "/i", "--settings=" + file, unit});
  EXPECT_EQ(fromFile.Options.Library.DelphiRoot, "/opt/d5");
  EXPECT_EQ(fromFile.Options.Library.SearchPath, "$(DELPHI)/Lib");
  EXPECT_TRUE(fromFile.Options.Library.IgnoreStamps);
  EXPECT_EQ(fromFile.Options.Library.ExtraDirs, (std::vector<std::string>{"/i", "/env/a", "/env/b"}));
  EXPECT_EQ(LibrarySearchPathOf(fromFile.Options.Library), "/opt/d5/Lib;/i;/env/a;/env/b");
  SeamRun flags = MorviaSeam(
      {"--delphi-root", "/r", "--no-ignore-stamps", "--settings=" + file, "--search-path", "$(DELPHI)/x", unit});
  EXPECT_EQ(flags.Options.Library.DelphiRoot, "/r");
  EXPECT_EQ(flags.Options.Library.SearchPath, "$(DELPHI)/x");
  EXPECT_FALSE(flags.Options.Library.IgnoreStamps);
  // Without --settings the file is not read; the environment still is.
  SeamRun plain = MorviaSeam({"--ignore-stamps", unit});
  EXPECT_EQ(plain.Options.Library.DelphiRoot, "");
  EXPECT_TRUE(plain.Options.Library.IgnoreStamps);
  EXPECT_EQ(plain.Options.Library.ExtraDirs, (std::vector<std::string>{"/env/a", "/env/b"}));
  // A used unit found only through MORVIA_PATH.
  TempDir lib;
  UnitWriter system(5);
  system.Header(1).SourceFile("System.pas").Tag(0x90);
  lib.Write("System.dcu", system.Finish());
  const std::string cafe = dir.Write("Cafe.dcu", Sample());
  EXPECT_EQ(Morvia({cafe}).Err, CafeNote(cafe));
  ScopedEnv found("MORVIA_PATH", lib.Path().c_str());
  CliRun r = Morvia({cafe});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
}

// The tool reads the settings file only when asked, from XDG_CONFIG_HOME,
// and never writes it.
TEST(Cli, SettingsFileIsReadOnlyWhenAskedAndNeverWritten) {
  TempDir config, home, dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.Path().c_str());
  ScopedEnv homeVar("HOME", home.Path().c_str());
  const std::string unit = dir.Write("Sample.dcu", testing::SampleUnitImage());
  const std::string imports = "    T:Integer, T:Boolean, T:String, System.TObject},\n";

  // No file: the defaults, and nothing is created.
  CliRun none = Morvia({"--settings", unit});
  EXPECT_EQ(none.Status, 0);
  EXPECT_EQ(none.Err, SampleNote(unit));
  EXPECT_NE(none.Out.find(imports), std::string::npos);
  EXPECT_TRUE(fs::is_empty(config.Path()));
  EXPECT_TRUE(fs::is_empty(home.Path()));

  const fs::path file = config.Path() / "morvia" / "Morvia.INI";
  fs::create_directories(file.parent_path());
  const std::string text = "[Flags]\nShowImpNames=0\n";
  std::ofstream(file) << text;
  const auto stamp = fs::last_write_time(file);
  CliRun with = Morvia({"--settings", unit});
  EXPECT_EQ(with.Status, 0);
  EXPECT_EQ(with.Out.find(imports), std::string::npos);
  // Without --settings the table's defaults, whatever the file says.
  EXPECT_NE(Morvia({unit}).Out.find(imports), std::string::npos);
  std::ifstream f(file);
  std::stringstream back;
  back << f.rdbuf();
  EXPECT_EQ(back.str(), text);
  EXPECT_EQ(fs::last_write_time(file), stamp);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_TRUE(fs::is_empty(home.Path()));
}

TEST(Cli, SettingsFileProblemsAreWarnings) {
  TempDir dir;
  const std::string unit = dir.Write("Sample.dcu", testing::SampleUnitImage());
  const std::string plain = Morvia({unit}).Out;
  // A file named but missing, or one that cannot be read: the defaults, a
  // warning, and the listing as usual.
  CliRun missing = Morvia({"--settings=" + dir.File("none.ini"), unit});
  EXPECT_EQ(missing.Status, 0);
  EXPECT_EQ(missing.Err, "morvia: warning: " + dir.File("none.ini") +
                             ": no such settings file; using the default options\n" + SampleNote(unit));
  EXPECT_EQ(missing.Out, plain);
  CliRun folder = Morvia({"--settings=" + dir.Path().string(), unit});
  EXPECT_EQ(folder.Status, 0);
  EXPECT_EQ(folder.Err, "morvia: warning: " + dir.Path().string() +
                            ": cannot read the settings file: is a directory; using the default options\n" +
                            SampleNote(unit));
  EXPECT_EQ(folder.Out, plain);
  EXPECT_EQ(Morvia({"--settings=", unit}).Status, 2);
  EXPECT_EQ(Morvia({"--no-such-option", unit}).Status, 2);
  EXPECT_EQ(Morvia({"--no-", unit}).Status, 2);
}

// A unit named by its source file, with many imports: its uses list wraps.
std::vector<uint8_t> NamedUnit(const std::string& Name, int Imports = 1) {
  UnitWriter w(5);
  w.Header().SourceFile(Name + ".pas").Uses('d', "System", 1);
  for (int k = 0; k < Imports; ++k) w.ImportType("Type" + std::to_string(k), static_cast<uint32_t>(k + 1));
  w.EndBlock().Tag(0x90);
  return w.Finish();
}

// The first line of a listing, which names the unit.
std::string FirstLine(const std::string& Out) { return Out.substr(0, Out.find('\n')); }

// A unit file not there as written: the folder's file of that name in any
// case, then the name with ".dcu" added, in any case; the name as given wins.
TEST(Cli, UnitFileNamesInAnyCaseAndWithoutExtension) {
  TempDir dir;
  fs::create_directories(dir.Path() / "lib");
  dir.Write("lib/classes.dcu", NamedUnit("Classes"));
  dir.Write("lib/Other.DCU", NamedUnit("Other"));
  dir.Write("lib/notes", NamedUnit("Notes"));
  dir.Write("lib/notes.dcu", NamedUnit("NotesUnit"));
  dir.Write("lib/Twin.dcu", NamedUnit("Upper"));
  dir.Write("lib/twin.dcu", NamedUnit("Lower"));
  fs::create_directories(dir.Path() / "lib/Folder");
  struct Row {
    const char* Given;
    const char* Listed;  // the unit line, or the error line's message
    int Status = 0;
  } rows[] = {
      {"lib/classes.dcu", "unit Classes;"},
      {"lib/Classes.dcu", "unit Classes;"},
      {"lib/CLASSES.DCU", "unit Classes;"},
      {"lib/classes", "unit Classes;"},
      {"lib/Classes", "unit Classes;"},
      {"lib/other", "unit Other;"},
      {"lib/notes", "unit Notes;"},  // there as written: not notes.dcu
      {"lib/NOTES", "unit Notes;"},
      {"lib/Twin.dcu", "unit Upper;"},
      {"lib/twin", "unit Lower;"},
      {"lib/TWIN.DCU", "unit Upper;"},  // neither as written: the first in name order
      {"lib/folder", "no such unit file", 1},  // only files are found so
      {"lib/missing", "no such unit file", 1},
      {"LIB/classes.dcu", "no such unit file", 1},  // the folder as written
  };
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  for (const Row& row : rows) {
    CliRun r = Morvia({row.Given});
    EXPECT_EQ(r.Status, row.Status) << row.Given << ": " << r.Err;
    if (row.Status == 0) {
      EXPECT_EQ(FirstLine(r.Out), row.Listed) << row.Given;
    } else {
      EXPECT_EQ(r.Err, std::string("morvia: ") + row.Given + ": " + row.Listed + "\n");
    }
  }
  // Batch listing and diff find them too.
  CliRun batch = Morvia({"-o", "out", "lib/Classes", "lib/other"});
  CliRun diff = Morvia({"diff", "lib/Classes", "lib/CLASSES.dcu"});
  const bool listed = fs::exists("out/classes.int") && fs::exists("out/Other.int");
  fs::current_path(before);
  EXPECT_EQ(batch.Status, 0) << batch.Err;
  EXPECT_TRUE(listed);
  EXPECT_EQ(diff.Status, 0) << diff.Err;
}

// --width: the width the listing is wrapped at, 0 for none; after the
// settings file, wherever it stands.
TEST(Cli, WidthSetsTheWrapping) {
  TempDir dir;
  const std::string unit = dir.Write("Wide.dcu", NamedUnit("Wide", 60));
  const std::string ini = dir.File("narrow.ini");
  std::ofstream(ini) << "[Listing]\nLineWidth=50\n";
  struct Row {
    std::vector<std::string> Args;
    int Status;
    int32_t Width;  // what the facade gets (with status 0)
  } rows[] = {
      {{}, 0, 75},
      {{"--width", "75"}, 0, 75},
      {{"--width", "40"}, 0, 40},
      {{"--width=120"}, 0, 120},
      {{"--width", "0"}, 0, 0},
      {{"--width", "0x20"}, 0, 32},
      {{"--settings=" + ini}, 0, 50},
      {{"--width", "0", "--settings=" + ini}, 0, 0},
      {{"--settings=" + ini, "--width=90"}, 0, 90},
      {{"--width", "-1"}, 2, 0},
      {{"--width", "1001"}, 2, 0},
      {{"--width", "wide"}, 2, 0},
      {{"--width="}, 2, 0},
  };
  const std::string plain = Morvia({unit}).Out;
  for (const Row& row : rows) {
    std::vector<std::string> args = row.Args;
    args.push_back(unit);
    SeamRun r = MorviaSeam(args);
    const std::string shown = args.size() > 1 ? args[0] + " " + args[1] : args[0];
    EXPECT_EQ(r.Run.Status, row.Status) << shown << ": " << r.Run.Err;
    if (row.Status != 0) {
      EXPECT_FALSE(r.Listed) << shown;
      EXPECT_EQ(r.Run.Err.rfind("morvia: --width needs a number of columns from 0 (no wrapping) to 1000, not '", 0),
                0u)
          << r.Run.Err;
      continue;
    }
    EXPECT_EQ(r.Options.LineWidth, row.Width) << shown;
    // The imports wrap within the width (a break comes after the name that
    // crosses it), or stand on one line.
    std::istringstream lines(r.Run.Out);
    size_t longest = 0, count = 0;
    for (std::string line; std::getline(lines, line); ++count) longest = std::max(longest, line.size());
    if (row.Width == 0) {
      EXPECT_NE(r.Run.Out.find("T:Type0, T:Type1, T:Type2"), std::string::npos);
      EXPECT_NE(r.Run.Out.find("T:Type58, T:Type59}"), std::string::npos);
      EXPECT_GT(longest, 500u);
    } else {
      EXPECT_LE(longest, static_cast<size_t>(row.Width) + 9) << shown << "\n" << r.Run.Out;
      EXPECT_GT(longest, static_cast<size_t>(row.Width) - 12) << shown << "\n" << r.Run.Out;
    }
    if (row.Width == 75) {
      EXPECT_EQ(r.Run.Out, plain);
    }
  }
}

// "--settings FILE" as two words: FILE is the settings file when it is
// there and not a unit file, or ends in ".ini"; otherwise it is the unit.
TEST(Cli, SettingsFileAsTheNextWord) {
  TempDir dir, config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.Path().c_str());
  const std::string unit = dir.Write("Sample.dcu", testing::SampleUnitImage());
  const std::string bare = dir.Write("bare", testing::SampleUnitImage());  // a unit without extension
  const std::string text = "[Flags]\nShowImpNames=0\n";
  std::ofstream(dir.File("my.ini")) << text;
  std::ofstream(dir.File("my-settings")) << text;
  std::ofstream(dir.File("empty.cfg")) << "";
  struct Row {
    std::vector<std::string> Args;
    int Status;
    bool ImpNames;  // with status 0: the option the facade gets
    const char* Err;
  } rows[] = {
      {{"--settings", dir.File("my.ini"), unit}, 0, false, ""},
      {{"--settings", dir.File("my-settings"), unit}, 0, false, ""},
      {{unit, "--settings", dir.File("my.ini")}, 0, false, ""},
      {{"--settings", dir.File("empty.cfg"), unit}, 0, true, ""},
      {{"--settings", dir.File("none.ini"), unit}, 0, true, "no such settings file"},
      // A unit file after it is the unit; the default settings file is read.
      {{"--settings", unit}, 0, true, ""},
      {{"--settings", bare, unit}, 2, true, "more than one unit file needs -o OUTDIR"},
      {{"--settings", dir.File("my.ini")}, 2, true, "Usage: morvia"},
  };
  for (const Row& row : rows) {
    SeamRun r = MorviaSeam(row.Args);
    const std::string shown = row.Args[0] + " " + row.Args[1];
    EXPECT_EQ(r.Run.Status, row.Status) << shown << ": " << r.Run.Err;
    EXPECT_NE(r.Run.Err.find(row.Err), std::string::npos) << shown << ": " << r.Run.Err;
    if (!*row.Err) {
      EXPECT_EQ(r.Run.Err, SampleNote(unit)) << shown;
    }
    if (row.Status == 0) {
      EXPECT_EQ(r.Options.ShowImpNames, row.ImpNames) << shown;
    }
  }
  EXPECT_NE(Morvia({"--help"}).Out.find("  --settings FILE"), std::string::npos);
}

TEST(Cli, HelpListsTheFlagsGrouped) {
  std::string help = Morvia({"--help"}).Out;
  size_t output = help.find("\nOutput:\n"), listing = help.find("\nListing options"),
         settings = help.find("\nSettings:\n"), used = help.find("\nUsed units:\n"),
         raw = help.find("\nRaw disassembly:\n");
  EXPECT_LT(output, listing);
  EXPECT_LT(listing, settings);
  EXPECT_LT(settings, used);
  EXPECT_LT(used, raw);
  EXPECT_NE(raw, std::string::npos);
  for (const char* flag : {"--interface-only", "--no-imp-names", "--type-table", "--addr-table", "--fixup-table",
                           "--data-block", "--aux", "--no-resolve-methods", "--no-resolve-consts", "--dot-types",
                           "--vmt", "--no-debug", "--debug", "--width"}) {
    size_t at = help.find(std::string(" ") + flag + " ");
    if (at == std::string::npos) at = help.find(std::string("(") + flag + " ");
    EXPECT_TRUE(at > listing && at < settings) << flag;
  }
  EXPECT_NE(help.find("  --settings[=FILE]"), std::string::npos);
}

TEST(Cli, RawX86Mode) {
  TempDir dir;
  std::string path = dir.Write("code.bin", {0x90, 0x90, 0x31, 0xC0, 0xC3, 0xCC});
  CliRun r = Morvia({"--raw-x86", path, "--start", "0x2", "--length", "3"});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out, "00000002\t31 C0\tXOR   EAX,EAX\n00000004\tC3\tRET   NEAR\n");
  std::string out = dir.File("out.txt");
  EXPECT_EQ(Morvia({"--raw-x86", path, "-o", out, "--start", "5"}).Status, 0);
  std::ifstream f(out);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "00000005\tCC\tINT   $3");
  EXPECT_EQ(Morvia({"--start", "1", path}).Status, 2);
  // Options of the unit listing's output are refused, not left unused.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refusedCases = {
      {{"--json"}, "--json"}, {{"--tables"}, "--tables"}, {{"-r"}, "-r"}, {{"-j", "2"}, "-j"}, {{"-j2"}, "-j"}};
  for (auto [args, name] : refusedCases) {
    args.insert(args.end(), {"--raw-x86", path});
    CliRun refused = Morvia(args);
    EXPECT_EQ(refused.Status, 2) << name;
    EXPECT_EQ(refused.Out, "");
    EXPECT_EQ(refused.Err, "morvia: " + name + " does not go with --raw-x86\n");
  }
  EXPECT_EQ(Morvia({"--raw-x86", path, "--length", "ten"}).Status, 2);
  EXPECT_EQ(Morvia({"--raw-x86", dir.File("missing.bin")}).Status, 1);
  // Only the range is read: a device without an end gives its first bytes.
  if (fs::exists("/dev/zero")) {
    CliRun zeros = Morvia({"--raw-x86", "/dev/zero", "--start", "2", "--length", "4"});
    EXPECT_EQ(zeros.Status, 0) << zeros.Err;
    EXPECT_EQ(zeros.Out, "00000002\t00 00\tADD   BYTE PTR [EAX],AL\n00000004\t00 00\tADD   BYTE PTR [EAX],AL\n");
  }
}

// An output that cannot be written is a failure, not a listing: on standard
// output (a stream that refuses every byte, as a full disk does) and in a
// file given with -o (/dev/full takes the file open and fails on writing,
// also for an output small enough to wait in the stream's buffer until it is
// closed).
TEST(Cli, AnOutputThatCannotBeWrittenFails) {
  TempDir dir;
  const std::string unit = dir.Write("Cafe.dcu", Sample());
  const std::string code = dir.Write("code.bin", {0x90, 0xC3});
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Note;  // what follows the error line
  };
  const Case cases[] = {
      {{unit}, 1, CafeNote(unit)},
      {{"--interface-only", unit}, 1, CafeNote(unit)},
      {{"--json", unit}, 1, CafeNote(unit)},
      {{"--raw-x86", code}, 1, ""},
      {{"diff", unit, unit}, 2, ""},
  };
  struct Refusing : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  };
  // A disk that is full says so, as the system's write told the stream.
  struct Full : Refusing {
    std::streamsize xsputn(const char*, std::streamsize) override {
      errno = ENOSPC;
      return 0;
    }
  };
  for (const Case& c : cases) {
    Refusing refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    EXPECT_EQ(RunMorvia(c.Args, out, err), c.Status) << c.Args[0];
    EXPECT_EQ(err.str(), "morvia: standard output: cannot write\n" + c.Note) << c.Args[0];
    Full full;
    std::ostream fullOut(&full);
    std::ostringstream fullErr;
    EXPECT_EQ(RunMorvia(c.Args, fullOut, fullErr), c.Status) << c.Args[0];
    EXPECT_EQ(fullErr.str(),
              "morvia: standard output: cannot write: " + std::string(std::strerror(ENOSPC)) + "\n" + c.Note)
        << c.Args[0];
  }
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Case& c : cases) {
    if (c.Args[0] == "diff") continue;  // the report goes to standard output only
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), {"-o", "/dev/full"});
    CliRun r = Morvia(args);
    EXPECT_EQ(r.Status, 1) << c.Args[0];
    EXPECT_EQ(r.Err, "morvia: /dev/full: cannot write the file: No space left on device\n" + c.Note) << c.Args[0];
  }
  // The line says why, here that a folder of the path is not there.
  const std::string nowhere = dir.File("no/such/Cafe.int");
  CliRun r = Morvia({"-o", nowhere, unit});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "morvia: " + nowhere + ": cannot write the file: No such file or directory\n" + CafeNote(unit));
}

// -o naming the file that is read, by its own name or through a link, is
// refused before anything is written: the unit or code file stays whole.
TEST(Cli, AnOutputThatIsTheInputIsRefused) {
  TempDir dir;
  const std::string unit = dir.Write("Cafe.dcu", Sample());
  const std::string code = dir.Write("code.bin", {0x90, 0xC3});
  const std::string link = dir.File("link.dcu");
  fs::create_symlink(unit, link);
  struct Case {
    std::vector<std::string> Args;
    std::string Output, Input;
  };
  const Case cases[] = {
      {{unit}, unit, unit},
      {{"--json", unit}, unit, unit},
      {{unit}, link, unit},
      {{"--raw-x86", code}, code, code},
  };
  for (const Case& c : cases) {
    const std::string before = FileBytes(c.Input);
    std::vector<std::string> args = c.Args;
    args.insert(args.begin(), {"-o", c.Output});
    CliRun r = Morvia(args);
    EXPECT_EQ(r.Status, 2) << c.Args[0];
    EXPECT_EQ(r.Err, "morvia: " + c.Output + ": is the input file; it is not written over\n");
    EXPECT_EQ(FileBytes(c.Input), before) << c.Args[0];
  }
  // Another file of the same folder is written as usual.
  EXPECT_EQ(Morvia({"-o", dir.File("Cafe.int"), unit}).Status, 0);
}

// The sample unit's listing is the golden case Sample (tests/golden): here
// only that the tool writes exactly what the facade lists.
TEST(Cli, ListsTheSampleUnitAsTheFacadeDoes) {
  TempDir dir;
  std::string path = dir.Write("Sample.dcu", testing::SampleUnitImage());
  CliRun r = Morvia({"--raw", path});
  EXPECT_EQ(r.Status, 0) << r.Err;
  ListingOptions raw;
  raw.RawBytes = true;
  std::string expected;
  for (std::string_view line : ListUnitFile(path, raw).Source) expected.append(line).push_back('\n');
  EXPECT_EQ(r.Out, expected);
}

}  // namespace
}  // namespace morvia
