// Counts the heap allocations of the calling thread while counting is on
// (the test binary replaces the global operator new to do so).
#pragma once

#include <cstddef>

namespace morvia::testing {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  // False where the operators cannot be replaced (the address sanitizer's).
  static bool Available();
  // Allocations since construction.
  size_t Count() const;

 private:
  size_t start_;
};

}  // namespace morvia::testing
