#include "plenix/global_ik/global_hybrid_ik.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/global_ik/hybrid_objective.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/ik/error_text.hpp"
#include "tests/ik/test_robots.hpp"

namespace plenix::global_ik {
namespace {
namespace rigid = platform::rigid;
using ik::testing::error_text;

const std::vector<std::string> kHands = {"L_ee", "R_ee"};

std::shared_ptr<utils::RobotWrapper> arms() {
  static const auto robot = ik::testing::arms_only("orun_1");
  return robot;
}

std::shared_ptr<configs::GlobalHybridIKConfig> record(bool parallel) {
  auto config = std::make_shared<configs::GlobalHybridIKConfig>();
  config->enable_parallel_optimization = parallel;
  return config;
}

std::unique_ptr<GlobalHybridIKSolver> make_solver(const std::shared_ptr<utils::RobotWrapper>& robot,
                                                  std::shared_ptr<configs::GlobalHybridIKConfig> config) {
  auto solver = std::make_unique<GlobalHybridIKSolver>(robot, std::move(config), robot->q0);
  for (const auto& frame : kHands) solver->add_target_frame(frame);
  return solver;
}

ik::TargetPoseMap hand_poses(utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  ik::TargetPoseMap poses;
  for (const auto& [name, pose] : utils::compute_fk(robot, q, kHands, false)) poses.insert_or_assign(name, pose.to_homogeneous());
  return poses;
}

// The answer's pose error, by forward kinematics of the answer, is below the solver's
// threshold (0.001 on the sum of squares); it is collision-free and within the limits.
void expect_reaches(utils::RobotWrapper& robot, const ik::IKResult& result, const ik::TargetPoseMap& targets) {
  ASSERT_TRUE(result.joint_positions);
  const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(robot, *result.joint_positions);
  double error = 0.0;
  for (const auto& [name, pose] : utils::compute_fk(robot, q, kHands, false)) {
    error += rigid::log6(rigid::SE3(Eigen::Matrix4d(targets.at(name))).act_inv(pose)).squaredNorm();
  }
  EXPECT_LT(error, 0.001);
  EXPECT_FALSE(result.in_collision);
  EXPECT_TRUE(result.within_limits);
}

TEST(HybridObjective, GradientMatchesCentralDifferences) {
  auto robot = arms();
  const rigid::Model& model = *robot->model;
  rigid::Data data(model);
  seed_random(3);
  const Eigen::MatrixXd qs = utils::sample_states(*robot, {.num_of_samples = 4});
  const std::vector<rigid::FrameIndex> ids = {model.get_frame_id("L_ee"), model.get_frame_id("R_ee")};
  for (Eigen::Index k = 0; k + 1 < qs.rows(); ++k) {
    // Targets from another sample: errors of order one, rotations far from identity.
    std::vector<rigid::SE3> targets;
    for (const auto& entry : utils::compute_fk(*robot, qs.row(k + 1).transpose(), kHands, false))
      targets.push_back(entry.second);
    HybridObjective objective(model, data, nullptr, nullptr, targets, ids, 1e6, false);
    const Eigen::VectorXd q = qs.row(k).transpose();
    Eigen::VectorXd gradient;
    const double value = objective(q, gradient);
    EXPECT_DOUBLE_EQ(value, objective.value(q));
    ASSERT_EQ(gradient.size(), model.nv());
    const double h = 1e-6;
    for (Eigen::Index i = 0; i < q.size(); ++i) {
      Eigen::VectorXd plus = q, minus = q;
      plus(i) += h;
      minus(i) -= h;
      const double numeric = (objective.value(plus) - objective.value(minus)) / (2 * h);
      EXPECT_NEAR(gradient(i), numeric, 1e-6 * std::max(1.0, std::abs(numeric))) << "joint " << i;
    }
  }
}

TEST(HybridObjective, CollisionAddsThePenaltyAndNeedsAModel) {
  auto robot = arms();
  const rigid::Model& model = *robot->model;
  rigid::Data data(model);
  rigid::GeometryData geometry_data(*robot->collision_model);
  const std::vector<rigid::FrameIndex> ids = {model.get_frame_id("L_ee")};
  const std::vector<rigid::SE3> targets = {rigid::SE3()};
  // Find a colliding and a free configuration among seeded draws.
  seed_random(5);
  const Eigen::MatrixXd qs = utils::sample_states(*robot, {.num_of_samples = 200});
  HybridObjective plain(model, data, nullptr, nullptr, targets, ids, 1e6, false);
  HybridObjective penalised(model, data, robot->collision_model.get(), &geometry_data, targets, ids, 1e6, true);
  int colliding = 0, free = 0;
  for (Eigen::Index k = 0; k < qs.rows(); ++k) {
    const Eigen::VectorXd q = qs.row(k).transpose();
    const bool collides = utils::check_collisions_at_state(*robot, q).is_collision_present;
    (collides ? colliding : free)++;
    EXPECT_DOUBLE_EQ(penalised.value(q) - plain.value(q), collides ? 1e6 : 0.0);
  }
  EXPECT_GT(colliding, 0);
  EXPECT_GT(free, 0);
  HybridObjective blind(model, data, nullptr, nullptr, targets, ids, 1e6, true);
  EXPECT_EQ(error_text([&] { blind.value(qs.row(0).transpose()); }), "Collision model is not initialized.");
}

TEST(GlobalHybridIKSolver, BothModesGiveTheSameAnswerFromTheSameStarts) {
  auto robot = arms();
  auto parallel = make_solver(robot, record(true));
  auto sequential = make_solver(robot, record(false));
  seed_random(21);
  const Eigen::MatrixXd goals = utils::sample_states(*robot, {.collision_free = true, .num_of_samples = 6});
  for (Eigen::Index k = 0; k < goals.rows(); ++k) {
    SCOPED_TRACE("pair " + std::to_string(k));
    const ik::TargetPoseMap targets = hand_poses(*robot, goals.row(k).transpose());
    seed_random(100 + k);
    const ik::IKResult a = parallel->solve_ik({.target_pose_dict = targets});
    seed_random(100 + k);
    const ik::IKResult b = sequential->solve_ik({.target_pose_dict = targets});
    expect_reaches(*robot, a, targets);
    ASSERT_TRUE(b.joint_positions);
    EXPECT_EQ(*a.joint_positions, *b.joint_positions);
    EXPECT_THAT(a.joint_positions->keys(), ::testing::ElementsAreArray(utils::get_joint_names(*robot)));
  }
}

TEST(GlobalHybridIKSolver, PositionsWithRotationsSolveLikePoses) {
  auto robot = arms();
  auto solver = make_solver(robot, record(true));
  seed_random(8);
  const Eigen::VectorXd goal = utils::sample_states(*robot, {.collision_free = true}).row(0).transpose();
  const ik::TargetPoseMap targets = hand_poses(*robot, goal);
  ik::TargetPositionMap positions;
  ik::TargetRotationMap rotations;
  for (const auto& [name, pose] : targets) {
    positions.insert_or_assign(name, Eigen::VectorXd(pose.topRightCorner<3, 1>()));
    rotations.insert_or_assign(name, utils::RotationInput(Eigen::Matrix3d(pose.topLeftCorner<3, 3>())));
  }
  expect_reaches(*robot, solver->solve_ik({.target_positions_dict = positions, .target_rotations_dict = rotations}),
                 targets);
}

TEST(GlobalHybridIKSolver, AttemptZeroBelowTheThresholdStopsAtOnce) {
  auto robot = arms();
  for (bool parallel : {true, false}) {
    SCOPED_TRACE(parallel ? "parallel" : "sequential");
    auto solver = make_solver(robot, record(parallel));
    // The target is the hand poses of the first start the solve will draw.
    seed_random(42);
    const Eigen::VectorXd first = utils::sample_states(*robot, {.collision_free = true}).row(0).transpose();
    const ik::TargetPoseMap targets = hand_poses(*robot, first);
    seed_random(42);
    ScopedLogCapture capture;
    const ik::IKResult result = solver->solve_ik({.target_pose_dict = targets});
    expect_reaches(*robot, result, targets);
    EXPECT_TRUE(capture.contains("New best solution found at iteration 0 with error "));
    EXPECT_TRUE(capture.contains(". Breaking early at iteration 0"));
    EXPECT_TRUE(capture.contains(", Found at iteration: 0/20"));
    EXPECT_FALSE(capture.contains("New best solution found at iteration 1 "));
    EXPECT_FALSE(capture.contains("Optimization attempt"));
  }
}

TEST(GlobalHybridIKSolver, PairListChangesBetweenSolvesReachTheWorkers) {
  auto robot = ik::testing::arms_only("orun_1");  // changed below: not the shared one
  auto solver = make_solver(robot, record(true));
  seed_random(31);
  const Eigen::MatrixXd goals = utils::sample_states(*robot, {.collision_free = true, .num_of_samples = 2});
  const ik::TargetPoseMap first = hand_poses(*robot, goals.row(0).transpose());
  expect_reaches(*robot, solver->solve_ik({.target_pose_dict = first}), first);
  // Drop every other pair, as a change of obstacles would change the list.
  rigid::GeometryModel& geometry = *robot->collision_model;
  std::vector<rigid::CollisionPair> kept;
  for (std::size_t k = 0; k < geometry.npairs(); k += 2) kept.push_back(geometry.collision_pairs[k]);
  geometry.collision_pairs = kept;
  robot->collision_data->resize(geometry);
  const ik::TargetPoseMap second = hand_poses(*robot, goals.row(1).transpose());
  expect_reaches(*robot, solver->solve_ik({.target_pose_dict = second}), second);
}

TEST(GlobalHybridIKSolver, UnreachableTargetRaisesWithTheBestError) {
  auto robot = arms();
  // With one iteration no attempt converges; the warning still names the best error.
  for (int max_iterations : {100, 1}) {
    for (bool parallel : {true, false}) {
      SCOPED_TRACE((parallel ? "parallel, " : "sequential, ") + std::to_string(max_iterations) + " iterations");
      auto config = record(parallel);
      config->num_samples = 4;
      config->max_iterations = max_iterations;
      auto solver = make_solver(robot, config);
      ik::TargetPoseMap targets = hand_poses(*robot, robot->q0);
      targets.at("L_ee")(0, 3) += 2.0;  // 2 m in front of the left hand
      seed_random(11);
      ScopedLogCapture capture;
      EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = targets}); }),
                "IK solver failed to converge from any initial guess");
      EXPECT_TRUE(capture.contains("No initial guess reached the pose error threshold 0.001; best error: "));
      EXPECT_FALSE(capture.contains("best error: inf"));
      EXPECT_FALSE(capture.contains("IK solved successfully"));
    }
  }
}

TEST(GlobalHybridIKSolver, ArgumentErrorsComeBeforeAnySampling) {
  auto robot = arms();
  auto solver = make_solver(robot, record(true));
  const ik::TargetPoseMap targets = hand_poses(*robot, robot->q0);
  ik::TargetPoseMap only_left;
  only_left.insert_or_assign("L_ee", targets.at("L_ee"));
  ik::TargetPositionMap positions;
  positions.insert_or_assign("L_ee", Eigen::VectorXd::Zero(3));
  positions.insert_or_assign("R_ee", Eigen::VectorXd::Zero(3));
  ik::TargetRotationMap left_rotation;
  left_rotation.insert_or_assign("L_ee", utils::RotationInput(Eigen::Vector3d(Eigen::Vector3d::Zero())));
  struct Case {
    std::string name;
    ik::IKTargets targets;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, "target_pose_dict must be provided or derived from position/orientation"},
      {"only a configuration", {.target_configuration = robot->q0},
       "target_pose_dict must be provided or derived from position/orientation"},
      {"poses and positions", {.target_pose_dict = targets, .target_positions_dict = positions},
       "Cannot specify both target_pose_dictand target_positions_dict"},
      {"positions alone", {.target_positions_dict = positions},
       "Must specify target_rotations_dictwhen using target_positions_dict"},
      {"a rotation missing", {.target_positions_dict = positions, .target_rotations_dict = left_rotation},
       "Missing rotation for frame R_ee"},
      {"a frame missing", {.target_pose_dict = only_left}, "Missing target poses for frames: {'R_ee'}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture capture;
    EXPECT_EQ(error_text([&] { solver->solve_ik(c.targets); }), c.message);
    EXPECT_FALSE(capture.contains("optimization with"));
  }
}

TEST(GlobalHybridIKSolver, NoStartsOrAWrongRecordFail) {
  auto robot = arms();
  auto config = record(true);
  config->num_samples = 0;
  auto solver = make_solver(robot, config);
  ScopedLogCapture capture;
  EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = hand_poses(*robot, robot->q0)}); }),
            "IK solver failed to converge from any initial guess");
  EXPECT_TRUE(capture.contains("Starting parallel optimization with 0 initial states"));
  EXPECT_EQ(error_text([&] {
              GlobalHybridIKSolver(robot, std::make_shared<configs::GlobalPinkIKConfig>(), robot->q0);
            }),
            "GlobalHybridIKSolver needs a GlobalHybridIKConfig record");
}

TEST(GlobalHybridIKSolver, RegistryBuildsItUnderItsName) {
  auto robot = arms();
  const auto factory = configs::get_ik_solver("global_hybrid");
  auto solver = factory(robot, configs::get_ik_config("global_hybrid"), robot->q0);
  EXPECT_NE(dynamic_cast<GlobalHybridIKSolver*>(solver.get()), nullptr);
  EXPECT_EQ(solver->solver_name(), "global_hybrid");
  EXPECT_EQ(solver->class_name(), "GlobalHybridIKSolver");
}

}  // namespace
}  // namespace plenix::global_ik
