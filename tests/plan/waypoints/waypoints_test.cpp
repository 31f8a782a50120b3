#include "plenix/plan/waypoints.hpp"

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "tests/support/robot_stage.hpp"

namespace plenix::plan {
namespace {

// The robot stage only, with the robot type's default locking (the two arms stay active).
MotionManager robot_only() {
  return MotionManager(test_support::robot_stage_only());
}

TEST(WaypointMatrix, ColumnsFollowTheReducedModelsJointOrder) {
  MotionManager mm = robot_only();
  const auto& robot = *mm.pin_robot();
  const std::vector<std::string> names = utils::get_joint_names(robot);
  ASSERT_EQ(names.size(), 14u);  // two arms

  // Waypoints whose mappings list the joints in reverse: the columns must still follow the model.
  Plan path;
  for (int row = 0; row < 3; ++row) {
    JointMap waypoint;
    for (std::size_t column = names.size(); column-- > 0;) {
      waypoint.insert_or_assign(names[column], 0.01 * static_cast<double>(column) + 0.1 * row);
    }
    path.push_back(waypoint);
  }
  const Eigen::MatrixXd rows = waypoint_matrix(robot, path);
  ASSERT_EQ(rows.rows(), 3);
  ASSERT_EQ(rows.cols(), 14);
  for (Eigen::Index r = 0; r < rows.rows(); ++r)
    for (Eigen::Index c = 0; c < rows.cols(); ++c) EXPECT_DOUBLE_EQ(rows(r, c), 0.01 * c + 0.1 * r) << r << "," << c;

  EXPECT_EQ(waypoint_matrix(robot, {}).rows(), 0);
}

TEST(WaypointMatrix, AWaypointMustNameExactlyTheActiveJoints) {
  MotionManager mm = robot_only();
  JointMap missing = mm.get_joint_pos_dict();
  missing.erase("R_arm_j7");
  JointMap locked_too = mm.get_joint_pos_dict();
  locked_too.insert_or_assign("head_j1", 0.0);
  for (const JointMap& waypoint : {missing, locked_too}) {
    EXPECT_THROW(waypoint_matrix(*mm.pin_robot(), {mm.get_joint_pos_dict(), waypoint}), FailedPreconditionError);
  }
}

}  // namespace
}  // namespace plenix::plan
