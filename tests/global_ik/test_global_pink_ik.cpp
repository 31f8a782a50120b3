/*
 * Exercises the global pink IK solver, which wraps a local pink solver and runs it from several
 * initial states, on one arms-only robot that every test shares. Targets come from forward
 * kinematics of sampled or home configurations, so a reachable answer exists. Each solve either
 * passes the pose, tolerance and collision checks or raises a RuntimeError and logs why. Other
 * tests cover the collision margin of the wrapped solver's start states, target frames kept in
 * step with the wrapped solver, logging of each failed attempt, zero-iteration configs and
 * construction through the registry.
 */
#include "plenix/global_ik/global_pink_ik.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/ik/error_text.hpp"
#include "tests/ik/test_robots.hpp"

namespace plenix::global_ik {
namespace {
namespace rigid = platform::rigid;
using ik::testing::error_text;

// Every solver registers both frames, and hand_poses and pose_error walk the same list, so targets
// and errors cover exactly the registered frames.
const std::vector<std::string> kHands = {"L_ee", "R_ee"};

std::shared_ptr<utils::RobotWrapper> arms() {
  // A function-local static builds the robot on the first call, and every later test gets the same
  // instance, so any change made through it carries over between tests.
  static const auto robot = ik::testing::arms_only("orun_1");
  return robot;
}

// Builds at the robot's q0 and registers both hands, so a target map must name exactly L_ee and
// R_ee or the solve fails.
std::unique_ptr<GlobalPinkIKSolver> make_solver(std::shared_ptr<configs::GlobalPinkIKConfig> config) {
  auto robot = arms();
  auto solver = std::make_unique<GlobalPinkIKSolver>(robot, std::move(config), robot->q0);
  for (const auto& frame : kHands) solver->add_target_frame(frame);
  return solver;
}

// Targets are the FK poses of q as 4x4 homogeneous matrices, so q itself is an exact answer for
// every target produced here.
ik::TargetPoseMap hand_poses(const Eigen::VectorXd& q) {
  ik::TargetPoseMap poses;
  for (const auto& [name, pose] : utils::compute_fk(*arms(), q, kHands, false))
    poses.insert_or_assign(name, pose.to_homogeneous());
  return poses;
}

// Sums, over both hands, the squared norm of log6 of the achieved pose taken relative to its
// target; it is zero only when every hand pose matches.
double pose_error(const ik::IKResult& result, const ik::TargetPoseMap& targets) {
  const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(*arms(), *result.joint_positions);
  double error = 0.0;
  for (const auto& [name, pose] : utils::compute_fk(*arms(), q, kHands, false))
    error += rigid::log6(rigid::SE3(Eigen::Matrix4d(targets.at(name))).act_inv(pose)).squaredNorm();
  return error;
}

TEST(GlobalPinkIKSolver, AnswersAreOnTargetOrAbsent) {
  auto solver = make_solver(std::make_shared<configs::GlobalPinkIKConfig>());
  // A fixed seed makes the four sampled goals and the solver's random starts repeat from run to
  // run.
  seed_random(31);
  const Eigen::MatrixXd goals =
      utils::sample_states(*arms(), {.collision_free = true, .distance_padding = 0.02, .num_of_samples = 4});
  int solved = 0;
  for (Eigen::Index k = 0; k < goals.rows(); ++k) {
    const ik::TargetPoseMap targets = hand_poses(goals.row(k).transpose());
    ScopedLogCapture capture;
    ik::IKResult result;
    try {
      // A RuntimeError counts as a miss. The test only asks that a miss reports itself and never
      // returns an answer that fails the checks.
      result = solver->solve_ik({.target_pose_dict = targets});
    } catch (const RuntimeError& e) {
      // A miss must say so, never return an answer above the threshold.
      EXPECT_STREQ(e.what(), "IK solver failed to converge from any initial guess");
      EXPECT_TRUE(capture.contains(
          "No initial guess reached the pose error threshold 0.0001 within 1 mm and 0.01 rad of every target; best "
          "error: "));
      continue;
    }
    ++solved;
    ASSERT_TRUE(result.joint_positions);
    EXPECT_THAT(result.joint_positions->keys(), ::testing::ElementsAreArray(utils::get_joint_names(*arms())));
    EXPECT_LT(pose_error(result, targets), 1e-4);
    const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(*arms(), *result.joint_positions);
    for (const auto& [name, pose] : utils::compute_fk(*arms(), q, kHands, false)) {
      const rigid::SE3 target(Eigen::Matrix4d(targets.at(name)));
      EXPECT_LE((pose.translation() - target.translation()).norm(), 1e-3) << name;
      EXPECT_LE(rigid::log3(target.rotation().transpose() * pose.rotation()).norm(), 0.01) << name;
    }
    // Free at the wrapped solver's collision margin, which its steps keep.
    EXPECT_FALSE(utils::check_collisions_at_state(*arms(), q, 0.02).is_collision_present);
    EXPECT_FALSE(result.in_collision);
    EXPECT_TRUE(result.within_limits);
    // The first attempt reports an infinite best error, because no attempt has finished before it.
    EXPECT_TRUE(capture.contains("Trying initial state 0/10, best error so far: inf"));
    EXPECT_TRUE(capture.contains("IK solved successfully. Final error: "));
  }
  // At least three of the four goals must be solved, so one miss is tolerated.
  EXPECT_GE(solved, 3);
}

// A configuration free of contact but within `margin` of it.
Eigen::VectorXd within_margin(double margin, std::uint64_t seed) {
  // Rejection sampling: the loop draws collision-free states until one counts as colliding under
  // the inflated margin, and it never ends if no such state exists.
  seed_random(seed);
  for (;;) {
    const Eigen::VectorXd q = utils::sample_states(*arms(), {.collision_free = true}).row(0).transpose();
    if (utils::check_collisions_at_state(*arms(), q, margin).is_collision_present) return q;
  }
}

TEST(GlobalPinkIKSolver, StartsAreFreeAtTheWrappedSolversMargin) {
  // With a wide margin most draws lie within it; a start there would have every step refused
  // and leave the wrapped solver inside the margin.
  constexpr double kMargin = 0.06;
  auto config = std::make_shared<configs::GlobalPinkIKConfig>();
  // The margin goes to the wrapped local solver's config, not to the global search.
  config->local_pink_ik_config.collision_margin = kMargin;
  config->num_samples = 1;
  // With one sample and two iterations, the wrapped solver barely moves from its start, so its
  // final configuration shows where the start was.
  config->max_iterations = 2;
  auto robot = arms();
  auto solver = std::make_unique<GlobalPinkIKSolver>(robot, config, robot->q0);
  for (const auto& frame : kHands) solver->add_target_frame(frame);
  const ik::TargetPoseMap targets = hand_poses(within_margin(kMargin, 5));
  for (int k = 0; k < 8; ++k) {
    SCOPED_TRACE("solve " + std::to_string(k));
    seed_random(50 + k);
    try {
      solver->solve_ik({.target_pose_dict = targets});
    } catch (const RuntimeError&) {
    }
    // Read after every solve, whether it raised or not, because a failed solve still leaves the
    // wrapped solver at its last configuration.
    const Eigen::VectorXd& q = solver->local_ik_solver().configuration().q();
    EXPECT_FALSE(utils::check_collisions_at_state(*robot, q, kMargin).is_collision_present);
  }
}

TEST(GlobalPinkIKSolver, BuildsAtAConfigurationWithinTheWrappedSolversMargin) {
  // The wrapped solver refuses to be built there, although the search never starts from it.
  const Eigen::VectorXd inside = within_margin(0.02, 7);
  auto robot = arms();
  auto local = std::make_shared<configs::LocalPinkIKConfig>();
  EXPECT_THAT(error_text([&] { ik::LocalPinkIKSolver(robot, local, inside); }),
              ::testing::HasSubstr("Collision barrier d_min (0.02) is too large"));
  // The global solver accepts the configuration that the local solver refused just above, and it
  // passes that configuration on to the wrapped solver.
  GlobalPinkIKSolver solver(robot, std::make_shared<configs::GlobalPinkIKConfig>(), inside);
  EXPECT_EQ(solver.local_ik_solver().configuration().q(), inside);
}

TEST(GlobalPinkIKSolver, FramesMoveInStepWithTheWrappedSolver) {
  auto solver = make_solver(std::make_shared<configs::GlobalPinkIKConfig>());
  EXPECT_THAT(solver->get_target_frames().keys(), ::testing::ElementsAre("L_ee", "R_ee"));
  EXPECT_TRUE(solver->local_ik_solver().task_dict().contains("R_ee"));
  // Removing a frame through the global solver also drops it from the wrapped solver's task_dict,
  // as the next line shows.
  solver->remove_target_frame("R_ee");
  EXPECT_FALSE(solver->local_ik_solver().task_dict().contains("R_ee"));
  EXPECT_THAT(solver->get_target_frames().keys(), ::testing::ElementsAre("L_ee"));
  // A frame the model lacks: the base refuses it and the wrapped solver is not touched.
  EXPECT_EQ(error_text([&] { solver->add_target_frame("no_such_frame"); }), "Invalid frame name: no_such_frame");
  EXPECT_EQ(solver->local_ik_solver().task_dict().size(), 1u);
  // Removing an unregistered frame: the base only warns, the wrapped solver raises.
  EXPECT_THROW(solver->remove_target_frame("R_ee"), KeyError);
}

TEST(GlobalPinkIKSolver, StartsFailOneByOneAndTheSolveRaises) {
  auto config = std::make_shared<configs::GlobalPinkIKConfig>();
  config->num_samples = 3;
  auto solver = make_solver(config);
  ik::TargetPoseMap targets = hand_poses(arms()->q0);
  // An extra, unregistered frame makes every attempt fail inside the wrapped solver, and each
  // failure is logged with its attempt index.
  targets.insert_or_assign("head_l3", Eigen::MatrixXd::Identity(4, 4));  // not registered
  ScopedLogCapture capture;
  EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = targets}); }),
            "IK solver failed to converge from any initial guess");
  for (int idx = 0; idx < 3; ++idx) {
    EXPECT_TRUE(capture.contains("Optimization attempt " + std::to_string(idx) +
                                 " failed with error: Unexpected target poses provided for frames: {'head_l3'}"));
  }
  ik::TargetPoseMap only_left;
  only_left.insert_or_assign("L_ee", targets.at("L_ee"));
  // A map that lacks a registered frame raises KeyError from solve_ik itself instead of the
  // converge failure.
  EXPECT_THROW(solver->solve_ik({.target_pose_dict = only_left}), KeyError);
  // A joint configuration alone gives no pose targets, so the solve refuses before any attempt.
  EXPECT_EQ(error_text([&] { solver->solve_ik({.target_configuration = arms()->q0}); }),
            "target_poses_dict must be provided or derived from position/orientation");
}

TEST(GlobalPinkIKSolver, ZeroStepsGiveNoResult) {
  auto config = std::make_shared<configs::GlobalPinkIKConfig>();
  // With zero iterations no attempt can reach the threshold, so both samples fail and the solve
  // raises.
  config->max_iterations = 0;
  config->num_samples = 2;
  auto solver = make_solver(config);
  EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = hand_poses(arms()->q0)}); }),
            "IK solver failed to converge from any initial guess");
  auto factory = configs::get_ik_solver("global_pink");
  // The registry entry "global_pink" builds this class from the registered default config.
  auto built = factory(arms(), configs::get_ik_config("global_pink"), arms()->q0);
  EXPECT_EQ(built->class_name(), "GlobalPinkIKSolver");
  EXPECT_EQ(built->solver_name(), "global_pink");
  // A config record of another type is refused at construction with a named error.
  EXPECT_EQ(error_text([&] { GlobalPinkIKSolver(arms(), std::make_shared<configs::GlobalHybridIKConfig>(), arms()->q0); }),
            "GlobalPinkIKSolver needs a GlobalPinkIKConfig record");
}

}  // namespace
}  // namespace plenix::global_ik
