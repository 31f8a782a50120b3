#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

namespace plenix::smooth_trajectory {

/// Output of every trajectory processor. The members are the result's keys:
///
///   "method"         method          processor name: "toppra", "ruckig" or "gaussian"
///   "positions"      positions       M x DOF joint positions, one row per output sample
///   "velocities"     velocities      M x DOF joint velocities
///   "accelerations"  accelerations   M x DOF joint accelerations ("toppra" only)
///   "times"          times           M sample times in seconds ("toppra" only)
///   "duration"       duration        total time in seconds ("toppra" only)
///
/// The time-optimal result also answers to "ts", "qs", "qds" and "qdds": they are the very
/// storage of "times", "positions", "velocities" and "accelerations", not copies.
/// Keys a processor does not fill are absent (empty optionals), never empty arrays.
struct TrajectoryResult {
  std::string method;
  Eigen::MatrixXd positions;
  Eigen::MatrixXd velocities;
  std::optional<Eigen::MatrixXd> accelerations;
  std::optional<Eigen::VectorXd> times;
  std::optional<double> duration;

  const Eigen::VectorXd& ts() const { return times.value(); }
  const Eigen::MatrixXd& qs() const { return positions; }
  const Eigen::MatrixXd& qds() const { return velocities; }
  const Eigen::MatrixXd& qdds() const { return accelerations.value(); }

  /// The keys present, in the order the processor fills them: "method", "ts", "qs", "qds",
  /// "qdds", "duration", "positions", "velocities", "accelerations", "times" for the
  /// time-optimal result; "method", "positions", "velocities" for the smoothers.
  std::vector<std::string> keys() const;
  bool contains(std::string_view key) const;

  /// The array under a matrix key ("positions", "qs", "velocities", "qds", "accelerations",
  /// "qdds"); KeyError for a key that is absent or holds no matrix.
  const Eigen::MatrixXd& matrix(std::string_view key) const;
};

}  // namespace plenix::smooth_trajectory
