/*
 * Tests the hybrid IK objective and the multi-start GlobalHybridIKSolver, and checks that the
 * global solver records are validated when the registry builds a solver. HybridObjective adds a
 * pose-error term for a list of frames, an optional constant collision penalty and an optional
 * clearance term. The tests compare its gradient with central differences and its penalty with
 * direct collision checks. Solver tests build targets from forward kinematics of seeded,
 * collision-free samples, and they call seed_random right before each solve, so the sampled
 * starts, and therefore the answers, are reproducible. expect_reaches judges every answer on its
 * own terms, through forward kinematics and a collision check, and ScopedLogCapture lets tests
 * look at the solver's log lines.
 */
#include "plenix/global_ik/global_hybrid_ik.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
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

// The two hand frames, which are registered as targets and used for every forward-kinematics
// target.
const std::vector<std::string> kHands = {"L_ee", "R_ee"};

std::shared_ptr<utils::RobotWrapper> arms() {
  // Shared by most tests; the test that edits collision pairs builds its own robot instead.
  static const auto robot = ik::testing::arms_only("orun_1");
  return robot;
}

std::shared_ptr<configs::GlobalHybridIKConfig> record(bool parallel) {
  // A default hybrid record in which only the parallel flag is changed.
  auto config = std::make_shared<configs::GlobalHybridIKConfig>();
  config->enable_parallel_optimization = parallel;
  return config;
}

std::unique_ptr<GlobalHybridIKSolver> make_solver(const std::shared_ptr<utils::RobotWrapper>& robot,
                                                  std::shared_ptr<configs::GlobalHybridIKConfig> config) {
  // The solver starts from the robot's q0 and has both hands registered; the "a frame missing"
  // case shows that solves must then give a target for each.
  auto solver = std::make_unique<GlobalHybridIKSolver>(robot, std::move(config), robot->q0);
  for (const auto& frame : kHands) solver->add_target_frame(frame);
  return solver;
}

ik::TargetPoseMap hand_poses(utils::RobotWrapper& robot, const Eigen::VectorXd& q) {
  ik::TargetPoseMap poses;
  // Maps each hand to its forward-kinematics pose as a 4x4 matrix, the form solve_ik takes.
  for (const auto& [name, pose] : utils::compute_fk(robot, q, kHands, false)) poses.insert_or_assign(name, pose.to_homogeneous());
  return poses;
}

// By forward kinematics of the answer: every hand within 1 mm and 0.01 rad of its target
// (so also below the record's 0.001 on the sum of squares), collision-free at `padding`, and
// within the limits.
void expect_reaches(utils::RobotWrapper& robot, const ik::IKResult& result, const ik::TargetPoseMap& targets,
                    double padding = 0.0) {
  // ASSERT returns from the helper when there is no answer, so the later checks are skipped rather
  // than dereferencing it.
  ASSERT_TRUE(result.joint_positions);
  const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(robot, *result.joint_positions);
  for (const auto& [name, pose] : utils::compute_fk(robot, q, kHands, false)) {
    const rigid::SE3 target(Eigen::Matrix4d(targets.at(name)));
    EXPECT_LE((pose.translation() - target.translation()).norm(), 1e-3) << name;
    // log3 of the relative rotation gives its axis-angle vector, whose norm is the angle between
    // the two orientations.
    EXPECT_LE(rigid::log3(target.rotation().transpose() * pose.rotation()).norm(), 0.01) << name;
  }
  EXPECT_FALSE(result.in_collision);
  // The collision check is redone here at `padding` rather than relying only on the result's flag.
  EXPECT_FALSE(utils::check_collisions_at_state(robot, q, padding).is_collision_present);
  EXPECT_TRUE(result.within_limits);
}

// Each gradient entry against a central difference of step h, within tolerance x max(1, |d|).
void expect_central_differences(HybridObjective& objective, const Eigen::VectorXd& q, const Eigen::VectorXd& gradient,
                                double h, double tolerance) {
  for (Eigen::Index i = 0; i < q.size(); ++i) {
    Eigen::VectorXd plus = q, minus = q;
    plus(i) += h;
    minus(i) -= h;
    // The central difference has O(h^2) error; the tolerance is absolute for small derivatives and
    // relative for large ones, for example 1e-6 * 50 = 5e-5 when the numeric value is 50.
    const double numeric = (objective.value(plus) - objective.value(minus)) / (2 * h);
    EXPECT_NEAR(gradient(i), numeric, tolerance * std::max(1.0, std::abs(numeric))) << "joint " << i;
  }
}

TEST(HybridObjective, GradientMatchesCentralDifferences) {
  auto robot = arms();
  const rigid::Model& model = *robot->model;
  rigid::Data data(model);
  seed_random(3);
  // Four samples give three (start, target) pairs, k and k + 1.
  const Eigen::MatrixXd qs = utils::sample_states(*robot, {.num_of_samples = 4});
  const std::vector<rigid::FrameIndex> ids = {model.get_frame_id("L_ee"), model.get_frame_id("R_ee")};
  for (Eigen::Index k = 0; k + 1 < qs.rows(); ++k) {
    // Targets from another sample: errors of order one, rotations far from identity.
    std::vector<rigid::SE3> targets;
    for (const auto& entry : utils::compute_fk(*robot, qs.row(k + 1).transpose(), kHands, false))
      targets.push_back(entry.second);
    // With no collision model and collisions disabled, only the pose term is tested; the 1e6 is
    // the penalty weight, which the collision test shows is added as a flat amount.
    HybridObjective objective(model, data, nullptr, nullptr, targets, ids, 1e6, false);
    const Eigen::VectorXd q = qs.row(k).transpose();
    Eigen::VectorXd gradient;
    // operator() returns the value and fills the gradient; it must equal value() so that both
    // paths compute the same cost.
    const double value = objective(q, gradient);
    EXPECT_DOUBLE_EQ(value, objective.value(q));
    ASSERT_EQ(gradient.size(), model.nv());
    expect_central_differences(objective, q, gradient, 1e-6, 1e-6);
  }
}

TEST(HybridObjective, ClearanceTermGradientMatchesCentralDifferences) {
  auto robot = arms();
  const rigid::Model& model = *robot->model;
  rigid::Data data(model);
  // The robot's buffers keep the padding of their last collision check: set margin 0.
  rigid::GeometryData geometry_data = *robot->collision_data;
  // The copy's margins are set to zero so that padding left by earlier checks on the robot's own
  // buffers does not enter the cost.
  geometry_data.set_security_margins(0.0);
  const std::vector<rigid::FrameIndex> ids = {model.get_frame_id("L_ee"), model.get_frame_id("R_ee")};
  seed_random(13);
  // Contact-free configurations with some pair closer than 5 cm.
  std::vector<Eigen::VectorXd> close;
  // Rejection sampling: a configuration free at zero padding but colliding at 5 cm has some pair
  // closer than 5 cm, so the clearance term is active.
  while (close.size() < 4) {
    const Eigen::VectorXd q = utils::sample_states(*robot, {.collision_free = true}).row(0).transpose();
    if (utils::check_collisions_at_state(*robot, q, 0.05).is_collision_present) close.push_back(q);
  }
  std::vector<rigid::SE3> targets;
  for (const auto& entry : utils::compute_fk(*robot, robot->q0, kHands, false)) targets.push_back(entry.second);
  for (const Eigen::VectorXd& q : close) {
    // Both objectives share the same data buffers; they differ only in the clearance set on
    // `padded`.
    HybridObjective plain(model, data, robot->collision_model.get(), &geometry_data, targets, ids, 1e6, true);
    HybridObjective padded(model, data, robot->collision_model.get(), &geometry_data, targets, ids, 1e6, true);
    padded.set_clearance(0.05);
    Eigen::VectorXd gradient;
    const double value = padded(q, gradient);
    // A pair inside the clearance adds a positive cost, so the padded value exceeds the plain one.
    EXPECT_GT(value, plain.value(q));  // some pair is closer than the clearance
    // A smaller step and a looser tolerance are used here than for the pose term alone.
    expect_central_differences(padded, q, gradient, 1e-7, 1e-5);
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
  // Draws are not filtered for collisions, so both kinds appear; the two EXPECT_GT checks below
  // make sure of that.
  const Eigen::MatrixXd qs = utils::sample_states(*robot, {.num_of_samples = 200});
  HybridObjective plain(model, data, nullptr, nullptr, targets, ids, 1e6, false);
  HybridObjective penalised(model, data, robot->collision_model.get(), &geometry_data, targets, ids, 1e6, true);
  int colliding = 0, free = 0;
  for (Eigen::Index k = 0; k < qs.rows(); ++k) {
    const Eigen::VectorXd q = qs.row(k).transpose();
    const bool collides = utils::check_collisions_at_state(*robot, q).is_collision_present;
    (collides ? colliding : free)++;
    // The penalty is exactly 1e6 in collision and exactly 0 otherwise, with no dependence on
    // distance.
    EXPECT_DOUBLE_EQ(penalised.value(q) - plain.value(q), collides ? 1e6 : 0.0);
  }
  EXPECT_GT(colliding, 0);
  EXPECT_GT(free, 0);
  // Collisions enabled without a model are accepted at construction and fail only when the
  // objective is evaluated.
  HybridObjective blind(model, data, nullptr, nullptr, targets, ids, 1e6, true);
  EXPECT_EQ(error_text([&] { blind.value(qs.row(0).transpose()); }), "Collision model is not initialized.");
}

// Hand targets of seeded configurations free at `padding`.
std::vector<ik::TargetPoseMap> reachable_targets(utils::RobotWrapper& robot, int count, std::uint64_t seed,
                                                 double padding = 0.0) {
  seed_random(seed);
  // Goals are collision-free at `padding`, so every target has at least one answer that keeps that
  // distance.
  const Eigen::MatrixXd goals =
      utils::sample_states(robot, {.collision_free = true, .distance_padding = padding, .num_of_samples = count});
  std::vector<ik::TargetPoseMap> out;
  for (Eigen::Index k = 0; k < goals.rows(); ++k) out.push_back(hand_poses(robot, goals.row(k).transpose()));
  return out;
}

TEST(GlobalHybridIKSolver, AnswersAreOnTargetOrAbsent) {
  // Both robot types and both modes have to reach at least 4 of the 5 targets.
  for (const std::string type : {"orun_1", "orun_1_k7m2"}) {
    auto robot = ik::testing::arms_only(type);
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(type + (parallel ? ", parallel" : ", sequential"));
      auto solver = make_solver(robot, record(parallel));
      int solved = 0;
      const std::vector<ik::TargetPoseMap> targets = reachable_targets(*robot, 5, 61);
      for (std::size_t k = 0; k < targets.size(); ++k) {
        SCOPED_TRACE("target " + std::to_string(k));
        // Reseeding per target makes the starts depend only on k, not on earlier solves.
        seed_random(600 + k);
        ScopedLogCapture capture;
        try {
          const ik::IKResult result = solver->solve_ik({.target_pose_dict = targets[k]});
          expect_reaches(*robot, result, targets[k]);
          EXPECT_TRUE(capture.contains("IK solved successfully. Final error: "));
          ++solved;
        } catch (const RuntimeError& e) {
          // The only accepted failure is this exact message; any other exception fails the test.
          EXPECT_STREQ(e.what(), "IK solver failed to converge from any initial guess");
        }
      }
      EXPECT_GE(solved, 4);
    }
  }
}

TEST(GlobalHybridIKSolver, AttemptsStoppedByTheIterationLimitNeverCount) {
  auto robot = arms();
  // The target is 1 cm from the hands at the first start: one iteration gets the error far
  // below the record's threshold, but no attempt converges in it.
  seed_random(42);
  const Eigen::VectorXd first = utils::sample_states(*robot, {.collision_free = true}).row(0).transpose();
  ik::TargetPoseMap targets = hand_poses(*robot, first);
  // A 1 cm shift keeps the first start close to the target but not on it.
  targets.at("L_ee")(0, 3) += 0.01;
  struct Case {
    int max_iterations;
    bool solved;
  };
  // With one iteration the error drops below the threshold, yet the solve fails: an attempt counts
  // only if it converged within the limit. With 100 iterations it is solved.
  for (const Case c : {Case{1, false}, Case{100, true}}) {
    SCOPED_TRACE(std::to_string(c.max_iterations) + " iterations");
    auto config = record(false);
    config->num_samples = 2;
    config->max_iterations = c.max_iterations;
    auto solver = make_solver(robot, config);
    // Reseeding to 42 makes the solver's first start equal `first`.
    seed_random(42);
    ScopedLogCapture capture;
    if (c.solved) {
      expect_reaches(*robot, solver->solve_ik({.target_pose_dict = targets}), targets);
    } else {
      EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = targets}); }),
                "IK solver failed to converge from any initial guess");
      EXPECT_FALSE(capture.contains("New best solution found"));
      // A best error is still logged even though no attempt became a best solution.
      EXPECT_TRUE(capture.contains("best error: "));
    }
  }
}

TEST(GlobalHybridIKSolver, AnswersKeepTheClearance) {
  auto robot = arms();
  constexpr double kClearance = 0.03;
  auto padded = make_solver(robot, record(true));
  padded->set_collision_clearance(kClearance);
  EXPECT_EQ(padded->collision_clearance(), kClearance);
  // Targets with an answer that keeps the clearance by less than 1 cm.
  std::vector<ik::TargetPoseMap> targets;
  seed_random(81);
  while (targets.size() < 5) {
    const Eigen::VectorXd q =
        utils::sample_states(*robot, {.collision_free = true, .distance_padding = kClearance}).row(0).transpose();
    // Only samples that collide when padded 1 cm beyond the clearance are kept, so the answers
    // keep the clearance by less than 1 cm.
    if (utils::check_collisions_at_state(*robot, q, kClearance + 0.01).is_collision_present) {
      targets.push_back(hand_poses(*robot, q));
    }
  }
  int solved = 0;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    SCOPED_TRACE("target " + std::to_string(k));
    seed_random(820 + k);
    try {
      // expect_reaches checks the answer at the clearance padding as well as on target.
      expect_reaches(*robot, padded->solve_ik({.target_pose_dict = targets[k]}), targets[k], kClearance);
      ++solved;
    } catch (const RuntimeError& e) {
      EXPECT_STREQ(e.what(), "IK solver failed to converge from any initial guess");
    }
  }
  EXPECT_GE(solved, 4);
  // No configuration of the arms keeps 1 m: answers on target are refused, none returned.
  padded->set_collision_clearance(1.0);
  seed_random(830);
  ScopedLogCapture capture;
  EXPECT_EQ(error_text([&] { padded->solve_ik({.target_pose_dict = targets[0]}); }),
            "IK solver failed to converge from any initial guess");
  EXPECT_FALSE(capture.contains("IK solved successfully"));
  for (double bad : {-0.01, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    // Negative, NaN and infinite clearances throw and leave the previous value of 1.0 in place.
    EXPECT_THROW(padded->set_collision_clearance(bad), InvalidArgumentError);
    EXPECT_EQ(padded->collision_clearance(), 1.0);
  }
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
    // Both modes draw from the same seed, so they start from the same states; exact equality of
    // the joint dictionaries then holds.
    seed_random(100 + k);
    const ik::IKResult a = parallel->solve_ik({.target_pose_dict = targets});
    seed_random(100 + k);
    const ik::IKResult b = sequential->solve_ik({.target_pose_dict = targets});
    expect_reaches(*robot, a, targets);
    ASSERT_TRUE(b.joint_positions);
    EXPECT_EQ(*a.joint_positions, *b.joint_positions);
    // The answer's keys follow the robot's joint-name order.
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
    // Each pose is split into its translation column and its 3x3 rotation, which should solve
    // exactly like the full pose.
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
    // This first sample is the same state the solver draws first after the reseed below, so
    // attempt 0 starts on target.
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
    // No further optimization attempt is logged, because attempt 0 already met the threshold at
    // iteration 0.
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
  // Every other pair is kept and the collision data is resized to match; the second solve has to
  // succeed with the edited list.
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
      // 2 m in front puts the left hand out of reach.
      targets.at("L_ee")(0, 3) += 2.0;  // 2 m in front of the left hand
      seed_random(11);
      ScopedLogCapture capture;
      EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = targets}); }),
                "IK solver failed to converge from any initial guess");
      EXPECT_TRUE(capture.contains(
          "No initial guess reached the pose error threshold 0.001 within 1 mm and 0.01 rad of every target; best "
          "error: "));
      // The best error logged is finite even when no attempt converged.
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
  // Every case must fail with its message before any "optimization with" line is logged, so
  // validation comes before sampling.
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
  // Zero samples is a valid record; the solve then logs zero initial states and fails.
  config->num_samples = 0;
  auto solver = make_solver(robot, config);
  ScopedLogCapture capture;
  EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = hand_poses(*robot, robot->q0)}); }),
            "IK solver failed to converge from any initial guess");
  EXPECT_TRUE(capture.contains("Starting parallel optimization with 0 initial states"));
  EXPECT_EQ(error_text([&] {
              // A pink record passed to the hybrid solver is rejected by its constructor.
              GlobalHybridIKSolver(robot, std::make_shared<configs::GlobalPinkIKConfig>(), robot->q0);
            }),
            "GlobalHybridIKSolver needs a GlobalHybridIKConfig record");
}

TEST(GlobalIKRecords, FieldsAreCheckedWhereTheSolverIsBuilt) {
  auto robot = arms();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  using Edit = std::function<void(configs::IKConfig&)>;
  // Each wrapper casts the generic record to its concrete type before applying the change.
  const auto hybrid = [](auto change) -> Edit {
    return [change](configs::IKConfig& c) { change(dynamic_cast<configs::GlobalHybridIKConfig&>(c)); };
  };
  const auto pink = [](auto change) -> Edit {
    return [change](configs::IKConfig& c) { change(dynamic_cast<configs::GlobalPinkIKConfig&>(c)); };
  };
  const auto loop = [](auto change) -> Edit {
    return [change](configs::IKConfig& c) { change(dynamic_cast<configs::GlobalClosedLoopIKConfig&>(c)); };
  };
  struct Case {
    std::string solver;
    Edit edit;
    std::string message;  // "<no error>": accepted
  };
  const std::vector<Case> cases = {
      {"global_hybrid", hybrid([&](auto& r) { r.collision_penalty = nan; }),
       "GlobalHybridIKConfig.collision_penalty must be finite and non-negative, got nan."},
      {"global_hybrid", hybrid([&](auto& r) { r.collision_penalty = -1.0; }),
       "GlobalHybridIKConfig.collision_penalty must be finite and non-negative, got -1.0."},
      {"global_hybrid", hybrid([&](auto& r) { r.max_iterations = -1; }),
       "GlobalHybridIKConfig.max_iterations must be between 0 and 1000000, got -1."},
      {"global_hybrid", hybrid([&](auto& r) { r.num_samples = -3; }),
       "GlobalHybridIKConfig.num_samples must be between 0 and 100000, got -3."},
      {"global_hybrid", hybrid([&](auto& r) { r.num_samples = 1 << 30; }),
       "GlobalHybridIKConfig.num_samples must be between 0 and 100000, got 1073741824."},
      {"global_hybrid", hybrid([&](auto& r) { r.pose_error_threshold = 0.0; }),
       "GlobalHybridIKConfig.pose_error_threshold must be positive, got 0.0."},
      {"global_hybrid", hybrid([&](auto& r) { r.pose_error_threshold = nan; }),
       "GlobalHybridIKConfig.pose_error_threshold must be positive, got nan."},
      {"global_hybrid", hybrid([&](auto& r) { r.pose_error_threshold = inf; }), "<no error>"},
      {"global_hybrid", hybrid([&](auto& r) { r.num_samples = 0; }), "<no error>"},
      {"global_pink", pink([&](auto& r) { r.num_samples = -1; }),
       "GlobalPinkIKConfig.num_samples must be between 0 and 100000, got -1."},
      {"global_pink", pink([&](auto& r) { r.pose_error_threshold = -1e-4; }),
       "GlobalPinkIKConfig.pose_error_threshold must be positive, got -0.0001."},
      {"global_pink", pink([&](auto& r) { r.max_iterations = 2000000; }),
       "GlobalPinkIKConfig.max_iterations must be between 0 and 1000000, got 2000000."},
      {"global_pink", pink([&](auto& r) { r.convergence_threshold = inf; }),
       "GlobalPinkIKConfig.convergence_threshold must be finite and non-negative, got inf."},
      {"global_pink", pink([&](auto& r) { r.convergence_threshold = 0.0; }), "<no error>"},
      {"global_closed_loop", loop([&](auto& r) { r.error_threshold = nan; }),
       "GlobalClosedLoopIKConfig.error_threshold must be finite and non-negative, got nan."},
      {"global_closed_loop", loop([&](auto& r) { r.max_iterations = -5; }),
       "GlobalClosedLoopIKConfig.max_iterations must be between 0 and 1000000, got -5."},
      {"global_closed_loop", loop([&](auto& r) { r.dt = 0.0; }),
       "GlobalClosedLoopIKConfig.dt must be positive and finite, got 0.0."},
      {"global_closed_loop", loop([&](auto& r) { r.damping_factor = -inf; }),
       "GlobalClosedLoopIKConfig.damping_factor must be positive and finite, got -inf."},
      {"global_closed_loop", loop([&](auto& r) { r.damping_factor = 1e-9; }), "<no error>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.solver + ": " + c.message);
    // Cloning the registry's default record keeps each edit from changing it for later cases.
    auto config = configs::get_ik_config(c.solver)->clone();
    c.edit(*config);
    // Building through the registry runs the record checks; error_text yields "<no error>" when
    // nothing is thrown.
    const std::string text = error_text([&] { configs::get_ik_solver(c.solver)(robot, config, robot->q0); });
    EXPECT_EQ(text, c.message);
  }
}

TEST(GlobalHybridIKSolver, RegistryBuildsItUnderItsName) {
  auto robot = arms();
  const auto factory = configs::get_ik_solver("global_hybrid");
  auto solver = factory(robot, configs::get_ik_config("global_hybrid"), robot->q0);
  // The factory returns the hybrid solver type itself, with its registry and class names.
  EXPECT_NE(dynamic_cast<GlobalHybridIKSolver*>(solver.get()), nullptr);
  EXPECT_EQ(solver->solver_name(), "global_hybrid");
  EXPECT_EQ(solver->class_name(), "GlobalHybridIKSolver");
}

}  // namespace
}  // namespace plenix::global_ik
