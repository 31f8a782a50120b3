/*
 * Checks the two gains that every barrier carries; subclasses supply h(q) and its Jacobian.
 */
#include "plenix/platform/diffik/barrier.hpp"

#include <cmath>

#include "plenix/platform/diffik/errors.hpp"

namespace plenix::platform::diffik {

Barrier::Barrier(double gain, double safe_displacement_gain)
    : gain_(gain), safe_displacement_gain_(safe_displacement_gain) {
  // The negated form also rejects NaN; a gain of zero is rejected, while a safe-displacement gain
  // of zero is allowed.
  if (!(gain > 0.0 && std::isfinite(gain))) throw InvalidArgumentError("Barrier gain must be positive and finite");
  if (!(safe_displacement_gain >= 0.0 && std::isfinite(safe_displacement_gain))) {
    throw InvalidArgumentError("Safe-displacement gain must be finite and non-negative");
  }
}

}  // namespace plenix::platform::diffik
