// Golden listings: small synthetic units, built by the test-side writer, with
// their expected listings kept as files beside them in tests/golden/cases/
// (NAME.dcu and NAME.txt, or NAME.pas for the Pascal form). One table-driven test lists every registered case
// and compares; MORVIA_UPDATE_GOLDEN=1 (scripts/update-golden.sh) rewrites
// both files after an intended change, to be reviewed as a diff.
//
// Cases register themselves from any file of this folder:
//
//   MORVIA_GOLDEN_CASE(SampleWithTables, [](GoldenCase& c) {
//     c.Image = testing::SampleUnitImage();
//     c.Tables = true;
//   });
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "listing/listing_api.h"

namespace morvia::testing {

struct GoldenCase {
  std::string Name;
  std::vector<uint8_t> Image;  // the unit listed, written as NAME.dcu
  ListingOptions Options;      // the listing's options (RawBytes is always on)
  bool Tables = false;         // append the three tables, as the tool's --tables
  bool Pascal = false;         // the Pascal form instead of the listing, expected as NAME.pas
  // Other units found beside it (file name, image), for uses across units;
  // written to a temporary folder only.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> UsedUnits;
};

using GoldenBuilder = std::function<void(GoldenCase&)>;

// Registers a case; the builder runs when the test runs.
bool RegisterGoldenCase(const char* Name, GoldenBuilder Build);

struct GoldenEntry {
  std::string Name;
  GoldenBuilder Build;
};
const std::vector<GoldenEntry>& GoldenCases();

}  // namespace morvia::testing

#define MORVIA_GOLDEN_CASE(NAME, ...) \
  static const bool kGoldenCase_##NAME = ::morvia::testing::RegisterGoldenCase(#NAME, __VA_ARGS__)
