#pragma once

#include <chrono>

namespace plenix::tasks {

/// Paces a loop at a fixed rate on the steady clock: each `sleep` waits for the next tick
/// of a fixed schedule, so late iterations do not accumulate drift.
class RateLimiter {
 public:
  /// InvalidArgumentError unless `frequency` is finite and positive.
  explicit RateLimiter(double frequency);

  void sleep();
  double frequency() const { return frequency_; }

 private:
  using Clock = std::chrono::steady_clock;
  double frequency_;
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace plenix::tasks
