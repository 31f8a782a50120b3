#pragma once

#include <Eigen/Core>
#include <optional>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"

namespace plenix {
class MotionManager;
}

namespace plenix::tasks {

/// What a planning task's run returns: samples in model joint order. `qs_sample` always has
/// at least one row; the rest depends on how the trajectory step ended.
struct TaskTrajectory {
  std::optional<Eigen::VectorXd> ts_sample;
  Eigen::MatrixXd qs_sample;
  std::optional<Eigen::MatrixXd> qds_sample;
  std::optional<Eigen::MatrixXd> qdds_sample;
  std::optional<double> duration;
};

/// How the common tail of the planning tasks runs.
struct TailOptions {
  double control_frequency = 100.0;
  bool generate_trajectory = true;
  std::string trajectory_method = "toppra";
  bool visualize_result = true;
};

/// The common tail: empty-plan check, waypoint array, optional trajectory step (falls back to
/// the waypoints on failure), optional playback, result.
TaskTrajectory finish_planned_motion(MotionManager& manager, const std::vector<JointMap>& plan,
                                     const TailOptions& options);

/// Two joint mappings side by side: names sorted, values with 4 decimals, "nan" where missing.
std::string format_joint_table(const JointMap& start, const JointMap& goal);

}  // namespace plenix::tasks
