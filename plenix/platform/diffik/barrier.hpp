#pragma once

#include <Eigen/Core>

#include "plenix/platform/diffik/configuration.hpp"

namespace plenix::platform::diffik {

/// A barrier h(q) >= 0 kept by the step through the linear condition
///   J dq >= -gain * dt * h(q)        (J = dh/dq),
/// so h may shrink at most at the rate gain * h. It also adds the safe-displacement
/// regularisation 1/2 (safe_displacement_gain / |J|_F^2) |dq|^2 to the objective.
class Barrier {
 public:
  Barrier(double gain, double safe_displacement_gain);
  virtual ~Barrier() = default;

  /// Number of rows of h on this configuration (0 is allowed).
  virtual Eigen::Index dimension(const Configuration& configuration) const = 0;
  /// Writes h(q) and J(q) (dimension x nv).
  virtual void compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> values,
                       Eigen::Ref<Eigen::MatrixXd> jacobian) const = 0;

  double gain() const { return gain_; }
  double safe_displacement_gain() const { return safe_displacement_gain_; }

 private:
  double gain_;
  double safe_displacement_gain_;
};

}  // namespace plenix::platform::diffik
