#pragma once

#include <optional>

#include "plenix/platform/diffik/task.hpp"

namespace plenix::platform::diffik {

/// Drives the whole configuration to a target vector: e = q_target - q, J = I.
class PostureTask final : public Task {
 public:
  PostureTask(double cost, double lm_damping = 0.0, double gain = 1.0);

  double cost() const { return cost_; }

  /// Throws InvalidArgumentError for a non-finite vector (its size is checked when used).
  void set_target(const Eigen::VectorXd& target);
  const std::optional<Eigen::VectorXd>& target() const { return target_; }

  Eigen::Index dimension(const Configuration& configuration) const override;
  /// FailedPreconditionError without a target, InvalidArgumentError when its size is not nv.
  void compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> error,
               Eigen::Ref<Eigen::MatrixXd> jacobian) const override;
  void weights(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> weights) const override;

 private:
  double cost_;
  std::optional<Eigen::VectorXd> target_;
};

}  // namespace plenix::platform::diffik
