#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/platform/wholebody/solver.hpp"

namespace plenix::ik {

/// The whole-body local solver ("local_placo"): each `solve_ik` makes one step of the
/// whole-body engine over the handle's (possibly reduced) model, with frame, posture,
/// regularisation and manipulability tasks and hard joint-limit, velocity-limit and
/// collision constraints. The collision constraint covers the robot's pairs and, with the same
/// margin, every obstacle pair of the handle, following obstacles added or moved later.
/// Accepted steps are kept; a colliding (avoidance on) or out-of-limits result is rolled back.
class LocalPlacoIKSolver : public BaseIKSolver {
 public:
  /// `config` must be a LocalPlacoIKConfig; the handle must have `urdf_path` set. Writes no
  /// file: the SRDF's pair filter is computed in memory.
  LocalPlacoIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                     const Eigen::VectorXd& initial_joint_configuration);

  std::string class_name() const override { return "LocalPlacoIKSolver"; }

  /// Registers the frame and gives it a frame task at its current pose (and a
  /// manipulability task when that weight is positive).
  void add_target_frame(const std::string& frame_name) override;
  void remove_target_frame(const std::string& frame_name) override;
  /// A posture task holding the current joint values.
  void add_posture_task() override;
  void remove_posture_task();

  IKResult solve_ik(const IKTargets& targets = {}) override;
  /// One value per joint, finite; InvalidArgumentError otherwise, and nothing changes.
  void set_joint_pos(const Eigen::VectorXd& qpos) override;

  double dt() const { return dt_; }
  bool avoid_self_collisions() const { return avoid_self_collisions_; }
  double collision_margin() const { return collision_margin_; }
  double collision_trigger() const { return collision_trigger_; }
  double position_weight() const { return position_weight_; }
  double orientation_weight() const { return orientation_weight_; }
  double regularization_weight() const { return regularization_weight_; }
  double manipulability_weight() const { return manipulability_weight_; }
  const platform::wholebody::KinematicsSolver& engine() const { return *solver_; }
  const OrderedMap<std::string, std::shared_ptr<platform::wholebody::FrameTask>>& frame_tasks() const {
    return frame_tasks_;
  }
  const OrderedMap<std::string, std::shared_ptr<platform::wholebody::ManipulabilityTask>>& manipulability_tasks()
      const {
    return manipulability_tasks_;
  }
  const std::shared_ptr<platform::wholebody::JointsTask>& posture_task() const { return posture_task_; }
  const std::shared_ptr<platform::wholebody::SelfCollisionConstraint>& collision_constraint() const {
    return collision_constraint_;
  }
  const std::shared_ptr<platform::wholebody::RegularizationTask>& regularization_task() const {
    return regularization_task_;
  }

 protected:
  /// Writes qpos into the engine (checked as set_joint_pos says).
  void _set_placo_state(const Eigen::VectorXd& qpos);

 private:
  /// Robot pairs of the constraint: the SRDF-filtered pairs of the full description found in
  /// the handle's model (the handle's own robot pairs without an SRDF).
  std::vector<platform::rigid::CollisionPair> robot_pairs() const;
  /// The handle's objects with the robot pairs and every pair of the handle that holds an
  /// obstacle object.
  std::shared_ptr<platform::rigid::GeometryModel> constraint_geometry();
  /// Rebuilds the constraint when obstacles were added to or moved in the handle's
  /// collision model since it was built.
  void follow_obstacles();

  double dt_ = 0.02;
  bool avoid_self_collisions_ = true;
  double collision_margin_ = 0.02;
  double collision_trigger_ = 0.04;
  double position_weight_ = 1.0;
  double orientation_weight_ = 1.0;
  double regularization_weight_ = 1e-6;
  double manipulability_weight_ = 0.0;
  std::unique_ptr<platform::wholebody::KinematicsSolver> solver_;
  std::shared_ptr<platform::wholebody::SelfCollisionConstraint> collision_constraint_;
  std::vector<platform::rigid::CollisionPair> robot_pairs_;
  std::size_t handle_pairs_ = 0;  // pairs of the handle's model when the constraint was built
  std::shared_ptr<platform::wholebody::RegularizationTask> regularization_task_;
  OrderedMap<std::string, std::shared_ptr<platform::wholebody::ManipulabilityTask>> manipulability_tasks_;
  OrderedMap<std::string, std::shared_ptr<platform::wholebody::FrameTask>> frame_tasks_;
  std::shared_ptr<platform::wholebody::JointsTask> posture_task_;
};

}  // namespace plenix::ik
