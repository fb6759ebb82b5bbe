#include "loader/record_heap.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__unix__)
#include <sys/mman.h>
#endif

// Under the address sanitizer every record is a heap block of its own, so
// that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define MORVIA_PLAIN_RECORD_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MORVIA_PLAIN_RECORD_BLOCKS 1
#endif
#endif

namespace morvia {

#ifdef MORVIA_PLAIN_RECORD_BLOCKS

void* AllocateRecordBlock(std::size_t Size) { return ::operator new(Size); }
void FreeRecordBlock(void* Block, std::size_t) noexcept { ::operator delete(Block); }
bool RecordBlocksPooled() { return false; }
long RecordBlocksInUse() { return 0; }

#else

namespace {

constexpr std::size_t kGrain = 8;
constexpr std::size_t kLargest = 256;  // larger records are heap blocks of their own
constexpr std::size_t kSlabBytes = std::size_t{1} << 20;

struct TFreeBlock {
  TFreeBlock* Next;
};

struct TRecordHeap;

// The head of every slab; slabs are aligned to their size, so a block finds
// its slab by its address.
struct alignas(16) TSlab {
  const TRecordHeap* Owner;
  TSlab* Next;
};

// Plain data, without a destructor: records freed by the destructors of
// other thread state, after the exit guard below, still find it.
struct TRecordHeap {
  TFreeBlock* Free[kLargest / kGrain + 1];
  TSlab* Slabs;  // those in use, the one blocks are cut from first
  TSlab* Spare;  // emptied, cut from again before a new one is mapped
  char* Cur;
  std::size_t Left;
  long Live;
  bool GuardArmed;
  bool Exiting;
};

thread_local TRecordHeap RecordHeap{};

// Slabs are mapped on their own where the system allows: from the heap, an
// aligned megabyte leaves pieces around it that other blocks then fill.
void* MapSlab() {
#if defined(__unix__)
  const std::size_t span = 2 * kSlabBytes;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = (at + kSlabBytes - 1) & ~(std::uintptr_t{kSlabBytes} - 1);
  if (aligned > at) munmap(m, aligned - at);
  if (aligned + kSlabBytes < at + span) munmap(reinterpret_cast<void*>(aligned + kSlabBytes), at + span - aligned - kSlabBytes);
  return reinterpret_cast<void*>(aligned);
#else
  return std::aligned_alloc(kSlabBytes, kSlabBytes);
#endif
}

void UnmapSlab(void* Slab) {
#if defined(__unix__)
  munmap(Slab, kSlabBytes);
#else
  std::free(Slab);
#endif
}

void ReleaseSlabs(TRecordHeap& H) {
  for (TSlab* list : std::array<TSlab*, 2>{H.Slabs, H.Spare})
    for (TSlab* s = list; s;) {
      TSlab* next = s->Next;
      UnmapSlab(s);
      s = next;
    }
  const bool exiting = H.Exiting;
  H = TRecordHeap{};
  H.Exiting = exiting;
  H.GuardArmed = true;
}

// With no block in use, the next records are cut from the slabs again in
// address order rather than taken from the free lists. Those lists hold the
// blocks in the order the last units were freed: records read one after the
// other would lie scattered over the slabs, and walking a unit's chains (to
// list or to free it) would miss the cache at nearly every record.
void EmptySlabs(TRecordHeap& H) {
  while (TSlab* s = H.Slabs) {  // newest first in, so the oldest is cut from first again
    H.Slabs = s->Next;
    s->Next = H.Spare;
    H.Spare = s;
  }
  for (TFreeBlock*& f : H.Free) f = nullptr;
  H.Cur = nullptr;
  H.Left = 0;
}

// Gives the slabs back when the thread ends, or, when records are still in
// use then, once the last of them is freed.
struct TRecordHeapExit {
  ~TRecordHeapExit() {
    RecordHeap.Exiting = true;
    if (RecordHeap.Live == 0) ReleaseSlabs(RecordHeap);
  }
};

thread_local TRecordHeapExit RecordHeapExit;

char* NewSlab(TRecordHeap& H) {
  if (!H.GuardArmed) {
    H.GuardArmed = true;
    TRecordHeapExit* guard = &RecordHeapExit;  // its first use arms the destructor
    static_cast<void>(guard);
  }
  void* m = H.Spare;
  if (m) {
    H.Spare = H.Spare->Next;
  } else {
    m = MapSlab();
    if (!m) throw std::bad_alloc();
  }
  auto* s = static_cast<TSlab*>(m);
  s->Owner = &H;
  s->Next = H.Slabs;
  H.Slabs = s;
  H.Left = kSlabBytes - sizeof(TSlab);
  return static_cast<char*>(m) + sizeof(TSlab);
}

}  // namespace

void* AllocateRecordBlock(std::size_t Size) {
  if (Size > kLargest) return ::operator new(Size);
  TRecordHeap& h = RecordHeap;
  const std::size_t cls = Size == 0 ? 1 : (Size + kGrain - 1) / kGrain;
  if (TFreeBlock* b = h.Free[cls]) {
    h.Free[cls] = b->Next;
    ++h.Live;
    return b;
  }
  const std::size_t bytes = cls * kGrain;
  // A size that is a multiple of 16 may belong to a type aligned to 16.
  const std::size_t pad = bytes % 16 == 0 ? reinterpret_cast<std::uintptr_t>(h.Cur) % 16 : 0;
  if (h.Left < pad + bytes) {
    h.Cur = NewSlab(h);
  } else {
    h.Cur += pad;
    h.Left -= pad;
  }
  void* p = h.Cur;
  h.Cur += bytes;
  h.Left -= bytes;
  ++h.Live;
  return p;
}

void FreeRecordBlock(void* Block, std::size_t Size) noexcept {
  if (!Block) return;
  if (Size > kLargest) {
    ::operator delete(Block);
    return;
  }
  TRecordHeap& h = RecordHeap;
  const auto* slab = reinterpret_cast<const TSlab*>(reinterpret_cast<std::uintptr_t>(Block) & ~(kSlabBytes - 1));
  if (slab->Owner != &h) return;  // made on another thread: left unused
  const std::size_t cls = Size == 0 ? 1 : (Size + kGrain - 1) / kGrain;
  auto* b = static_cast<TFreeBlock*>(Block);
  b->Next = h.Free[cls];
  h.Free[cls] = b;
  if (--h.Live == 0) {
    if (h.Exiting)
      ReleaseSlabs(h);
    else
      EmptySlabs(h);
  }
}

bool RecordBlocksPooled() { return true; }
long RecordBlocksInUse() { return RecordHeap.Live; }

#endif

}  // namespace morvia
