/*
 * Checks the box-carry task. Covered here are its static helper that shifts both hand poses, the
 * options it hands to a manager factory, and full runs on two robot types. Those runs check six
 * chained phases, a rigid grip while carrying, the lift height and place accuracy, failures nested
 * at pre_place, and input refused before any phase. Managers and tasks are cached once per robot
 * type and released at suite teardown. Every run is expected to plan only, leaving the manager's
 * joint state unchanged.
 */
#include "plenix/tasks/tasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/core/text.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

using platform::rigid::SE3;

// The phase names, in the order the result's keys must appear.
const std::vector<std::string> kPhaseNames{"pre_grasp", "grasp", "lift", "pre_place", "place", "post_place"};

// This is the angle of the relative rotation a^T b. A rotation by θ has trace 1 + 2cosθ, so c is
// cosθ; for example, equal matrices give trace 3, c = 1 and angle 0. The clamp keeps acos defined
// when rounding pushes c just past ±1.
double rotation_angle(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  const double c = std::clamp(((a.transpose() * b).trace() - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c);
}

// The poses are taken by value, so the caller's map is untouched. Every frame's translation is
// shifted and every rotation kept.
plan::PoseMap translated(plan::PoseMap poses, const Eigen::Vector3d& shift) {
  for (auto& [frame, pose] : poses) pose.translation() += shift;
  return poses;
}

TEST(MoveBoxOffsets, BothHandsShiftTogetherWithTheLeftHandsYMirrored) {
  const Eigen::Matrix3d turned = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  const plan::PoseMap grasp{{"R_ee", SE3(turned, Eigen::Vector3d(0.5, -0.2, 1.0))},
                            {"L_ee", SE3(turned.transpose(), Eigen::Vector3d(0.5, 0.2, 1.0))}};
  const plan::PoseMap before = grasp;
  struct Case {
    Eigen::Vector3d offset, right, left;
  };
  // The offset is added to the right hand, and the left hand gets it with y negated. In the first
  // case, y −0.1 moves the right hand from −0.2 to −0.3 and the left hand from 0.2 to 0.3.
  for (const Case& c : {Case{{0.0, -0.1, 0.0}, {0.5, -0.3, 1.0}, {0.5, 0.3, 1.0}},
                        Case{{0.0, 0.0, 0.1}, {0.5, -0.2, 1.1}, {0.5, 0.2, 1.1}},
                        Case{{0.05, 0.02, 0.0}, {0.55, -0.18, 1.0}, {0.55, 0.18, 1.0}}}) {
    const plan::PoseMap shifted = MoveBoxTask::_compute_offset_pose(grasp, c.offset);
    // The key order must stay as inserted: R_ee, then L_ee.
    EXPECT_EQ(shifted.keys(), (std::vector<std::string>{"R_ee", "L_ee"}));
    EXPECT_TRUE(shifted.at("R_ee").translation().isApprox(c.right, 1e-12)) << c.offset.transpose();
    EXPECT_TRUE(shifted.at("L_ee").translation().isApprox(c.left, 1e-12)) << c.offset.transpose();
    EXPECT_EQ(shifted.at("R_ee").rotation(), turned);
    EXPECT_EQ(shifted.at("L_ee").rotation(), turned.transpose());
  }
  // The input map must come through all three cases unchanged.
  for (const auto& [frame, pose] : grasp) EXPECT_EQ(pose.translation(), before.at(frame).translation());
}

// Only exactly R_ee and L_ee with a three-element offset are accepted, in either order. Too few or
// too many frames, a different left frame name, or a two-element offset all raise
// FailedPreconditionError.
TEST(MoveBoxOffsets, AnythingButExactlyBothHandsAndThreeValuesIsRefused) {
  const SE3 pose = SE3::Identity();
  const Eigen::VectorXd three = Eigen::Vector3d::Zero();
  EXPECT_THROW(MoveBoxTask::_compute_offset_pose({{"R_ee", pose}}, three), FailedPreconditionError);
  EXPECT_THROW(MoveBoxTask::_compute_offset_pose({{"R_ee", pose}, {"L_ee", pose}, {"head", pose}}, three),
               FailedPreconditionError);
  EXPECT_THROW(MoveBoxTask::_compute_offset_pose({{"R_ee", pose}, {"L_hand", pose}}, three), FailedPreconditionError);
  EXPECT_THROW(MoveBoxTask::_compute_offset_pose({{"R_ee", pose}, {"L_ee", pose}}, Eigen::Vector2d::Zero()),
               FailedPreconditionError);
  EXPECT_NO_THROW(MoveBoxTask::_compute_offset_pose({{"L_ee", pose}, {"R_ee", pose}}, three));
}

TEST(MoveBoxSetup, OwnManagerAsksForBothSolversBothPlannersAndTheGenerator) {
  std::optional<MotionManagerOptions> seen;
  // The factory records the options and returns a null manager, so construction can be inspected
  // without building a robot.
  const auto factory = [&](const MotionManagerOptions& options) {
    seen = options;
    return std::shared_ptr<MotionManager>();
  };
  MoveBoxTask task({.robot_type = "orun_1_k7m2", .visualize = false, .manager_factory = factory});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->robot_type, "orun_1_k7m2");
  // Both IK solvers, the planner and the generator are requested; the smoother and the visualizer
  // are not.
  EXPECT_TRUE(seen->init_global_ik && seen->init_local_ik && seen->init_planner && seen->init_trajectory_generator);
  EXPECT_FALSE(seen->init_trajectory_smoother || seen->init_visualizer);
  EXPECT_EQ(seen->planner_type, "both");
  EXPECT_EQ(task.end_effector_frame, "L_ee");

  // The factory gave no manager: the run refuses with the task's own invalid-argument error.
  ASSERT_FALSE(task.motion_manager);
  ScopedLogCapture logs;
  try {
    task.run({});
    ADD_FAILURE() << "ran without a manager";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Motion manager is not initialized");
  }
  // The refusal happens before anything is logged.
  EXPECT_TRUE(logs.messages().empty());
}

// One box task per robot type on a manager with both planners, built on first use. The
// interpolation planner takes one differential step per interpolated pose; at the robot
// type's 3 cm steps the hands lag the interpolated poses by centimetres on the way, which
// bends the grip, so these managers interpolate in 2 mm (and 2 mrad) steps.
class MoveBoxTaskTest : public ::testing::TestWithParam<std::string> {
 protected:
  // This is the per-robot-type cache: the task, the bent-elbow start configuration, and the hand
  // poses at that start.
  struct Carry {
    std::unique_ptr<MoveBoxTask> task;
    JointMap start;
    plan::PoseMap grasp;
  };
  // OMPL is seeded once for the whole suite, so planned paths repeat from run to run.
  static void SetUpTestSuite() { plan::seed_ompl(7); }
  // The cached tasks and their managers are released when the suite ends.
  static void TearDownTestSuite() { carries.clear(); }
  void SetUp() override {
    // On first use of a robot type, operator[] inserts an empty Carry; its null task means it
    // still has to be built.
    Carry& carry = carries[GetParam()];
    if (!carry.task) {
      auto manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = GetParam(),
                                                                          .init_global_ik = false,
                                                                          .init_local_ik = true,
                                                                          .init_planner = true,
                                                                          .planner_type = "both",
                                                                          .init_visualizer = false});
      manager->config().interpolation_planner_config.max_pos_interval = 0.002;
      manager->config().interpolation_planner_config.max_rot_interval = 0.002;
      carry.task = std::make_unique<MoveBoxTask>(MoveBoxTask::Options{.motion_manager = manager, .visualize = false});
      // Elbows bent, hands in front of the body.
      carry.start = manager->get_joint_pos_dict();
      carry.start.insert_or_assign("L_arm_j4", -1.2);
      carry.start.insert_or_assign("R_arm_j4", -1.2);
    }
    task = carry.task.get();
    start = carry.start;
    // The grasp is computed lazily by forward kinematics at the start configuration. It needs
    // `task` to be set, because robot() goes through it.
    if (carry.grasp.empty()) carry.grasp = hands_at(utils::get_qpos_from_joint_dict(robot(), start));
    grasp = carry.grasp;
  }

  utils::RobotWrapper& robot() const { return *task->motion_manager->pin_robot(); }
  plan::PoseMap hands_at(const Eigen::VectorXd& q) const {
    plan::PoseMap poses;
    for (const auto& [frame, pose] : fk::compute_fk(robot(), q, {"R_ee", "L_ee"}, false))
      poses.insert_or_assign(frame, pose);
    return poses;
  }
  // This gives the left hand's pose in the right hand's frame, which stays constant while the
  // hands grip the box rigidly.
  SE3 hold(const Eigen::VectorXd& q) const {
    const plan::PoseMap hands = hands_at(q);
    return hands.at("R_ee").inverse() * hands.at("L_ee");
  }
  // Pairs each vector entry with its name, in get_joint_names order.
  JointMap joint_map(const Eigen::VectorXd& q) const {
    const auto names = utils::get_joint_names(robot());
    JointMap map;
    for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], q[static_cast<Eigen::Index>(i)]);
    return map;
  }
  // Returns the last sampled configuration of a phase as a column vector.
  static Eigen::VectorXd last(const PhaseTrajectory& phase) { return phase.qs_sample.bottomRows(1).transpose(); }

  static std::map<std::string, Carry> carries;
  MoveBoxTask* task = nullptr;
  JointMap start;
  plan::PoseMap grasp;
};
std::map<std::string, MoveBoxTaskTest::Carry> MoveBoxTaskTest::carries;

TEST_P(MoveBoxTaskTest, CarriesTheBoxThroughSixChainedPhasesHoldingItRigidly) {
  // The place is the grasp moved 5 cm along x.
  const plan::PoseMap place = translated(grasp, {0.05, 0.0, 0.0});
  const Eigen::VectorXd state = task->motion_manager->get_joint_pos();
  // The same cached task runs with both trajectory methods, and the state is checked once after
  // both.
  for (const std::string method : {"toppra", "gaussian"}) {
    SCOPED_TRACE(method);
    ScopedLogCapture logs;
    const BoxCarryResult result = task->run({.grasp_pose_dict = grasp,
                                             .place_pose_dict = place,
                                             .start_configuration_dict = start,
                                             .trajectory_method = method,
                                             .visualize_result = false});
    ASSERT_EQ(result.keys(), kPhaseNames);

    // Each phase is planned from the last row of the one before (the first from the start).
    std::vector<std::string> starts;
    for (const std::string& message : logs.messages())
      if (message.rfind("Start config: ", 0) == 0) starts.push_back(message.substr(14));
    ASSERT_EQ(starts.size(), 6u);
    EXPECT_EQ(starts[0], format_named_numbers(start));
    for (std::size_t i = 1; i < 6; ++i)
      EXPECT_EQ(starts[i], format_named_numbers(joint_map(last(result.at(kPhaseNames[i - 1]))))) << kPhaseNames[i];

    // Lift, carry and place keep the hands' relative pose of the grasp at every sample.
    const SE3 held = hold(last(result.at("grasp")));
    for (const char* name : {"lift", "pre_place", "place"}) {
      const Eigen::MatrixXd& qs = result.at(name).qs_sample;
      for (Eigen::Index r = 0; r < qs.rows(); ++r) {
        const SE3 now = hold(qs.row(r).transpose());
        // The grip may drift at most 5 mm in translation and 0.02 rad in rotation at every sample.
        EXPECT_LT((now.translation() - held.translation()).norm(), 5e-3) << name << " row " << r;
        EXPECT_LT(rotation_angle(now.rotation(), held.rotation()), 0.02) << name << " row " << r;
      }
    }
    // The box did travel: lifted 10 cm, then set down at the place. The timed trajectory ends
    // on the plan's last waypoint, within 1 mm of the goal; the smoothed one near it.
    const double tolerance = method == "toppra" ? 1e-3 : 5e-3;
    const plan::PoseMap lifted = hands_at(last(result.at("lift")));
    const plan::PoseMap placed = hands_at(last(result.at("place")));
    for (const std::string frame : {"R_ee", "L_ee"}) {
      // No lift_offset is given here, and the test expects the hands to rise 0.1 during lift.
      EXPECT_NEAR(lifted.at(frame).translation().z() - grasp.at(frame).translation().z(), 0.1, tolerance) << frame;
      EXPECT_LT((placed.at(frame).translation() - place.at(frame).translation()).norm(), tolerance) << frame;
      EXPECT_LT(rotation_angle(placed.at(frame).rotation(), place.at(frame).rotation()), 0.01) << frame;
    }
    // Every phase reports a compute time that is not negative.
    for (const auto& [name, phase] : result) EXPECT_GE(phase.compute_time, 0.0) << name;
    if (method == "toppra") {
      // Every phase is timed; none falls back to its raw waypoints.
      EXPECT_FALSE(logs.contains("Using waypoints only"));
      for (const auto& [name, phase] : result) EXPECT_TRUE(phase.duration.has_value()) << name;
    }
  }
  EXPECT_EQ(task->motion_manager->get_joint_pos(), state) << "the task plans only";
}

TEST_P(MoveBoxTaskTest, UnreachablePlaceFailsAtPrePlaceWithTheCauseNested) {
  // The grasp and lift stay where the hands are, so only the place is in question: on both
  // paths the carry fails at its first phase there and never reports success.
  struct Case {
    const char* planner_type;
    const char* cause;  // empty: any "Motion planning failed: " text
  };
  // The interpolation case checks the exact cause. The OMPL case only checks the "Motion planning
  // failed: " prefix.
  for (const Case& c : {Case{"interpolation", "Motion planning failed: No waypoints generated"}, Case{"ompl", ""}}) {
    SCOPED_TRACE(c.planner_type);
    // Reseeded per case, so the random draws repeat.
    seed_random(1);
    ScopedLogCapture logs;
    try {
      // Zero pre-grasp and lift offsets keep those phases at the current hands. Only the place,
      // 1.5 m along x, is out of reach.
      task->run({.grasp_pose_dict = grasp,
                 .place_pose_dict = translated(grasp, {1.5, 0.0, 0.0}),
                 .pre_grasp_offset = Eigen::Vector3d::Zero(),
                 .lift_offset = Eigen::Vector3d::Zero(),
                 .start_configuration_dict = start,
                 .planner_type = c.planner_type,
                 .visualize_result = false});
      ADD_FAILURE() << "a place 1.5 m away was reached";
    } catch (const RuntimeError& e) {
      const std::string prefix = "Move box task failed at pre_place phase: ";
      const std::string what = e.what();
      ASSERT_EQ(what.rfind(prefix, 0), 0u) << what;
      try {
        // This rethrows the nested cause if there is one; otherwise it returns and the failure
        // below is recorded.
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "no nested cause";
      } catch (const RuntimeError& cause) {
        // The outer message is the prefix followed by the cause's text.
        EXPECT_EQ(what.substr(prefix.size()), cause.what());
        if (*c.cause) {
          EXPECT_STREQ(cause.what(), c.cause);
        }
        EXPECT_EQ(std::string(cause.what()).rfind("Motion planning failed: ", 0), 0u) << cause.what();
        EXPECT_TRUE(logs.contains("Failed to execute pre_place phase: " + std::string(cause.what())));
      }
    }
    // Lift finished, place never started, and no success was logged.
    EXPECT_TRUE(logs.contains("Completed lift phase in "));
    EXPECT_FALSE(logs.contains("Executing place: "));
    EXPECT_FALSE(logs.contains("completed successfully"));
  }
}

TEST_P(MoveBoxTaskTest, HandPosesWhoseRotationIsNoRotationAreRefusedBeforeAnyPhase) {
  const Eigen::Matrix3d rotation = grasp.at("L_ee").rotation();
  struct Case {
    const char* name;
    Eigen::Matrix3d left_rotation;
    Eigen::Vector3d left_position;
    std::string error;
  };
  const Eigen::Vector3d at = grasp.at("L_ee").translation();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Doubling R gives determinant 8, the zero matrix gives 0, and negating a 3×3 matrix flips the
  // sign of its determinant to −1, so none is a rotation. The NaN case fails the finiteness check
  // instead.
  for (const Case& c : {Case{"scaled by 2", 2.0 * rotation, at, "Goal rotation for frame L_ee is not a rotation matrix"},
                        Case{"zero matrix", Eigen::Matrix3d::Zero(), at, "Goal rotation for frame L_ee is not a rotation matrix"},
                        Case{"a mirror", -rotation, at, "Goal rotation for frame L_ee is not a rotation matrix"},
                        Case{"NaN position", rotation, Eigen::Vector3d(nan, 0.0, 0.0),
                             "Goal position for frame L_ee must hold finite values"}}) {
    SCOPED_TRACE(c.name);
    plan::PoseMap place = grasp;
    place.at("L_ee") = SE3(c.left_rotation, c.left_position);
    ScopedLogCapture logs;
    try {
      task->run({.grasp_pose_dict = grasp, .place_pose_dict = place, .start_configuration_dict = start, .visualize_result = false});
      ADD_FAILURE() << "refused nothing";
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    // Since no "Executing " line appears, the refusal came before the first phase.
    EXPECT_FALSE(logs.contains("Executing ")) << "a phase ran";
  }
}

TEST_P(MoveBoxTaskTest, BadPoseMappingsAreRefusedBeforeAnyPhase) {
  const Eigen::VectorXd state = task->motion_manager->get_joint_pos();
  plan::PoseMap only_right{{"R_ee", grasp.at("R_ee")}};
  plan::PoseMap three_frames = grasp;
  three_frames.insert_or_assign("head_ee", SE3::Identity());
  plan::PoseMap other_left{{"R_ee", grasp.at("R_ee")}, {"L_hand", grasp.at("L_ee")}};
  struct Case {
    plan::PoseMap grasp, place;
    Eigen::VectorXd lift_offset;
  };
  const Eigen::VectorXd up = Eigen::Vector3d(0.0, 0.0, 0.1);
  // The cases are: only the right hand, an extra frame, a different left frame name, and a
  // two-element lift offset.
  for (const Case& c : {Case{only_right, grasp, up}, Case{three_frames, grasp, up}, Case{grasp, other_left, up},
                        Case{grasp, grasp, Eigen::Vector2d(0.0, 0.1)}}) {
    ScopedLogCapture logs;
    EXPECT_THROW(task->run({.grasp_pose_dict = c.grasp,
                            .place_pose_dict = c.place,
                            .lift_offset = c.lift_offset,
                            .start_configuration_dict = start,
                            .visualize_result = false}),
                 FailedPreconditionError);
    // The frames are logged before the mapping is checked, but no phase starts.
    EXPECT_TRUE(logs.contains("Place frames: "));
    EXPECT_FALSE(logs.contains("Executing ")) << "a phase ran";
  }
  EXPECT_EQ(task->motion_manager->get_joint_pos(), state);
}

TEST_P(MoveBoxTaskTest, WithoutRobotTheRunIsAnInvalidArgument) {
  const auto manager = task->motion_manager;
  // A manager built without a robot is swapped in. The original is put back at the end so later
  // tests reuse the cache; nothing in between aborts the test.
  task->motion_manager = std::make_shared<MotionManager>(MotionManagerOptions{.robot_type = "orun_1",
                                                                              .init_robot = false,
                                                                              .init_global_ik = false,
                                                                              .init_local_ik = false,
                                                                              .init_planner = false,
                                                                              .init_trajectory_generator = false,
                                                                              .init_trajectory_smoother = false,
                                                                              .init_visualizer = false});
  ScopedLogCapture logs;
  try {
    task->run({.grasp_pose_dict = grasp, .place_pose_dict = grasp});
    ADD_FAILURE() << "ran without a robot";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "Robot is not initialized");
  }
  // The robot check comes before any logging.
  EXPECT_TRUE(logs.messages().empty());
  task->motion_manager = manager;
}

// Each parameter string becomes the suffix of its test names.
INSTANTIATE_TEST_SUITE_P(Robots, MoveBoxTaskTest, ::testing::Values("orun_1", "orun_1_k7m2"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace plenix::tasks
