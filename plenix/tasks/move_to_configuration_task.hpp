#pragma once

#include "plenix/tasks/base_task.hpp"
#include "plenix/tasks/task_trajectory.hpp"

namespace plenix::tasks {

/// Plans from a start to a goal joint configuration, times the path and returns the samples.
/// Never sets the manager's joint state.
class MoveToConfigurationTask : public BaseTask {
 public:
  struct Options {
    std::shared_ptr<MotionManager> motion_manager{};
    std::optional<std::string> robot_type = "orun_1";
    std::optional<JointMap> initial_joint_configuration{};
    bool visualize = true;
    std::optional<std::vector<std::string>> joint_regions_to_lock{};
    std::string planner_type = "ompl";
    double frequency = 50.0;
    ManagerOptions manager_options{};
    ManagerFactory manager_factory{};
  };

  struct RunOptions {
    JointMap goal_configuration_dict{};
    /// Absent: the manager's current joint mapping.
    std::optional<JointMap> start_configuration_dict{};
    double control_frequency = 100.0;
    bool generate_trajectory = true;
    std::string planner_type = "ompl";
    std::string trajectory_method = "toppra";
    bool visualize_result = true;
  };

  explicit MoveToConfigurationTask(const Options& options);

  TaskTrajectory run(const RunOptions& options);

  static std::string _format_joint_table(const JointMap& start, const JointMap& goal) {
    return format_joint_table(start, goal);
  }
};

}  // namespace plenix::tasks
