#pragma once

#include <optional>
#include <string>

#include "plenix/platform/diffik/task.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::platform::diffik {

/// Drives one frame to a target pose.
///
/// Error: the body twist e = log6(T_f^-1 T_target) (linear rows first).
/// Jacobian: Jlog6(T_target^-1 T_f) J_local, with J_local the frame Jacobian in the
/// frame's own axes, so that J dq is the first-order change of -e.
class FrameTask final : public Task {
 public:
  /// Costs weigh the three position rows and the three orientation rows.
  FrameTask(std::string frame_name, double position_cost, double orientation_cost, double gain = 1.0,
            double lm_damping = 0.0);

  const std::string& frame_name() const { return frame_name_; }
  double position_cost() const { return position_cost_; }
  double orientation_cost() const { return orientation_cost_; }

  void set_target(const rigid::SE3& target);
  /// The target becomes the frame's pose in `configuration`.
  void set_target_from_configuration(const Configuration& configuration);
  const std::optional<rigid::SE3>& target() const { return target_; }

  Eigen::Index dimension(const Configuration&) const override { return 6; }
  /// FailedPreconditionError when no target was set.
  void compute(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> error,
               Eigen::Ref<Eigen::MatrixXd> jacobian) const override;
  void weights(const Configuration& configuration, Eigen::Ref<Eigen::VectorXd> weights) const override;

 private:
  std::string frame_name_;
  double position_cost_;
  double orientation_cost_;
  std::optional<rigid::SE3> target_;
};

}  // namespace plenix::platform::diffik
