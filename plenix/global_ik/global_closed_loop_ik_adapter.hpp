#pragma once

#include <memory>
#include <string>

#include <Eigen/Core>

#include "plenix/ik/base_ik_solver.hpp"

namespace plenix::global_ik {

/// The two-arm closed-loop solver behind the common solver interface ("global_closed_loop").
///
/// Settings come from a GlobalClosedLoopIKConfig (error_threshold, max_iterations, dt,
/// damping_factor); every solve starts from the initial configuration, the first and second
/// registered frames are the left and right end effectors, and the solver's console output
/// is discarded. A clipped result whose pose error misses `error_threshold` raises.
class GlobalClosedLoopIKAdapter : public ik::BaseIKSolver {
 public:
  GlobalClosedLoopIKAdapter(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                            const Eigen::VectorXd& initial_joint_configuration);

  std::string class_name() const override { return "GlobalClosedLoopIKAdapter"; }

  /// Needs exactly two registered frames (InvalidArgumentError otherwise) and their poses;
  /// RuntimeError when the goals are not met within the threshold.
  ik::IKResult solve_ik(const ik::IKTargets& targets = {}) override;

  double error_threshold() const { return error_threshold_; }
  int max_iterations() const { return max_iterations_; }
  double dt() const { return dt_; }
  double damping_factor() const { return damping_factor_; }

 private:
  double error_threshold_ = 0.0001;
  int max_iterations_ = 1000;
  double dt_ = 0.1;
  double damping_factor_ = 0.1;
};

}  // namespace plenix::global_ik
