/*
 * Tests MotionManager::plan and its helpers: how each bad combination of goals is rejected and
 * with what message, which planner a kind selects, and that planning leaves the stored joint state
 * as it was. Each manager is built from the options spine() returns. interpolation_only() adds the
 * local IK solver and the interpolation planner where a plan must succeed. The later tests check
 * that a per-request interpolation record builds a temporary planner. After success or failure,
 * that planner is replaced by one rebuilt from the manager's own record. If that rebuild fails,
 * the planner installed before the request stays.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/interpolation_planner.hpp"
#include "request_test_support.hpp"

namespace plenix {
namespace {

using Eigen::Vector3d;
using Eigen::VectorXd;
using manager::testing::error_of;
using manager::testing::spine;

// Local solver and interpolation planner only.
MotionManagerOptions interpolation_only() {
  MotionManagerOptions options = spine();
  options.init_local_ik = true;
  options.init_planner = true;
  options.planner_type = "interpolation_planner";
  return options;
}

// Starts from the manager's current active-joint mapping and changes only L_arm_j4 and R_arm_j4;
// at() throws if either joint is not active in the model.
JointMap bent(const MotionManager& mm, double l_j4, double r_j4) {
  JointMap goal = mm.get_joint_pos_dict();
  goal.at("L_arm_j4") = l_j4;
  goal.at("R_arm_j4") = r_j4;
  return goal;
}

TEST(PlanRequest, RequestErrorsAndPlannerChoice) {
  MotionManager mm(spine());
  const JointMap start = mm.get_joint_pos_dict();
  const GoalPoseMap poses = mm.fk({"L_ee", "R_ee"}, std::nullopt, false);
  const ik::TargetPositionMap lift{{"L_ee", VectorXd(Vector3d(0.0, 0.0, 0.05))}};
  MotionManagerOptions no_robot = spine();
  no_robot.init_robot = false;
  MotionManager bare(no_robot);
  // Suffix shared by both unknown-kind messages; kinds are matched exactly, so the capitalised
  // 'Interpolation' is refused like 'both'.
  const std::string unknown = "Use 'interpolation', 'ompl', or 'auto'";
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string error;
  };
  // Each case runs one call and compares the exact message; mm has no planner built, and only the
  // conversion case uses the robot-less bare manager.
  for (const Case& c : std::vector<Case>{
           {"no goal", [&] { mm.plan(); }, "Must provide either goal_config or goal_poses"},
           {"joint and pose goal", [&] { mm.plan({.goal_config = start, .goal_pose = poses}); },
            "Provide either goal_config OR goal_poses, not both"},
           {"joint goal and positions", [&] { mm.plan({.goal_config = start, .goal_pos = lift}); },
            "Provide either goal_config OR goal_poses, not both"},
           {"pose goal and rotations",
            [&] { mm.plan({.goal_pose = poses, .target_rot = ik::TargetRotationMap{{"L_ee", Vector3d(Vector3d::Zero())}}}); },
            "Cannot specify both goal_pose and goal_pos/target_rot"},
           {"empty positions", [&] { mm.plan({.goal_pos = ik::TargetPositionMap{}}); }, "No target frames specified"},
           {"capital I", [&] { mm.plan({.goal_config = start, .planner_type = "Interpolation"}); },
            "Unknown planner type: Interpolation. " + unknown},
           {"set-up kind", [&] { mm.plan({.goal_config = start, .planner_type = "both"}); },
            "Unknown planner type: both. " + unknown},
           {"no interpolation planner", [&] { mm.plan({.goal_pose = poses, .planner_type = "interpolation"}); },
            "Interpolation planner not initialized"},
           {"no sampling planner", [&] { mm.plan({.goal_config = start, .planner_type = "ompl"}); },
            "OMPL planner not initialized"},
           {"no planner", [&] { mm.plan({.goal_config = start}); }, "No planner initialized"},
           {"conversion without robot",
            [&] { bare._convert_pos_orient_to_poses(lift, std::nullopt, std::nullopt, false); }, "Robot not initialized"},
       }) {
    EXPECT_EQ(error_of(c.call), c.error) << c.name;
  }

  // With only the interpolation planner built, 'auto' resolves to the same object as an explicit
  // 'interpolation'.
  MotionManager both(interpolation_only());
  EXPECT_EQ(both._get_planner("auto"), both.interpolation_planner());
  EXPECT_EQ(both._get_planner("interpolation"), both.interpolation_planner());
}

TEST(PlanRequest, JointGoalThroughInterpolationKeepsTheJointState) {
  MotionManager mm(interpolation_only());
  const VectorXd before = mm.get_joint_pos();
  const JointMap goal = bent(mm, -0.6, -0.6);
  const plan::Plan plan = mm.plan({.goal_config = goal, .planner_type = "interpolation"});
  // At least a start and a goal waypoint.
  ASSERT_GE(plan.size(), 2u);
  // plan computes the path without committing it: the stored joint vector is unchanged.
  EXPECT_TRUE(mm.get_joint_pos().isApprox(before));
  // The last waypoint reaches the goal's hand poses.
  const fk::FramePoses reached =
      mm.fk({"L_ee"}, utils::get_qpos_from_joint_dict(*mm.pin_robot(), plan.back()), false);
  const fk::FramePoses wanted = mm.fk({"L_ee"}, utils::get_qpos_from_joint_dict(*mm.pin_robot(), goal), false);
  // Compared by hand translation within 1 cm rather than by joint values.
  EXPECT_LT((reached.at("L_ee").translation() - wanted.at("L_ee").translation()).norm(), 0.01);

  // Forward kinematics failing at the goal still sets the joint state back.
  MotionManagerOptions odd_frames = spine();
  // A target frame the model lacks makes forward kinematics at the goal throw inside plan_motion.
  odd_frames.target_frames = std::vector<std::string>{"L_ee", "no_such_frame"};
  MotionManager odd(odd_frames);
  const VectorXd odd_before = odd.get_joint_pos();
  EXPECT_ANY_THROW(odd.plan_motion(odd.get_joint_pos_dict(), bent(odd, -0.6, -0.6), std::nullopt, "interpolation"));
  // The unchanged vector shows the joint state is put back on the throwing path too.
  EXPECT_TRUE(odd.get_joint_pos().isApprox(odd_before));
}

TEST(PlanRequest, TemporaryPlannerRecordsAreFollowedByPlannersFromTheManagersRecord) {
  auto ik_record = std::make_shared<configs::LocalPinkIKConfig>();
  MotionManagerOptions options = interpolation_only();
  options.target_frames = std::vector<std::string>{"R_ee", "L_ee"};
  MotionManager mm(options);
  // The stage wrote the manager's frames into the registry's record.
  EXPECT_EQ(configs::get_ik_config("local_pink")->target_frames, mm.target_frames());

  const std::shared_ptr<plan::BasePlanner> original = mm.interpolation_planner();
  // Changed after the stage was built: the planner rebuilt after a request reads it.
  mm.config().interpolation_planner_config.max_pos_interval = 0.02;
  // True only if the installed planner came from the manager's record: its interval is the 0.02
  // set above, not the request's 0.05.
  const auto rebuilt_from_the_manager = [&] {
    const auto planner = std::dynamic_pointer_cast<const plan::InterpolationPlanner>(mm.interpolation_planner());
    const auto record = std::dynamic_pointer_cast<const configs::InterpolationPlannerConfig>(planner->config());
    return planner->max_pos_interval() == 0.02 && *record == mm.config().interpolation_planner_config;
  };
  // Per-request record with interval 0.05 and its own IK record, so a planner built from it can be
  // told apart from one built from the manager's record.
  auto request_record = std::make_shared<configs::InterpolationPlannerConfig>();
  request_record->max_pos_interval = 0.05;
  request_record->custom_ik_config = ik_record;

  const plan::Plan plan =
      mm.plan({.goal_config = bent(mm, -0.5, -0.5), .planner_type = "interpolation", .interpolation_config = request_record});
  EXPECT_FALSE(plan.empty());
  // After the request a new planner object is installed, not the one built at construction.
  EXPECT_NE(mm.interpolation_planner(), original);
  EXPECT_TRUE(rebuilt_from_the_manager());
  EXPECT_EQ(ik_record->target_frames, mm.target_frames()) << "the request's IK record holds the manager's frames";

  // Also after a failing request.
  JointMap bad_goal = bent(mm, -0.5, -0.5);
  // An unknown joint makes this request throw; the checks below show the planner is still replaced
  // from the manager's record.
  bad_goal.insert_or_assign("no_such_joint", 0.0);
  const std::shared_ptr<plan::BasePlanner> before_error = mm.interpolation_planner();
  EXPECT_ANY_THROW(mm.plan({.goal_config = bad_goal, .planner_type = "interpolation", .interpolation_config = request_record}));
  EXPECT_NE(mm.interpolation_planner(), before_error);
  EXPECT_TRUE(rebuilt_from_the_manager());

  // Ignored for the sampling planner's kind: nothing is rebuilt.
  const std::shared_ptr<plan::BasePlanner> kept = mm.interpolation_planner();
  // With the ompl kind the interpolation record is ignored: the error comes from the absent
  // sampling planner and the interpolation planner pointer stays identical.
  EXPECT_EQ(error_of([&] { mm.plan({.goal_config = bad_goal, .planner_type = "ompl", .interpolation_config = request_record}); }),
            "OMPL planner not initialized");
  EXPECT_EQ(mm.interpolation_planner(), kept);
}

TEST(PlanRequest, FailedRebuildLeavesTheOriginalPlanner) {
  auto stage_ik_record = std::make_shared<configs::LocalPinkIKConfig>();
  MotionManagerOptions options = interpolation_only();
  MotionManager mm(options);
  // The planner is rebuilt with an IK record the test keeps a handle to, so the test can break
  // that record afterwards.
  mm.config().interpolation_planner_config.custom_ik_config = stage_ik_record;
  mm.initialize_planner("interpolation_planner");
  const std::shared_ptr<plan::BasePlanner> original = mm.interpolation_planner();
  // The record the planner was built with can no longer build a solver.
  stage_ik_record->qp_solver = "no_such_backend";

  // The error carries the bad backend name, and the planner pointer afterwards is the one built
  // before the request, so the failed rebuild installed nothing.
  const std::string message = error_of([&] {
    mm.plan({.goal_config = bent(mm, -0.5, -0.5),
             .planner_type = "interpolation",
             .interpolation_config = std::make_shared<configs::InterpolationPlannerConfig>()});
  });
  EXPECT_THAT(message, ::testing::HasSubstr("no_such_backend"));
  EXPECT_EQ(mm.interpolation_planner(), original);
}

}  // namespace
}  // namespace plenix
