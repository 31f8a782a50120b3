#pragma once

// Allocates and frees blocks of random sizes until `stop` is set: keeps the allocator busy
// (and its locks taken) beside the work under test.

#include <atomic>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

namespace plenix::test_support {

inline void churn_heap(const std::atomic<bool>& stop, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> size(16, 1 << 16);
  std::vector<std::unique_ptr<char[]>> blocks(64);
  while (!stop) {
    auto& block = blocks[rng() % blocks.size()];
    block = std::make_unique<char[]>(size(rng));
    block[0] = 1;
  }
}

}  // namespace plenix::test_support
