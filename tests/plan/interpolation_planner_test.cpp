#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "plan_test_support.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/plan/interpolation_planner.hpp"

namespace plenix::plan {
namespace {

namespace rigid = platform::rigid;
using testing::StubIKSolver;

rigid::SE3 translated(const rigid::SE3& pose, const Eigen::Vector3d& offset) {
  return rigid::SE3(pose.rotation(), pose.translation() + offset);
}

rigid::SE3 turned(const rigid::SE3& pose, double angle) {
  return rigid::SE3(pose.rotation() * Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix(),
                    pose.translation());
}

// The two-arm fixture planned at both tips; the stub solver answers with whatever
// configuration it was last set to (so every step is "refused"), unless told otherwise.
class InterpolationPlannerTest : public ::testing::Test {
 protected:
  InterpolationPlannerTest()
      : robot_(testing::fixture_robot("two_arms.urdf")),
        config_(std::make_shared<configs::InterpolationPlannerConfig>()),
        solver_(std::make_shared<StubIKSolver>(robot_, ik::IKResult{})),
        start_(testing::joints_of(*robot_, Eigen::VectorXd::Constant(robot_->nq(), 0.3))) {
    solver_->next = [this](const ik::IKTargets&) {
      return ik::IKResult{testing::joints_of(*robot_, solver_->positions.back()), false, true};
    };
  }

  InterpolationPlanner planner() { return InterpolationPlanner(robot_, config_, solver_, {"left_tip", "right_tip"}); }
  PoseMap start_poses() {
    return fk::compute_fk(*robot_, utils::get_qpos_from_joint_dict(*robot_, start_), {"left_tip", "right_tip"}, false);
  }

  std::shared_ptr<utils::RobotWrapper> robot_;
  std::shared_ptr<configs::InterpolationPlannerConfig> config_;
  std::shared_ptr<StubIKSolver> solver_;
  JointMap start_;
};

TEST_F(InterpolationPlannerTest, StepCountsFollowTheLargerOfThePositionAndRotationCounts) {
  const InterpolationPlanner p = planner();
  const rigid::SE3 origin;
  // A half turn whose cosine comes out just below -1, and a rotation compared with itself
  // whose cosine comes out just above 1, are clamped.
  Eigen::Matrix3d half_turn = Eigen::Vector3d(-1.0 - 4e-16, -1.0, 1.0).asDiagonal();
  Eigen::Matrix3d nearly_identity = Eigen::Vector3d(1.0 + 3e-16, 1.0 + 3e-16, 1.0).asDiagonal();
  struct Case {
    const char* name;
    rigid::SE3 end;
    int steps;
  } cases[] = {
      {"0.1 m", translated(origin, {0.1, 0, 0}), 4},
      {"0.05 m", translated(origin, {0, 0.05, 0}), 2},
      {"0.52 rad", turned(origin, 0.52), 11},
      {"0.1 m and 0.52 rad", turned(translated(origin, {0, 0, 0.1}), 0.52), 11},
      {"equal poses", origin, 0},
      {"half turn, cosine below -1", rigid::SE3(half_turn, Eigen::Vector3d::Zero()), 63},
      {"cosine above 1", rigid::SE3(nearly_identity, Eigen::Vector3d::Zero()), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.calculate_required_steps(origin, c.end, 0.03, 0.05), c.steps);
  }
}

TEST_F(InterpolationPlannerTest, InterpolationFractionsIncludeBothEnds) {
  const InterpolationPlanner p = planner();
  const PoseMap start{{"f", rigid::SE3()}};
  const PoseMap goal{{"f", translated(rigid::SE3(), {0.4, 0, 0})}};
  for (int n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const PoseSequenceMap table = p.interpolate_pose_dict(start, goal, {"f"}, n);
    const auto& poses = table.at("f");
    ASSERT_EQ(poses.size(), static_cast<std::size_t>(n));
    std::vector<double> xs;
    for (const auto& pose : poses) xs.push_back(pose.translation().x());
    const std::vector<std::vector<double>> expected{{}, {0.0}, {0.0, 0.4}, {0.0, 0.2, 0.4}};
    ASSERT_EQ(xs.size(), expected[static_cast<std::size_t>(n)].size());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], expected[static_cast<std::size_t>(n)][i], 1e-12);
  }
}

TEST_F(InterpolationPlannerTest, PlanLengthsFromTheStepCounts) {
  struct Case {
    const char* name;
    Eigen::Vector3d left_offset;
    double right_turn;
    std::size_t solves;
    std::size_t mappings;
  } cases[] = {
      {"left tip 0.1 m", {0.1, 0, 0}, 0.0, 4, 10},
      {"left tip 0.05 m: the two ends only", {0, 0.05, 0}, 0.0, 2, 4},
      {"left 0.1 m, right 0.52 rad", {0.1, 0, 0}, 0.52, 11, 31},
      {"goal equals start", {0, 0, 0}, 0.0, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    solver_->requests.clear();
    PoseMap goal = start_poses();
    goal.at("left_tip") = translated(goal.at("left_tip"), c.left_offset);
    goal.at("right_tip") = turned(goal.at("right_tip"), c.right_turn);
    InterpolationPlanner p = planner();
    const Plan plan = p.plan_to_pose(start_, goal);
    EXPECT_EQ(solver_->requests.size(), c.solves);
    EXPECT_EQ(plan.size(), c.mappings);
    // Every target map names the planner's frames in its order; the last is the goal.
    EXPECT_EQ(solver_->requests.back().keys(), (std::vector<std::string>{"left_tip", "right_tip"}));
    EXPECT_TRUE(solver_->requests.back().at("left_tip").isApprox(goal.at("left_tip").to_homogeneous(), 1e-12));
  }
}

TEST_F(InterpolationPlannerTest, WarmStartsEachSolveAndInsertsTwoPointsBetweenSolutions) {
  // Step i answers start + (i + 1) * 0.01 on every joint.
  int step = 0;
  solver_->next = [&](const ik::IKTargets&) {
    ++step;
    return ik::IKResult{testing::joints_of(*robot_, Eigen::VectorXd::Constant(robot_->nq(), 0.3 + 0.01 * step)), false, true};
  };
  PoseMap goal = start_poses();
  goal.at("left_tip") = translated(goal.at("left_tip"), {0.0, 0.0, 0.075});  // 3 poses
  InterpolationPlanner p = planner();
  const Plan plan = p.plan_to_pose(start_, goal);
  ASSERT_EQ(plan.size(), 7u);
  const std::vector<double> expected{0.31, 0.31 + 0.01 / 3, 0.31 + 0.02 / 3, 0.32, 0.32 + 0.01 / 3, 0.32 + 0.02 / 3, 0.33};
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].keys(), utils::get_joint_names(*robot_));
    EXPECT_NEAR(plan[i].at("right_j3"), expected[i], 1e-12) << i;
  }
  // Set to the start, to each solution in turn, and back to the start.
  ASSERT_EQ(solver_->positions.size(), 5u);
  const std::vector<double> positions{0.3, 0.31, 0.32, 0.33, 0.3};
  for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_NEAR(solver_->positions[i][0], positions[i], 1e-12) << i;
}

TEST_F(InterpolationPlannerTest, WarnsWhenAFrameEndsShortOfItsGoal) {
  PoseMap goal = start_poses();
  goal.at("left_tip") = translated(goal.at("left_tip"), {0.1, 0, 0});
  InterpolationPlanner p = planner();
  ScopedLogCapture capture;
  const Plan plan = p.plan_to_pose(start_, goal);  // every step refused: the plan stays at the start
  EXPECT_EQ(plan.size(), 10u);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Frame left_tip ends 0.1000 m and 0.0000 rad from its goal pose"}));

  ScopedLogCapture reached;
  p.plan_to_pose(start_, start_poses());
  EXPECT_TRUE(reached.messages().empty());
}

TEST_F(InterpolationPlannerTest, PlanToConfigurationPursuesTheGoalPosesOfTheFrames) {
  JointMap goal = start_;
  goal.at("left_j1") = 0.5;
  InterpolationPlanner p = planner();
  p.plan_to_configuration(start_, goal);
  const PoseMap goal_poses = fk::compute_fk(*robot_, utils::get_qpos_from_joint_dict(*robot_, goal), {"left_tip", "right_tip"}, false);
  EXPECT_TRUE(solver_->requests.back().at("left_tip").isApprox(goal_poses.at("left_tip").to_homogeneous(), 1e-12));
  EXPECT_EQ(p.plan_to_configuration(start_, start_).size(), 4u);
}

TEST_F(InterpolationPlannerTest, BadStartFailsBeforeTheSolverIsTouched) {
  JointMap missing = start_;
  missing.erase("left_j1");
  InterpolationPlanner p = planner();
  try {
    p.plan_to_pose(missing, start_poses());
    ADD_FAILURE() << "no error";
  } catch (const FailedPreconditionError& e) {
    EXPECT_STREQ(e.what(), "All joint names in joint_dict must be in the robot model and vice versa");
  }
  PoseMap extra = start_poses();
  extra.insert_or_assign("base", rigid::SE3());
  EXPECT_THROW(p.plan_to_pose(start_, extra), FailedPreconditionError);
  EXPECT_TRUE(solver_->positions.empty());
  EXPECT_TRUE(solver_->requests.empty());
}

TEST_F(InterpolationPlannerTest, ConstructionRejectsUnusableStepLimitsAndEmptyFrameLists) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double pos;
    double rot;
    std::vector<std::string> frames;
    std::string error;
  } cases[] = {
      {0.0, 0.05, {"left_tip"}, "max_pos_interval must be a finite number greater than 0, got 0.0"},
      {-0.03, 0.05, {"left_tip"}, "max_pos_interval must be a finite number greater than 0, got -0.03"},
      {nan, 0.05, {"left_tip"}, "max_pos_interval must be a finite number greater than 0, got nan"},
      {0.03, inf, {"left_tip"}, "max_rot_interval must be a finite number greater than 0, got inf"},
      {0.03, 0.05, {}, "InterpolationPlanner needs at least one frame name"},
  };
  for (const auto& c : cases) {
    auto config = std::make_shared<configs::InterpolationPlannerConfig>();
    config->max_pos_interval = c.pos;
    config->max_rot_interval = c.rot;
    try {
      InterpolationPlanner p(robot_, config, solver_, c.frames);
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace plenix::plan
