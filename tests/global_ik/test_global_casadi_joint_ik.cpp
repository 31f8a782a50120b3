#include <gtest/gtest.h>

#include <cmath>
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
  static const std::shared_ptr<RobotWrapper> robot = load_arms();
  return robot;
}

// Elbows bent, hands in front of the body: collision-free and away from the limits.
Eigen::VectorXd start_configuration(const RobotWrapper& robot) {
  Eigen::VectorXd q = Eigen::VectorXd::Zero(robot.nq());
  for (const std::string side : {"L", "R"}) {
    const auto idx = [&](int j) { return plenix::utils::get_q_idx_from_joint_name(robot, side + "_arm_j" + std::to_string(j)); };
    q(idx(1)) = -0.3;
    q(idx(4)) = -1.0;
  }
  return q;
}

// Forward kinematics of both hands at a seeded perturbation of the start configuration.
plenix::ik::TargetPoseMap hand_targets(RobotWrapper& robot, unsigned seed, double spread = 0.35) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> offset(-spread, spread);
  Eigen::VectorXd q = start_configuration(robot);
  for (Eigen::Index i = 0; i < q.size(); ++i) {
    q(i) = std::clamp(q(i) + offset(rng), robot.model->lower_position_limit(i), robot.model->upper_position_limit(i));
  }
  plenix::ik::TargetPoseMap targets;
  for (const auto& [name, pose] : plenix::utils::compute_fk(robot, q, {"L_ee", "R_ee"}, false)) {
    targets.insert_or_assign(name, Eigen::MatrixXd(pose.to_homogeneous()));
  }
  return targets;
}

std::shared_ptr<GlobalCasadiJointIKConfig> record() { return std::make_shared<GlobalCasadiJointIKConfig>(); }

}  // namespace

TEST(GlobalCasadiJointIK, ReachesForwardKinematicsTargetsWithinItsThresholds) {
  auto robot = shared_arms();
  auto config = record();
  gik::GlobalCasadiJointIKSolver solver(robot, config, start_configuration(*robot));
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto targets = hand_targets(*robot, seed);
    plenix::ScopedLogCapture capture;
    const plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = targets});
    ASSERT_TRUE(result.joint_positions) << "seed " << seed;
    EXPECT_TRUE(result.within_limits);
    EXPECT_TRUE(capture.contains("Optimization successful! Cost: "));
    EXPECT_TRUE(capture.contains("  Position Error of L_ee: "));
    EXPECT_TRUE(capture.contains("All joints within specified limits"));
    const Eigen::VectorXd q = plenix::utils::get_qpos_from_joint_dict(*robot, *result.joint_positions);
    for (const auto& [name, pose] : plenix::utils::compute_fk(*robot, q, {"L_ee", "R_ee"}, false)) {
      const Eigen::Matrix4d target = targets.at(name);
      // Thresholds bound the error; they are not forced equal to it.
      EXPECT_LE((pose.translation() - target.block<3, 1>(0, 3)).norm(), config->position_error_threshold + 1e-6);
      const double angle = rigid::log3(target.block<3, 3>(0, 0).transpose() * pose.rotation()).norm();
      EXPECT_LE(angle, config->orientation_error_threshold + 1e-6) << name;
    }
  }
}

TEST(GlobalCasadiJointIK, ProgrammeDerivativesMatchCentralDifferences) {
  auto robot = shared_arms();
  const auto targets = hand_targets(*robot, 7);
  std::vector<gik::PoseTarget> pose_targets;
  for (const auto& [name, pose] : targets) {
    pose_targets.push_back({name, robot->model->get_frame_id(name), pose.block<3, 1>(0, 3), pose.block<3, 3>(0, 0)});
  }
  gik::JointIKProgrammeSettings settings;
  settings.anchor = start_configuration(*robot);
  settings.weights = Eigen::VectorXd::LinSpaced(robot->nq(), 0.01, 0.05);
  gik::JointIKProgramme programme(*robot->model, pose_targets,
                                  gik::build_self_collision_rows(*robot->model, true, 0.08), settings);
  ASSERT_GT(programme.num_collision_rows(), 0);
  ASSERT_EQ(programme.num_rows(), programme.num_collision_rows() + 8);  // 3 position + 1 orientation row per hand

  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  Eigen::VectorXd q = settings.anchor;
  for (Eigen::Index i = 0; i < q.size(); ++i) q(i) += noise(rng);
  plenix::platform::optim::NlpEvaluation at, plus, minus;
  programme.evaluate(q, at);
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
    numeric_jacobian.col(i) = (plus.constraints - minus.constraints) / (2 * h);
  }
  EXPECT_LT((at.gradient - numeric_gradient).cwiseAbs().maxCoeff(), 1e-6);
  EXPECT_LT((at.jacobian - numeric_jacobian).cwiseAbs().maxCoeff(), 1e-6);

  // Rows are met at a configuration that reaches the targets, not at the anchor.
  EXPECT_FALSE(programme.rows_met(settings.anchor + Eigen::VectorXd::Constant(q.size(), 0.3), 1e-6));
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
    targets.at("R_ee")(0, 3) += c.reach;
    plenix::ScopedLogCapture capture;
    const plenix::ik::IKResult result = solver.solve_ik({.target_pose_dict = targets});
    EXPECT_FALSE(result.joint_positions) << c.name;
    EXPECT_FALSE(result.in_collision);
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
  auto with = [&](const std::string& frame, const Eigen::MatrixXd& pose) {
    plenix::ik::TargetPoseMap map = good;
    map.insert_or_assign(frame, pose);
    return plenix::ik::IKTargets{.target_pose_dict = map};
  };
  Eigen::MatrixXd nan_pose = good.at("L_ee");
  nan_pose(0, 3) = std::nan("");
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
    EXPECT_FALSE(capture.contains("Starting CasADi solver...")) << c.name;
  }
  EXPECT_THROW(gik::GlobalCasadiJointIKSolver(robot, std::make_shared<plenix::configs::GlobalHybridIKConfig>(),
                                              start_configuration(*robot)),
               plenix::InvalidArgumentError);
}

TEST(GlobalCasadiJointIK, ConstructionAndRegistry) {
  auto robot = shared_arms();
  auto config = record();
  config->collision_threshold = 0.05;
  const Eigen::VectorXd start = start_configuration(*robot);
  gik::GlobalCasadiJointIKSolver solver(robot, config, start);
  config->collision_threshold = 0.5;  // copied at construction: not seen
  EXPECT_EQ(solver.collision_threshold(), 0.05);
  solver.set_joint_pos(Eigen::VectorXd::Ones(robot->nq()));
  EXPECT_EQ(solver.initial_joint_configuration(), start);
  EXPECT_THROW(solver.add_posture_task(), plenix::NotImplementedError);
  EXPECT_EQ(solver.joint_limits().size(), static_cast<std::size_t>(robot->nq()));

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
  for (int i = 0; i < 8; ++i) robots.push_back(load_arms());
  std::vector<plenix::ik::TargetPoseMap> targets;
  for (int i = 0; i < 8; ++i) targets.push_back(hand_targets(*robots[i], 20 + i % 2));

  auto solve = [&](int i) {
    gik::GlobalCasadiJointIKSolver solver(robots[i], record(), start_configuration(*robots[i]));
    return solver.solve_ik({.target_pose_dict = targets[i]});
  };
  plenix::disable_logging("plenix");
  const plenix::ik::IKResult first = solve(0), second = solve(1);
  std::vector<plenix::ik::IKResult> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { results[i] = solve(i); });
  for (auto& t : threads) t.join();
  plenix::enable_logging("plenix");
  ASSERT_TRUE(first.joint_positions && second.joint_positions);
  for (int i = 0; i < 8; ++i) {
    const auto& expected = i % 2 ? second : first;
    ASSERT_TRUE(results[i].joint_positions) << i;
    EXPECT_EQ(results[i].joint_positions->values(), expected.joint_positions->values()) << i;
    EXPECT_EQ(results[i].in_collision, expected.in_collision);
  }
}
