/*
 * Tests the interpolation planner on the two-arm fixture, using a scripted IK solver that records
 * every warm-start configuration it is set to and every target it is asked for. The planner takes
 * the larger of the position and rotation step counts, interpolates each frame's pose from start
 * to goal, and solves each pose warm-started from the previous answer. It keeps stepping at the
 * goal pose until the tips are close enough or progress stalls. The tests cover the counts and
 * their limits, the shape of a plan (two points between successive solutions, so n solutions give
 * 3n − 2 points), the warnings that end a failed plan, and the input checks that fail before the
 * solver is used.
 */
#include <gmock/gmock.h>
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
#include "plenix/plan/goal_gap.hpp"
#include "plenix/plan/interpolation_planner.hpp"

namespace plenix::plan {
namespace {

namespace rigid = platform::rigid;
using testing::StubIKSolver;

// Adds a world-frame offset to the position and keeps the orientation, so only the translation
// part of a step count changes.
rigid::SE3 translated(const rigid::SE3& pose, const Eigen::Vector3d& offset) {
  return rigid::SE3(pose.rotation(), pose.translation() + offset);
}

// Turns the pose about its own z axis, because the rotation is multiplied on the right, and keeps
// its position; the angle to the original pose is |angle|.
rigid::SE3 turned(const rigid::SE3& pose, double angle) {
  return rigid::SE3(pose.rotation() * Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix(),
                    pose.translation());
}

// The two-arm fixture planned at both tips; the stub solver answers with whatever
// configuration it was last set to (so every step is "refused"), unless told otherwise.
class InterpolationPlannerTest : public ::testing::Test {
 protected:
  // Every joint starts at 0.3. The stub is built with an empty result and then given an answer
  // function, so its answers follow the configurations the planner sets on it rather than a fixed
  // result.
  InterpolationPlannerTest()
      : robot_(testing::fixture_robot("two_arms.urdf")),
        config_(std::make_shared<configs::InterpolationPlannerConfig>()),
        solver_(std::make_shared<StubIKSolver>(robot_, ik::IKResult{})),
        start_(testing::joints_of(*robot_, Eigen::VectorXd::Constant(robot_->nq(), 0.3))) {
    // Answering the last configuration set on the stub hands the planner's own warm start straight
    // back, so no step ever moves the tips.
    solver_->next = [this](const ik::IKTargets&) {
      return ik::IKResult{testing::joints_of(*robot_, solver_->positions.back()), false, true};
    };
  }

  // A new planner reads config_ as it is at this call, which is why tests change config_ before
  // calling planner().
  InterpolationPlanner planner() { return InterpolationPlanner(robot_, config_, solver_, {"left_tip", "right_tip"}); }
  // Poses of both planned tips at q, used to build goals that a known configuration reaches
  // exactly.
  PoseMap poses_at(const Eigen::VectorXd& q) { return fk::compute_fk(*robot_, q, {"left_tip", "right_tip"}, false); }
  PoseMap start_poses() { return poses_at(utils::get_qpos_from_joint_dict(*robot_, start_)); }

  // The stub answers `goal` when asked for `goal_poses` and refuses every other step.
  void reach_at_the_goal(const Eigen::VectorXd& goal, const PoseMap& goal_poses) {
    // goal and goal_poses are captured by value because the planner calls this answer after
    // reach_at_the_goal has returned.
    solver_->next = [this, goal, goal_poses](const ik::IKTargets& targets) {
      // Targets arrive as 4×4 homogeneous matrices, so the goal poses are converted before
      // comparison; the 1e-12 tolerance accepts only the goal itself, not an interpolated pose
      // near it.
      const bool at_goal = targets.target_pose_dict->at("left_tip").isApprox(goal_poses.at("left_tip").to_homogeneous(), 1e-12) &&
                           targets.target_pose_dict->at("right_tip").isApprox(goal_poses.at("right_tip").to_homogeneous(), 1e-12);
      return ik::IKResult{testing::joints_of(*robot_, at_goal ? goal : solver_->positions.back()), false, true};
    };
  }

  std::shared_ptr<utils::RobotWrapper> robot_;
  std::shared_ptr<configs::InterpolationPlannerConfig> config_;
  std::shared_ptr<StubIKSolver> solver_;
  // Joint map of the start, with every joint at 0.3; tests copy and alter it to make goals.
  JointMap start_;
};

// Expected counts are the larger of ceil(distance / 0.03) and ceil(angle / 0.05): 0.1 / 0.03 =
// 3.33 gives 4, 0.05 / 0.03 = 1.67 gives 2, 0.52 / 0.05 = 10.4 gives 11, and the combined pose
// takes max(4, 11) = 11.
TEST_F(InterpolationPlannerTest, StepCountsFollowTheLargerOfThePositionAndRotationCounts) {
  const InterpolationPlanner p = planner();
  const rigid::SE3 origin;
  // A half turn whose cosine comes out just below -1, and a rotation compared with itself
  // whose cosine comes out just above 1, are clamped.
  Eigen::Matrix3d half_turn = Eigen::Vector3d(-1.0 - 4e-16, -1.0, 1.0).asDiagonal();
  // A trace of 3 + 6e-16 gives the cosine (trace − 1) / 2 = 1 + 3e-16, where acos would return
  // NaN; clamped, the angle is 0 and there are no steps. The half turn's trace, −1 − 4e-16, gives
  // a cosine of −1 − 2e-16, which is clamped to π, and π / 0.05 = 62.8 rounds up to 63.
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

// Each refused case either needs more than a million poses or has no finite positive count: 1e6 /
// 0.03 ≈ 3.3e7, 0.03 / 1e-300 = 3e298 (far beyond any int), and (π/2) / 1e-7 ≈ 1.6e7. NaN, zero
// and negative step limits raise the same error type.
TEST_F(InterpolationPlannerTest, CountsBeyondAMillionPosesAreRefusedWithoutOverflow) {
  const InterpolationPlanner p = planner();
  const rigid::SE3 origin;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    rigid::SE3 end;
    double pos;
    double rot;
  } cases[] = {
      {"1e6 m in 3 cm steps", translated(origin, {1e6, 0, 0}), 0.03, 0.05},
      {"3 cm in 1e-300 m steps", translated(origin, {0.03, 0, 0}), 1e-300, 0.05},
      {"a quarter turn in 1e-7 rad steps", turned(origin, M_PI / 2), 0.03, 1e-7},
      {"a NaN position", translated(origin, {nan, 0, 0}), 0.03, 0.05},
      {"a zero step limit", translated(origin, {0.1, 0, 0}), 0.0, 0.05},
      {"a negative step limit", translated(origin, {0.1, 0, 0}), 0.03, -0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(p.calculate_required_steps(origin, c.end, c.pos, c.rot), InvalidArgumentError);
  }
  // A million is still a count.
  EXPECT_EQ(p.calculate_required_steps(origin, translated(origin, {1.0, 0, 0}), 1e-6, 0.05), 1000000);
  const PoseMap start{{"f", origin}};
  // The same limit holds when the pose count is given directly: one over the limit is refused,
  // even for identical poses.
  EXPECT_THROW(p.interpolate_pose_dict(start, start, {"f"}, 1000001), InvalidArgumentError);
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

TEST_F(InterpolationPlannerTest, PlanLengthsFromTheStepCountsWhenTheLastPoseReachesTheGoal) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> joint_changes;
  } cases[] = {
      {"goal equals start", {}},
      {"left shoulder turned", {{"left_j1", 0.2}}},
      {"left elbow and right wrist", {{"left_j4", 0.15}, {"right_j3", -0.6}}},
  };
  const InterpolationPlanner counter = planner();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JointMap goal_joints = start_;
    for (const auto& [joint, change] : c.joint_changes) goal_joints.at(joint) += change;
    const Eigen::VectorXd goal = utils::get_qpos_from_joint_dict(*robot_, goal_joints);
    const PoseMap goal_poses = poses_at(goal);
    const PoseMap from = start_poses();
    // At least two poses, start and goal, even when both step counts are 0, as for a goal equal to
    // the start.
    std::size_t poses = 2;
    for (const auto& [frame, pose] : from)
      poses = std::max(poses, static_cast<std::size_t>(counter.calculate_required_steps(pose, goal_poses.at(frame), 0.03, 0.05)));
    reach_at_the_goal(goal, goal_poses);
    // Requests pile up on the shared stub across cases; clearing them makes the count below belong
    // to this case alone.
    solver_->requests.clear();
    InterpolationPlanner p = planner();
    const Plan plan = p.plan_to_pose(start_, goal_poses);
    // No step beyond the interpolated poses: the last one reached the goal.
    EXPECT_EQ(solver_->requests.size(), poses);
    // One solution per pose plus two points between each successive pair: for 4 poses, 4 + 2 × 3 =
    // 10 points.
    EXPECT_EQ(plan.size(), 3 * poses - 2);
    // The stub received targets keyed by exactly the two planned tips.
    EXPECT_EQ(solver_->requests.back().keys(), (std::vector<std::string>{"left_tip", "right_tip"}));
    // The last point is the stub's goal answer itself, so exact equality holds.
    EXPECT_EQ(utils::get_qpos_from_joint_dict(*robot_, plan.back()), goal);
  }
}

TEST_F(InterpolationPlannerTest, WarmStartsEachSolveAndInsertsTwoPointsBetweenSolutions) {
  // Step i answers start + (i + 1) * 0.01 on every joint.
  int step = 0;
  // Answers depend only on how many calls came before, not on the target, so the three solves give
  // 0.31, 0.32 and 0.33.
  solver_->next = [&](const ik::IKTargets&) {
    ++step;
    return ik::IKResult{testing::joints_of(*robot_, Eigen::VectorXd::Constant(robot_->nq(), 0.3 + 0.01 * step)), false, true};
  };
  // The goal is where the third answer puts the tips, three poses away.
  const PoseMap goal = poses_at(Eigen::VectorXd::Constant(robot_->nq(), 0.33));
  double distance = 0.0, angle = 0.0;
  for (const auto& [frame, pose] : start_poses()) {
    distance = std::max(distance, (goal.at(frame).translation() - pose.translation()).norm());
    angle = std::max(angle, rotation_angle(pose.rotation(), goal.at(frame).rotation()));
  }
  // An interval of a 2.5th of the largest distance and angle makes the count ceil(2.5) = 3 for the
  // farthest frame and at most 3 for the other frame. This stays clear of a ceiling that rounding
  // could tip from 3 to 4.
  config_->max_pos_interval = distance / 2.5;
  config_->max_rot_interval = angle / 2.5;
  InterpolationPlanner p = planner();
  const Plan plan = p.plan_to_pose(start_, goal);
  ASSERT_EQ(plan.size(), 7u);
  // Between solutions a and b the inserted points are a + (b − a) / 3 and a + 2(b − a) / 3, in
  // joint space.
  const std::vector<double> expected{0.31, 0.31 + 0.01 / 3, 0.31 + 0.02 / 3, 0.32, 0.32 + 0.01 / 3, 0.32 + 0.02 / 3, 0.33};
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].keys(), utils::get_joint_names(*robot_));
    EXPECT_NEAR(plan[i].at("right_j3"), expected[i], 1e-12) << i;
  }
  // Set to the start, to each solution in turn, and back to the start.
  ASSERT_EQ(solver_->positions.size(), 5u);
  // Only joint 0 is checked, because every joint of each set configuration has the same value; the
  // final 0.3 shows the solver was set back to the start after planning.
  const std::vector<double> positions{0.3, 0.31, 0.32, 0.33, 0.3};
  for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_NEAR(solver_->positions[i][0], positions[i], 1e-12) << i;
}

// Moving the left tip 0.1 m needs ceil(0.1 / 0.03) = 4 poses. Since every step is refused, the
// planner has to give up after a few extra steps.
TEST_F(InterpolationPlannerTest, AGoalTheStepsCannotReachGivesNoPlanAndAWarning) {
  PoseMap goal = start_poses();
  goal.at("left_tip") = translated(goal.at("left_tip"), {-0.1, 0, 0});
  InterpolationPlanner p = planner();
  ScopedLogCapture capture;
  // Every step refused: the steps towards the goal stall at once.
  EXPECT_TRUE(p.plan_to_pose(start_, goal).empty());
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Frame left_tip ends 0.1000 m and 0.0000 rad from its goal "
                                                         "pose (at most 0.001 m and 0.01 rad allowed); no plan"}));
  // More than the 4 interpolated poses shows that steps went on at the goal; at most 20 more shows
  // that the stall stopped them.
  EXPECT_GT(solver_->requests.size(), 4u);
  EXPECT_LE(solver_->requests.size(), 4u + 20u);
  // The stub is left holding the start configuration.
  EXPECT_EQ(solver_->positions.back(), utils::get_qpos_from_joint_dict(*robot_, start_));

  ScopedLogCapture reached;
  // A goal equal to the start needs the minimum of two poses, so 3 × 2 − 2 = 4 points and no
  // warning.
  EXPECT_EQ(p.plan_to_pose(start_, start_poses()).size(), 4u);
  EXPECT_TRUE(reached.messages().empty());
}

TEST_F(InterpolationPlannerTest, StepsGoOnAfterTheLastPoseUntilTheGoalIsReached) {
  // Each answer covers half the joint-space way to the goal, as a step capped by the
  // velocity limits would: the interpolated poses leave the tips short of the goal.
  JointMap goal_joints = start_;
  goal_joints.at("left_j1") += 0.3;
  goal_joints.at("right_j4") -= 0.4;
  const Eigen::VectorXd goal = utils::get_qpos_from_joint_dict(*robot_, goal_joints);
  // Halving the remaining joint gap on every solve approaches the goal but never lands on it:
  // after k solves, 1 / 2^k of the gap is left.
  solver_->next = [&](const ik::IKTargets&) {
    const Eigen::VectorXd q = solver_->positions.back();
    return ik::IKResult{testing::joints_of(*robot_, q + 0.5 * (goal - q)), false, true};
  };
  const PoseMap goal_poses = poses_at(goal);
  InterpolationPlanner p = planner();
  const Plan plan = p.plan_to_pose(start_, goal_poses);
  ASSERT_FALSE(plan.empty());
  std::size_t poses = 2;
  for (const auto& [frame, pose] : start_poses())
    poses = std::max(poses, static_cast<std::size_t>(p.calculate_required_steps(pose, goal_poses.at(frame), 0.03, 0.05)));
  const std::size_t solves = solver_->requests.size();
  // More solves than interpolated poses proves that steps went on past the last pose.
  EXPECT_GT(solves, poses);
  EXPECT_EQ(plan.size(), 3 * solves - 2);
  // Requests from index poses onward are the extra steps, and each one targets the goal pose
  // itself, not an interpolated pose.
  for (const auto& request : std::vector<ik::TargetPoseMap>(solver_->requests.begin() + static_cast<long>(poses), solver_->requests.end()))
    EXPECT_TRUE(request.at("left_tip").isApprox(goal_poses.at("left_tip").to_homogeneous(), 1e-12));
  const PoseMap reached = poses_at(utils::get_qpos_from_joint_dict(*robot_, plan.back()));
  for (const auto& [frame, pose] : goal_poses) {
    // These are the stopping tolerances, 0.001 m and 0.01 rad, that the warning in the
    // unreachable-goal test quotes.
    EXPECT_LT((reached.at(frame).translation() - pose.translation()).norm(), 1e-3) << frame;
    EXPECT_LT(rotation_angle(reached.at(frame).rotation(), pose.rotation()), 1e-2) << frame;
  }
}

// 5 m is far beyond the 0.55 m reach the message quotes for the right tip, so the planner refuses
// on geometry alone.
TEST_F(InterpolationPlannerTest, AGoalBeyondTheFramesReachFailsBeforeAnySolve) {
  PoseMap goal = start_poses();
  goal.at("right_tip") = translated(goal.at("right_tip"), {5.0, 0, 0});
  InterpolationPlanner p = planner();
  ScopedLogCapture capture;
  EXPECT_TRUE(p.plan_to_pose(start_, goal).empty());
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_THAT(capture.messages()[0], ::testing::StartsWith("The goal of frame right_tip lies "));
  EXPECT_THAT(capture.messages()[0], ::testing::EndsWith(" m from the base of its chain, beyond its reach of 0.5500 m; no plan"));
  // The stub received neither a target request nor a warm start.
  EXPECT_TRUE(solver_->requests.empty());
  EXPECT_TRUE(solver_->positions.empty());
}

// The goal configuration is turned into its tip poses and planned like a pose goal, so the last
// request must match those forward-kinematics poses.
TEST_F(InterpolationPlannerTest, PlanToConfigurationPursuesTheGoalPosesOfTheFrames) {
  JointMap goal = start_;
  goal.at("left_j1") = 0.5;
  InterpolationPlanner p = planner();
  p.plan_to_configuration(start_, goal);
  const PoseMap goal_poses = fk::compute_fk(*robot_, utils::get_qpos_from_joint_dict(*robot_, goal), {"left_tip", "right_tip"}, false);
  EXPECT_TRUE(solver_->requests.back().at("left_tip").isApprox(goal_poses.at("left_tip").to_homogeneous(), 1e-12));
  // Planning from the start to the start gives the minimum 4-point plan.
  EXPECT_EQ(p.plan_to_configuration(start_, start_).size(), 4u);
}

// Both malformed inputs, a joint left out of the start and an extra goal frame, are rejected
// before the stub is warm-started or asked for any target.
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
  // A goal for a frame the planner was not given is also a precondition failure.
  extra.insert_or_assign("base", rigid::SE3());
  EXPECT_THROW(p.plan_to_pose(start_, extra), FailedPreconditionError);
  EXPECT_TRUE(solver_->positions.empty());
  EXPECT_TRUE(solver_->requests.empty());
}

// Step limits must be finite and at least 0.0001 (metres or radians), so 1e-7 and 1e-300 fail just
// as zero and NaN do. The message prints the value given, including nan and inf.
TEST_F(InterpolationPlannerTest, ConstructionRejectsUnusableStepLimitsAndEmptyFrameLists) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double pos;
    double rot;
    std::vector<std::string> frames;
    std::string error;
  } cases[] = {
      {0.0, 0.05, {"left_tip"}, "InterpolationPlannerConfig.max_pos_interval must be a finite number of at least 0.0001 m, got 0.0"},
      {-0.03, 0.05, {"left_tip"}, "InterpolationPlannerConfig.max_pos_interval must be a finite number of at least 0.0001 m, got -0.03"},
      {nan, 0.05, {"left_tip"}, "InterpolationPlannerConfig.max_pos_interval must be a finite number of at least 0.0001 m, got nan"},
      {1e-7, 0.05, {"left_tip"}, "InterpolationPlannerConfig.max_pos_interval must be a finite number of at least 0.0001 m, got 1e-07"},
      {0.03, inf, {"left_tip"}, "InterpolationPlannerConfig.max_rot_interval must be a finite number of at least 0.0001 rad, got inf"},
      {0.03, 1e-300, {"left_tip"}, "InterpolationPlannerConfig.max_rot_interval must be a finite number of at least 0.0001 rad, got 1e-300"},
      {0.03, 0.05, {}, "InterpolationPlanner needs at least one frame name"},
  };
  for (const auto& c : cases) {
    auto config = std::make_shared<configs::InterpolationPlannerConfig>();
    config->max_pos_interval = c.pos;
    config->max_rot_interval = c.rot;
    try {
      // Construction alone must throw; reaching the next line means the case was accepted.
      InterpolationPlanner p(robot_, config, solver_, c.frames);
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace plenix::plan
