/*
 * Turns a list of waypoints, given as joint mappings or as configuration vectors, into a matrix
 * with one row per waypoint.
 */
#include "plenix/manager/plan_input.hpp"

#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/plan/waypoints.hpp"

namespace plenix::manager {

Eigen::MatrixXd plan_rows(const utils::RobotWrapper& robot, const std::vector<JointMap>& waypoints) {
  return plan::waypoint_matrix(robot, waypoints);
}

Eigen::MatrixXd plan_rows(const std::vector<Eigen::VectorXd>& waypoints) {
  // The first vector sets the width; an empty list gives a 0 x 0 matrix, and lengths 7, 7, 6 fail
  // at waypoint 2.
  const Eigen::Index columns = waypoints.empty() ? 0 : waypoints.front().size();
  Eigen::MatrixXd plan(static_cast<Eigen::Index>(waypoints.size()), columns);
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    if (waypoints[i].size() != columns)
      throw InvalidArgumentError("Waypoint " + std::to_string(i) + " has " + std::to_string(waypoints[i].size()) +
                                 " values, but the first has " + std::to_string(columns));
    plan.row(static_cast<Eigen::Index>(i)) = waypoints[i].transpose();
  }
  return plan;
}

}  // namespace plenix::manager
