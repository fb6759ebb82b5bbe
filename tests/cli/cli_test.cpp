#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli.h"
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
  CliRun missing = Morvia({dir.File("Nope.dcu")});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "morvia: " + dir.File("Nope.dcu") + ": no such unit file\n");

  auto bad = Sample();
  bad[0] ^= 1;
  CliRun broken = Morvia({dir.Write("Bad.dcu", bad)});
  EXPECT_EQ(broken.Status, 1);
  EXPECT_EQ(broken.Err.rfind("Exception: \"Error at 0x4 (Def: 0x0, Tag=", 0), 0u) << broken.Err;
  EXPECT_NE(broken.Err.find("Wrong magic: 0xF21F148A\"\n"), std::string::npos) << broken.Err;

  EXPECT_EQ(Morvia({}).Status, 2);
  EXPECT_EQ(Morvia({"--bogus"}).Status, 2);
  EXPECT_EQ(Morvia({"-o"}).Status, 2);
  CliRun help = Morvia({"--help"});
  EXPECT_EQ(help.Status, 0);
  EXPECT_EQ(help.Out.rfind("Usage: morvia", 0), 0u);
  EXPECT_EQ(Morvia({"--version"}).Out.rfind("morvia ", 0), 0u);
}

TEST(Cli, SearchPathOptionsSetTheLibraryPath) {
  TempDir main;
  std::string path = main.Write("Main.dcu", Sample());
  EXPECT_EQ(Morvia({"-I", "/lib/a", "-I/lib/b", "--delphi-root", "/d5", "--search-path", "$(DELPHI)/Lib;x", path})
                .Status,
            0);
  EXPECT_EQ(LibrarySearchPath, main.Path().string() + ";/d5/Lib;x;/lib/a;/lib/b");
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

TEST(Cli, ListsTheSampleUnit) {
  TempDir dir;
  std::string path = dir.Write("Sample.dcu", testing::SampleUnitImage());
  CliRun r = Morvia({path});
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "unit Sample;\n"
            "{Source files:\n"
            "  Sample.pas (1999-08-11 14:30:12), SampleDefs.inc (1999-08-02 09:05:40),\n"
            "  $R SampleRes.res (1999-07-30 18:00:00), $L FastMath.obj}\n"
            "\n"
            "interface\n"
            "uses\n"
            "  System {\n"
            "    T:Integer, T:Boolean, T:String, System.TObject},\n"
            "  SysUtils {\n"
            "    T:Exception};\n"
            "\n"
            "\n"
            "type\n"
            "  TColor= (clRed, clGreen, clBlue);\n"
            "\n"
            "const\n"
            "  MaxItems = {T#1}System.Integer($64);\n"
            "\n"
            "type\n"
            "  TSmall=$00..$09;\n"
            "\n"
            "  TColors=set of TColor;\n"
            "\n"
            "  PSmall=^TSmall;\n"
            "\n"
            "  TPoint=record \n"
            "  end;\n"
            "\n"
            "var\n"
            "  Counter:System.Integer;\n"
            "\n"
            "procedure Reset;\n"
            "\n"
            "function  Twice;\n"
            "\n"
            "implementation\n"
            "uses\n"
            "  Windows;\n"
            "\n"
            "imports\n"
            "  kernel32.dll {\n"
            "    name 'Beep'};\n"
            "\n"
            "\n"
            "procedure Reset;\n"
            "\n"
            "function  Twice;\n"
            "\n"
            "const\n"
            "  Greeting:TSmall = ;\n"
            "\n"
            "var\n"
            "  Hidden:System.Boolean;\n"
            "\n"
            "procedure _NF_1C?;\n"
            "\n"
            "end.\n"
            "\n");
}

}  // namespace
}  // namespace morvia
