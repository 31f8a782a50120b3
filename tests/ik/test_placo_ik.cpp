/*
 * Tests for LocalPlacoIKSolver on arm-only robots. They check that repeated steps reach
 * forward-kinematics targets on two robot descriptions and on a reduced model with a locked torso
 * joint. They also check that argument errors change no state, that colliding results are rolled
 * back, that external obstacles join the collision constraint whether added before or after the
 * solver, that a read-only description directory is not written, and that urdf_path is required.
 * reachable_goal samples goals, fk_targets turns them into hand targets, converge steps toward
 * them and errors measures the gap; unlike the Pink solver, each accepted step here is committed
 * to the engine.
 */
#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/external_obstacles.hpp"
#include "plenix/ik/placo_ik.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/poses.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "plenix/utils/robot_loading.hpp"
#include "error_text.hpp"
#include "test_robots.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::ik {
namespace {

using Eigen::Vector3d;
using Eigen::VectorXd;
using ::testing::HasSubstr;
using testing::error_text;
namespace fs = std::filesystem;
namespace rigid = platform::rigid;

// Same flattening as elsewhere: entries in the map's iteration order.
VectorXd values(const JointMap& map) {
  VectorXd q(static_cast<Eigen::Index>(map.size()));
  Eigen::Index i = 0;
  for (const auto& entry : map) q(i++) = entry.second;
  return q;
}

// Only the fourth arm joints are bent, to -1.2 each; every other joint is zero.
VectorXd bent_arms(const utils::RobotWrapper& robot) {
  VectorXd q = VectorXd::Zero(robot.nq());
  q(utils::get_q_idx_from_joint_name(robot, "L_arm_j4")) = -1.2;
  q(utils::get_q_idx_from_joint_name(robot, "R_arm_j4")) = -1.2;
  return q;
}

// Collision-free arm configuration near `start`, inside the limits.
VectorXd reachable_goal(utils::RobotWrapper& robot, const VectorXd& start, std::mt19937& rng) {
  std::uniform_real_distribution<double> offset(-0.6, 0.6);
  const auto& model = *robot.model;
  for (;;) {
    VectorXd goal = start;
    for (const std::string& name : utils::get_joint_names(robot)) {
      if (name.find("_arm_") == std::string::npos) continue;
      const int i = utils::get_q_idx_from_joint_name(robot, name);
      goal(i) = std::clamp(start(i) + offset(rng), model.lower_position_limit(i) + 0.15,
                           model.upper_position_limit(i) - 0.15);
    }
    if (!utils::check_collisions_at_state(robot, goal, 0.06, true).is_collision_present) return goal;
  }
}

// Hand targets are the 4x4 homogeneous poses of both end effectors at q, so every goal is
// reachable by construction.
TargetPoseMap fk_targets(utils::RobotWrapper& robot, const VectorXd& q) {
  TargetPoseMap targets;
  for (const auto& [frame, pose] : utils::compute_fk(robot, q, {"L_ee", "R_ee"}, false)) {
    targets.insert_or_assign(frame, pose.to_homogeneous());
  }
  return targets;
}

// Largest position and rotation error of both hands against the targets, in the handle's model.
std::pair<double, double> errors(utils::RobotWrapper& robot, const VectorXd& q, const TargetPoseMap& targets) {
  double position = 0.0, rotation = 0.0;
  for (const auto& [frame, pose] : utils::compute_fk(robot, q, {"L_ee", "R_ee"}, false)) {
    const rigid::SE3 target(Eigen::Matrix4d(targets.at(frame)));
    position = std::max(position, (pose.translation() - target.translation()).norm());
    rotation = std::max(rotation, rigid::log3(pose.rotation().transpose() * target.rotation()).norm());
  }
  return {position, rotation};
}

// Steps until both hands are on target (or the budget is spent); every accepted result is
// collision-free. Returns the final configuration.
VectorXd converge(LocalPlacoIKSolver& solver, utils::RobotWrapper& robot, const TargetPoseMap& targets) {
  VectorXd q = solver.engine().q();
  for (int step = 0; step < 300; ++step) {
    const VectorXd before = solver.engine().q();
    const IKResult result = solver.solve_ik({.target_pose_dict = targets});
    q = values(*result.joint_positions);
    if (q != before) {
      EXPECT_FALSE(result.in_collision) << "step " << step;
    }
    EXPECT_EQ(q, solver.engine().q());
    const auto [position, rotation] = errors(robot, q, targets);
    if (position < 2e-4 && rotation < 2e-3) break;
  }
  return q;
}

class PlacoOnRobots : public ::testing::TestWithParam<const char*> {};

TEST_P(PlacoOnRobots, RepeatedStepsReachForwardKinematicsTargets) {
  auto robot = testing::arms_only(GetParam());
  const VectorXd start = bent_arms(*robot);
  // Built through the registry under "local_placo" and cast back, which also checks that the
  // registry yields this concrete type.
  std::shared_ptr<BaseIKSolver> base =
      configs::get_ik_solver("local_placo")(robot, std::make_shared<configs::LocalPlacoIKConfig>(), start);
  auto& solver = dynamic_cast<LocalPlacoIKSolver&>(*base);
  solver.add_target_frame("L_ee");
  solver.add_target_frame("R_ee");
  // Seeded by the robot name's length, so each parameter gets a deterministic, different goal
  // sequence (lengths 6 and 11).
  std::mt19937 rng(std::string(GetParam()).size());
  for (int trial = 0; trial < 4; ++trial) {
    // Each trial restarts from the same pose, so a failure belongs to one goal only.
    solver.set_joint_pos(start);
    const TargetPoseMap targets = fk_targets(*robot, reachable_goal(*robot, start, rng));
    const VectorXd q = converge(solver, *robot, targets);
    const auto [position, rotation] = errors(*robot, q, targets);
    EXPECT_LT(position, 1e-3) << GetParam() << " trial " << trial;
    EXPECT_LT(rotation, 0.01) << GetParam() << " trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(ArmsOnly, PlacoOnRobots, ::testing::Values("orun_1", "orun_1_k7m2"));

// A joint locked at a non-zero value stays there: the solution's FK in the program's own
// (reduced) model hits the target.
TEST(Placo, LockedJointKeepsItsLockedValue) {
  // Every non-arm joint is locked and torso_j1 is fixed at 0.3, so a solver that ignored the
  // locked value would miss targets computed in the reduced model.
  const std::string base = test_support::description_base("orun_1");
  auto full = utils::load_robot(base + "_collision_spheres.urdf", base + ".srdf");
  std::vector<std::string> locked;
  for (const std::string& name : utils::get_joint_names(*full)) {
    if (name.find("_arm_") == std::string::npos) locked.push_back(name);
  }
  VectorXd reference = VectorXd::Zero(full->nq());
  reference(utils::get_q_idx_from_joint_name(*full, "torso_j1")) = 0.3;
  auto robot = utils::build_reduced_order_robot(full, locked, reference);
  const VectorXd start = bent_arms(*robot);
  LocalPlacoIKSolver solver(robot, std::make_shared<configs::LocalPlacoIKConfig>(), start);
  solver.add_target_frame("L_ee");
  solver.add_target_frame("R_ee");
  std::mt19937 rng(7);
  const TargetPoseMap targets = fk_targets(*robot, reachable_goal(*robot, start, rng));
  const auto [position, rotation] = errors(*robot, converge(solver, *robot, targets), targets);
  EXPECT_LT(position, 1e-3);
  EXPECT_LT(rotation, 0.01);
}

class PlacoTest : public ::testing::Test {
 protected:
  // Both hands and a posture task are registered once; every test starts from bent_arms.
  PlacoTest() : robot_(testing::arms_only("orun_1")), start_(bent_arms(*robot_)) {
    solver_ = std::make_unique<LocalPlacoIKSolver>(robot_, std::make_shared<configs::LocalPlacoIKConfig>(), start_);
    solver_->add_target_frame("L_ee");
    solver_->add_target_frame("R_ee");
    solver_->add_posture_task();
  }

  std::shared_ptr<utils::RobotWrapper> robot_;
  VectorXd start_;
  std::unique_ptr<LocalPlacoIKSolver> solver_;
};

// Each malformed request must throw with its message while leaving the engine state and the left
// hand target as they were.
TEST_F(PlacoTest, ArgumentRulesChangeNothing) {
  const TargetPoseMap poses = fk_targets(*robot_, start_);
  TargetPositionMap positions;
  TargetRotationMap rotations;
  for (const auto& [frame, pose] : poses) {
    positions.insert_or_assign(frame, VectorXd(pose.topRightCorner<3, 1>()));
    rotations.insert_or_assign(frame, Eigen::Matrix3d(pose.topLeftCorner<3, 3>()));
  }
  TargetRotationMap left_only;
  left_only.insert_or_assign("L_ee", rotations.at("L_ee"));
  struct Case {
    const char* what;
    IKTargets targets;
    std::string message;
  };
  // The "a frame without rotation" case only matches the missing frame's name, since just the
  // substring is checked.
  const std::vector<Case> cases = {
      {"rotations only", {.target_rotations_dict = rotations},
       "Either target_pose_dict, target_configuration, or target_positions_dict must be provided"},
      {"poses and positions", {.target_pose_dict = poses, .target_positions_dict = positions,
                               .target_rotations_dict = rotations},
       "Cannot specify both target_pose_dict and target_positions_dict"},
      {"positions without rotations", {.target_positions_dict = positions},
       "Must specify target_rotations_dict when using target_positions_dict"},
      {"a frame without rotation", {.target_positions_dict = positions, .target_rotations_dict = left_only}, "R_ee"},
      {"short target configuration", {.target_pose_dict = poses, .target_configuration = VectorXd::Zero(13)},
       "target_configuration length (13) does not match robot DOF (14)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Snapshot taken per case so a change by any single case is caught.
    const rigid::SE3 left_target = solver_->frame_tasks().at("L_ee")->T_world_frame;
    EXPECT_THAT(error_text([&] { solver_->solve_ik(c.targets); }), HasSubstr(c.message));
    EXPECT_EQ(solver_->engine().q(), start_);
    EXPECT_TRUE(solver_->frame_tasks().at("L_ee")->T_world_frame.is_approx(left_target));
  }
  // The same missing-rotation request is a KeyError specifically.
  EXPECT_THROW(solver_->solve_ik({.target_positions_dict = positions, .target_rotations_dict = left_only}), KeyError);
  // Positions with rotations for every frame are accepted.
  EXPECT_NO_THROW(solver_->solve_ik({.target_positions_dict = positions, .target_rotations_dict = rotations}));
  // A wrong-length or non-finite state is refused and nothing is written.
  const VectorXd q = solver_->engine().q();
  EXPECT_THROW(solver_->set_joint_pos(VectorXd::Zero(13)), InvalidArgumentError);
  EXPECT_THROW(solver_->set_joint_pos(VectorXd::Constant(14, NAN)), InvalidArgumentError);
  // Both refused writes left the engine at the state it held before them.
  EXPECT_EQ(solver_->engine().q(), q);
}

// The box sits on the left hand and its target is 0.3 m away in x; every result stays inside the
// margin, so each of the five steps is flagged and rolled back to start_.
TEST_F(PlacoTest, ACollidingResultIsRolledBack) {
  // A box put over the left hand: every result is still inside the margin, so each step is
  // rolled back and the solver stays where it was.
  const Vector3d left = utils::compute_fk(*robot_, start_, {"L_ee"}, false).at("L_ee").translation();
  add_obstacle(*robot_, "wall", read_obstacle_file(testing::fixture("obstacles/box.urdf")),
               rigid::SE3(Eigen::Matrix3d::Identity(), left));
  TargetPoseMap targets = fk_targets(*robot_, start_);
  targets.at("L_ee")(0, 3) += 0.3;
  ScopedLogCapture log;
  for (int step = 0; step < 5; ++step) {
    const IKResult result = solver_->solve_ik({.target_pose_dict = targets});
    EXPECT_TRUE(result.in_collision);
    EXPECT_EQ(values(*result.joint_positions), start_);
    EXPECT_EQ(solver_->engine().q(), start_);
  }
  EXPECT_TRUE(log.contains("Solved qpos is in collision, keeping previous configuration"));
}

// Smallest distance between the robot and the obstacle `prefix` at q.
double clearance(const utils::RobotWrapper& robot, const VectorXd& q, const std::string& prefix) {
  const rigid::GeometryModel& geometry = *robot.collision_model;
  const auto& indices = robot.obstacles.at(prefix).geometry_indices;
  rigid::Data data(*robot.model);
  rigid::GeometryData buffers(geometry);
  // Placements must be updated for q before any distance is computed, or the previous pose would
  // be measured.
  rigid::update_geometry_placements(*robot.model, data, geometry, buffers, q);
  double closest = std::numeric_limits<double>::infinity();
  for (rigid::PairIndex k = 0; k < geometry.npairs(); ++k) {
    const auto& pair = geometry.collision_pairs[k];
    const bool obstacle = std::find(indices.begin(), indices.end(), pair.first) != indices.end() ||
                          std::find(indices.begin(), indices.end(), pair.second) != indices.end();
    if (obstacle) closest = std::min(closest, rigid::compute_distance(geometry, buffers, k).min_distance);
  }
  return closest;
}

// A box between the left hand and its target: the whole-body step keeps the obstacle pairs
// at the margin like the robot's own, so the hand comes up to the box and no step is rolled
// back; moved away, the box no longer holds the hand.
TEST(Placo, ObstaclesEnterTheCollisionConstraint) {
  // The assertions compare against the default config's margin, the one the solver actually uses.
  const double margin = configs::LocalPlacoIKConfig().collision_margin;
  for (const bool before_solver : {true, false}) {
    SCOPED_TRACE(before_solver ? "box added before the solver" : "box added after the solver");
    auto robot = testing::arms_only("orun_1");
    const VectorXd start = bent_arms(*robot);
    const Vector3d left = utils::compute_fk(*robot, start, {"L_ee"}, false).at("L_ee").translation();
    // The box sits 0.15 m along x from the hand, and the hand target is set to the box centre, so
    // the hand can never reach it.
    const Vector3d box_at = left + Vector3d(0.15, 0.0, 0.0);
    const auto add_box = [&] {
      add_obstacle(*robot, "box", read_obstacle_file(testing::fixture("obstacles/box.urdf")),
                   rigid::SE3(Eigen::Matrix3d::Identity(), box_at));
    };
    if (before_solver) add_box();
    LocalPlacoIKSolver solver(robot, std::make_shared<configs::LocalPlacoIKConfig>(), start);
    solver.add_target_frame("L_ee");
    solver.add_target_frame("R_ee");
    if (!before_solver) add_box();
    TargetPoseMap targets = fk_targets(*robot, start);
    targets.at("L_ee").topRightCorner<3, 1>() = box_at;  // inside the box

    int rolled_back = 0;
    VectorXd q = start;
    for (int step = 0; step < 100; ++step) {
      const IKResult result = solver.solve_ik({.target_pose_dict = targets});
      rolled_back += result.in_collision ? 1 : 0;
      q = values(*result.joint_positions);
      // Asserted at every step, so one step breaching the margin stops the trial at once.
      ASSERT_GT(clearance(*robot, q, "box"), margin) << "step " << step;
    }
    EXPECT_EQ(rolled_back, 0);
    const double held = clearance(*robot, q, "box");
    // The hand ends within 1 cm of the margin and more than 3 cm from where it started, so it
    // moved toward the box and stopped there.
    EXPECT_LT(held, margin + 0.01);  // up against the box
    const Vector3d hand = utils::compute_fk(*robot, q, {"L_ee"}, false).at("L_ee").translation();
    EXPECT_GT((hand - left).norm(), 0.03);

    // Out of the way: the hand goes on towards its target.
    move_obstacle(*robot, "box", rigid::SE3(Eigen::Matrix3d::Identity(), box_at + Vector3d(0, 1.0, 0)), q);
    for (int step = 0; step < 100; ++step) q = values(*solver.solve_ik({.target_pose_dict = targets}).joint_positions);
    EXPECT_LT(errors(*robot, q, targets).first, 1e-3);
  }
}

TEST(Placo, ReadOnlyDescriptionDirectoryIsLeftAlone) {
  const fs::path source = fs::path(test_support::description_base("orun_1")).parent_path();
  const test_support::ScratchDirectory scratch("plenix_placo_ro");
  // A copy of the description, so permissions can change without touching the shared fixtures.
  const fs::path dir = scratch / "description";
  fs::copy(source, dir, fs::copy_options::recursive);
  const auto listing = [&] {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) files.insert(entry.path().string());
    return files;
  };
  const std::set<std::string> before = listing();
  // The directory becomes read-only for the owner; construction must still succeed and log its
  // pre-filter line.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  {
    auto robot = utils::load_robot(dir / "orun_1_collision_spheres.urdf", (dir / "orun_1.srdf").string());
    ScopedLogCapture log;
    EXPECT_NO_THROW(LocalPlacoIKSolver(robot, std::make_shared<configs::LocalPlacoIKConfig>(), robot->q0));
    EXPECT_TRUE(log.contains("Pre-filtered "));
  }
  // Owner permissions are restored, then the file set must match the copy, so nothing was created
  // inside.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_EQ(listing(), before);
}

TEST(Placo, NeedsTheHandlesUrdfPath) {
  auto robot = testing::arms_only("orun_1");
  // Without urdf_path, construction fails with a message naming the loader to use.
  robot->urdf_path.reset();
  EXPECT_EQ(error_text([&] { LocalPlacoIKSolver(robot, std::make_shared<configs::LocalPlacoIKConfig>(), robot->q0); }),
            "RobotWrapper.urdf_path is not set. Ensure the robot is loaded via robot_utils.load_robot().");
}

}  // namespace
}  // namespace plenix::ik
