// The blocks of the records a thread reads.
//
// A unit has one record per declaration, type and import: hundreds of
// thousands of small objects in a library, kept while other units use them.
// malloc adds 8 to 24 bytes to each; here a record takes its size rounded to
// 8 bytes from slabs of the thread's own, and a freed block is kept for the
// next record of that size class. Once no block is in use, records are cut
// from the slabs again in order, as from fresh ones.
//
// A thread frees the records it made (units never move between threads). A
// block freed on another thread is left unused, so it can never be handed out
// twice. The slabs go back when the thread ends with no block in use.
#pragma once

#include <cstddef>

namespace morvia {

void* AllocateRecordBlock(std::size_t Size);
void FreeRecordBlock(void* Block, std::size_t Size) noexcept;

// Whether records come from the slabs (not under the address sanitizer),
// and the blocks in use on this thread (for tests).
bool RecordBlocksPooled();
long RecordBlocksInUse();

}  // namespace morvia
