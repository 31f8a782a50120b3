#pragma once

#include <Eigen/Core>

#include "plenix/platform/diffik/configuration.hpp"

namespace plenix::platform::diffik {

/// A task of the differential step: an error e(q) and a Jacobian J such that the
/// displacement dq removes the fraction `gain` of the error when J dq = gain e.
/// Its share of the step's objective is
///   1/2 |W (J dq - gain e)|^2 + 1/2 lm_damping |W e|^2 |dq|^2,
/// with W = diag(cost) (one weight per error row).
class Task {
 public:
  Task(double gain, double lm_damping);
  virtual ~Task() = default;

  /// Number of error rows on this configuration.
  virtual Eigen::Index dimension(const Configuration& configuration) const = 0;
  /// Writes e(q) and J(q) (dimension x nv).
  virtual void compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> error,
                       Eigen::Ref<Eigen::MatrixXd> jacobian) const = 0;
  /// Row weights (dimension entries).
  virtual void weights(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> weights) const = 0;

  double gain() const { return gain_; }
  double lm_damping() const { return lm_damping_; }
  void set_gain(double gain);
  void set_lm_damping(double lm_damping);

 private:
  double gain_;
  double lm_damping_;
};

}  // namespace plenix::platform::diffik
