/*
 * Checks how record blocks are handed out, counted and reused, first on one thread and then across
 * two. AllocateRecordBlock and FreeRecordBlock must be given matching sizes, and RecordBlocksInUse
 * is compared with an earlier reading because other live records may already be counted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "loader/record_heap.h"

namespace morvia {
namespace {

TEST(RecordHeap, BlocksAreAlignedDistinctAndReusedBySize) {
  if (!RecordBlocksPooled()) GTEST_SKIP() << "records are plain heap blocks under the sanitizer";
  const long before = RecordBlocksInUse();
  std::vector<std::pair<void*, size_t>> blocks;
  std::set<uintptr_t> seen;
  for (int round = 0; round < 200; ++round)
    for (size_t size : {8u, 24u, 40u, 48u, 56u, 64u, 88u, 256u, 300u}) {
      void* p = AllocateRecordBlock(size);
      const auto a = reinterpret_cast<uintptr_t>(p);
      // Sizes that are multiples of 16 get 16-byte alignment, for example 48; others, such as 24
      // or 300, are held to 8.
      EXPECT_EQ(a % (size % 16 == 0 ? 16 : 8), 0u) << size;
      EXPECT_TRUE(seen.insert(a).second) << "handed out twice";
      std::memset(p, 0xAB, size);
      blocks.push_back({p, size});
    }
  EXPECT_EQ(RecordBlocksInUse() - before, 200 * 8);  // 300 bytes is a heap block of its own
  for (auto [p, size] : blocks) FreeRecordBlock(p, size);
  EXPECT_EQ(RecordBlocksInUse(), before);
  // A freed block serves the next record of its size class.
  void* again = AllocateRecordBlock(44);
  // No block of 44 bytes was requested before, so finding the address in seen shows that the size
  // was rounded up to a class with freed blocks.
  EXPECT_TRUE(seen.count(reinterpret_cast<uintptr_t>(again)));
  FreeRecordBlock(again, 44);
}

TEST(RecordHeap, BlockFreedOnAnotherThreadIsNeverHandedOutAgain) {
  if (!RecordBlocksPooled()) GTEST_SKIP() << "records are plain heap blocks under the sanitizer";
  void* made = AllocateRecordBlock(48);
  std::thread other([made] {
    const long before = RecordBlocksInUse();
    FreeRecordBlock(made, 48);
    // The count does not drop on the freeing thread, which did not allocate the block.
    EXPECT_EQ(RecordBlocksInUse(), before);
    for (int k = 0; k < 100; ++k) {
      // Freeing at once makes the next round likely to receive the same block again, so a foreign
      // block put on the free list would soon turn up.
      void* p = AllocateRecordBlock(48);
      EXPECT_NE(p, made);
      FreeRecordBlock(p, 48);
    }
  });
  other.join();
  for (int k = 0; k < 100; ++k) {
    void* p = AllocateRecordBlock(48);
    EXPECT_NE(p, made);
    FreeRecordBlock(p, 48);
  }
}

}  // namespace
}  // namespace morvia
