#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/differential_core.hpp"

namespace plenix::ik {

/// The default local IK solver ("local_pink"): one differential step per `solve_ik`, as a
/// QP over frame tasks, an optional posture task, per-joint damping, the joint limits and a
/// self-collision barrier. The step never moves the solver; only `set_joint_pos` does.
class LocalPinkIKSolver : public BaseIKSolver {
 public:
  /// `config` must be a LocalPinkIKConfig; its settings are copied, and the record is not
  /// read again. Fails with InvalidArgumentError when a collision pair is closer than the
  /// collision margin at the start (avoidance on) or the QP back-end is not offered.
  LocalPinkIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                    const Eigen::VectorXd& initial_joint_configuration);

  std::string class_name() const override { return "LocalPinkIKSolver"; }

  /// Registers the frame and gives it a frame task aimed at its current pose.
  void add_target_frame(const std::string& frame_name) override;
  /// Unregisters the frame and drops its task; KeyError when no task is stored under it.
  void remove_target_frame(const std::string& frame_name) override;
  /// Adds (or replaces) the posture task, without a target.
  void add_posture_task() override;
  void remove_posture_task();

  /// One step from the current configuration towards `target_pose_dict` (and
  /// `target_configuration` through the posture task). Positions with rotations are not
  /// accepted. A candidate in collision (avoidance on) or outside the limits is not
  /// returned: the current configuration is, with the candidate's flags.
  IKResult solve_ik(const IKTargets& targets = {}) override;

  /// Makes `qpos` the current configuration (nq finite values).
  void set_joint_pos(const Eigen::VectorXd& qpos) override;

  double dt() const { return core_.dt; }
  bool avoid_self_collisions() const { return core_.avoid_self_collisions; }
  int collision_pairs() const { return core_.collision_pairs; }
  double collision_margin() const { return core_.collision_margin; }
  const std::string& qp_solver() const { return core_.qp_solver; }
  double safety_buffer() const { return core_.safety_buffer; }
  const TaskMap& task_dict() const { return core_.task_dict; }
  const platform::diffik::Configuration& configuration() const { return *core_.configuration; }
  const std::vector<std::shared_ptr<platform::diffik::Barrier>>& barriers() const { return core_.barriers; }
  const Eigen::VectorXd& damping_weights() const { return core_.damping; }

 protected:
  /// One damping value per degree of freedom from the record.
  Eigen::VectorXd _get_damping_weights(const configs::IKDampingWeightsConfig& ik_damping_weights_config) const;

 private:
  detail::DifferentialCore core_;
};

}  // namespace plenix::ik
