/*
 * Tests the closed-loop dual-arm IK solver, its registry adapter and the demo that drives it. Each
 * goal is the forward-kinematics pose of a known configuration, so a reachable answer is known in
 * advance. GlobalClosedLoopIKSolver takes the robot, both hand frames, numeric settings whose
 * second entry is the iteration limit, an optional start and a stream for construction messages.
 * solve_CLIK then returns a configuration and writes its progress, result and final error to a
 * second stream, and the tests compare that text exactly. The adapter wraps the same solver behind
 * the registry's generic target-map interface.
 */
#include "plenix/global_ik/global_closed_loop_ik.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/global_ik/closed_loop_demo.hpp"
#include "plenix/global_ik/global_closed_loop_ik_adapter.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/ik/error_text.hpp"
#include "tests/ik/test_robots.hpp"

namespace plenix::global_ik {
namespace {
using ik::testing::error_text;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The robot is built on the first call and the same wrapper is returned afterwards, so every test
// shares it and none may modify it.
std::shared_ptr<utils::RobotWrapper> arms() {
  static const auto robot = ik::testing::arms_only("orun_1", "orun_1");
  return robot;
}

// A bent-elbow start well inside the limits.
Eigen::VectorXd start() {
  Eigen::VectorXd q = Eigen::VectorXd::Zero(arms()->nq());
  // Each joint is set to the midpoint of its limits plus 0.1; for example, limits -1 and 2 give
  // 0.5 * (1) + 0.1 = 0.6, which stays inside any range wider than 0.2.
  for (Eigen::Index i = 0; i < q.size(); ++i) q(i) = 0.5 * (arms()->model->lower_position_limit(i) + arms()->model->upper_position_limit(i)) + 0.1;
  return q;
}

Eigen::Matrix4d hand_pose(const Eigen::VectorXd& q, const std::string& frame) {
  // Single-frame forward kinematics returned as a 4x4 homogeneous matrix, which is the goal format
  // solve_CLIK takes.
  return utils::compute_fk(*arms(), q, {frame}, false).at(frame).to_homogeneous();
}

// Formats a vector with the same number formatting the solver uses, so the expected output can be
// built character for character.
std::string plain(const Eigen::VectorXd& v) { return format_numbers(std::vector<double>(v.data(), v.data() + v.size())); }

TEST(GlobalClosedLoopIKSolver, GoalsAtTheStartConvergeAtOnce) {
  std::ostringstream construction;
  // An empty construction stream shows that a given start prints nothing; only a missing start is
  // announced.
  const GlobalClosedLoopIKSolver solver(arms(), "L_ee", "R_ee", 0.0001, 1000, 0.1, 0.00001, start(), construction);
  EXPECT_EQ(construction.str(), "");
  std::ostringstream out;
  const Eigen::VectorXd q = solver.solve_CLIK(hand_pose(start(), "L_ee"), hand_pose(start(), "R_ee"), out);
  // With goals equal to the start's own hand poses, the error is already below the threshold, and
  // the start comes back bit for bit.
  EXPECT_EQ(q, start());
  const std::string text = out.str();
  // The final error is copied from the output after its last '[', so only the fixed text around it
  // is checked.
  EXPECT_EQ(text, "Convergence achieved!\n\nResulting joint configuration before clipping: " + plain(start()) +
                      "\n\nResulting joint configuration: " + plain(start()) + "\n\nFinal error: " +
                      text.substr(text.rfind("[")));
}

TEST(GlobalClosedLoopIKSolver, ReachesNearbyGoalsAndPrintsProgressEveryTenIterations) {
  Eigen::VectorXd goal = start();
  // Shifting every joint by 0.3 gives a goal that is reachable but not already met.
  goal.array() += 0.3;
  std::ostringstream out;
  const GlobalClosedLoopIKSolver solver(arms(), "L_ee", "R_ee", 0.0001, 1000, 0.1, 0.00001, start(), out);
  const Eigen::VectorXd q = solver.solve_CLIK(hand_pose(goal, "L_ee"), hand_pose(goal, "R_ee"), out);
  const std::string text = out.str();
  EXPECT_THAT(text, StartsWith("0: error = ["));
  // A progress line at 10 but none at 11 shows that progress is printed every tenth iteration.
  EXPECT_THAT(text, HasSubstr("\n10: error = ["));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("\n11: error")));
  EXPECT_THAT(text, HasSubstr("Convergence achieved!\n"));
  // Norm of the difference of the 4x4 poses, which covers translation and rotation together.
  EXPECT_LT((hand_pose(q, "L_ee") - hand_pose(goal, "L_ee")).norm(), 1e-3);
  EXPECT_LT((hand_pose(q, "R_ee") - hand_pose(goal, "R_ee")).norm(), 1e-3);
  // Every call starts again from start_qpos: same goals, same answer and text.
  std::ostringstream again;
  // Exact equality holds because each call restarts from the same stored start, so the iteration
  // is deterministic.
  EXPECT_EQ(solver.solve_CLIK(hand_pose(goal, "L_ee"), hand_pose(goal, "R_ee"), again), q);
  EXPECT_EQ(again.str(), text);
}

TEST(GlobalClosedLoopIKSolver, MissedGoalsWarnAndReturnAClippedConfiguration) {
  Eigen::Matrix4d far = hand_pose(start(), "L_ee");
  // Moving the left goal 3 along x puts it out of reach, so the loop always runs to its iteration
  // limit.
  far(0, 3) += 3.0;
  struct Case {
    int max_iterations;
    std::vector<int> progress;
  };
  // With 0 iterations nothing is printed; with 25, lines appear at 0, 10 and 20 only.
  for (const Case& c : {Case{0, {}}, Case{25, {0, 10, 20}}}) {
    SCOPED_TRACE(c.max_iterations);
    std::ostringstream out;
    const GlobalClosedLoopIKSolver solver(arms(), "L_ee", "R_ee", 0.0001, c.max_iterations, 0.1, 0.00001, start(), out);
    const Eigen::VectorXd q = solver.solve_CLIK(far, hand_pose(start(), "R_ee"), out);
    const std::string text = out.str();
    for (int i = 0; i < c.max_iterations; ++i) {
      // Matching at the text start or after a newline keeps "1: error" from matching inside "11:
      // error".
      const bool printed = text.starts_with(std::to_string(i) + ": error") ||
                           text.find("\n" + std::to_string(i) + ": error") != std::string::npos;
      EXPECT_EQ(printed, std::find(c.progress.begin(), c.progress.end(), i) != c.progress.end()) << i;
    }
    EXPECT_THAT(text, HasSubstr("\nWarning: The iterative algorithm did not converge to the desired precision.\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Convergence achieved!")));
    // Even without convergence, the returned configuration is clipped into the position limits.
    EXPECT_TRUE((q.array() >= arms()->model->lower_position_limit.array()).all());
    EXPECT_TRUE((q.array() <= arms()->model->upper_position_limit.array()).all());
    if (c.max_iterations == 0) {
      // With no iterations the start is returned unchanged, because it lies inside the limits.
      EXPECT_EQ(q, start());
    }
  }
}

TEST(GlobalClosedLoopIKSolver, StartOutsideTheLimitsIsClippedButItsErrorPrinted) {
  Eigen::VectorXd outside = start();
  // Joint 0 is set 0.2 above its upper limit, while its goals are its own poses, so it converges
  // at once and only clipping changes it.
  outside(0) = arms()->model->upper_position_limit(0) + 0.2;
  std::ostringstream out;
  const GlobalClosedLoopIKSolver solver(arms(), "L_ee", "R_ee", 0.0001, 1000, 0.1, 0.00001, outside, out);
  const Eigen::VectorXd q = solver.solve_CLIK(hand_pose(outside, "L_ee"), hand_pose(outside, "R_ee"), out);
  Eigen::VectorXd clipped = outside;
  clipped(0) = arms()->model->upper_position_limit(0);
  EXPECT_EQ(q, clipped);
  EXPECT_THAT(out.str(), HasSubstr("before clipping: " + plain(outside) + "\n\nResulting joint configuration: " +
                                   plain(clipped) + "\n"));
  // The final error is the unclipped start's: zero.
  EXPECT_THAT(out.str(), ::testing::ContainsRegex("\nFinal error: \\[( *-?0\\.){12}\\]\n$"));
}

TEST(GlobalClosedLoopIKSolver, NeutralStartIsAnnouncedOnceAndBadInputFailsBeforeTheLoop) {
  std::ostringstream construction;
  // With no start, the solver uses the neutral configuration and announces it once, on the
  // construction stream.
  GlobalClosedLoopIKSolver solver(arms(), "L_ee", "R_ee", 0.0001, 1000, 0.1, 0.00001, std::nullopt, construction);
  EXPECT_EQ(construction.str(), "Start qpos not provided, setting robot to neutral configuration: " +
                                    format_array(arms()->model->neutral()) + "\n");
  ASSERT_TRUE(solver.start_qpos);
  EXPECT_EQ(*solver.start_qpos, arms()->model->neutral());
  const Eigen::Matrix4d left = hand_pose(start(), "L_ee"), right = hand_pose(start(), "R_ee");
  std::ostringstream out;
  EXPECT_THAT(solver.solve_CLIK(left, right, out).size(), arms()->nq());
  // The neutral-start message is not printed again when solving.
  EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("Start qpos")));

  struct Case {
    std::string name;
    std::function<void(GlobalClosedLoopIKSolver&)> change;
    Eigen::MatrixXd left;
    std::string message;
  };
  // Each case breaks one input on a copy of a valid solver; the expected error must come before
  // anything is written.
  const std::vector<Case> cases = {
      {"unknown frame", [](auto& s) { s.right_ee_name = "no_hand"; }, left, "Frame no_hand is not in the robot model"},
      {"no start", [](auto& s) { s.start_qpos.reset(); }, left, "Current qpos is not initialized"},
      {"short start", [](auto& s) { s.start_qpos = Eigen::VectorXd::Zero(3); }, left,
       "Start configuration must have 14 entries, got 3"},
      {"small goal", [](auto&) {}, Eigen::MatrixXd::Identity(3, 3), "The left goal pose must be a 4x4 matrix, got 3x3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copying keeps each change from carrying into the next case.
    GlobalClosedLoopIKSolver copy = solver;
    c.change(copy);
    std::ostringstream silent;
    EXPECT_EQ(error_text([&] { copy.solve_CLIK(c.left, right, silent); }), c.message);
    // An empty stream shows that validation fails before the loop prints progress.
    EXPECT_EQ(silent.str(), "");
  }
  std::ostringstream ignored;
  EXPECT_EQ(error_text([&] {
              // A start of the wrong length is already rejected by the constructor.
              GlobalClosedLoopIKSolver(arms(), "L_ee", "R_ee", 0.0001, 1000, 0.1, 0.00001, Eigen::VectorXd::Zero(2), ignored);
            }),
            "Start configuration must have 14 entries, got 2");
}

TEST(GlobalClosedLoopIKAdapter, RegistrySolverReachesForwardKinematicsGoals) {
  // The registry factory builds the adapter from the stored closed-loop record and this start.
  const auto solver = configs::get_ik_solver("global_closed_loop")(arms(), configs::get_ik_config("global_closed_loop"), start());
  EXPECT_EQ(solver->class_name(), "GlobalClosedLoopIKAdapter");
  // Only the left frame is registered at first, so a one-frame solve reports a count of 1.
  solver->add_target_frame("L_ee");
  ik::TargetPoseMap targets;
  Eigen::VectorXd goal = start();
  goal.array() -= 0.2;
  targets.insert_or_assign("L_ee", Eigen::MatrixXd(hand_pose(goal, "L_ee")));
  targets.insert_or_assign("R_ee", Eigen::MatrixXd(hand_pose(goal, "R_ee")));
  ik::TargetPoseMap left_only;
  left_only.insert_or_assign("L_ee", targets.at("L_ee"));
  EXPECT_EQ(error_text([&] { solver->solve_ik({.target_pose_dict = left_only}); }),
            "The closed-loop solver needs exactly two target frames (left, right), got 1");
  solver->add_target_frame("R_ee");
  const ik::IKResult result = solver->solve_ik({.target_pose_dict = targets});
  ASSERT_TRUE(result.joint_positions);
  const Eigen::VectorXd q = utils::get_qpos_from_joint_dict(*arms(), *result.joint_positions);
  EXPECT_LT((hand_pose(q, "L_ee") - hand_pose(goal, "L_ee")).norm(), 1e-3);
  EXPECT_LT((hand_pose(q, "R_ee") - hand_pose(goal, "R_ee")).norm(), 1e-3);
  // The adapter reports its answer as a joint dictionary, which is converted back to a vector
  // before the poses are checked.
  EXPECT_TRUE(result.within_limits);

  // Moving the right goal 3 along z puts it out of reach: the adapter throws instead of returning
  // a partial answer.
  targets.at("R_ee")(2, 3) += 3.0;
  EXPECT_THAT(error_text([&] { solver->solve_ik({.target_pose_dict = targets}); }),
              StartsWith("Closed-loop IK did not reach the target poses: error "));
  // The closed-loop factory rejects a record of another solver type.
  EXPECT_EQ(error_text([&] { configs::get_ik_solver("global_closed_loop")(arms(), configs::get_ik_config("global_hybrid"), start()); }),
            "GlobalClosedLoopIKAdapter needs a GlobalClosedLoopIKConfig record");
}

TEST(ClosedLoopDemo, PrintsOnlyTheSolversConsoleOutput) {
  std::ostringstream out;
  // The demo returns 0 and its output begins with the solver's first progress line, so nothing
  // else is printed before it.
  EXPECT_EQ(run_closed_loop_demo(out), 0);
  const std::string text = out.str();
  EXPECT_THAT(text, StartsWith("0: error = ["));
  EXPECT_THAT(text, HasSubstr("\nConvergence achieved!\n\nResulting joint configuration before clipping: ["));
  EXPECT_THAT(text, ::testing::ContainsRegex("\n\nFinal error: \\[[^]]*\\]\n$"));
}

}  // namespace
}  // namespace plenix::global_ik
