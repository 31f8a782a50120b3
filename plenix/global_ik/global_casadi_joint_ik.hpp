#pragma once

#include <Eigen/Core>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/global_ik/kinematic_chain_plot.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::global_ik {

/// How the nonlinear-programme solver runs IPOPT (not part of its record).
struct NlpSolveSettings {
  /// Most IPOPT iterations of one run, restoration-phase iterations included; the record's
  /// max_iterations bounds it further. This is what bounds a solve by default, so its outcome
  /// depends only on its input. A run that reaches it keeps its last iterate when that meets
  /// every row, otherwise the solve fails.
  int iteration_limit = 1400;
  /// Optional bound of one IPOPT run, seconds of processor time of the solving thread,
  /// checked at every iteration; infinity (the default) for none. A run it stops ends like
  /// one at the iteration limit. Processor time stretches on a busy machine (shared caches,
  /// context switches), so there such a run can stop earlier and answer differently.
  double time_limit = std::numeric_limits<double>::infinity();
  /// Newton steps on the Hessian of the Lagrangian (see JointIKProgramme::add_hessian).
  /// False: the earlier configuration, IPOPT's limited-memory quasi-Newton approximation
  /// (symmetric rank-one, 10 pairs) with the linear solver's own scaling, which takes
  /// several times as long; kept for comparisons.
  bool exact_hessian = true;
};

/// Global IK by one nonlinear programme over the whole configuration vector, solved by the
/// IPOPT interior-point method: pose costs, a pull towards the construction-time
/// configuration, joint-limit bounds, per-target pose-error rows and self-collision rows
/// between link segments ("global_casadi_joint").
///
/// Every solve starts from, and regularises towards, the configuration given at
/// construction; set_joint_pos does nothing. One instance must not solve on two threads at
/// once (the robot handle's buffers are written); separate instances may.
class GlobalCasadiJointIKSolver : public ik::BaseIKSolver {
 public:
  /// `config` must be a GlobalCasadiJointIKConfig that passes
  /// configs::check_global_casadi_joint_ik_config (InvalidArgumentError otherwise), held by
  /// reference: later changes reach the next solve, except `collision_threshold`, copied here.
  GlobalCasadiJointIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                            const Eigen::VectorXd& initial_joint_configuration);

  /// Solves for every frame of `target_pose_dict` (registered or not); the other targets are
  /// not read. InvalidArgumentError before anything is built for a missing or empty map, a
  /// pose that is not a finite 4x4 matrix, a frame the model lacks, or a record that no
  /// longer passes configs::check_global_casadi_joint_ik_config. A solver stop that is
  /// neither convergence nor an iteration or time limit with every row met gives
  /// (none, false, false) and the error line "Optimization failed: {status}".
  ik::IKResult solve_ik(const ik::IKTargets& targets = {}) override;

  std::string class_name() const override { return "GlobalCasadiJointIKSolver"; }

  /// Settings of the next solves. InvalidArgumentError for a negative iteration limit or a
  /// time limit that is negative or not a number (infinity: no limit); the settings are then
  /// left as they were.
  void set_solve_settings(const NlpSolveSettings& settings);
  const NlpSolveSettings& solve_settings() const { return solve_settings_; }

  double collision_threshold() const { return collision_threshold_; }
  const utils::JointLimits& joint_limits() const { return joint_limits_; }

  /// True when the two segments share an end frame.
  static bool _are_segments_adjacent(const std::string& j1_start, const std::string& j1_end,
                                     const std::string& j2_start, const std::string& j2_end);
  /// Smallest distance between segments p1-p2 and q1-q2.
  static double casadi_segment_dist(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, const Eigen::Vector3d& q1,
                                    const Eigen::Vector3d& q2);
  /// Rotation vector of R (see nlp_geometry.hpp).
  static Eigen::Vector3d rotation_matrix_to_angle_axis(const Eigen::Matrix3d& R);

  /// Draws initial and optimised chains, targets and shoulder triangles into `sink` and
  /// prints notices and end-effector errors to `out` (see kinematic_chain_plot.hpp).
  static void plot_robot_kinematic_chain(const KinematicChainPlotInput& input, ChartSink& sink,
                                         std::ostream& out = std::cout);

 private:
  const configs::GlobalCasadiJointIKConfig& record() const;

  double collision_threshold_;
  utils::JointLimits joint_limits_;
  NlpSolveSettings solve_settings_;
};

}  // namespace plenix::global_ik
