/*
 * Tests format_joint_table and finish_planned_motion, which turns planned waypoint joint maps into
 * a TaskTrajectory. One suite-wide manager for "orun_1" has the smoother on and planning off.
 * plan(rows) builds waypoints that differ only in L_arm_j1. The tests check which fields are
 * present for each way the trajectory step ends, the fallback to the raw waypoints when that step
 * fails, and the errors for an empty list or an unknown joint.
 */
#include "plenix/tasks/task_trajectory.hpp"

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::tasks {
namespace {

// Rows take the union of names from both maps, sorted by byte order, so uppercase names come
// before "head_j1". A joint missing from one map shows nan. The name column is as wide as the
// longest name, at least "Joint"; values take 10 characters with 4 decimals. The rule is that
// width plus 26: 5 + 26 = 31 for an empty table and 8 + 26 = 34 here.
TEST(JointTable, SortedNamesNanForMissingAndWidths) {
  EXPECT_EQ(format_joint_table({}, {}), "Joint |      start |       goal\n" + std::string(31, '-'));
  const std::string table = format_joint_table({{"head_j1", 0.5}, {"R_arm_j1", -1.0}}, {{"L_arm_j2", 2.0}, {"R_arm_j1", 0.25}});
  EXPECT_EQ(table,
            "Joint    |      start |       goal\n" + std::string(34, '-') +
                "\n"
                "L_arm_j2 |        nan |     2.0000\n"
                "R_arm_j1 |    -1.0000 |     0.2500\n"
                "head_j1  |     0.5000 |        nan");
}

class TailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                                   .init_global_ik = false,
                                                                   .init_planner = false,
                                                                   .init_trajectory_smoother = true,
                                                                   .init_visualizer = false});
  }
  static void TearDownTestSuite() { manager.reset(); }

  // Waypoint i has L_arm_j1 = 0.1·i and every other joint at the manager's current value; rows = 1
  // gives one waypoint.
  std::vector<JointMap> plan(int rows) const {
    std::vector<JointMap> out;
    JointMap q = manager->get_joint_pos_dict();
    for (int i = 0; i < rows; ++i) {
      q.insert_or_assign("L_arm_j1", 0.1 * i);
      out.push_back(q);
    }
    return out;
  }

  static std::shared_ptr<MotionManager> manager;
};
std::shared_ptr<MotionManager> TailTest::manager;

TEST_F(TailTest, ResultShapesByHowTheTrajectoryStepEnded) {
  // With generation off only the waypoints come back, with no timing fields.
  const auto off = finish_planned_motion(*manager, plan(3), {.generate_trajectory = false});
  EXPECT_EQ(off.qs_sample.rows(), 3);
  EXPECT_FALSE(off.ts_sample || off.qds_sample || off.qdds_sample || off.duration);

  // One waypoint yields no duration.
  const auto single = finish_planned_motion(*manager, plan(1), {});
  EXPECT_EQ(single.qs_sample.rows(), 1);
  EXPECT_FALSE(single.duration);

  const auto timed = finish_planned_motion(*manager, plan(3), {.trajectory_method = "auto"});
  ASSERT_TRUE(timed.ts_sample && timed.qdds_sample && timed.duration);
  EXPECT_GT(*timed.duration, 0.0);
  EXPECT_EQ(timed.ts_sample->size(), timed.qs_sample.rows());

  // "gaussian" gives no times or accelerations, but its duration is rows / 100; for example 250
  // rows give 2.5 s.
  const auto smoothed = finish_planned_motion(*manager, plan(4), {.trajectory_method = "gaussian"});
  EXPECT_FALSE(smoothed.ts_sample || smoothed.qdds_sample);
  ASSERT_TRUE(smoothed.duration);
  EXPECT_DOUBLE_EQ(*smoothed.duration, static_cast<double>(smoothed.qs_sample.rows()) / 100.0);
}

TEST_F(TailTest, FailedTrajectoryStepsFallBackToTheWaypoints) {
  // A zero frequency, a negative frequency and an unknown method each make the trajectory step
  // fail. In each case the result falls back to the three waypoints, has no duration, and logs the
  // fallback.
  for (const auto& options : std::vector<TailOptions>{{.control_frequency = 0.0, .trajectory_method = "gaussian"},
                                                      {.control_frequency = -5.0, .trajectory_method = "toppra"},
                                                      {.trajectory_method = "nosuch"}}) {
    ScopedLogCapture logs;
    const auto result = finish_planned_motion(*manager, plan(3), options);
    EXPECT_EQ(result.qs_sample.rows(), 3) << options.trajectory_method;
    EXPECT_FALSE(result.duration);
    EXPECT_TRUE(logs.contains("Using waypoints only.")) << options.trajectory_method;
  }
  // A zero-length move gives a trajectory without rows: still a usable result.
  std::vector<JointMap> still(2, manager->get_joint_pos_dict());
  // At least one row is required; a result with no rows would fail here.
  const auto result = finish_planned_motion(*manager, still, {});
  EXPECT_GE(result.qs_sample.rows(), 1);
}

TEST_F(TailTest, EmptyPlanAndForeignWaypoints) {
  try {
    // No waypoints gives the same RuntimeError text the pose tasks report.
    finish_planned_motion(*manager, {}, {});
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Motion planning failed: No waypoints generated");
  }
  // A waypoint naming a joint the robot lacks is a FailedPreconditionError, not a planning
  // failure.
  EXPECT_THROW(finish_planned_motion(*manager, {{{"nosuch", 1.0}}}, {}), FailedPreconditionError);
}

}  // namespace
}  // namespace plenix::tasks
