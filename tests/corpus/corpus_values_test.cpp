// The values of the constants and typed constants of real units, listed
// through the facade with the runtime library on the search path.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "listing/listing_api.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

std::string TrimRight(const std::string& S) {
  size_t n = S.size();
  while (n > 0 && S[n - 1] == ' ') --n;
  return S.substr(0, n);
}

// Typed constants printed with nothing after their " =": the line ends in
// "= ;", or in " =" with the ";" alone on the next line. Void receives the
// count of those whose type is void (a type of no bytes).
int EmptyTypedConsts(const TTextList& Lines, int& Void) {
  int n = 0;
  Void = 0;
  for (size_t k = 0; k < Lines.size(); ++k) {
    std::string l = TrimRight(std::string(Lines[k]));
    bool empty = l.size() >= 3 && l.compare(l.size() - 3, 3, "= ;") == 0;
    if (!empty && l.size() >= 2 && l.compare(l.size() - 2, 2, " =") == 0 && k + 1 < Lines.size()) {
      std::string next = TrimRight(std::string(Lines[k + 1]));
      empty = next.find_first_not_of(' ') != std::string::npos && next.substr(next.find_first_not_of(' ')) == ";";
    }
    if (!empty) continue;
    ++n;
    if (l.find(":void =") != std::string::npos) ++Void;
  }
  return n;
}

int CountOf(const TTextList& Lines, const std::string& Text) {
  int n = 0;
  for (std::string_view l : Lines)
    for (size_t at = l.find(Text); at != std::string::npos; at = l.find(Text, at + 1)) ++n;
  return n;
}

// Every constant shows its value where its type can show it (the typecast
// form {T#..}Type($..) is left only for types that are not there); every
// typed constant with memory shows a value or its raw dump.
TEST(CorpusValues, ConstantsAndTypedConstantsShowTheirValues) {
  const std::vector<fs::path> units = testing::CorpusUnits();
  if (units.empty()) GTEST_SKIP() << "no corpus of real unit files";
  ListingOptions on;
  on.RawBytes = true;
  on.ShowImpNames = false;
  const fs::path lib = testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib";
  if (fs::is_directory(lib)) on.Library.ExtraDirs = {lib.string()};
  ListingOptions off = on;
  off.ResolveConsts = false;

  // The typecast form, with the type's name (empty when the index names no
  // type) and the number.
  const std::regex typecast(R"(\{T#[0-9A-F]+\}([^ (]*)\(-?\$[0-9A-F]+\);$)");
  int constants = 0, typecastNoType = 0, typecastNamed = 0;
  int typed = 0, typedEmpty = 0, typedEmptyVoid = 0, noMemory = 0, withRawRest = 0, wholeRaw = 0;
  for (const fs::path& path : units) {
    SCOPED_TRACE(path.string());
    ListingResult shown = ListUnitFile(path.string(), on);
    ListingResult bare = ListUnitFile(path.string(), off);
    if (shown.Error || bare.Error) {
      ADD_FAILURE() << (shown.Error ? shown.Error->Describe() : bare.Error->Describe());
      continue;
    }
    for (std::string_view view : shown.Source) {
      const std::string l(view);
      // A constant's line: its name at the indentation of declarations, " = ".
      size_t eq = l.find(" = ");
      if (l.rfind("  ", 0) == 0 && l.size() > 2 && l[2] != ' ' && eq != std::string::npos &&
          l.find_first_of(" :{", 2) == eq)
        ++constants;
      std::smatch m;
      if (l.find("{T#") == std::string::npos || !std::regex_search(l, m, typecast)) continue;
      if (m[1].length() == 0) {
        ++typecastNoType;
      } else {
        ++typecastNamed;
        ADD_FAILURE() << "typecast form left: " << l;
      }
    }
    int voidBare = 0, voidShown = 0;
    typed += EmptyTypedConsts(bare.Source, voidBare);
    int empty = EmptyTypedConsts(shown.Source, voidShown);
    // Only a typed constant of no bytes shows nothing: its raw dump is empty.
    EXPECT_EQ(empty, voidShown);
    typedEmpty += empty;
    typedEmptyVoid += voidShown;
    noMemory += CountOf(shown.Source, " =  ?");
    withRawRest += CountOf(shown.Source, "raw[$");
    wholeRaw += CountOf(shown.Source, "= raw[$0..");
  }
  std::printf(
      "constants: %d, typecast form left %d (type named: %d, no type: %d)\n"
      "typed constants with memory: %d; with a value %d (of them %d with the raw rest of their bytes), "
      "dumped raw %d, of no bytes %d; without memory %d\n",
      constants, typecastNamed + typecastNoType, typecastNamed, typecastNoType, typed,
      typed - wholeRaw - typedEmpty, withRawRest - wholeRaw, wholeRaw, typedEmptyVoid, noMemory);
  EXPECT_EQ(typecastNamed, 0);
  EXPECT_GT(typed, 0);
}

}  // namespace
}  // namespace morvia
