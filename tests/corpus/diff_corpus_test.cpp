// morvia diff over real unit files: every two files of the same unit name and
// generation end with a defined status and the same one as JSON, in the
// documented form, and every unit equals itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cli/cli.h"
#include "cli/json_schema_check.h"
#include "listing/listing_api.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

// The cast to unsigned char matters because std::tolower is undefined for negative values, which
// bytes from 0x80 up have where char is signed.
std::string Lower(std::string S) {
  std::transform(S.begin(), S.end(), S.begin(), [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return S;
}

TEST(DiffCorpus, PairsOfTheSameUnitEndWithAStatusAndEveryUnitEqualsItself) {
  const std::vector<fs::path> units = testing::CorpusUnits();
  if (units.empty()) GTEST_SKIP() << "no corpus of real unit files";
  const fs::path lib = testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib";
  const bool haveLib = fs::is_directory(lib);

  // The library condition here must stay the same as in diff below: the outcome of a listing with
  // these options predicts the exit status of the command.
  auto optionsFor = [&](int Version) {
    ListingOptions o;
    o.Text = false;
    if (Version == 5 && haveLib) o.Library.ExtraDirs.push_back(lib.string());
    return o;
  };
  // Runs the command in-process and returns its exit status. Err is overwritten on each call, and
  // Json is filled only when the caller passes a string, which also adds --json.
  auto diff = [&](const std::string& A, const std::string& B, int Version, std::string& Err,
                  std::string* Json = nullptr) {
    std::vector<std::string> args = {"diff", A, B, "--all"};
    if (Version == 5 && haveLib) args.insert(args.end(), {"-I", lib.string()});
    if (Json) args.push_back("--json");
    std::ostringstream out, err;
    int status = RunMorvia(args, out, err);
    Err = err.str();
    if (Json) *Json = out.str();
    return status;
  };
  std::ifstream schemaFile(MORVIA_DOCS_DIR "/diff.schema.json");
  const testing::JsonSchemaCheck schema(nlohmann::json::parse(schemaFile));

  std::map<std::pair<std::string, int>, std::vector<std::string>> groups;
  size_t self = 0, pairs = 0;
  for (const fs::path& p : units) {
    const std::string path = p.string();
    SCOPED_TRACE(path);
    // A first listing without library directories yields the name and version; a file that gives
    // no unit is left out of both checks.
    ListingOptions probe;
    probe.Text = false;
    ListingResult head = ListUnitFile(path, probe);
    if (!head.Unit) continue;
    const int version = head.Unit->Version;
    ListingOptions o = optionsFor(version);
    o.Declarations = true;
    // A unit that lists with its declarations must equal itself (status 0); one that fails must
    // make diff fail too (status 2).
    const bool loads = !ListUnitFile(path, o).Failed();
    std::string err;
    const int status = diff(path, path, version, err);
    EXPECT_EQ(status, loads ? 0 : 2) << err;
    if (status == 2) {
      // rfind from position 0 tests for a prefix: the error is a single line that names the file.
      EXPECT_EQ(err.rfind("morvia: " + path + ": ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    ++self;
    groups[{Lower(head.Unit->Name), version}].push_back(path);
  }
  // Starting j at i + 1 takes each pair once: three paths give (0,1), (0,2) and (1,2).
  for (const auto& [key, paths] : groups)
    for (size_t i = 0; i < paths.size(); ++i)
      for (size_t j = i + 1; j < paths.size(); ++j) {
        SCOPED_TRACE(paths[i] + " vs " + paths[j]);
        std::string err;
        const int status = diff(paths[i], paths[j], key.second, err);
        EXPECT_TRUE(status == 0 || status == 1 || status == 2) << status;
        EXPECT_EQ(status == 2, !err.empty()) << err;
        std::string json;
        EXPECT_EQ(diff(paths[i], paths[j], key.second, err, &json), status);
        if (status != 2) {
          const nlohmann::json doc = nlohmann::json::parse(json);
          EXPECT_EQ(schema.Check(doc), std::vector<std::string>{});
          EXPECT_EQ(doc["status"], status);
        }
        ++pairs;
      }
  // Pairs are only recorded, since a corpus may hold no two files of one unit.
  EXPECT_GT(self, 0u);
  RecordProperty("pairs", static_cast<int>(pairs));
}

}  // namespace
}  // namespace morvia
