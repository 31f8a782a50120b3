/*
 * Tests the behaviour shared by every IK solver through ProbeSolver. ProbeSolver exposes
 * _validate_target_poses and forwards solve_ik to the base class, whose argument checks run before
 * it reports that the subclass must implement solve_ik. The fixture builds a two-arm test robot
 * with a LocalPinkIKConfig record and a zero start configuration. error_text turns each thrown
 * exception into its message, so the exact wording and the order in which checks fire can be
 * compared.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "error_text.hpp"
#include "test_robots.hpp"

namespace plenix::ik {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The interface with its protected checks opened for testing.
class ProbeSolver : public BaseIKSolver {
 public:
  using BaseIKSolver::_validate_target_poses;
  using BaseIKSolver::BaseIKSolver;
  // Validation errors surface as InvalidArgumentError. Arguments that pass reach the base's
  // NotImplementedError.
  IKResult solve_ik(const IKTargets& targets = {}) override { return BaseIKSolver::solve_ik(targets); }
  std::string class_name() const override { return "ProbeSolver"; }
};

class BaseIKSolverTest : public ::testing::Test {
 protected:
  // The zero start configuration has one entry per position coordinate, nq.
  BaseIKSolverTest()
      : robot_(testing::two_arms()),
        config_(std::make_shared<configs::LocalPinkIKConfig>()),
        solver_(robot_, config_, VectorXd::Zero(robot_->nq())) {}

  // A 4x4 identity is a valid, finite pose for any frame.
  static MatrixXd pose() { return MatrixXd::Identity(4, 4); }

  // robot_ and config_ are declared before solver_, so they are initialized before the solver that
  // uses them.
  std::shared_ptr<utils::RobotWrapper> robot_;
  std::shared_ptr<configs::IKConfig> config_;
  ProbeSolver solver_;
};

using testing::error_text;

// config() and robot() return the very same shared pointers (pointer equality). The name reported
// for a LocalPinkIKConfig record is local_pink.
TEST_F(BaseIKSolverTest, KeepsTheRecordItselfAndItsSolverName) {
  EXPECT_EQ(solver_.config(), config_);
  EXPECT_EQ(solver_.robot(), robot_);
  EXPECT_EQ(solver_.solver_name(), "local_pink");
  EXPECT_TRUE(solver_.target_frames_to_ids_dict().empty());
}

// Frames keep registration order. Re-adding right_tip neither duplicates nor moves it, and an
// unknown name throws with its name in the message.
TEST_F(BaseIKSolverTest, FrameRegistryKeepsOrderAndRejectsUnknownFrames) {
  solver_.add_target_frame("right_tip");
  solver_.add_target_frame("left_tip");
  EXPECT_THROW(solver_.add_target_frame("no_such_frame"), InvalidArgumentError);
  EXPECT_EQ(error_text([&] { solver_.add_target_frame("no_such_frame"); }), "Invalid frame name: no_such_frame");
  solver_.add_target_frame("right_tip");
  EXPECT_EQ(solver_.target_frames_to_ids_dict().keys(), (std::vector<std::string>{"right_tip", "left_tip"}));
  EXPECT_EQ(solver_.target_frames_to_ids_dict().at("right_tip"), robot_->model->get_frame_id("right_tip"));

  // get_target_frames returns a copy, so editing it leaves the registry at two entries.
  FrameIdMap copy = solver_.get_target_frames();
  copy.insert_or_assign("base", 1);
  EXPECT_EQ(solver_.target_frames_to_ids_dict().size(), 2u);
}

// Exactly two messages: one for the real removal and one for the skipped second removal. The
// registry ends empty.
TEST_F(BaseIKSolverTest, RemovalLogsAndWarnsForUnregisteredFrames) {
  solver_.add_target_frame("left_tip");
  ScopedLogCapture capture;
  solver_.remove_target_frame("left_tip");
  solver_.remove_target_frame("left_tip");
  const auto messages = capture.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Removed target frame: left_tip");
  EXPECT_EQ(messages[1], "Frame left_tip not found in target frames. Skipping removal of left_tip.");
  EXPECT_TRUE(solver_.target_frames_to_ids_dict().empty());
}

TEST_F(BaseIKSolverTest, AbstractOperationsFailWithNotImplemented) {
  EXPECT_EQ(error_text([&] { solver_.add_posture_task(); }), "subclass must implement add_posture_task()");
  EXPECT_THROW(solver_.add_posture_task(), NotImplementedError);
}

// The cases fix the precedence of the checks. With rotations alone, nothing usable is given. Poses
// plus positions conflict before rotations are looked at. Positions then need a rotation map
// covering each position frame, while extra rotations such as head are ignored. Poses with a
// configuration pass. Messages are compared verbatim.
TEST_F(BaseIKSolverTest, SolveArgumentRules) {
  const VectorXd position = VectorXd::Zero(3);
  const VectorXd rpy = VectorXd::Zero(3);
  const TargetPoseMap poses{{"left_tip", pose()}};
  const TargetPositionMap positions{{"left_tip", position}, {"right_tip", position}};
  const TargetRotationMap left_rotation{{"left_tip", utils::RotationInput(rpy)}};
  const TargetRotationMap both_rotations{{"left_tip", utils::RotationInput(rpy)},
                                         {"right_tip", utils::RotationInput(rpy)},
                                         {"head", utils::RotationInput(rpy)}};
  struct Case {
    const char* name;
    IKTargets targets;
    std::string expected;
  };
  const std::string not_implemented = "subclass must implement solve_ik()";
  const Case cases[] = {
      {"nothing", {}, "Either target_pose_dict, target_configuration, or target_positions_dict must be provided"},
      {"rotations alone",
       {.target_rotations_dict = both_rotations},
       "Either target_pose_dict, target_configuration, or target_positions_dict must be provided"},
      {"poses and positions",
       {.target_pose_dict = poses, .target_positions_dict = positions, .target_rotations_dict = both_rotations},
       "Cannot specify both target_pose_dictand target_positions_dict"},
      {"positions without rotations",
       {.target_positions_dict = positions},
       "Must specify target_rotations_dictwhen using target_positions_dict"},
      {"a rotation missing",
       {.target_positions_dict = positions, .target_rotations_dict = left_rotation},
       "Missing rotation for frame right_tip"},
      {"positions and rotations (extra rotation ignored)",
       {.target_positions_dict = positions, .target_rotations_dict = both_rotations},
       not_implemented},
      {"poses and configuration", {.target_pose_dict = poses, .target_configuration = VectorXd::Zero(2)}, not_implemented},
      {"configuration alone", {.target_configuration = VectorXd::Zero(2)}, not_implemented},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { solver_.solve_ik(c.targets); }), c.expected) << c.name;
  }
  // Argument failures throw InvalidArgumentError. Passing arguments reach NotImplementedError.
  EXPECT_THROW(solver_.solve_ik({}), InvalidArgumentError);
  EXPECT_THROW(solver_.solve_ik({.target_configuration = VectorXd::Zero(2)}), NotImplementedError);
  // An error of the pose function passes through.
  EXPECT_THROW(solver_.solve_ik({.target_positions_dict = TargetPositionMap{{"left_tip", VectorXd::Zero(2)}},
                                 .target_rotations_dict = left_rotation}),
               InvalidArgumentError);
}

// The checks run in this order: registration first, then each pose's shape (even for an
// unregistered frame such as head), then finiteness, then the frame sets. For the set check,
// unexpected frames are reported before missing ones, in the braced, quoted form shown.
TEST_F(BaseIKSolverTest, TargetPoseChecksInOrder) {
  EXPECT_EQ(error_text([&] { solver_._validate_target_poses({}); }),
            "No target frames have been registered. Use add_target_frame() first.");
  solver_.add_target_frame("left_tip");
  solver_.add_target_frame("right_tip");

  MatrixXd nan_pose = pose();
  nan_pose(0, 3) = std::nan("");
  struct Case {
    const char* name;
    TargetPoseMap poses;
    std::string expected;
  };
  const Case cases[] = {
      {"3x4 pose of an unregistered frame reports the pose",
       {{"left_tip", pose()}, {"head", MatrixXd::Identity(3, 4)}},
       "Target pose for head must be a 4x4 numpy array"},
      {"non-finite pose", {{"left_tip", nan_pose}, {"right_tip", pose()}}, "Target pose for left_tip must hold finite values"},
      {"extra and missing frames",
       {{"left_tip", pose()}, {"head", pose()}},
       "Unexpected target poses provided for frames: {'head'} Missing target poses for frames: {'right_tip'}"},
      {"missing only", {{"right_tip", pose()}}, "Missing target poses for frames: {'left_tip'}"},
      {"empty map", {}, "Missing target poses for frames: {'left_tip', 'right_tip'}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { solver_._validate_target_poses(c.poses); }), c.expected) << c.name;
  }
  // Map order does not matter once the frame set matches the registered frames.
  EXPECT_NO_THROW(solver_._validate_target_poses({{"right_tip", pose()}, {"left_tip", pose()}}));
}

}  // namespace
}  // namespace plenix::ik
