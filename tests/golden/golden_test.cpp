#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "golden/golden_case.h"
#include "support/test_support.h"

namespace morvia::testing {

namespace {

// The vector is a function-local static, so it is constructed on first use. A registration that
// runs during static initialization in another source file therefore finds it ready, whatever the
// initialization order.
std::vector<GoldenEntry>& Registry() {
  static std::vector<GoldenEntry> cases;
  return cases;
}

std::filesystem::path CaseDir() { return MORVIA_GOLDEN_DIR; }

// Unset, empty and exactly "0" mean off; any other text turns updating on, even "false" or "00".
bool UpdateMode() {
  const char* v = std::getenv("MORVIA_UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

std::string ReadFile(const std::filesystem::path& P) {
  std::ifstream f(P, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& P, std::string_view Bytes) {
  std::ofstream f(P, std::ios::binary);
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

void Append(std::string& Out, const TTextList& Lines) {
  for (std::string_view l : Lines) {
    Out += l;
    Out.push_back('\n');
  }
}

// The listing as the tool writes it, with the error (if any) at the end.
std::string ListingText(const GoldenCase& C) {
  ListingOptions o = C.Options;
  o.RawBytes = true;
  if (C.Pascal) {
    o.Pascal = true;
    o.Text = false;
  }
  ListingResult r;
  if (C.UsedUnits.empty()) {
    r = ListUnitImage(C.Image, C.Name + ".dcu", o);
  } else {
    TempDir dir;
    for (const auto& [file, image] : C.UsedUnits) dir.Write(file, image);
    r = ListUnitFile(dir.Write(C.Name + ".dcu", C.Image), o);
  }
  std::string out;
  // The Pascal form ends with the error as a comment of its own.
  if (C.Pascal) {
    Append(out, r.Pascal);
    return out;
  }
  Append(out, r.Source);
  if (C.Tables) {
    out += "==== Type Table ====\n";
    Append(out, r.TypeTable);
    out += "==== Address Table ====\n";
    Append(out, r.AddrTable);
    out += "==== Fix Up Table ====\n";
    Append(out, r.FixupTable);
  }
  if (r.Error) out += "==== Error ====\n" + r.Error->Describe() + "\n";
  return out;
}

std::vector<std::string> SplitLines(const std::string& S) {
  std::vector<std::string> lines;
  std::stringstream in(S);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A line diff of Expected against Actual ("-" expected only, "+" actual
// only), with two lines of context around each change.
std::string LineDiff(const std::string& Expected, const std::string& Actual) {
  const std::vector<std::string> a = SplitLines(Expected), b = SplitLines(Actual);
  const size_t n = a.size(), m = b.size();
  // The table below needs about n * m cells. Two listings of 2000 lines each give exactly
  // 4,000,000 and are still compared; one more line in either skips the diff.
  if (n * m > 4'000'000) return "(listings too long to diff; rerun with MORVIA_UPDATE_GOLDEN=1 and use git diff)\n";
  // lcs[i][j] is the length of the longest common subsequence of a from i on and b from j on. The
  // extra row and column stay zero for the exhausted ends, and the filling runs backwards because
  // each cell reads its right, lower and diagonal neighbours.
  std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;) lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  // Line points into a or b, so both vectors must stay unchanged while ops is in use.
  struct Op {
    char Kind;
    const std::string* Line;
  };
  std::vector<Op> ops;
  size_t i = 0, j = 0;
  // Walks forward along the table, taking equal lines as context. On a tie the expected line goes
  // first: for {x} against {y} all cells are 0, so the result is -x and then +y.
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ops.push_back({' ', &a[i]});
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.push_back({'-', &a[i++]});
    } else {
      ops.push_back({'+', &b[j++]});
    }
  }
  std::string out;
  for (size_t k = 0; k < ops.size(); ++k) {
    bool near = false;
    // An operation is shown when a change lies between k - 2 and k + 2; the upper bound of the
    // loop is exclusive.
    for (size_t d = (k >= 2 ? k - 2 : 0); d < std::min(ops.size(), k + 3); ++d) near = near || ops[d].Kind != ' ';
    if (!near) continue;
    // Marks a gap between two shown stretches. The window k - 3 to k + 1 is the one the loop above
    // used for operation k - 1, so prevShown tells whether that line was printed. A changed line
    // is always shown, which is why only a context line before this one needs the test.
    if (!out.empty() && k > 0 && ops[k - 1].Kind == ' ') {
      bool prevShown = false;
      for (size_t d = (k >= 3 ? k - 3 : 0); d < std::min(ops.size(), k + 2); ++d) prevShown = prevShown || ops[d].Kind != ' ';
      if (!prevShown) out += "...\n";
    }
    out.push_back(ops[k].Kind);
    out += *ops[k].Line;
    out.push_back('\n');
  }
  return out;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, ListingMatches) {
  const auto& all = GoldenCases();
  auto it = std::find_if(all.begin(), all.end(), [&](const GoldenEntry& e) { return e.Name == GetParam(); });
  ASSERT_NE(it, all.end());
  GoldenCase c;
  c.Name = it->Name;
  it->Build(c);
  ASSERT_FALSE(c.Image.empty()) << "the case builds no unit";
  const std::filesystem::path unitFile = CaseDir() / (c.Name + ".dcu");
  const std::filesystem::path listingFile = CaseDir() / (c.Name + (c.Pascal ? ".pas" : ".txt"));
  const std::string actual = ListingText(c);
  const std::string image(c.Image.begin(), c.Image.end());
  if (UpdateMode()) {
    WriteFile(unitFile, image);
    WriteFile(listingFile, actual);
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(listingFile))
      << listingFile << " is missing; run scripts/update-golden.sh to create it";
  EXPECT_TRUE(ReadFile(unitFile) == image)
      << unitFile << " differs from the unit the case builds; run scripts/update-golden.sh";
  const std::string expected = ReadFile(listingFile);
  EXPECT_TRUE(expected == actual) << "listing of " << c.Name << " differs from " << listingFile << ":\n"
                                  << LineDiff(expected, actual);
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const GoldenEntry& e : GoldenCases()) names.push_back(e.Name);
  return names;
}

// GoogleTest evaluates the generator when it registers parameterized tests, after static
// initialization, so cases registered in other source files are included. A case name becomes part
// of the test name and must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& I) { return I.param; });

// Every file in the folder belongs to a registered case: a renamed or
// removed case leaves no stale expectation behind.
TEST(Golden, NoStaleFiles) {
  std::map<std::string, bool> known;
  for (const GoldenEntry& e : GoldenCases()) known[e.Name] = true;
  for (const auto& f : std::filesystem::directory_iterator(CaseDir())) {
    // The stem drops the extension, so a case's .dcu and .txt both map to its one name.
    const std::string stem = f.path().stem().string();
    if (UpdateMode() && !known.count(stem)) {
      std::filesystem::remove(f.path());
      continue;
    }
    EXPECT_TRUE(known.count(stem)) << f.path() << " has no case";
  }
}

}  // namespace

// The constant result lets a call serve as the initializer of a static variable, which registers
// the case before main runs.
bool RegisterGoldenCase(const char* Name, GoldenBuilder Build) {
  Registry().push_back(GoldenEntry{Name, std::move(Build)});
  return true;
}

const std::vector<GoldenEntry>& GoldenCases() {
  auto& r = Registry();
  // Sorting in place on each call makes the order independent of the order in which source files
  // registered their cases. It moves elements, so an iterator kept across a later registration and
  // call would not be reliable.
  std::sort(r.begin(), r.end(), [](const GoldenEntry& a, const GoldenEntry& b) { return a.Name < b.Name; });
  return r;
}

}  // namespace morvia::testing
