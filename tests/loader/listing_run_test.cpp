#include <gtest/gtest.h>

#include <vector>

#include "loader/listing_run.h"

namespace morvia {
namespace {

// The set keeps what it was given through the tables it grows into, and
// nothing else, whatever the addresses' low bits.
TEST(ListingRun, RecordPointerSetHoldsWhatWasAdded) {
  std::vector<uint64_t> records(5000);
  TRecordPointerSet set;
  EXPECT_FALSE(set.Contains(&records[0]));
  for (size_t k = 0; k < records.size(); k += 2) set.Insert(&records[k]);
  set.Insert(&records[0]);  // again
  set.Insert(nullptr);
  EXPECT_EQ(set.Count, records.size() / 2);
  for (size_t k = 0; k < records.size(); ++k) EXPECT_EQ(set.Contains(&records[k]), k % 2 == 0) << k;
  EXPECT_FALSE(set.Contains(nullptr));
}

}  // namespace
}  // namespace morvia
