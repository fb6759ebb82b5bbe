/*
 * Replaces the global allocation operators to count heap requests per thread while at least one
 * counter object is alive. The running total is never reset: a counter remembers it at
 * construction and reports the difference, so counters can be nested.
 */
#include "support/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

struct TCounting {
  int Depth = 0;
  size_t Allocations = 0;
};
thread_local TCounting Counting;

}  // namespace

// The address sanitizer brings its own operators, which find mismatched
// allocations; there the counter counts nothing.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t N) {
  if (Counting.Depth > 0) ++Counting.Allocations;
  // malloc(0) may return null, which would look like exhausted memory, so one byte is requested
  // instead.
  if (void* p = std::malloc(N ? N : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array is counted once.
void* operator new[](std::size_t N) { return operator new(N); }
void* operator new(std::size_t N, const std::nothrow_t&) noexcept {
  if (Counting.Depth > 0) ++Counting.Allocations;
  return std::malloc(N ? N : 1);
}
void* operator new[](std::size_t N, const std::nothrow_t& T) noexcept { return operator new(N, T); }
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }
#endif

namespace morvia::testing {

bool AllocationCounter::Available() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

// With a total of 5 at construction and 3 allocations since, Count gives 3.
AllocationCounter::AllocationCounter() : start_(Counting.Allocations) { ++Counting.Depth; }
AllocationCounter::~AllocationCounter() { --Counting.Depth; }
size_t AllocationCounter::Count() const { return Counting.Allocations - start_; }

}  // namespace morvia::testing
