/*
 * Tests the global CasADi joint-space IK solver on the two-arm robot. Targets are the hand poses
 * at seeded perturbations of a bent-elbow start, clamped to the limits, so they are reachable. The
 * tests check that solves reach targets within the record's thresholds and that the programme's
 * gradient, Jacobian and Hessian match central differences. They also cover failed stops returning
 * no mapping, validation before any solve starts, solve-setting bounds, registry construction, and
 * threaded solves repeating single-thread answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/global_ik/global_casadi_joint_ik.hpp"
#include "plenix/global_ik/joint_ik_programme.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/ik/test_robots.hpp"

namespace gik = plenix::global_ik;
namespace rigid = plenix::platform::rigid;
using plenix::configs::GlobalCasadiJointIKConfig;
using plenix::utils::RobotWrapper;

namespace {

std::shared_ptr<RobotWrapper> load_arms() { return plenix::ik::testing::arms_only("orun_1", "orun_1"); }

std::shared_ptr<RobotWrapper> shared_arms() {
  // The function-local static is initialised once, even under concurrent first calls, and every
  // caller gets the same handle, so changes one test makes to the robot are seen by later tests.
  static const std::shared_ptr<RobotWrapper> robot = load_arms();
  return robot;
}

// Elbows bent, hands in front of the body: collision-free and away from the limits.
Eigen::VectorXd start_configuration(const RobotWrapper& robot) {
  // Every joint not set below stays at zero.
  Eigen::VectorXd q = Eigen::VectorXd::Zero(robot.nq());
  for (const std::string side : {"L", "R"}) {
    // Joints are looked up by name, for example L_arm_j1, so the index follows the model's layout.
    const auto idx = [&](int j) { return plenix::utils::get_q_idx_from_joint_name(robot, side + "_arm_j" + std::to_string(j)); };
    q(idx(1)) = -0.3;
    q(idx(4)) = -1.0;
  }
  return q;
}

// A seeded perturbation of the start configuration, within the limits.
Eigen::VectorXd hand_configuration(const RobotWrapper& robot, unsigned seed, double spread = 0.35) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> offset(-spread, spread);
  Eigen::VectorXd q = start_configuration(robot);
  for (Eigen::Index i = 0; i < q.size(); ++i) {
    // Clamping keeps each coordinate inside the model's limits; an offset past the upper limit
    // lands exactly on it.
    q(i) = std::clamp(q(i) + offset(rng), robot.model->lower_position_limit(i), robot.model->upper_position_limit(i));
  }
  return q;
}

// Forward kinematics of both hands at hand_configuration(robot, seed, spread).
plenix::ik::TargetPoseMap hand_targets(RobotWrapper& robot, unsigned seed, double spread = 0.35) {
  const Eigen::VectorXd q = hand_configuration(robot, seed, spread);
  plenix::ik::TargetPoseMap targets;
  // Using update false leaves the robot's stored frame data untouched while the targets are built.
  for (const auto& [name, pose] : plenix::utils::compute_fk(robot, q, {"L_ee", "R_ee"}, false)) {
    // Each pose becomes a 4x4 homogeneous matrix, the shape target_pose_dict entries are checked
    // for.
    targets.insert_or_assign(name, Eigen::MatrixXd(pose.to_homogeneous()));
  }
  return targets;
}

// Each call returns a fresh default record, so changes made to one reach no other solver.
std::shared_ptr<GlobalCasadiJointIKConfig> record() { return std::make_shared<GlobalCasadiJointIKConfig>(); }

// Anchor at the start configuration, weights spread over the joints.
gik::JointIKProgrammeSettings programme_settings(const RobotWrapper& robot) {
  gik::JointIKProgrammeSettings settings;
  settings.anchor = start_configuration(robot);
  // Weights rise linearly from 0.01 on the first coordinate to 0.05 on the last.
  settings.weights = Eigen::VectorXd::LinSpaced(robot.nq(), 0.01, 0.05);
  return settings;
}

// The programme for hand_targets(robot, seed), with self-collision rows.
gik::JointIKProgramme hand_programme(RobotWrapper& robot, unsigned seed, const gik::JointIKProgrammeSettings& settings) {
  std::vector<gik::PoseTarget> pose_targets;
  for (const auto& [name, pose] : hand_targets(robot, seed)) {
    // Each target carries the frame name, its model id, the translation column and the rotation
    // block of the homogeneous pose.
    pose_targets.push_back({name, robot.model->get_frame_id(name), pose.block<3, 1>(0, 3), pose.block<3, 3>(0, 0)});
  }
  return gik::JointIKProgramme(*robot.model, pose_targets, gik::build_self_collision_rows(*robot.model, true, 0.08),
                               settings);
}

}  // namespace

TEST(GlobalCasadiJointIK, ReachesForwardKinematicsTargetsWithinItsThresholds) {
  auto robot = shared_arms();
  auto config = record();
  gik::GlobalCasadiJointIKSolver solver(robot, config, start_configuration(*robot));
  // The same solver is reused across the three seeds, each of which gives a different pair of hand
  // targets.
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto targets = hand_targets(*robot, seed);
    plenix::ScopedLogCapture capture;
    const plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = targets});
    ASSERT_TRUE(result.joint_positions) << "seed " << seed;
    EXPECT_TRUE(result.within_limits);
    EXPECT_TRUE(capture.contains("Optimization successful! Cost: "));
    EXPECT_TRUE(capture.contains("  Position Error of L_ee: "));
    EXPECT_TRUE(capture.contains("All joints within specified limits"));
    // The joint mapping is turned back into a configuration vector so the hands can be recomputed
    // and compared with the targets.
    const Eigen::VectorXd q = plenix::utils::get_qpos_from_joint_dict(*robot, *result.joint_positions);
    for (const auto& [name, pose] : plenix::utils::compute_fk(*robot, q, {"L_ee", "R_ee"}, false)) {
      const Eigen::Matrix4d target = targets.at(name);
      // Thresholds bound the error; they are not forced equal to it.
      EXPECT_LE((pose.translation() - target.block<3, 1>(0, 3)).norm(), config->position_error_threshold + 1e-6);
      // The rotation error is the angle of the relative rotation, target transposed times reached,
      // read as the norm of its log.
      const double angle = rigid::log3(target.block<3, 3>(0, 0).transpose() * pose.rotation()).norm();
      EXPECT_LE(angle, config->orientation_error_threshold + 1e-6) << name;
    }
  }
}

TEST(GlobalCasadiJointIK, ProgrammeDerivativesMatchCentralDifferences) {
  auto robot = shared_arms();
  const gik::JointIKProgrammeSettings settings = programme_settings(*robot);
  gik::JointIKProgramme programme = hand_programme(*robot, 7, settings);
  ASSERT_GT(programme.num_collision_rows(), 0);
  ASSERT_EQ(programme.num_rows(), programme.num_collision_rows() + 8);  // 3 position + 1 orientation row per hand

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  // Every coordinate is moved by up to 0.5 from the anchor, so the derivatives are tested at a
  // general point rather than at the anchor.
  Eigen::VectorXd q = settings.anchor;
  for (Eigen::Index i = 0; i < q.size(); ++i) q(i) += noise(rng);
  plenix::platform::optim::NlpEvaluation at, plus, minus;
  programme.evaluate(q, at);
  // With h = 1e-6, central differences have a truncation error near h squared and a rounding error
  // near machine epsilon over h, both far below the 1e-6 tolerance.
  const double h = 1e-6;
  Eigen::MatrixXd numeric_jacobian(programme.num_rows(), q.size());
  Eigen::VectorXd numeric_gradient(q.size());
  for (Eigen::Index i = 0; i < q.size(); ++i) {
    Eigen::VectorXd qp = q, qm = q;
    qp(i) += h;
    qm(i) -= h;
    programme.evaluate(qp, plus);
    programme.evaluate(qm, minus);
    numeric_gradient(i) = (plus.objective - minus.objective) / (2 * h);
    // Column i holds how every constraint row changes with coordinate i.
    numeric_jacobian.col(i) = (plus.constraints - minus.constraints) / (2 * h);
  }
  EXPECT_LT((at.gradient - numeric_gradient).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LT((at.jacobian - numeric_jacobian).cwiseAbs().maxCoeff(), 1e-6);

  // Rows are met at a configuration that reaches the targets, not at the anchor.
  EXPECT_FALSE(programme.rows_met(settings.anchor + Eigen::VectorXd::Constant(q.size(), 0.3), 1e-6));
}

TEST(GlobalCasadiJointIK, ProgrammeHessianMatchesDifferencesOfTheLagrangianGradient) {
  auto robot = shared_arms();
  const gik::JointIKProgrammeSettings settings = programme_settings(*robot);
  gik::JointIKProgramme programme = hand_programme(*robot, 7, settings);
  const Eigen::Index n = robot->nq(), m = programme.num_rows();
  // The configuration that the targets come from meets the pose rows: there the Hessian
  // is exact whatever the multipliers; away from it, for multipliers within +-1.
  const Eigen::VectorXd at_targets = hand_configuration(*robot, 7);

  struct Case {
    const char* name;
    bool at_targets;
    double objective_factor;
    double multiplier_scale;  // multipliers drawn in +-scale
  };
  const Case cases[] = {
      {"objective only, away", false, 1.0, 0.0},   {"rows only, away", false, 0.0, 1.0},
      {"both, away", false, 0.7, 1.0},             {"both small, away", false, 0.05, 0.1},
      {"large multipliers, at the targets", true, 0.3, 50.0}, {"rows only, at the targets", true, 0.0, 5.0},
  };
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  plenix::platform::optim::NlpEvaluation e;
  for (const Case& c : cases) {
    // At the targets, q is used unperturbed (spread 0), so the pose rows are met exactly.
    Eigen::VectorXd q = c.at_targets ? at_targets : settings.anchor, multipliers(m);
    const double spread = c.at_targets ? 0.0 : 0.5;
    for (Eigen::Index i = 0; i < n; ++i) q(i) += spread * unit(rng);
    // Multipliers are uniform within plus or minus multiplier_scale; a scale of 0 tests the
    // objective's curvature alone.
    for (Eigen::Index r = 0; r < m; ++r) multipliers(r) = c.multiplier_scale * unit(rng);
    auto lagrangian_gradient = [&](const Eigen::VectorXd& x) {
      programme.evaluate(x, e);
      // This is the gradient of objective_factor times the objective plus the multipliers times
      // the rows; its differences form the Hessian that add_hessian must match.
      return Eigen::VectorXd(c.objective_factor * e.gradient + e.jacobian.transpose() * multipliers);
    };
    const double h = 1e-6;
    Eigen::MatrixXd numeric(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
      Eigen::VectorXd plus = q, minus = q;
      plus(i) += h;
      minus(i) -= h;
      numeric.col(i) = (lagrangian_gradient(plus) - lagrangian_gradient(minus)) / (2 * h);
    }
    // The frames were last computed elsewhere: add_hessian computes them at q itself.
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(n, n);
    // H starts at zero, so whatever add_hessian puts into it is compared on its own.
    programme.add_hessian(q, c.objective_factor, multipliers, H);
    // Symmetry is checked on its own to 1e-12, because the accuracy check below allows a 1e-5
    // relative error.
    EXPECT_LT((H - H.transpose()).cwiseAbs().maxCoeff(), 1e-12) << c.name;
    // The tolerance scales with the largest numeric entry but never drops below 1e-5 absolute.
    EXPECT_LT((H - numeric).cwiseAbs().maxCoeff(), 1e-5 * std::max(1.0, numeric.cwiseAbs().maxCoeff())) << c.name;
    // This rules out an all-zero Hessian passing both checks above.
    EXPECT_GT(H.cwiseAbs().maxCoeff(), 1e-3) << c.name;
  }

  // Away from the rows, large multipliers weigh the rows' curvature as +-1 would.
  Eigen::VectorXd q = settings.anchor, large(m);
  for (Eigen::Index i = 0; i < n; ++i) q(i) += 0.5 * unit(rng);
  // Each multiplier is +40 or -40, so dividing by 40 gives the matching plus-or-minus-one
  // multipliers.
  for (Eigen::Index r = 0; r < m; ++r) large(r) = unit(rng) > 0 ? 40.0 : -40.0;
  Eigen::MatrixXd clipped_h = Eigen::MatrixXd::Zero(n, n), large_h = Eigen::MatrixXd::Zero(n, n);
  programme.add_hessian(q, 1.0, large, large_h);
  // The configuration and objective factor are the same as the call above, so only the size of the
  // multipliers differs between the two Hessians.
  programme.add_hessian(q, 1.0, large / 40.0, clipped_h);
  EXPECT_LT((large_h - clipped_h).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(GlobalCasadiJointIK, SolverStopsThatAreNotSolutionsGiveNoMapping) {
  auto robot = shared_arms();
  struct Case {
    const char* name;
    int max_iterations;
    double reach;  // target pushed this far away, metres
    const char* status;
  };
  const Case cases[] = {
      {"no iteration allowed", 0, 0.0, "Optimization failed: Maximum_Iterations_Exceeded"},
      {"target out of reach", 300, 2.0, "Optimization failed: "},
  };
  for (const Case& c : cases) {
    auto config = record();
    config->max_iterations = c.max_iterations;
    gik::GlobalCasadiJointIKSolver solver(robot, config, start_configuration(*robot));
    auto targets = hand_targets(*robot, 5);
    // In the second case this moves the right-hand target 2 m along x; a reach of 0 leaves the
    // target as computed.
    targets.at("R_ee")(0, 3) += c.reach;
    plenix::ScopedLogCapture capture;
    const plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = targets});
    EXPECT_FALSE(result.joint_positions) << c.name;
    EXPECT_FALSE(result.in_collision);
    // With no mapping, both flags stay false.
    EXPECT_FALSE(result.within_limits);
    EXPECT_TRUE(capture.contains(c.status)) << c.name;
    EXPECT_FALSE(capture.contains("Optimization successful!")) << c.name;
  }
}

TEST(GlobalCasadiJointIK, BadInputFailsBeforeAnythingIsBuilt) {
  auto robot = shared_arms();
  gik::GlobalCasadiJointIKSolver solver(robot, record(), start_configuration(*robot));
  const auto good = hand_targets(*robot, 1);
  struct Case {
    const char* name;
    plenix::ik::IKTargets targets;
    const char* message;
  };
  // Copies the good targets and then replaces or adds one frame, so each case holds exactly one
  // bad entry.
  auto with = [&](const std::string& frame, const Eigen::MatrixXd& pose) {
    plenix::ik::TargetPoseMap map = good;
    map.insert_or_assign(frame, pose);
    return plenix::ik::IKTargets{.target_pose_dict = map};
  };
  // A NaN in the translation keeps the matrix 4x4, so only the finiteness check can catch it.
  Eigen::MatrixXd nan_pose = good.at("L_ee");
  nan_pose(0, 3) = std::nan("");
  // Messages are compared exactly, with EXPECT_STREQ.
  const Case cases[] = {
      {"no map", {.target_configuration = Eigen::VectorXd::Zero(robot->nq())}, "target_pose_dict must be provided"},
      {"empty map", {.target_pose_dict = plenix::ik::TargetPoseMap{}},
       "No target frames registered. Use add_target_frame() first."},
      {"unknown frame", with("nose", Eigen::Matrix4d::Identity()), "Invalid frame name: nose"},
      {"not 4x4", with("L_ee", Eigen::Matrix3d::Identity()), "Target pose for L_ee must be a 4x4 numpy array"},
      {"not finite", with("L_ee", nan_pose), "Target pose for L_ee must hold finite values"},
  };
  for (const Case& c : cases) {
    plenix::ScopedLogCapture capture;
    try {
      solver.solve_ik(c.targets);
      ADD_FAILURE() << c.name;
    } catch (const plenix::InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    // The start message must be absent, showing the error was raised before the solver was set up.
    EXPECT_FALSE(capture.contains("Starting CasADi solver...")) << c.name;
  }
  // A record of another solver's config type is refused at construction.
  EXPECT_THROW(gik::GlobalCasadiJointIKSolver(robot, std::make_shared<plenix::configs::GlobalHybridIKConfig>(),
                                              start_configuration(*robot)),
               plenix::InvalidArgumentError);
}

TEST(GlobalCasadiJointIK, RecordsWithUnusableNumbersAreRefused) {
  auto robot = shared_arms();
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    // Each case spoils one field. Its message must name the field and the value in number style,
    // for example 4.0 rather than 4, and nan or inf as such.
    std::function<void(GlobalCasadiJointIKConfig&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {[&](auto& r) { r.collision_threshold = nan; },
       "GlobalCasadiJointIKConfig.collision_threshold must be finite and non-negative, got nan."},
      {[&](auto& r) { r.collision_threshold = -0.1; },
       "GlobalCasadiJointIKConfig.collision_threshold must be finite and non-negative, got -0.1."},
      {[&](auto& r) { r.rot_weight = inf; },
       "GlobalCasadiJointIKConfig.rot_weight must be finite and non-negative, got inf."},
      {[&](auto& r) { r.position_error_threshold = -1e-3; },
       "GlobalCasadiJointIKConfig.position_error_threshold must be finite and non-negative, got -0.001."},
      {[&](auto& r) { r.orientation_error_threshold = 4.0; },
       "GlobalCasadiJointIKConfig.orientation_error_threshold must be between 0 and pi, got 4.0."},
      {[&](auto& r) { r.orientation_error_threshold = nan; },
       "GlobalCasadiJointIKConfig.orientation_error_threshold must be between 0 and pi, got nan."},
      {[&](auto& r) { r.max_iterations = -1; },
       "GlobalCasadiJointIKConfig.max_iterations must be non-negative, got -1."},
      {[&](auto& r) { r.arm_penalty = -0.01; },
       "GlobalCasadiJointIKConfig.arm_penalty must be finite and non-negative, got -0.01."},
      {[&](auto& r) { r.torso_penalty = nan; },
       "GlobalCasadiJointIKConfig.torso_penalty must be finite and non-negative, got nan."},
  };
  const auto targets = hand_targets(*robot, 1);
  for (const Case& c : cases) {
    auto config = record();
    // The record is spoilt before construction, so the constructor itself must throw.
    c.spoil(*config);
    try {
      gik::GlobalCasadiJointIKSolver solver(robot, config, start_configuration(*robot));
      ADD_FAILURE() << c.message;
    } catch (const plenix::InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A record spoilt after construction is refused by the next solve, before it starts.
    auto later = record();
    gik::GlobalCasadiJointIKSolver solver(robot, later, start_configuration(*robot));
    c.spoil(*later);
    plenix::ScopedLogCapture capture;
    EXPECT_THROW(solver.solve_ik({.target_pose_dict = targets}), plenix::InvalidArgumentError) << c.message;
    EXPECT_FALSE(capture.contains("Starting CasADi solver...")) << c.message;
  }
}

TEST(GlobalCasadiJointIK, SolveSettingsBoundTheRun) {
  auto robot = shared_arms();
  gik::GlobalCasadiJointIKSolver solver(robot, record(), start_configuration(*robot));
  const gik::NlpSolveSettings defaults = solver.solve_settings();
  EXPECT_GT(defaults.iteration_limit, 0);
  EXPECT_EQ(defaults.time_limit, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(defaults.exact_hessian);
  // Negative or NaN limits are refused, and a refused setting leaves both limits as they were,
  // even when another of its fields is valid as in the last entry.
  const gik::NlpSolveSettings refused[] = {{.iteration_limit = -1},
                                           {.time_limit = -1.0},
                                           {.time_limit = std::nan("")},
                                           {.iteration_limit = 5, .time_limit = -0.5}};
  for (const gik::NlpSolveSettings& bad : refused) {
    EXPECT_THROW(solver.set_solve_settings(bad), plenix::InvalidArgumentError) << bad.iteration_limit;
    EXPECT_EQ(solver.solve_settings().iteration_limit, defaults.iteration_limit);
    EXPECT_EQ(solver.solve_settings().time_limit, defaults.time_limit);
  }
  // Either bound at zero stops at the start point, which meets no row: the solve fails with
  // the bound's name, whatever the record's max_iterations allows.
  struct Case {
    gik::NlpSolveSettings settings;
    const char* status;
  };
  const Case cases[] = {
      {{.iteration_limit = 0}, "Optimization failed: Maximum_Iterations_Exceeded"},
      {{.time_limit = 0.0}, "Optimization failed: Maximum_CpuTime_Exceeded"},
  };
  for (const Case& c : cases) {
    // Settings applied here bound the next solve, whatever the record's max_iterations allows.
    solver.set_solve_settings(c.settings);
    plenix::ScopedLogCapture capture;
    const plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = hand_targets(*robot, 3)});
    EXPECT_FALSE(result.joint_positions) << c.status;
    EXPECT_TRUE(capture.contains(c.status)) << c.status;
  }
}

TEST(GlobalCasadiJointIK, ConstructionAndRegistry) {
  auto robot = shared_arms();
  auto config = record();
  config->collision_threshold = 0.05;
  const Eigen::VectorXd start = start_configuration(*robot);
  gik::GlobalCasadiJointIKSolver solver(robot, config, start);
  config->collision_threshold = 0.5;  // copied at construction: not seen
  EXPECT_EQ(solver.collision_threshold(), 0.05);
  // set_joint_pos must leave the configuration given at construction unchanged.
  solver.set_joint_pos(Eigen::VectorXd::Ones(robot->nq()));
  EXPECT_EQ(solver.initial_joint_configuration(), start);
  EXPECT_THROW(solver.add_posture_task(), plenix::NotImplementedError);
  EXPECT_EQ(solver.joint_limits().size(), static_cast<std::size_t>(robot->nq()));

  // The registry returns a record that the built solver keeps as its config, as the pointer
  // comparison below shows.
  auto shared_record = plenix::configs::get_ik_config("global_casadi_joint");
  auto built = plenix::configs::get_ik_solver("global_casadi_joint")(robot, shared_record, start);
  EXPECT_NE(dynamic_cast<gik::GlobalCasadiJointIKSolver*>(built.get()), nullptr);
  EXPECT_EQ(built->config(), shared_record);
  EXPECT_EQ(built->solver_name(), "global_casadi_joint");
  EXPECT_EQ(built->class_name(), "GlobalCasadiJointIKSolver");
}

TEST(GlobalCasadiJointIK, EightThreadsSolvingAtOnceGiveTheOneThreadAnswers) {
  // Each thread has its own robot handle and solver; the solves share the process.
  std::vector<std::shared_ptr<RobotWrapper>> robots;
  // Eight separate loads, so no robot handle or its data is shared between threads.
  for (int i = 0; i < 8; ++i) robots.push_back(load_arms());
  std::vector<plenix::ik::TargetPoseMap> targets;
  // Seeds alternate between 20 and 21: even-indexed threads get the first target pair, odd-indexed
  // threads the second.
  for (int i = 0; i < 8; ++i) targets.push_back(hand_targets(*robots[i], 20 + i % 2));

  auto solve = [&](int i) {
    gik::GlobalCasadiJointIKSolver solver(robots[i], record(), start_configuration(*robots[i]));
    return solver.solve_ik({.target_pose_dict = targets[i]});
  };
  plenix::disable_logging("plenix");
  // Reference answers are solved one at a time on robots 0 and 1, which hold the seed 20 and seed
  // 21 targets.
  const plenix::ik::IKResult first = solve(0), second = solve(1);
  std::vector<plenix::ik::IKResult> results(8);
  std::vector<std::thread> threads;
  // Each thread writes only results[i], and the vector is sized before the threads start, so it
  // never reallocates.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { results[i] = solve(i); });
  for (auto& t : threads) t.join();
  plenix::enable_logging("plenix");
  ASSERT_TRUE(first.joint_positions && second.joint_positions);
  for (int i = 0; i < 8; ++i) {
    const auto& expected = i % 2 ? second : first;
    ASSERT_TRUE(results[i].joint_positions) << i;
    // Joint values are compared exactly: concurrent solves must give the single-thread answers bit
    // for bit.
    EXPECT_EQ(results[i].joint_positions->values(), expected.joint_positions->values()) << i;
    EXPECT_EQ(results[i].in_collision, expected.in_collision);
  }
}
