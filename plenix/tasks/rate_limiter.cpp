/*
 * Paces a loop on a fixed steady-clock schedule whose first tick is one period after construction.
 */
#include "plenix/tasks/rate_limiter.hpp"

#include <cmath>
#include <thread>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix::tasks {

RateLimiter::RateLimiter(double frequency) : frequency_(frequency) {
  if (!std::isfinite(frequency) || frequency <= 0.0)
    throw InvalidArgumentError("Rate frequency must be positive and finite, got " + format_number(frequency));
  period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frequency));
  next_ = Clock::now() + period_;
}

void RateLimiter::sleep() {
  const auto now = Clock::now();
  if (now < next_) {
    std::this_thread::sleep_until(next_);
    next_ += period_;
  } else {
    // Missed ticks are skipped, never caught up in a burst.
    const auto behind = (now - next_) / period_;
    // With a 10 ms period and 25 ms late, behind is 2 and next_ moves 30 ms, to the first tick
    // still ahead.
    next_ += period_ * (behind + 1);
  }
}

}  // namespace plenix::tasks
