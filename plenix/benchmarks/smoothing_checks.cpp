/*
 * Grades a smoothed trajectory against its source waypoints with four checks, always run in the
 * same order: length, finite values, endpoint errors and velocity bounds. Each add call appends to
 * two index-aligned vectors in SmoothingGrade, so passed() and the verbose summary can pair each
 * outcome with its check name. A check that throws is recorded as failed instead of cutting the
 * grading short.
 */
#include "plenix/benchmarks/smoothing_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "plenix/core/text.hpp"

namespace plenix::benchmarks {
namespace {

std::string fixed3(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  return buf;
}

// check_names and success_checks must grow together; the summary loop indexes both vectors with
// the same i.
void add(SmoothingGrade& grade, const char* name, bool ok) {
  grade.check_names.emplace_back(name);
  grade.success_checks.push_back(ok);
}

double row_error(const Eigen::MatrixXd& positions, Eigen::Index row, const Eigen::MatrixXd& waypoints,
                 Eigen::Index waypoint_row) {
  // Mismatched column counts throw here, and check_waypoints records the throw as a failed check.
  if (positions.cols() != waypoints.cols())
    throw std::invalid_argument("positions have " + std::to_string(positions.cols()) + " columns, waypoints " +
                                std::to_string(waypoints.cols()));
  return (positions.row(row) - waypoints.row(waypoint_row)).norm();
}

void check_waypoints(SmoothingGrade& grade, const Eigen::MatrixXd& positions, const Eigen::MatrixXd& waypoints,
                     const std::string& method, bool verbose, std::ostream& out) {
  try {
    // Either matrix being empty counts as a failure, because there is no first or last row to
    // compare.
    if (waypoints.rows() == 0 || positions.rows() == 0) throw std::invalid_argument("no position array to compare");
    const double start_error = row_error(positions, 0, waypoints, 0);
    // Only the first and last rows are compared, so interior waypoints may be smoothed away
    // freely.
    const double end_error = row_error(positions, positions.rows() - 1, waypoints, waypoints.rows() - 1);
    // Both errors are Euclidean row distances. For example, a start error of 0.15 and an end error
    // of 0.25 fail, because 0.25 is not below 0.2.
    const bool ok = start_error < WAYPOINT_ERROR_THRESHOLD && end_error < WAYPOINT_ERROR_THRESHOLD;
    add(grade, "waypoints", ok);
    if (!ok && verbose)
      out << method << " FAILED CHECK 3 (waypoints): errors too large (start: " << fixed3(start_error)
          << ", end: " << fixed3(end_error) << ")" << std::endl;
  } catch (const std::exception& e) {
    add(grade, "waypoints", false);
    if (verbose) out << method << " FAILED CHECK 3 (waypoints): error calculation failed: " << e.what() << std::endl;
  }
}

void check_velocities(SmoothingGrade& grade, const smooth_trajectory::TrajectoryResult& result,
                      const std::string& method, bool verbose, std::ostream& out) {
  // A result without velocities passes this check, so the grade always holds four entries.
  if (!result.contains("velocities") || result.velocities.size() == 0) {
    add(grade, "velocities", true);
    return;
  }
  // A NaN anywhere makes the maximum NaN, which is not below the limit.
  const double max_vel = result.velocities.cwiseAbs().maxCoeff<Eigen::PropagateNaN>();
  const bool ok = max_vel < VELOCITY_LIMIT;
  add(grade, "velocities", ok);
  if (!ok && verbose)
    out << method << " FAILED CHECK 4 (velocities): unreasonable velocities (max: " << fixed3(max_vel) << " rad/s)"
        << std::endl;
}

}  // namespace

bool SmoothingGrade::passed() const {
  return std::all_of(success_checks.begin(), success_checks.end(), [](bool ok) { return ok; });
}

// With 3 waypoints this gives max(2, 1) = 2 points. With 10 waypoints it gives 5. Integer division
// rounds down.
long min_expected_length(long waypoint_rows) { return std::max(2L, waypoint_rows / 2); }

SmoothingGrade grade_smoothing(const smooth_trajectory::TrajectoryResult& result, const Eigen::MatrixXd& waypoints,
                               const std::string& method, bool verbose, std::ostream& out) {
  SmoothingGrade grade;
  const Eigen::MatrixXd& positions = result.positions;
  const long points = static_cast<long>(positions.rows());
  const long expected = min_expected_length(static_cast<long>(waypoints.rows()));
  add(grade, "length", points >= expected);
  if (points < expected && verbose)
    out << method << " FAILED CHECK 1 (length): trajectory too short (" << points << " < " << expected << ")"
        << std::endl;

  // Any NaN or infinity anywhere in the positions fails this check. The waypoint check still runs
  // afterwards.
  const bool finite = positions.allFinite();
  add(grade, "finite", finite);
  if (!finite && verbose) out << method << " FAILED CHECK 2 (finite): contains NaN/infinite values" << std::endl;

  check_waypoints(grade, positions, waypoints, method, verbose, out);
  check_velocities(grade, result, method, verbose, out);

  if (verbose) {
    const auto passed = std::count(grade.success_checks.begin(), grade.success_checks.end(), true);
    out << method << " quality checks: " << passed << "/" << grade.success_checks.size() << " passed" << std::endl;
    std::vector<std::string> failed;
    // Collects the names whose flags are false; the two vectors line up by index.
    for (std::size_t i = 0; i < grade.success_checks.size(); ++i)
      if (!grade.success_checks[i]) failed.push_back(grade.check_names[i]);
    if (!failed.empty()) out << method << " failed checks: " << format_names(failed) << std::endl;
  }
  return grade;
}

}  // namespace plenix::benchmarks
