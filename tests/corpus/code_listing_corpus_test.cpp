// The code listing on real units: every routine lists, its items add up to
// its bytes, every address fixup in its code is shown by the item that covers
// it, and "?" items appear only where the bytes do not decode.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "code/code_listing.h"
#include "code/decoder.h"
#include "listing/listing_api.h"
#include "loader/fixups.h"
#include "output/options.h"
#include "support/test_support.h"

namespace morvia {
namespace {

namespace fs = std::filesystem;

// Whether Bytes decode as one 32-bit instruction with no fixup near.
bool DecodesPlain(const std::vector<uint8_t>& Bytes) {
  FixupCursorScope scope;
  SetFixupBlock(Bytes.data(), Bytes.data(), static_cast<int32_t>(Bytes.size()));
  SetFixupList(0, nullptr, nullptr);
  SetDecodePosition(Bytes.data());
  return DecodeInstruction();
}

TEST(CodeListingCorpus, EveryRoutineListsAllItsBytesAndFixups) {
  const std::vector<fs::path> units = testing::CorpusUnits();
  if (units.empty()) GTEST_SKIP() << "no corpus of real unit files";
  const fs::path lib = testing::CorpusDir() / "v5/Moobylicious+delphi5compiler/lib";
  for (bool debug : {true, false}) {
    SCOPED_TRACE(debug ? "DebugMode on" : "DebugMode off");
    TCodeListingStats stats;
    CodeListing.Stats = &stats;
    size_t listed = 0;
    for (const fs::path& path : units) {
      SCOPED_TRACE(path.string());
      ListingOptions options;
      options.RawBytes = true;
      options.DebugMode = debug;
      if (fs::is_directory(lib)) options.Library.ExtraDirs = {lib.string()};
      const ListingResult r = ListUnitFile(path.string(), options);
      if (r.Error) {
        ADD_FAILURE() << r.Error->Describe();
        continue;
      }
      ++listed;
    }
    CodeListing.Stats = nullptr;
    EXPECT_EQ(listed, units.size());
    // Why the "?" items are there: a patched address where the instruction
    // needs a plain byte, the routine's end inside the instruction (it
    // decodes once the bytes go on), or bytes that decode as nothing. In
    // real units the first two come from data read as code: the tables and
    // texts of routines that only hold literals, and constants that the code
    // takes by address only (a pushed text, a GUID), which nothing marks.
    size_t plain = 0, cut = 0, invalid = 0;
    for (const auto& u : stats.UnknownSamples) {
      if (u.OverFixup) continue;
      if (DecodesPlain(u.Bytes)) {
        ++plain;
        continue;
      }
      std::vector<uint8_t> padded = u.Bytes;
      padded.resize(kMaxInstrLength, 0);
      if (DecodesPlain(padded))
        ++cut;
      else
        ++invalid;
    }
    std::printf(
        "%s: %zu units, %llu routines with %llu bytes in %llu items (%llu instructions of which %llu without a name,"
        " %llu data lines, %llu ?"
        " of %llu bytes: %llu over a fixup field, %zu cut by the routine's end, %zu undecodable, %zu that decode); "
        "%llu address fixups in code, %llu shown\n",
        debug ? "DebugMode" : "no DebugMode", units.size(), (unsigned long long)stats.Routines,
        (unsigned long long)stats.RoutineBytes, (unsigned long long)stats.Items,
        (unsigned long long)stats.Instructions, (unsigned long long)stats.UnnamedInstructions,
        (unsigned long long)stats.DataItems,
        (unsigned long long)stats.UnknownItems, (unsigned long long)stats.UnknownBytes,
        (unsigned long long)stats.UnknownOverFixup, cut, invalid, plain,
        (unsigned long long)stats.CodeFixups, (unsigned long long)stats.FixupsShown);
    EXPECT_GT(stats.Routines, 0u);
    EXPECT_EQ(stats.SizeMismatches, 0u);
    EXPECT_EQ(stats.ItemBytes, stats.RoutineBytes);
    EXPECT_EQ(stats.FixupsShown, stats.CodeFixups);
    EXPECT_EQ(plain, 0u);
    EXPECT_EQ(stats.UnknownItems, stats.UnknownOverFixup + cut + invalid);
  }
}

}  // namespace
}  // namespace morvia
