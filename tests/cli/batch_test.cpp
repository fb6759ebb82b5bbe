// Batch listing of folders: each good unit's file equals its single-unit
// listing byte for byte, failures are named in failed.txt and set the status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "cli/batch.h"
#include "cli/cli.h"
#include "output/codepage.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"
#include "writer/unit_writer.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::UnitWriter;

std::string ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> UnitUsing(const std::string& Name, const std::vector<std::string>& Uses, size_t Pad = 0) {
  UnitWriter w(5);
  w.Header(0x100 + static_cast<uint32_t>(Name.size())).SourceFile(Name + ".pas");
  for (const std::string& u : Uses) w.Uses('d', u, 0).ImportType("Integer", 1).ImportAddr("Proc" + u, 7).EndBlock();
  std::string name = "C0";
  for (size_t k = 0; k < Pad; ++k) {
    name[1] = static_cast<char>('0' + k);
    w.ConstInline(name, 1, static_cast<int64_t>(k), 0x80);
  }
  w.Tag(0x90);
  return w.Finish();
}

// lib/ holds units that use each other and one whose name is not ASCII,
// lib/sub/ more of them and a broken one; other/ a unit that lib/ does not
// see.
struct Library {
  TempDir Dir;
  fs::path Lib = Dir.Path() / "lib";
  std::vector<std::string> Good, Broken;

  Library() {
    fs::create_directories(Lib / "sub");
    fs::create_directories(Dir.Path() / "other");
    Add("lib/Base.dcu", UnitUsing("Base", {}));
    Add("lib/Mid.dcu", UnitUsing("Mid", {"Base"}, 3));
    Add("lib/Top.dcu", UnitUsing("Top", {"Mid", "Base", "Absent"}, 9));
    Add("lib/Sample.DCU", testing::SampleUnitImage());
    Add("lib/sub/Leaf.dcu", UnitUsing("Leaf", {"Base", "Leaf2"}, 5));
    Add("lib/sub/Leaf2.dcu", UnitUsing("Leaf2", {}));
    Add("lib/Cafe.dcu", testing::StartUnit(5, "Caf\xE9.pas").Tag(0x90).Finish());  // its name in code page 1252
    Broken.push_back(Dir.Write("lib/sub/Broken.dcu", {0x8B, 0x14, 0x1F, 0xF2, 0, 0, 0, 0}));
    Dir.Write("lib/notes.txt", {'h', 'i'});
  }
  void Add(const std::string& Rel, const std::vector<uint8_t>& Bytes) { Good.push_back(Dir.Write(Rel, Bytes)); }
};

struct ToolRun {
  int Status;
  std::string Err;
};

ToolRun Morvia(const std::vector<std::string>& Args) {
  std::ostringstream out, err;
  int status = RunMorvia(Args, out, err);
  return {status, err.str()};
}

ToolRun Batch(BatchOptions O) {
  std::ostringstream err;
  int status = RunBatch(O, err);
  return {status, err.str()};
}

TEST(Batch, EachUnitsFileEqualsItsSingleListing) {
  Library l;
  // The second run writes over the longer files of the first.
  for (bool tables : {true, false}) {
    BatchOptions o;
    o.OutDir = (l.Dir.Path() / "out").string();
    std::vector<std::string> batchArgs = {"-o", o.OutDir, "-r", "-j", "2", l.Lib.string()};
    if (tables) batchArgs.insert(batchArgs.begin(), "--tables");
    ToolRun r = Morvia(batchArgs);
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("2 workers"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("8 units listed, 1 failed"), std::string::npos) << r.Err;
    for (const std::string& unit : l.Good) {
      fs::path rel = fs::path(unit).lexically_relative(l.Lib).replace_extension(".int");
      std::string single = (l.Dir.Path() / "single.int").string();
      std::vector<std::string> args = {"-o", single, unit};
      if (tables) args.insert(args.begin(), "--tables");
      ASSERT_EQ(Morvia(args).Status, 0) << unit;
      std::string expected = ReadFile(single);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(ReadFile(fs::path(o.OutDir) / rel), expected) << rel;
    }
    std::string failed = ReadFile(fs::path(o.OutDir) / "failed.txt");
    EXPECT_EQ(failed.rfind(l.Broken[0] + ": Exception: \"Error at", 0), 0u) << failed;
    EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1);
  }
}

TEST(Batch, WithoutRecursionFilesAndFoldersAsGiven) {
  Library l;
  BatchOptions o;
  o.Paths = {l.Lib.string(), (l.Lib / "sub/Leaf.dcu").string()};
  o.OutDir = (l.Dir.Path() / "out").string();
  o.Jobs = 3;
  ToolRun r = Batch(o);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_TRUE(fs::exists(fs::path(o.OutDir) / "Top.int"));
  EXPECT_TRUE(fs::exists(fs::path(o.OutDir) / "Sample.int"));
  EXPECT_TRUE(fs::exists(fs::path(o.OutDir) / "Leaf.int"));  // the file named itself
  EXPECT_FALSE(fs::exists(fs::path(o.OutDir) / "sub"));
  EXPECT_EQ(ReadFile(fs::path(o.OutDir) / "failed.txt"), "");
}

TEST(Batch, MissingPathsAndClashingOutputsFail) {
  Library l;
  BatchOptions o;
  // Two units named Base, and a path that does not exist.
  const std::string otherBase = l.Dir.Write("other/Base.dcu", UnitUsing("Base", {}));
  o.Paths = {(l.Lib / "Base.dcu").string(), otherBase, (l.Dir.Path() / "nope").string()};
  o.OutDir = (l.Dir.Path() / "out").string();
  ToolRun r = Batch(o);
  EXPECT_EQ(r.Status, 1);
  std::string failed = ReadFile(fs::path(o.OutDir) / "failed.txt");
  EXPECT_NE(failed.find("nope: no such file or folder"), std::string::npos) << failed;
  EXPECT_NE(failed.find("Base.dcu: its output"), std::string::npos) << failed;
  EXPECT_TRUE(fs::exists(fs::path(o.OutDir) / "Base.int"));

  // The same file reached again (named twice, by another spelling of its
  // path, in a folder given besides its parent, spelt in other ways) is listed
  // once and fails nothing; names are relative to the PATH that reached it first.
  o.Paths = {(l.Lib / "Base.dcu").string(), (l.Lib / "sub/../Base.dcu").string(), l.Lib.string() + "/./",
             (l.Lib / "sub").string(), (l.Lib / "sub/").string(), (l.Lib / "./sub").string()};
  o.Recursive = true;
  o.OutDir = (l.Dir.Path() / "once").string();
  r = Batch(o);
  EXPECT_EQ(r.Status, 1) << r.Err;  // Broken.dcu
  EXPECT_NE(r.Err.find("8 units listed, 1 failed"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(fs::path(o.OutDir) / "failed.txt").rfind(l.Lib.string() + "/./sub/Broken.dcu: ", 0), 0u);
  EXPECT_TRUE(fs::exists(fs::path(o.OutDir) / "sub/Leaf.int"));
  EXPECT_FALSE(fs::exists(fs::path(o.OutDir) / "Leaf.int"));
  o.Recursive = false;
  o.OutDir = (l.Dir.Path() / "out").string();

  // A unit file named Mid.int, listed into its own folder, is not written over.
  const std::string renamed = (fs::path(o.OutDir) / "Mid.int").string();
  fs::copy_file(l.Good[1], renamed);
  o.Paths = {renamed, (l.Lib / "Base.dcu").string()};
  EXPECT_EQ(Batch(o).Status, 1);
  EXPECT_EQ(ReadFile(renamed), ReadFile(l.Good[1]));
  failed = ReadFile(fs::path(o.OutDir) / "failed.txt");
  EXPECT_EQ(failed, renamed + ": its output " + renamed + " is the unit file itself\n");

  // A folder where a unit's output would go: failed.txt says why.
  const fs::path blocked = fs::path(o.OutDir) / "Base.int";
  fs::remove(blocked);
  fs::create_directory(blocked);
  o.Paths = {(l.Lib / "Base.dcu").string()};
  EXPECT_EQ(Batch(o).Status, 1);
  EXPECT_EQ(ReadFile(fs::path(o.OutDir) / "failed.txt"),
            (l.Lib / "Base.dcu").string() + ": " + blocked.string() + ": cannot write the file: Is a directory\n");
}

// One damaged runtime unit in the folder fails on its own and stops no
// other: each unit that uses it lists completely, as its single listing,
// with one warning; the summary counts the warnings and the units with used
// units not found, and warnings.txt names them in path order.
TEST(Batch, ADamagedRuntimeUnitFailsOnlyItself) {
  TempDir dir;
  const fs::path lib = dir.Path() / "lib";
  fs::create_directories(lib);
  auto base = UnitUsing("Base", {});
  base.resize(base.size() - 3);
  const std::string broken = dir.Write("lib/Base.dcu", base);
  std::vector<std::string> users;
  for (const char* n : {"A", "B", "C"}) users.push_back(dir.Write(std::string("lib/") + n + ".dcu", UnitUsing(n, {"Base"}, 2)));
  const std::string lonely = dir.Write("lib/D.dcu", UnitUsing("D", {"Absent", "Base"}));
  const std::string out = (dir.Path() / "out").string();
  ToolRun r = Morvia({"-o", out, "-j", "2", lib.string()});
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("5 units listed, 1 failed, 4 warnings, 1 with used units not found, "), std::string::npos)
      << r.Err;
  EXPECT_EQ(ReadFile(fs::path(out) / "failed.txt").rfind(broken + ": ", 0), 0u);
  users.push_back(lonely);
  for (const std::string& u : users) {
    const std::string listing = ReadFile(fs::path(out) / (fs::path(u).stem().string() + ".int"));
    EXPECT_NE(listing.find("\nend.\n"), std::string::npos) << u;
    const std::string single = (dir.Path() / "single.int").string();
    ToolRun one = Morvia({"-o", single, u});
    EXPECT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(ReadFile(single), listing) << u;
    const std::string warning = u + ": warning: used unit " + broken + ": Error at ";
    EXPECT_EQ(one.Err.rfind("morvia: " + warning, 0), 0u) << one.Err;
  }
  const std::string warnings = ReadFile(fs::path(out) / "warnings.txt");
  // Each line as the single listing says it, after the unit's path.
  size_t at = 0;
  for (const std::string& u : users) {
    EXPECT_EQ(warnings.compare(at, u.size() + 2, u + ": "), 0) << warnings;
    at = warnings.find('\n', at) + 1;
    if (u == lonely) {
      EXPECT_EQ(warnings.substr(at), u + ": note: used units not found: Absent (see -I)\n");
    }
  }
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 5) << warnings;
}

TEST(Batch, CommandLine) {
  Library l;
  std::string out = (l.Dir.Path() / "out").string();
  // Several files or a folder need -o, and the error says so.
  EXPECT_EQ(Morvia({l.Good[0], l.Good[1]}).Status, 2);
  EXPECT_EQ(Morvia({l.Lib.string()}).Err,
            "morvia: " + l.Lib.string() + ": is a directory; its units are listed with -o OUTDIR\n");
  for (const char* bad : {"0", "x", "-1"}) EXPECT_EQ(Morvia({"-j", bad, "-o", out, l.Lib.string()}).Status, 2) << bad;
  // Two files, -j3 written together.
  ToolRun two = Morvia({"-j3", "-o", out, l.Good[0], l.Good[1]});
  EXPECT_EQ(two.Status, 0) << two.Err;
  EXPECT_TRUE(fs::exists(fs::path(out) / "Base.int"));
  EXPECT_TRUE(fs::exists(fs::path(out) / "Mid.int"));
  EXPECT_EQ(ReadFile(fs::path(out) / "failed.txt"), "");
  // One file and -o naming a folder that is there: its single listing goes
  // into it, the JSON document too.
  const std::string single = (l.Dir.Path() / "single.int").string();
  ASSERT_EQ(Morvia({"-o", single, l.Good[2]}).Status, 0);
  ToolRun one = Morvia({"-o", out, l.Good[2]});
  EXPECT_EQ(one.Status, 0) << one.Err;
  EXPECT_EQ(one.Err, "morvia: " + l.Good[2] + ": note: used units not found: Absent (see -I)\n");
  EXPECT_EQ(ReadFile(fs::path(out) / "Top.int"), ReadFile(single));
  EXPECT_EQ(Morvia({"--json", "-o", out, l.Good[2]}).Status, 0);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(fs::path(out) / "Top.json"))["unit"]["name"], "Top");
  // A folder written with a slash at its end is made.
  const fs::path fresh = l.Dir.Path() / "fresh" / "sub";
  ToolRun slash = Morvia({"-o", fresh.string() + "/", l.Good[2]});
  EXPECT_EQ(slash.Status, 0) << slash.Err;
  EXPECT_EQ(ReadFile(fresh / "Top.int"), ReadFile(single));
  // One file with --json: one document, to the file -o names.
  std::string json = (l.Dir.Path() / "Top.json").string();
  EXPECT_EQ(Morvia({"--json", "-o", json, l.Good[2]}).Status, 0);
  nlohmann::json doc = nlohmann::json::parse(ReadFile(json));
  EXPECT_EQ(doc["unit"]["name"], "Top");
  EXPECT_EQ(doc["uses"][0]["name"], "Mid");
  EXPECT_TRUE(doc["uses"][0]["resolved"]);
  EXPECT_FALSE(doc["uses"][2]["resolved"]);
  // A broken unit still gives its document, and status 1.
  ToolRun broken = Morvia({"--json", "-o", json, l.Broken[0]});
  EXPECT_EQ(broken.Status, 1);
  EXPECT_FALSE(nlohmann::json::parse(ReadFile(json))["error"].is_null());
}

TEST(Batch, UnitsAreHandedOutLargestFirst) {
  Library l;
  std::vector<std::string> missing;
  auto units = CollectBatchUnits({l.Lib.string()}, true, missing);
  ASSERT_EQ(units.size(), 8u);
  for (size_t k = 1; k < units.size(); ++k) EXPECT_GE(units[k - 1].Size, units[k].Size);
  EXPECT_EQ(units.back().Relative, (fs::path("sub") / "Broken").string());
  EXPECT_TRUE(missing.empty());
}

// One worker keeps every unit it read (the library is far below the bound),
// so it held them all at the end; its largest output is that of the unit
// with the most text in its four lists, as the unit file has it.
TEST(Batch, SummaryTellsWhatTheWorkersHeld) {
  Library l;
  BatchOptions o;
  o.Paths = {l.Lib.string()};
  o.OutDir = (l.Dir.Path() / "out").string();
  o.Recursive = true;
  o.Jobs = 1;
  BatchSummary s;
  std::ostringstream err;
  EXPECT_EQ(RunBatch(o, err, &s), 1);
  uint64_t good = 0, largest = 0;
  ListingOptions raw;
  raw.RawBytes = true;
  for (const std::string& u : l.Good) {
    good += fs::file_size(u);
    ListingResult r = ListUnitFile(u, raw);
    uint64_t bytes = 0;
    for (const TTextList* list : {&r.Source, &r.TypeTable, &r.AddrTable, &r.FixupTable})
      for (std::string_view line : *list) bytes += line.size() + 1;
    largest = std::max(largest, bytes);
  }
  EXPECT_EQ(s.HeldBytes, good);
  EXPECT_EQ(s.OutputBytes, largest);
  EXPECT_EQ(s.Bytes, good + fs::file_size(l.Broken[0]));

  // A file refused unread (too large to be a unit) fails but adds nothing
  // to the bytes listed or to the rate.
  const fs::path big = l.Lib / "Huge.dcu";
  { std::ofstream(big, std::ios::binary); }
  std::error_code ec;
  fs::resize_file(big, uint64_t{3} << 30, ec);
  if (ec) GTEST_SKIP() << "no 3 GB sparse file here: " << ec.message();
  BatchSummary withHuge;
  err.str("");
  EXPECT_EQ(RunBatch(o, err, &withHuge), 1);
  fs::remove(big);
  EXPECT_EQ(withHuge.Failed, s.Failed + 1);
  EXPECT_EQ(withHuge.Bytes, s.Bytes);
  char megabytes[64];
  std::snprintf(megabytes, sizeof megabytes, " with used units not found, %.1f MB in ",
                static_cast<double>(s.Bytes) / 1e6);
  EXPECT_NE(err.str().find(megabytes), std::string::npos) << err.str();
}

TEST(Batch, JsonLinesHoldOneDocumentPerUnit) {
  Library l;
  BatchOptions o;
  o.Paths = {l.Lib.string()};
  o.OutDir = (l.Dir.Path() / "out").string();
  o.Recursive = true;
  o.Json = true;
  o.Jobs = 2;
  EXPECT_EQ(Batch(o).Status, 1);
  std::istringstream lines(ReadFile(fs::path(o.OutDir) / "units.jsonl"));
  std::set<std::string> files;
  size_t failed = 0;
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json doc = nlohmann::json::parse(line);
    EXPECT_EQ(doc["schema"], 1);
    files.insert(doc["file"]);
    if (!doc["error"].is_null()) ++failed;
  }
  EXPECT_EQ(files.size(), 8u);
  EXPECT_EQ(failed, 1u);
  EXPECT_FALSE(fs::exists(fs::path(o.OutDir) / "Top.int"));
}

// The whole corpus with all cores: the same text as one worker gives.
// A file's text goes out in gathered writes of many parts (more than one
// system call takes), pieces of code page 1252 converted on the way (more than
// the conversion buffer holds); it is written over a longer file whole, and a
// file that takes only part of it is left empty with the system's reason.
TEST(Batch, FileTextIsWrittenWholeOrLeftEmpty) {
  TempDir dir;
  const fs::path path = dir.Path() / "out.int";
  std::vector<std::string> parts;
  for (int k = 0; k < 3000; ++k) parts.push_back("line " + std::to_string(k) + "\n");
  TTextList lines;
  std::string raw;
  for (int k = 0; k < 40000; ++k) {
    const std::string line = "caf\xE9 \x80 " + std::to_string(k);
    lines.push_back(line);
    raw += line + "\n";
  }
  TFileText text;
  std::string expected;
  auto write = [&] {
    expected.clear();
    if (!text.Open(path.string())) return false;
    for (const std::string& p : parts) {
      text.Add(p);
      expected += p;
    }
    text.AddLines(lines, true);
    AppendCp1252AsUtf8(expected, raw);
    text.Add("end\n");
    expected += "end\n";
    EXPECT_EQ(text.Bytes(), expected.size());
    return text.Finish();
  };
  for (int round = 0; round < 2; ++round) {  // the second reuses the buffers
    std::ofstream(path, std::ios::binary) << std::string(expected.size() + 5000, 'x');
    ASSERT_TRUE(write());
    EXPECT_TRUE(ReadFile(path) == expected);
  }

  // The first write is cut short at the limit, the next one fails.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 10000;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  errno = 0;
  const bool written = write();
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(Batch, CorpusOnAllCoresEqualsOneWorker) {
  fs::path corpus = testing::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  std::map<std::string, std::string> texts[2];
  for (int k = 0; k < 2; ++k) {
    BatchOptions o;
    o.Paths = {corpus.string()};
    o.OutDir = (dir.Path() / std::to_string(k)).string();
    o.Recursive = true;
    o.Jobs = k == 0 ? 1 : 0;
    o.Listing.Library.ExtraDirs.push_back((corpus / "v5/Moobylicious+delphi5compiler/lib").string());
    BatchSummary s;
    std::ostringstream err;
    RunBatch(o, err, &s);
    EXPECT_EQ(s.Units, 462u);
    for (const auto& e : fs::recursive_directory_iterator(o.OutDir))
      if (e.is_regular_file()) texts[k][e.path().lexically_relative(o.OutDir).string()] = ReadFile(e.path());
  }
  EXPECT_EQ(texts[0].size(), texts[1].size());
  for (const auto& [rel, text] : texts[0]) EXPECT_TRUE(texts[1][rel] == text) << rel;
}

}  // namespace
}  // namespace morvia
