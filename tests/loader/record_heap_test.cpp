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
  void* keep = AllocateRecordBlock(16);  // so that the heap is never empty below
  const long before = RecordBlocksInUse();
  std::vector<std::pair<void*, size_t>> blocks;
  std::set<uintptr_t> seen;
  for (int round = 0; round < 200; ++round)
    for (size_t size : {8u, 24u, 40u, 48u, 56u, 64u, 88u, 256u, 300u}) {
      void* p = AllocateRecordBlock(size);
      const auto a = reinterpret_cast<uintptr_t>(p);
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
  EXPECT_TRUE(seen.count(reinterpret_cast<uintptr_t>(again)));
  FreeRecordBlock(again, 44);
  FreeRecordBlock(keep, 16);
}

// Once no block is in use, the heap hands out the same blocks in the same
// order as a fresh one, not those of the free lists in the order they were
// freed.
TEST(RecordHeap, EmptiedHeapHandsOutBlocksAsAFreshOne) {
  if (!RecordBlocksPooled()) GTEST_SKIP() << "records are plain heap blocks under the sanitizer";
  std::thread fresh([] {  // a heap of its own, with nothing in use
    auto size = [](size_t K) -> size_t { return K % 3 == 0 ? 24 : 56; };
    auto fill = [&] {
      std::vector<void*> blocks;
      for (size_t k = 0; k < 60000; ++k) blocks.push_back(AllocateRecordBlock(size(k)));  // a few slabs
      return blocks;
    };
    std::vector<void*> first = fill();
    for (size_t k = 0; k < first.size(); ++k) FreeRecordBlock(first[k], size(k));
    EXPECT_EQ(RecordBlocksInUse(), 0);
    std::vector<void*> second = fill();
    EXPECT_TRUE(second == first);
    for (size_t k = 0; k < second.size(); ++k) FreeRecordBlock(second[k], size(k));
  });
  fresh.join();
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
