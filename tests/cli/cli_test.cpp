#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "cli/cli.h"
#include "listing/listing_api.h"
#include "loader/unit_table.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

using testing::TempDir;
using testing::UnitWriter;

struct CliRun {
  int Status;
  std::string Out, Err;
};

CliRun Morvia(std::vector<std::string> Args) {
  std::ostringstream out, err;
  int status = RunMorvia(Args, out, err);
  return {status, out.str(), err.str()};
}

std::vector<uint8_t> Sample() {
  UnitWriter w(5);
  w.Header().SourceFile("Caf\xE9.pas").Uses('d', "System", 1).ImportType("Integer", 1).EndBlock().Tag(0x90);
  return w.Finish();
}

TEST(Cli, ListsAUnitToStandardOutputInUtf8) {
  TempDir dir;
  std::string path = dir.Write("Cafe.dcu", Sample());
  CliRun r = Morvia({path});
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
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
  EXPECT_EQ(folder.Err, "morvia: " + dir.Path().string() + ": is a directory\n");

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

  EXPECT_EQ(Morvia({}).Status, 2);
  EXPECT_EQ(Morvia({"--bogus"}).Status, 2);
  EXPECT_EQ(Morvia({"-o"}).Status, 2);
  CliRun help = Morvia({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: morvia", 0), 0u);
  EXPECT_EQ(Morvia({"--version"}).Out.rfind("morvia ", 0), 0u);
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
  EXPECT_EQ(Morvia({"--raw-x86", path, "--length", "ten"}).Status, 2);
  EXPECT_EQ(Morvia({"--raw-x86", dir.File("missing.bin")}).Status, 1);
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
  for (const std::string& line : ListUnitFile(path, raw).Source) expected += line + "\n";
  EXPECT_EQ(r.Out, expected);
}

}  // namespace
}  // namespace morvia
