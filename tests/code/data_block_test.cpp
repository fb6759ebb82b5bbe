// The dump row of a code item, made in one step, against the general dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "code/data_block.h"
#include "loader/fixup_entry.h"
#include "loader/unit.h"
#include "output/printer.h"
#include "support/test_support.h"

namespace morvia {
namespace {

using testing::Joined;
using testing::ResetOutput;

// Random items of up to 20 bytes (those past 16 go the general way) at
// addresses of one to nine digits, with fixups at every place of the row, two
// at one place, and at its end: the row equals what DumpBytes makes of it.
TEST(DumpCodeRow, EqualsTheGeneralDump) {
  std::mt19937 rng(20261221);
  static constexpr uint32_t kBases[] = {0, 5, 0xFF, 0x1000, 0xFFFF0, 0x7FFFFFF0, 0xFFFFFFF0};
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    const int32_t count = 1 + static_cast<int32_t>(rng() % 20);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const uint32_t base = round % 3 == 0 ? static_cast<uint32_t>(rng()) : kBases[rng() % std::size(kBases)];
    const int32_t widthBasis = rng() % 3 == 0 ? 0 : static_cast<int32_t>(rng() % 0x20000);
    const uint32_t origin = static_cast<uint32_t>(rng() % 0x10000);
    std::vector<TFixupEntry> fixups;
    for (uint32_t pos = rng() % 3; pos <= static_cast<uint32_t>(count) + 1; pos += rng() % 4) {
      const auto kind = static_cast<uint8_t>(rng() % 8);
      fixups.push_back(TFixupEntry::Make(origin + pos, kind, static_cast<int32_t>(rng() % 9)));
      if (fixups.size() > 12) break;
    }
    const bool listNames = rng() % 2 == 0;
    const TFixupEntry* first = fixups.empty() || rng() % 5 == 0 ? nullptr : fixups.data();
    const int32_t fixupCount = static_cast<int32_t>(fixups.size());

    ResetOutput();
    DumpBytes(bytes.data(), count, base, widthBasis, origin, 7, nullptr, first, fixupCount, listNames, "{ ", " }",
              true);
    const std::string general = Joined(Lists.MainLines);
    const std::string generalFormat = Dump.LineFormat;
    ResetOutput();
    DumpCodeRow(bytes.data(), count, base, widthBasis, origin, nullptr, first, fixupCount, listNames);
    EXPECT_EQ(Joined(Lists.MainLines), general);
    EXPECT_EQ(Dump.LineFormat, generalFormat);
  }
  ResetOutput();
}

}  // namespace
}  // namespace morvia
