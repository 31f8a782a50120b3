#pragma once

#include <Eigen/Core>
#include <tuple>
#include <utility>

#include "plenix/tasks/base_task.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {

/// Finds a collision-free configuration near the manager's current one and hands it back;
/// never sets the manager's joint state.
class MoveOutOfSelfCollisionTask : public BaseTask {
 public:
  struct Options {
    std::shared_ptr<MotionManager> motion_manager{};
    std::optional<std::string> robot_type = "orun_1";
    std::optional<JointMap> initial_joint_configuration{};
    bool visualize = true;
    std::optional<std::vector<std::string>> joint_regions_to_lock{};
    int num_samples = 1000;
    double range_size = 0.3;
    std::string planner_type = "both";
    double frequency = 50.0;
    ManagerOptions manager_options{};
    ManagerFactory manager_factory{};
  };

  /// (initially in collision, found a free configuration, joint mapping).
  using RunResult = std::tuple<bool, bool, JointMap>;

  /// InvalidArgumentError for a negative `num_samples` or a negative or non-finite `range_size`.
  explicit MoveOutOfSelfCollisionTask(const Options& options);

  int num_samples;
  double range_size;

  /// Self-collision at `qpos` with every pair evaluated; distances above 100 are negated.
  utils::CollisionCheckResult check_self_collision(const Eigen::VectorXd& qpos, double distance_padding = 0.02);
  /// Samples around the current configuration, then refines and simplifies the nearest free sample.
  std::pair<bool, JointMap> move_out_of_self_collision();
  /// The first free configuration on the straight line from a colliding start to a free goal.
  JointMap find_first_collision_free_configuration(const JointMap& start_in_collision_configuration,
                                                   const JointMap& goal_collsion_free_configuration);
  /// The start with one arm (left first) taken from the free configuration, when that is free.
  JointMap simplify_collision_free_configuration(const JointMap& start_in_collision_configuration,
                                                 const JointMap& collision_free_configuration);
  RunResult run();

 private:
  utils::RobotWrapper& robot() const;
  Eigen::VectorXd noisy_sample(const Eigen::VectorXd& current, const utils::JointLimits& limits) const;
};

}  // namespace plenix::tasks
