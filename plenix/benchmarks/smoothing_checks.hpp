#pragma once

#include <Eigen/Core>
#include <ostream>
#include <string>
#include <vector>

#include "plenix/smooth_trajectory/trajectory_result.hpp"

namespace plenix::benchmarks {

inline constexpr double WAYPOINT_ERROR_THRESHOLD = 0.2;
inline constexpr double VELOCITY_LIMIT = 10.0;

/// Outcome of the four quality checks of a processed trajectory, in check order
/// ("length", "finite", "waypoints", "velocities").
struct SmoothingGrade {
  std::vector<bool> success_checks;
  std::vector<std::string> check_names;
  bool passed() const;
};

/// max(2, N / 2) trajectory points are expected for N waypoints.
long min_expected_length(long waypoint_rows);

/// Grades `result` against the `waypoints` it was made from. Checks that cannot be computed
/// (mismatched sizes, say) count as failed; every check runs. Verbose lines go to `out`.
SmoothingGrade grade_smoothing(const smooth_trajectory::TrajectoryResult& result, const Eigen::MatrixXd& waypoints,
                               const std::string& method, bool verbose, std::ostream& out);

}  // namespace plenix::benchmarks
