#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>

#include "plenix/plan/plan.hpp"
#include "plenix/tasks/base_task.hpp"
#include "plenix/tasks/move_to_pose_task.hpp"
#include "plenix/tasks/task_trajectory.hpp"

namespace plenix::tasks {

/// One phase of a box carry: its trajectory and the seconds its planning took.
struct PhaseTrajectory : TaskTrajectory {
  double compute_time = 0.0;
};

/// Phase name to its record, in phase order.
using BoxCarryResult = OrderedMap<std::string, PhaseTrajectory>;

/// Carries a box held between both hands through six phases (pre_grasp, grasp, lift,
/// pre_place, place, post_place), each a two-hand pose goal for the MoveToPoseTask it owns
/// on the same manager, each starting where the previous one ended. Plans only.
class MoveBoxTask : public BaseTask {
 public:
  struct Options {
    std::shared_ptr<MotionManager> motion_manager{};
    std::optional<std::string> robot_type = "orun_1";
    std::optional<JointMap> initial_joint_configuration{};
    bool visualize = true;
    std::optional<std::vector<std::string>> joint_regions_to_lock{};
    std::string end_effector_frame = "L_ee";
    double frequency = 50.0;
    ManagerOptions manager_options{};
    ManagerFactory manager_factory{};
  };

  struct RunOptions {
    /// Hand poses at the grasp and at the place location: exactly "R_ee" and "L_ee".
    plan::PoseMap grasp_pose_dict{};
    plan::PoseMap place_pose_dict{};
    /// Offsets in world axes; the y component is mirrored for the left hand.
    Eigen::VectorXd pre_grasp_offset = Eigen::Vector3d(0.0, -0.1, 0.0);
    Eigen::VectorXd lift_offset = Eigen::Vector3d(0.0, 0.0, 0.1);
    Eigen::VectorXd pre_place_offset = Eigen::Vector3d(0.0, 0.0, 0.1);
    Eigen::VectorXd post_place_offset = Eigen::Vector3d(0.0, -0.1, 0.0);
    /// Absent: the manager's current joint mapping.
    std::optional<JointMap> start_configuration_dict{};
    double control_frequency = 100.0;
    bool generate_trajectory = true;
    std::string planner_type = "interpolation";
    /// Untimed and blind to the joint limits; pass "toppra" for a timed carry.
    std::string trajectory_method = "gaussian";
    /// Playback happens only when the task was also built with `visualize`.
    bool visualize_result = true;
    bool use_global_ik = true;
  };

  explicit MoveBoxTask(const Options& options);

  /// A copy of `pose_dict` with both hands shifted by `offset`, the left hand's y mirrored.
  /// FailedPreconditionError unless the frames are exactly "R_ee" and "L_ee" and the
  /// offset has 3 values.
  static plan::PoseMap _compute_offset_pose(const plan::PoseMap& pose_dict, const Eigen::VectorXd& offset);

  /// Plans the six phases in order. A failed phase ends the run with RuntimeError
  /// "Move box task failed at {phase} phase: {e}", the phase's error nested.
  BoxCarryResult run(const RunOptions& options);

  std::string end_effector_frame;
  std::shared_ptr<MoveToPoseTask> move_to_pose_task;
};

}  // namespace plenix::tasks
