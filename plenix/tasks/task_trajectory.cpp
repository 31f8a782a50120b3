/*
 * Holds the common tail of the planning tasks and a joint table formatter. finish_planned_motion
 * turns the plan's joint mappings into a waypoint matrix and can replace it with a timed
 * trajectory from the manager's smoother. If that step throws, the raw waypoints are kept.
 * Playback follows when asked for. An empty plan raises; trajectory and playback failures only log
 * warnings.
 */
#include "plenix/tasks/task_trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

std::string fixed(double value, int decimals) {
  // printf prints NaN as "nan" or "-nan" depending on its sign, so it gets one fixed spelling
  // here.
  if (std::isnan(value)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string pad_right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Rows follow plan order and columns model order; the matrix is sized once the first row's length
// is known.
Eigen::MatrixXd waypoint_array(MotionManager& manager, const std::vector<JointMap>& plan) {
  const auto& robot = *manager.pin_robot();
  Eigen::MatrixXd waypoints;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Eigen::VectorXd row = utils::get_qpos_from_joint_dict(robot, plan[i]);
    if (i == 0) waypoints.resize(static_cast<Eigen::Index>(plan.size()), row.size());
    waypoints.row(static_cast<Eigen::Index>(i)) = row.transpose();
  }
  return waypoints;
}

TaskTrajectory trajectory_step(MotionManager& manager, const Eigen::MatrixXd& waypoints, const TailOptions& options) {
  const double frequency = options.control_frequency;
  // Rejects zero, negative, NaN and infinite frequencies before the smoother runs; the caller
  // turns this into the waypoint fallback.
  if (!std::isfinite(frequency) || frequency <= 0.0)
    throw InvalidArgumentError("control_frequency must be positive, got " + fixed(frequency, 1));
  const auto result = manager.smooth_trajectory(waypoints, options.trajectory_method, frequency);
  if (result.positions.rows() == 0) throw RuntimeError("the trajectory has no samples");
  TaskTrajectory out;
  // toppra results carry times, velocities, accelerations and a duration. Other methods give
  // positions and perhaps velocities, and the duration is rows over frequency: 250 rows at 100 Hz
  // give 2.5 s.
  if (result.method == "toppra") {
    out = {result.ts(), result.qs(), result.qds(), result.qdds(), result.duration};
    log_info("Trajectory generation successful! Duration: " + fixed(result.duration.value_or(0.0), 2) + "s");
  } else {
    out.qs_sample = result.positions;
    if (result.contains("velocities")) out.qds_sample = result.velocities;
    out.duration = static_cast<double>(result.positions.rows()) / frequency;
    log_info("Trajectory generation successful! " + std::to_string(result.positions.rows()) + " points generated");
  }
  return out;
}

}  // namespace

TaskTrajectory finish_planned_motion(MotionManager& manager, const std::vector<JointMap>& plan,
                                     const TailOptions& options) {
  if (plan.empty()) throw RuntimeError("Motion planning failed: No waypoints generated");
  const Eigen::MatrixXd waypoints = waypoint_array(manager, plan);
  TaskTrajectory result{.qs_sample = waypoints};
  // A single waypoint has nothing to time, so it is returned as the only row with no duration.
  if (options.generate_trajectory && waypoints.rows() > 1) {
    log_info("Generating trajectory using " + markup_escape(options.trajectory_method) + " method");
    try {
      result = trajectory_step(manager, waypoints, options);
    } catch (const std::exception& e) {
      log_warning("Trajectory generation failed: " + markup_escape(e.what()) + ". Using waypoints only.");
      // The whole result is reset, so no partial timing data survives the failure.
      result = TaskTrajectory{.qs_sample = waypoints};
    }
  }
  if (options.visualize_result && manager.visualizer()) {
    log_info("Visualizing motion plan");
    try {
      // With no duration known, as for raw waypoints, playback lasts 5 s.
      manager.visualize_motion_plan(result.qs_sample, result.duration.value_or(5.0));
      log_info("Visualization setup complete");
    } catch (const std::exception& e) {
      log_warning("Visualization failed: " + markup_escape(e.what()));
    }
  }
  return result;
}

// A std::set gives the union of names in sorted order with no duplicates. The name column is at
// least 5 wide, the width of "Joint".
std::string format_joint_table(const JointMap& start, const JointMap& goal) {
  std::set<std::string> names;
  for (const auto& [name, value] : start) names.insert(name);
  for (const auto& [name, value] : goal) names.insert(name);
  std::size_t width = 5;
  for (const auto& name : names) width = std::max(width, name.size());
  const auto value_text = [](const JointMap& map, const std::string& name) {
    // A name missing from one mapping prints "nan", right-aligned in 10 characters.
    return pad_left(fixed(map.contains(name) ? map.at(name) : std::numeric_limits<double>::quiet_NaN(), 4), 10);
  };
  std::string table = pad_right("Joint", width) + " | " + pad_left("start", 10) + " | " + pad_left("goal", 10);
  // The rule spans the whole row: the name width, two 3-character separators and two 10-character
  // value columns make width + 26.
  table += "\n" + std::string(width + 26, '-');
  for (const auto& name : names)
    table += "\n" + pad_right(name, width) + " | " + value_text(start, name) + " | " + value_text(goal, name);
  return table;
}

}  // namespace plenix::tasks
