/*
 * Stacks a plan's configurations as matrix rows, one row per waypoint in plan order, with
 * robot.nq() columns.
 */
#include "plenix/plan/waypoints.hpp"

#include "plenix/utils/joint_tables.hpp"

namespace plenix::plan {

Eigen::MatrixXd waypoint_matrix(const utils::RobotWrapper& robot, const Plan& plan) {
  Eigen::MatrixXd rows(static_cast<Eigen::Index>(plan.size()), robot.nq());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    rows.row(static_cast<Eigen::Index>(i)) = utils::get_qpos_from_joint_dict(robot, plan[i]).transpose();
  }
  return rows;
}

}  // namespace plenix::plan
