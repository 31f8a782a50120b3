#include "plenix/manager/plan_input.hpp"

#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::manager {

Eigen::MatrixXd plan_rows(const utils::RobotWrapper& robot, const std::vector<JointMap>& waypoints) {
  std::vector<Eigen::VectorXd> rows;
  rows.reserve(waypoints.size());
  for (const JointMap& waypoint : waypoints) rows.push_back(utils::get_qpos_from_joint_dict(robot, waypoint));
  return plan_rows(rows);
}

Eigen::MatrixXd plan_rows(const std::vector<Eigen::VectorXd>& waypoints) {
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
