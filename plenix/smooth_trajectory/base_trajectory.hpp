#pragma once

#include <memory>
#include <string>
#include <variant>

#include <Eigen/Core>

#include "plenix/configs/smooth_trajectory/smooth_trajectory_config.hpp"
#include "plenix/smooth_trajectory/trajectory_result.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::smooth_trajectory {

/// Most rows a processor gives (or works through) for one request: more is a mistaken setting,
/// not a trajectory, and is refused before anything that size is allocated.
inline constexpr double kMaxTrajectorySamples = 1e6;

using RobotPtr = std::shared_ptr<utils::RobotWrapper>;

/// The record a processor was built with, held by reference (a registry record is the
/// registry's one shared instance). The base never reads it.
using TrajectoryConfigPtr = std::variant<std::shared_ptr<configs::ToppraTrajectoryConfig>,
                                         std::shared_ptr<configs::RuckigTrajectorySmoothingConfig>,
                                         std::shared_ptr<configs::GaussianTrajectorySmoothingConfig>>;

/// Options of process_trajectory. Only the time-optimal generator reads control_frequency;
/// the smoothers accept and ignore it.
struct ProcessOptions {
  /// Output samples per second.
  double control_frequency = 100.0;
};

/// Abstract base of the trajectory processors: turns an N x DOF waypoint array (one row per
/// waypoint, columns in model joint order) into a TrajectoryResult.
class BaseTrajectory {
 public:
  /// Stores the three arguments and reads `dof` (nv) from the robot.
  BaseTrajectory(RobotPtr robot, TrajectoryConfigPtr config, std::string trajectory_type);
  virtual ~BaseTrajectory() = default;
  BaseTrajectory(const BaseTrajectory&) = delete;
  BaseTrajectory& operator=(const BaseTrajectory&) = delete;

  /// Validates `waypoints` first, then computes a new result. The base's own definition
  /// throws NotImplementedError.
  virtual TrajectoryResult process_trajectory(const Eigen::MatrixXd& waypoints, const ProcessOptions& options = {}) = 0;

  /// InvalidArgumentError "At least two waypoints are required" for fewer than two rows, then
  /// "Waypoints have {columns} DOF, expected {dof}" for a column count other than dof.
  void validate_waypoints(const Eigen::MatrixXd& waypoints) const;

  const std::string& get_trajectory_type() const { return trajectory_type_; }
  /// The record itself, not a copy.
  const TrajectoryConfigPtr& get_config() const { return config_; }
  /// Replaces the record; dof and every value a processor copied from the old record stay.
  void update_config(TrajectoryConfigPtr new_config) { config_ = std::move(new_config); }

  const RobotPtr& robot() const { return robot_; }
  int dof() const { return dof_; }

 protected:
  RobotPtr robot_;
  TrajectoryConfigPtr config_;
  std::string trajectory_type_;
  int dof_ = 0;
};

}  // namespace plenix::smooth_trajectory
