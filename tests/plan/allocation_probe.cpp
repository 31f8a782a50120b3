// Replaces the global operator new of the test program to count allocations while armed.

#include "allocation_probe.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local bool armed = false;
thread_local int count = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (armed) ++count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace plenix::plan::testing {

void arm_allocation_probe() {
  count = 0;
  armed = true;
}

int disarm_allocation_probe() {
  armed = false;
  return count;
}

}  // namespace plenix::plan::testing
