/*
 * Answers key queries on a trajectory result. keys() builds the list of present keys from which
 * optionals hold values, contains() searches that list, and matrix() maps a present key to its
 * member. A matrix is therefore handed out only when keys() lists its key.
 */
#include "plenix/smooth_trajectory/trajectory_result.hpp"

#include <algorithm>

#include "plenix/core/errors.hpp"

namespace plenix::smooth_trajectory {

std::vector<std::string> TrajectoryResult::keys() const {
  std::vector<std::string> out{"method"};
  const bool timed = times.has_value();
  if (timed) {
    out.insert(out.end(), {"ts", "qs", "qds"});
    if (accelerations) out.emplace_back("qdds");
    if (duration) out.emplace_back("duration");
  } else if (duration) {
    out.emplace_back("duration");
  }
  out.insert(out.end(), {"positions", "velocities"});
  if (accelerations) out.emplace_back("accelerations");
  if (timed) out.emplace_back("times");
  return out;
}

bool TrajectoryResult::contains(std::string_view key) const {
  const auto all = keys();
  return std::find(all.begin(), all.end(), key) != all.end();
}

const Eigen::MatrixXd& TrajectoryResult::matrix(std::string_view key) const {
  if (contains(key)) {
    if (key == "positions" || key == "qs") return positions;
    if (key == "velocities" || key == "qds") return velocities;
    // The dereference is reached only after contains() found "accelerations" or "qdds", and keys()
    // lists those only when the optional holds a value.
    if (key == "accelerations" || key == "qdds") return *accelerations;
  }
  // A present key that is not a matrix, such as "times" or "method", also ends here.
  throw KeyError("'" + std::string(key) + "'");
}

}  // namespace plenix::smooth_trajectory
