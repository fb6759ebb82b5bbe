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

void* operator new(std::size_t N) {
  if (Counting.Depth > 0) ++Counting.Allocations;
  if (void* p = std::malloc(N ? N : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }

namespace morvia::testing {

AllocationCounter::AllocationCounter() : start_(Counting.Allocations) { ++Counting.Depth; }
AllocationCounter::~AllocationCounter() { --Counting.Depth; }
size_t AllocationCounter::Count() const { return Counting.Allocations - start_; }

}  // namespace morvia::testing
