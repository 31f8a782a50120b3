#include "plenix/platform/diffik/barrier.hpp"

#include <cmath>
#include <stdexcept>

namespace plenix::platform::diffik {

Barrier::Barrier(double gain, double safe_displacement_gain)
    : gain_(gain), safe_displacement_gain_(safe_displacement_gain) {
  if (!(gain > 0.0 && std::isfinite(gain))) throw std::invalid_argument("Barrier gain must be positive and finite");
  if (!(safe_displacement_gain >= 0.0 && std::isfinite(safe_displacement_gain))) {
    throw std::invalid_argument("Safe-displacement gain must be finite and non-negative");
  }
}

}  // namespace plenix::platform::diffik
