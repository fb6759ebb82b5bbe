/*
 * With MORVIA_ALLOC_METER defined, replaces the plain global operator new and delete so that the
 * requested sizes of live blocks are summed and the highest sum is kept. A reset makes the present
 * sum the base from which the peak is measured. Without the macro, stubs report an inactive meter
 * and a zero peak.
 */
#include "alloc_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(MORVIA_ALLOC_METER)

namespace {

std::atomic<size_t> Held{0};
std::atomic<size_t> Base{0};
std::atomic<size_t> Peak{0};

// Each block carries its size in front, at the alignment new guarantees.
constexpr size_t kHead = alignof(std::max_align_t);

void* Take(size_t N) {
  void* p = std::malloc(N + kHead);
  if (!p) return nullptr;
  *static_cast<size_t*>(p) = N;
  size_t now = Held.fetch_add(N) + N;
  size_t peak = Peak.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
  }
  return static_cast<char*>(p) + kHead;
}

void Give(void* P) {
  if (!P) return;
  void* head = static_cast<char*>(P) - kHead;
  Held.fetch_sub(*static_cast<size_t*>(head));
  std::free(head);
}

}  // namespace

void* operator new(size_t N) {
  if (void* p = Take(N)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t N) {
  if (void* p = Take(N)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t N, const std::nothrow_t&) noexcept { return Take(N); }
void* operator new[](size_t N, const std::nothrow_t&) noexcept { return Take(N); }
void operator delete(void* P) noexcept { Give(P); }
void operator delete[](void* P) noexcept { Give(P); }
void operator delete(void* P, size_t) noexcept { Give(P); }
void operator delete[](void* P, size_t) noexcept { Give(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { Give(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { Give(P); }

namespace morvia::fuzz {
bool AllocMeterActive() { return true; }
void AllocMeterReset() {
  Base = Held.load();
  // Copied from Base, not from Held again, so that the peak starts at exactly zero even if another
  // thread allocates in between.
  Peak = Base.load();
}
size_t AllocMeterPeak() { return Peak.load() - Base.load(); }
}  // namespace morvia::fuzz

#else

namespace morvia::fuzz {
bool AllocMeterActive() { return false; }
void AllocMeterReset() {}
size_t AllocMeterPeak() { return 0; }
}  // namespace morvia::fuzz

#endif
