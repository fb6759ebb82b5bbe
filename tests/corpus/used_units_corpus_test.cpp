// Real units listed against runtimes that are not the one they were built
// with: none at all (generations 2 to 4, whose runtime is not in the corpus),
// a copy whose stamps differ, and one with a damaged unit. Copies are made in
// temporary folders only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include "cli/batch.h"
#include "listing/listing_api.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

fs::path RuntimeDir() { return testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib"; }

std::vector<fs::path> RuntimeUnits() {
  std::vector<fs::path> units;
  std::error_code ec;
  if (!fs::is_directory(RuntimeDir(), ec)) return units;
  for (const auto& e : fs::directory_iterator(RuntimeDir()))
    if (e.is_regular_file() && e.path().extension() == ".dcu") units.push_back(e.path());
  std::sort(units.begin(), units.end());
  return units;
}

std::string ReadFile(const fs::path& P) {
  std::ifstream f(P, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& P, const std::string& Bytes) {
  std::ofstream f(P, std::ios::binary);
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::string Text(const ListingResult& R) {
  std::string s;
  for (std::string_view l : R.Source) {
    s += l;
    s += '\n';
  }
  return s;
}

// Without System on the path, the constants and typed constants of the
// units of generations 2 to 4 whose type is one of System's own show their
// values: none is left a raw dump or a typecast of its number.
TEST(UsedUnitsCorpus, SystemTypesShowTheirValuesWithoutSystem) {
  std::vector<fs::path> units;
  for (const fs::path& u : testing::CorpusUnits()) {
    const std::string rel = u.lexically_relative(testing::CorpusDir()).string();
    if (rel.rfind("v2/", 0) == 0 || rel.rfind("v3/", 0) == 0 || rel.rfind("v4/", 0) == 0) units.push_back(u);
  }
  if (units.empty()) GTEST_SKIP() << "no corpus of generations 2 to 4";
  ListingOptions o;
  o.RawBytes = true;
  o.ShowAuxValues = true;  // the constants' types are named only in the auxiliary values
  const std::regex constant(R"(\{: \{T#[0-9A-F]+\}System\.\w+\} =(.*)$)");
  const std::regex typed(R"(:\{T#[0-9A-F]+\}System\.\w+\{Ofs:0x[0-9A-F]+\} =(.*)$)");
  const std::regex cast(R"(^ *\{T#[0-9A-F]+\}System\.\w+\()");
  const std::regex hexRow(R"(^ *[0-9A-F]+: )");
  int shown = 0;
  for (const fs::path& u : units) {
    ListingResult r = ListUnitFile(u.string(), o);
    ASSERT_FALSE(r.Error) << u << ": " << r.Error->Describe();
    for (size_t k = 0; k < r.Source.size(); ++k) {
      const std::string line(r.Source[k]);
      std::smatch m;
      if (!std::regex_search(line, m, constant) && !std::regex_search(line, m, typed)) continue;
      const std::string value = m[1].str();
      const std::string next = k + 1 < r.Source.size() ? std::string(r.Source[k + 1]) : std::string();
      const bool raw = value.find("raw[") != std::string::npos || std::regex_search(value, cast) ||
                       (value.find_first_not_of(' ') == std::string::npos && std::regex_search(next, hexRow));
      EXPECT_FALSE(raw) << u << ": " << line << "\n" << next;
      ++shown;
    }
  }
  EXPECT_GT(shown, 100);
}

// A copy of the runtime whose units all carry other stamps: without
// IgnoreStamps every used unit is refused, and listings lose names; with it
// every unit lists as the original does but for the marks in its uses list
// (the original with IgnoreStamps too, since a few of its units were built
// against other stamps of the units they use).
TEST(UsedUnitsCorpus, ARuntimeWithOtherStampsListsAsItsOwnWithIgnoreStamps) {
  const std::vector<fs::path> units = RuntimeUnits();
  if (units.empty()) GTEST_SKIP() << "no runtime of generation 5";
  testing::TempDir copy;
  for (const fs::path& u : units) {
    std::string bytes = ReadFile(u);
    ASSERT_GT(bytes.size(), 16u);
    for (size_t k = 12; k < 16; ++k) bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);  // the header's stamp
    WriteFile(copy.Path() / u.filename(), bytes);
  }
  const std::regex mark(R"( \{stamp \$[0-9A-F]{8} expected \$[0-9A-F]{8}\})");
  ListingOptions ignoring, plain;
  ignoring.RawBytes = plain.RawBytes = true;
  ignoring.Library.IgnoreStamps = true;
  ListingSession original, withIgnore, without;
  int differing = 0, marked = 0;
  for (const fs::path& u : units) {
    const std::string own = std::regex_replace(Text(original.ListUnitFile(u.string(), ignoring)), mark, "");
    const std::string other = (copy.Path() / u.filename()).string();
    const std::string taken = Text(withIgnore.ListUnitFile(other, ignoring));
    marked += taken != own;
    EXPECT_EQ(std::regex_replace(taken, mark, ""), own) << u;
    differing += Text(without.ListUnitFile(other, plain)) != own;
  }
  EXPECT_GT(marked, 200);
  EXPECT_GT(differing, 20);
}

// Batch mode over a copy of the runtime whose System is cut short: System
// fails on its own, every other unit lists to its end, with a warning.
TEST(UsedUnitsCorpus, ADamagedRuntimeUnitStopsNoOtherUnit) {
  const std::vector<fs::path> units = RuntimeUnits();
  if (units.empty()) GTEST_SKIP() << "no runtime of generation 5";
  testing::TempDir copy;
  fs::create_directories(copy.Path() / "lib");
  for (const fs::path& u : units) {
    std::string bytes = ReadFile(u);
    if (u.filename() == "system.dcu") bytes.resize(3000);
    WriteFile(copy.Path() / "lib" / u.filename(), bytes);
  }
  BatchOptions b;
  b.Paths = {(copy.Path() / "lib").string()};
  b.OutDir = (copy.Path() / "out").string();
  b.Jobs = 4;
  std::ostringstream err;
  BatchSummary s;
  EXPECT_EQ(RunBatch(b, err, &s), 1);
  EXPECT_EQ(s.Units, units.size());
  EXPECT_EQ(s.Failed, 1u) << ReadFile(fs::path(b.OutDir) / "failed.txt");
  EXPECT_EQ(ReadFile(fs::path(b.OutDir) / "failed.txt").rfind((copy.Path() / "lib/system.dcu").string() + ": ", 0), 0u);
  EXPECT_GT(s.Warnings, units.size() / 2);
  for (const fs::path& u : units) {
    if (u.filename() == "system.dcu") continue;
    const std::string listing = ReadFile(fs::path(b.OutDir) / u.filename().replace_extension(".int"));
    EXPECT_NE(listing.find("\nend.\n"), std::string::npos) << u;
  }
}

}  // namespace
}  // namespace morvia
