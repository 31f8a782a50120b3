#pragma once

#include <memory>
#include <string>

#include <Eigen/Core>

#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/pink_ik.hpp"

namespace plenix::global_ik {

/// Multi-start differential global IK ("global_pink"): a private LocalPinkIKSolver is driven
/// step by step from random collision-free starts until the pose error settles or the step
/// limit is reached; the best configuration seen over all starts is returned, and only when
/// its pose error is below `pose_error_threshold`. Runs on the calling thread.
class GlobalPinkIKSolver : public ik::BaseIKSolver {
 public:
  /// `config` must be a GlobalPinkIKConfig. The wrapped solver is built from its nested
  /// `local_pink_ik_config`; the scalar settings are copied.
  GlobalPinkIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                     const Eigen::VectorXd& initial_joint_configuration);

  std::string class_name() const override { return "GlobalPinkIKSolver"; }

  /// Registers the frame here, then in the wrapped solver.
  void add_target_frame(const std::string& frame_name) override;
  /// Unregisters the frame here, then in the wrapped solver (whose errors reach the caller).
  void remove_target_frame(const std::string& frame_name) override;
  /// Passed to the wrapped solver; the next solve starts from its own samples regardless.
  void set_joint_pos(const Eigen::VectorXd& qpos) override;

  /// `target_configuration` is not used.
  ik::IKResult solve_ik(const ik::IKTargets& targets = {}) override;

  const ik::LocalPinkIKSolver& local_ik_solver() const { return *local_ik_solver_; }
  int num_samples() const { return num_samples_; }
  double pose_error_threshold() const { return pose_error_threshold_; }
  bool avoid_self_collisions() const { return avoid_self_collisions_; }
  int max_iterations() const { return max_iterations_; }
  double convergence_threshold() const { return convergence_threshold_; }

 private:
  std::unique_ptr<ik::LocalPinkIKSolver> local_ik_solver_;
  int num_samples_ = 10;
  double pose_error_threshold_ = 0.0001;
  bool avoid_self_collisions_ = true;
  int max_iterations_ = 1000;
  double convergence_threshold_ = 1e-06;
};

}  // namespace plenix::global_ik
