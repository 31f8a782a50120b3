#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>

#include "plenix/platform/rigid/se3.hpp"
#include "plenix/tasks/base_task.hpp"
#include "plenix/tasks/move_to_pose_task.hpp"

namespace plenix::tasks {

/// A change of one frame's pose: an offset in world axes and roll, pitch, yaw in radians.
struct RelativePose {
  Eigen::VectorXd relative_position = Eigen::Vector3d::Zero();
  Eigen::VectorXd relative_rpy = Eigen::Vector3d::Zero();
};

/// Moves frames by changes relative to their poses at the start configuration, through the
/// MoveToPoseTask it owns on the same manager.
class MoveToRelativePoseTask : public BaseTask {
 public:
  using Options = MoveToPoseTask::Options;

  struct RunOptions {
    OrderedMap<std::string, RelativePose> relative_poses_dict{};
    /// Absent: the manager's current joint mapping.
    std::optional<JointMap> start_configuration_dict{};
    double control_frequency = 100.0;
    bool generate_trajectory = true;
    std::string planner_type = "interpolation";
    std::string trajectory_method = "toppra";
    bool visualize_result = true;
    bool use_global_ik = true;
  };

  explicit MoveToRelativePoseTask(const Options& options);

  /// The rotation turned on the left (about world-parallel axes through the frame's origin),
  /// the offset added in world axes. InvalidArgumentError unless both changes have 3 values.
  static platform::rigid::SE3 _compute_absolute_pose(const platform::rigid::SE3& current_pose,
                                                     const Eigen::VectorXd& relative_position,
                                                     const Eigen::VectorXd& relative_rpy);

  /// Sets the manager to the start configuration, then moves every named frame by its change.
  TaskTrajectory run(const RunOptions& options);

  std::shared_ptr<MoveToPoseTask> move_to_pose_task;
};

}  // namespace plenix::tasks
