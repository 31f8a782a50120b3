#include "plenix/platform/diffik/limits.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenix::platform::diffik {

void displacement_limits(const Configuration& configuration, double dt, double position_gain,
                         Eigen::Ref<Eigen::VectorXd> lower, Eigen::Ref<Eigen::VectorXd> upper) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const rigid::Model& model = configuration.model();
  const Eigen::VectorXd& q = configuration.q();
  for (Eigen::Index i = 0; i < model.nv(); ++i) {
    const double q_min = model.lower_position_limit(i);
    const double q_max = model.upper_position_limit(i);
    const double buffer = std::min(configuration.safety_buffer(), 0.5 * (q_max - q_min));
    const double v_max = model.velocity_limit(i);
    const double step = std::isfinite(v_max) ? dt * v_max : kInf;

    double lo = std::isfinite(q_min) ? position_gain * (q_min + buffer - q(i)) : -kInf;
    double hi = std::isfinite(q_max) ? position_gain * (q_max - buffer - q(i)) : kInf;
    // Outside the limits: return at most at full speed.
    lo = std::min(lo, step);
    hi = std::max(hi, -step);
    lower(i) = std::max(lo, -step);
    upper(i) = std::min(hi, step);
  }
}

}  // namespace plenix::platform::diffik
