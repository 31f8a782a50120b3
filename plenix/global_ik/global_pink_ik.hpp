#pragma once

#include <memory>
#include <string>

#include <Eigen/Core>

#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/pink_ik.hpp"

namespace plenix::global_ik {

/// Multi-start differential global IK ("global_pink"): a private LocalPinkIKSolver is driven
/// step by step from random starts, free at the wrapped solver's collision margin, until the
/// pose error settles or the step limit is reached. The starts are the draws of lowest pose
/// error (five draws per start), and a start takes the coordinates of the frame groups that
/// earlier starts reached (as the hybrid solver's do). Each start's best configuration is then
/// polished by a few damped Gauss-Newton steps (within the limits, free at the margin). An
/// answer is returned only when it is accurate: pose error below `pose_error_threshold`,
/// every frame within 1 mm and 0.01 rad of its target, and free at the clearance set by
/// `set_collision_clearance`; the search ends at the first accurate start. Runs on the
/// calling thread.
class GlobalPinkIKSolver : public ik::BaseIKSolver {
 public:
  /// `config` must be a GlobalPinkIKConfig. The wrapped solver is built from its nested
  /// `local_pink_ik_config` (at a configuration free at its margin when the given one is not,
  /// then set to the given one); the scalar settings are checked and copied.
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

  /// Finite and non-negative (m); InvalidArgumentError otherwise.
  void set_collision_clearance(double clearance) override;
  double collision_clearance() const override { return clearance_; }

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
  double collision_margin_ = 0.02;
  double clearance_ = 0.0;
};

}  // namespace plenix::global_ik
