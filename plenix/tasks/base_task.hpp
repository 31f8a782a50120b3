#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/tasks/rate_limiter.hpp"

namespace plenix {
class MotionManager;
struct MotionManagerOptions;
}  // namespace plenix

namespace plenix::tasks {

/// The manager options a task hands on unchanged when it builds its manager.
struct ManagerOptions {
  std::optional<std::string> local_ik_solver_type;
  std::shared_ptr<configs::IKConfig> custom_local_ik_config;
  std::optional<std::string> visualizer_type;
  std::optional<std::filesystem::path> custom_urdf_path;
  std::optional<std::filesystem::path> custom_srdf_path;
  std::optional<std::vector<std::string>> joints_to_lock;
  std::optional<std::vector<std::string>> target_frames;
};

/// Builds a manager from its full option set (test seam; default: the MotionManager constructor).
using ManagerFactory = std::function<std::shared_ptr<MotionManager>(const MotionManagerOptions&)>;

/// Task-level planner names to the manager's set-up names ("auto" -> "both").
std::string translate_planner_type(const std::string& planner_type);

/// The common base of the ready-made tasks: one manager for the task's lifetime (the
/// caller's, shared, or one built for `robot_type`) and a rate limiter no task uses itself.
class BaseTask {
 public:
  /// Every task's options begin with `motion_manager`, then `robot_type`,
  /// `initial_joint_configuration`, `visualize`, `joint_regions_to_lock`:
  /// `{.motion_manager = mm, .visualize = false}` fits every task.
  struct Options {
    std::shared_ptr<MotionManager> motion_manager{};
    std::optional<std::string> robot_type = "orun_1";
    std::optional<JointMap> initial_joint_configuration{};
    bool visualize = true;
    std::optional<std::vector<std::string>> joint_regions_to_lock{};
    bool init_global_ik = false;
    bool init_local_ik = false;
    bool init_planner = true;
    std::string planner_type = "both";
    bool init_trajectory_generator = true;
    bool init_trajectory_smoother = false;
    double frequency = 50.0;
    ManagerOptions manager_options{};
    ManagerFactory manager_factory{};
  };

  explicit BaseTask(const Options& options);
  virtual ~BaseTask() = default;

  /// NotImplementedError: each task has its own run.
  void run();

  std::optional<std::string> robot_type;
  std::optional<JointMap> initial_joint_configuration;
  bool visualize;
  std::optional<std::vector<std::string>> joint_regions_to_lock;
  double frequency;
  RateLimiter rate;
  std::shared_ptr<MotionManager> motion_manager;

  /// Builds a manager from the task's stage settings, with the robot, initial configuration
  /// and locked joints always set up (`motion_manager` and `frequency` are not read).
  static std::shared_ptr<MotionManager> _create_motion_manager(const Options& setup);

 protected:
  /// The manager, or RuntimeError "Motion manager is not initialized.".
  MotionManager& manager() const;
};

}  // namespace plenix::tasks
