// docs/listing.md, the reader's guide to the listing: its excerpts are what
// the tool prints for Classes (and the sample unit), and each notation of the
// listing of Classes is in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "support/test_support.h"
#include "writer/sample_unit.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

std::string Guide() {
  std::ifstream f(MORVIA_DOCS_DIR "/listing.md");
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The listings of Classes the guide draws on: as the tool lists it by
// default with the tables, and with the options the guide shows.
std::vector<std::string> ClassesListings() {
  const fs::path corpus = testing::CorpusDir();
  if (corpus.empty()) return {};
  const fs::path lib = corpus / "v5/Moobylicious+delphi5compiler/lib";
  const fs::path unit = lib / "classes.dcu";
  if (!fs::exists(unit)) return {};
  std::vector<std::string> out;
  for (std::vector<std::string> options :
       {std::vector<std::string>{"--tables"}, {"--aux"}, {"--vmt"}, {"--data-block", "--tables"}}) {
    options.insert(options.end(), {"-I", lib.string(), unit.string()});
    std::ostringstream text, err;
    EXPECT_EQ(RunMorvia(options, text, err), 0) << err.str();
    out.push_back(text.str());
  }
  return out;
}

TEST(ListingGuide, ExcerptsAreWhatTheToolPrints) {
  const std::vector<std::string> listings = ClassesListings();
  if (listings.empty()) GTEST_SKIP() << "the corpus is not here";
  testing::TempDir dir;
  std::ostringstream sample, err;
  ASSERT_EQ(RunMorvia({dir.Write("Sample.dcu", testing::SampleUnitImage())}, sample, err), 0) << err.str();
  std::set<std::string> lines;
  for (const std::string& l : listings) {
    std::istringstream in(l);
    for (std::string line; std::getline(in, line);) lines.insert(line);
  }
  std::istringstream in(sample.str());
  for (std::string line; std::getline(in, line);) lines.insert(line);
  // Every line of the guide's text blocks but those that leave something out
  // ("…") is a line of the listing.
  std::istringstream guide(Guide());
  bool inBlock = false, text = false;
  size_t checked = 0;
  for (std::string line; std::getline(guide, line);) {
    if (line.rfind("```", 0) == 0) {
      text = !inBlock && line == "```";
      inBlock = !inBlock;
      continue;
    }
    if (!inBlock || !text || line.empty() || line.find("…") != std::string::npos) continue;
    EXPECT_TRUE(lines.count(line)) << "not in the listing of Classes: '" << line << "'";
    ++checked;
  }
  EXPECT_GT(checked, 80u);
}

TEST(ListingGuide, ExplainsEveryNotationOfClasses) {
  const std::vector<std::string> listings = ClassesListings();
  if (listings.empty()) GTEST_SKIP() << "the corpus is not here";
  const std::string guide = Guide();
  // A notation as it shows in the listing, and what the guide says it with
  // ($1: the part that varies, each value found needing its own mention).
  struct Notation {
    const char* Pattern;
    const char* Explained;
  } notations[] = {
      {R"(\{Source files:)", "{Source files:"},
      {R"(\b([TA]):[A-Za-z_.@])", "`$1:`"},
      {R"(\b_N[A-Za-z]_[0-9A-F])", "`_N`"},
      {R"(\b_D[A-Za-z]_)", "`_D`"},
      {R"(\b_[ND]([A-Za-z])_)", "| `$1` |"},
      {R"(\b_N[A-Za-z]_[0-9A-F]+\?)", "`?` after"},
      {R"( \{0x[0-9A-F]+\})", "`{0x…}`"},
      {R"(\{T#[0-9A-F]+\})", "`{T#…}`"},
      {R"(^ *\d+: +[0-9A-F]+ K (\d) )", "`K$1`"},
      {R"(\bK(\d) [A-Za-z_@.])", "`K$1`"},
      {R"(@K\d )", "@K1 "},
      {R"(^@@[0-9A-F]{4} : )", "`@@004D :`"},
      {R"(; \(0x[0-9A-F]+\))", "`; (0xB8)`"},
      {R"(\{ OpCode : [0-9A-F]{2} \})", "`{ OpCode : 38 }`"},
      {R"(\(Self\))", "`(Self)`"},
      {R"(^\{ [0-9A-F]+: .*([(\[{])[0-9A-F]{2})", "| `$1` |"},
      {R"(^\{ [0-9A-F]+: .*[0-9A-F]{2}\( *\| \}$)", "after the last byte"},
      {R"(^ +\?$)", "is `?`"},
      {R"(^ +(D[BWDQT]) +[$'#])", "`$1`"},
      {R"(DD    Offset  @@)", "`DD    Offset  @@"},
      {R"(There maybe some local Constants)", " There maybe some local Constants"},
      {R"(^[0-9A-F]{8}=(.)$)", "| `$1` |"},
      {R"(override\{; (virtual|dynamic)\})", "`override{; virtual}`"},
      {R"(\w\{[0-9A-F]+\} \()", "`Get{38A}`"},
      {R"([A-Za-z]\{\$[0-9A-F]+\}[,)])", "`{$…}`"},
      {R"(\['\{[0-9A-F-]+\}'\])", "GUID"},
      {R"(\bclass of )", "`class of`"},
      {R"(\bLet \w+ :=)", "`Let "},
      {R"(\bresult Result:)", "`result Result:`"},
      {R"(' \{@)", "`{@_NF_9C8}`"},
      {R"(\bNil\b)", "`Nil`"},
      {R"(\{([A-Za-z][A-Za-z0-9]*):)", "`{$1:"},
      {R"(\{\{T#[0-9A-F]+\},B:)", "`{{T#"},
      {R"(//raw\[0x)", "`//raw["},
      {R"(^ +(local|val) \w+: )", "`$1 "},
      {R"(^Data used: )", "`Data used:"},
      {R"(raw\[\$[0-9A-F]+\.\.\$[0-9A-F]+\]at \$)", "`raw[$$4..$$58]at $$1E3`"},
      {R"(\|,VMT;$)", ",VMT;"},
      {R"(^==== (.*) ====$)", "==== $1 ===="},
  };
  // Each line once: most of them are the same few forms of code.
  std::set<std::string> lines;
  for (const std::string& l : listings) {
    std::istringstream in(l);
    for (std::string line; std::getline(in, line);) lines.insert(line);
  }
  for (const Notation& n : notations) {
    const std::regex pattern(n.Pattern);
    std::set<std::string> wanted;
    for (const std::string& line : lines)
      for (auto it = std::sregex_iterator(line.begin(), line.end(), pattern); it != std::sregex_iterator(); ++it)
        wanted.insert(it->format(n.Explained));
    EXPECT_FALSE(wanted.empty()) << "not in the listing of Classes any more: " << n.Pattern;
    for (const std::string& w : wanted)
      EXPECT_NE(guide.find(w), std::string::npos) << "the guide does not explain " << n.Pattern << ": " << w;
  }
}

}  // namespace
}  // namespace morvia
