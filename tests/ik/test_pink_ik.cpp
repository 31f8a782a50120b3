/*
 * Tests for LocalPinkIKSolver on a small two-arm robot. They cover what construction logs, the
 * damping weights and self-collision barrier it builds, the start-margin check and QP back-end
 * check, and adding and removing frame and posture tasks. They also cover how solve_ik steps, and
 * how it rejects bad input, colliding candidates, out-of-limit candidates and QP failures. The
 * PinkTest fixture builds each solver through make(): Options becomes a fresh config via record(),
 * the solver starts at open_pose, and both tip frames are registered. values() flattens a JointMap
 * in iteration order so results compare directly with q vectors.
 */
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/platform/diffik/frame_task.hpp"
#include "plenix/platform/diffik/posture_task.hpp"
#include "plenix/platform/diffik/self_collision_barrier.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "error_text.hpp"
#include "test_robots.hpp"

namespace plenix::ik {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
namespace diffik = platform::diffik;
namespace rigid = platform::rigid;

using testing::error_text;

// Copies entries in the map's own iteration order; comparisons with q vectors hold because result
// keys follow get_joint_names, which the stepping test checks.
VectorXd values(const JointMap& map) {
  VectorXd q(static_cast<Eigen::Index>(map.size()));
  Eigen::Index i = 0;
  for (const auto& entry : map) q(i++) = entry.second;
  return q;
}

// Keeps only records at exactly `level`, in capture order, so a test can count warnings while
// ignoring info lines.
std::vector<std::string> messages_at(const ScopedLogCapture& capture, spdlog::level::level_enum level) {
  std::vector<std::string> out;
  for (const auto& record : capture.records()) {
    if (record.level == level) out.push_back(record.message);
  }
  return out;
}

// Arms splayed outwards: every pair well apart.
VectorXd open_pose(const utils::RobotWrapper& robot) {
  // Every joint other than the two j1 joints stays at zero; the arms are tilted by opposite signs.
  VectorXd q = VectorXd::Zero(robot.nq());
  q(utils::get_q_idx_from_joint_name(robot, "left_j1")) = 0.3;
  q(utils::get_q_idx_from_joint_name(robot, "right_j1")) = -0.3;
  return q;
}

// Hands crossed through each other.
VectorXd crossed_pose(const utils::RobotWrapper& robot) {
  // The same two joints as open_pose with the signs flipped, which the collision test confirms is
  // colliding at a 0.02 margin.
  VectorXd q = VectorXd::Zero(robot.nq());
  q(utils::get_q_idx_from_joint_name(robot, "left_j1")) = -0.26;
  q(utils::get_q_idx_from_joint_name(robot, "right_j1")) = 0.26;
  return q;
}

// Defaults match the baseline the tests expect: avoidance on, 0.02 m margin, 300 pairs, quadprog.
// Designated initialisers in make({...}) override only the named fields and must follow this
// declaration order.
struct Options {
  bool avoid_self_collisions = true;
  double collision_margin = 0.02;
  int collision_pairs = 300;
  std::string qp_solver = "quadprog";
  // Value-initialised, but the construction test shows it still carries default overrides naming
  // joints this robot lacks.
  configs::IKDampingWeightsConfig damping = {};
};

// A new config object for each solver, so one test's settings never reach another solver.
std::shared_ptr<configs::LocalPinkIKConfig> record(const Options& options = {}) {
  auto config = std::make_shared<configs::LocalPinkIKConfig>();
  config->avoid_self_collisions = options.avoid_self_collisions;
  config->collision_margin = options.collision_margin;
  config->collision_pairs = options.collision_pairs;
  config->qp_solver = options.qp_solver;
  config->damping_weights = options.damping;
  return config;
}

class PinkTest : public ::testing::Test {
 protected:
  // Each TEST_F gets its own robot handle.
  PinkTest() : robot_(testing::two_arms()) {}

  // Registers left_tip before right_tip; the frame-task test relies on that key order surviving a
  // re-add.
  std::unique_ptr<LocalPinkIKSolver> make(const Options& options = {}) {
    auto solver = std::make_unique<LocalPinkIKSolver>(robot_, record(options), open_pose(*robot_));
    solver->add_target_frame("left_tip");
    solver->add_target_frame("right_tip");
    return solver;
  }

  // Reads the placement cached in the solver's configuration, so it reflects only what
  // set_joint_pos has committed, not solve_ik results.
  MatrixXd current_pose(const LocalPinkIKSolver& solver, const std::string& frame) const {
    const auto& configuration = solver.configuration();
    return configuration.frame_placement(configuration.frame_id(frame)).to_homogeneous();
  }

  // Row 2, column 3 of a homogeneous matrix is the z translation, so both tips rise by dz while
  // keeping their orientation.
  TargetPoseMap shifted_targets(const LocalPinkIKSolver& solver, double dz) const {
    MatrixXd left = current_pose(solver, "left_tip");
    MatrixXd right = current_pose(solver, "right_tip");
    left(2, 3) += dz;
    right(2, 3) += dz;
    return {{"left_tip", left}, {"right_tip", right}};
  }

  std::shared_ptr<utils::RobotWrapper> robot_;
};

// One override (left_j2 = 5.0) on top of a 1e-12 default, and 3 barrier pairs against a model with
// more, show which settings come from config and which from the model.
TEST_F(PinkTest, ConstructionLogsPairsSolverAndDampingAndBuildsTheBarrier) {
  ScopedLogCapture capture;
  configs::IKDampingWeightsConfig damping = {};
  damping.override.insert_or_assign("left_j2", 5.0);
  auto solver = make({.collision_pairs = 3, .damping = damping});
  // The log reports the model's full pair count, while the barrier takes the configured 3.
  const std::size_t pairs = robot_->collision_model->npairs();
  EXPECT_TRUE(capture.contains("Total number of collision pairs: " + std::to_string(pairs)));
  EXPECT_TRUE(capture.contains("QP Solver: quadprog"));
  // The default overrides name joints this robot lacks: one warning each.
  const auto warnings = messages_at(capture, spdlog::level::warn);
  // Five warnings, one per default override that names a joint this robot lacks; they appear in a
  // fixed order, first torso_j1 and last L_arm_j2.
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[0], "Joint torso_j1 not found in robot model when setting damping weights. Skipping...");
  EXPECT_EQ(warnings[4], "Joint L_arm_j2 not found in robot model when setting damping weights. Skipping...");
  EXPECT_TRUE(capture.contains("Damping weights: {'left_j1': 1e-12, 'left_j2': 5.0, 'left_j3': 1e-12"));

  // Every entry defaults to 1e-12, and only the overridden joint differs.
  VectorXd expected = VectorXd::Constant(robot_->nv(), 1e-12);
  expected(utils::get_q_idx_from_joint_name(*robot_, "left_j2")) = 5.0;
  EXPECT_EQ(solver->damping_weights(), expected);
  ASSERT_EQ(solver->barriers().size(), 1u);
  const auto& barrier = dynamic_cast<const diffik::SelfCollisionBarrier&>(*solver->barriers()[0]);
  EXPECT_EQ(barrier.n_collision_pairs(), 3u);
  EXPECT_DOUBLE_EQ(barrier.d_min(), 0.02);
  // The barrier's d_min is the configured collision_margin; the gain of 20 is not set by any test
  // option.
  EXPECT_DOUBLE_EQ(barrier.gain(), 20.0);

  // Loaded from the URDF alone, the robot has no collision pairs; the barrier is still built but
  // has dimension 0.
  auto without_pairs = utils::RobotWrapper::from_urdf(testing::fixture("two_arms.urdf"));
  ScopedLogCapture bare_capture;
  LocalPinkIKSolver bare(without_pairs, record(), open_pose(*without_pairs));
  EXPECT_TRUE(bare_capture.contains("Total number of collision pairs: 0"));
  EXPECT_EQ(bare.barriers()[0]->dimension(bare.configuration()), 0);
}

// At the closest start distance the check passes, so equality is accepted. At 0.4 more than one
// pair is too close: with avoidance on, the error names only the lowest-index pair; with avoidance
// off, each violating pair is logged and no barrier is built.
TEST_F(PinkTest, StartMarginCheck) {
  // The closest pair at the start sets the margin that just passes.
  diffik::Configuration probe(robot_->model, open_pose(*robot_), 0.0, robot_->collision_model);
  // Linear scan for the index of the smallest start distance among all pair results.
  std::size_t closest = 0;
  const auto& results = probe.collision_data().distance_results;
  for (std::size_t k = 1; k < results.size(); ++k) {
    if (results[k].min_distance < results[closest].min_distance) closest = k;
  }
  const double exact = results[closest].min_distance;
  EXPECT_NO_THROW(make({.collision_margin = exact}));

  const double too_large = 0.4;
  std::size_t violating = 0;
  // Starts past the last index so std::min lands on the lowest violating pair.
  std::size_t first = results.size();
  for (std::size_t k = 0; k < results.size(); ++k) {
    if (results[k].min_distance < too_large) {
      ++violating;
      first = std::min(first, k);
    }
  }
  // At least two violators are needed to tell "first pair only" in the error apart from "one
  // warning per pair".
  ASSERT_GT(violating, 1u);
  const auto& pair = robot_->collision_model->collision_pairs[first];
  // A prefix only: the distance printed after it is not predicted, so matching uses
  // rfind(expected, 0) == 0.
  const std::string expected =
      "Collision barrier d_min (0.4) is too large for collision pair " + std::to_string(first) + ". Links '" +
      robot_->collision_model->geometry_objects[pair.first].name + "' and '" +
      robot_->collision_model->geometry_objects[pair.second].name + "' have a minimum distance of ";
  {
    ScopedLogCapture capture;
    const std::string text = error_text([&] { make({.collision_margin = too_large}); });
    EXPECT_EQ(text.rfind(expected, 0), 0u) << text;
    // The error is thrown without logging any per-pair warnings first.
    EXPECT_TRUE(messages_at(capture, spdlog::level::warn).empty());
    // The margin error comes before a bad back-end.
    EXPECT_EQ(error_text([&] { make({.collision_margin = too_large, .qp_solver = "osqp"}); }).rfind(expected, 0), 0u);
  }
  ScopedLogCapture capture;
  // With avoidance off, the same oversized margin is downgraded to warnings and no barrier is
  // added.
  auto solver = make({.avoid_self_collisions = false, .collision_margin = too_large});
  std::size_t margin_warnings = 0;
  for (const auto& message : messages_at(capture, spdlog::level::warn)) {
    // Adds one for each warning that starts with the margin prefix, ignoring unrelated warnings.
    margin_warnings += message.rfind("Collision barrier d_min", 0) == 0;
  }
  EXPECT_EQ(margin_warnings, violating);
  EXPECT_TRUE(solver->barriers().empty());
}

TEST_F(PinkTest, UnknownQpBackEndIsRejected) {
  // The message lists the only accepted back-end.
  EXPECT_EQ(error_text([&] { make({.qp_solver = "osqp"}); }), "Invalid QP solver: osqp.\nValid solvers: ['quadprog']");
  EXPECT_THROW(make({.qp_solver = "osqp"}), InvalidArgumentError);
}

TEST_F(PinkTest, FrameAndPostureTasks) {
  auto solver = make();
  // An unknown frame throws and leaves no entry behind.
  EXPECT_THROW(solver->add_target_frame("nowhere"), InvalidArgumentError);
  EXPECT_FALSE(solver->task_dict().contains("nowhere"));

  // Re-adding a frame after a move aims its new task at the new pose, in the old place.
  const VectorXd moved = open_pose(*robot_).array() + 0.1;
  // After the move, re-adding left_tip aims its task at the new pose and keeps its slot in the key
  // order, while right_tip keeps its old target.
  solver->set_joint_pos(moved);
  solver->add_target_frame("left_tip");
  EXPECT_EQ(solver->target_frames_to_ids_dict().keys(), (std::vector<std::string>{"left_tip", "right_tip"}));
  const auto& left = dynamic_cast<const diffik::FrameTask&>(*solver->task_dict().at("left_tip"));
  EXPECT_TRUE(left.target()->is_approx(rigid::SE3(Eigen::Matrix4d(current_pose(*solver, "left_tip")))));
  const auto& right = dynamic_cast<const diffik::FrameTask&>(*solver->task_dict().at("right_tip"));
  EXPECT_FALSE(right.target()->is_approx(rigid::SE3(Eigen::Matrix4d(current_pose(*solver, "right_tip")))));
  // Default frame-task costs, since no option sets them.
  EXPECT_DOUBLE_EQ(left.position_cost(), 50.0);
  EXPECT_DOUBLE_EQ(left.orientation_cost(), 10.0);

  {
    ScopedLogCapture capture;
    // Removing an unknown frame both logs and throws KeyError, and the task and id tables keep
    // their two entries.
    EXPECT_THROW(solver->remove_target_frame("never_added"), KeyError);
    EXPECT_TRUE(capture.contains("Frame never_added not found in target frames. Skipping removal of never_added."));
    EXPECT_EQ(solver->task_dict().size(), 2u);
    EXPECT_EQ(solver->target_frames_to_ids_dict().size(), 2u);
  }
  solver->remove_target_frame("right_tip");
  EXPECT_FALSE(solver->task_dict().contains("right_tip"));

  // Adding twice leaves one "posture" entry; its target stays unset until a solve_ik call supplies
  // target_configuration.
  solver->add_posture_task();
  solver->add_posture_task();
  const auto& posture = dynamic_cast<const diffik::PostureTask&>(*solver->task_dict().at("posture"));
  EXPECT_FALSE(posture.target().has_value());
  EXPECT_DOUBLE_EQ(posture.cost(), 200.0);
  ScopedLogCapture capture;
  // Unlike frame removal, a second posture removal only logs and does not throw.
  solver->remove_posture_task();
  solver->remove_posture_task();
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Removed posture task", "Posture task not found. Skipping removal."}));
}

// solve_ik computes a step from the committed configuration without committing it. Repeated calls
// give identical results, and only set_joint_pos moves the starting point.
TEST_F(PinkTest, StepsStartFromTheCurrentConfigurationOnly) {
  auto solver = make();
  const VectorXd start = open_pose(*robot_);
  const TargetPoseMap targets = shifted_targets(*solver, 0.05);
  const IKResult first = solver->solve_ik({.target_pose_dict = targets});
  const IKResult second = solver->solve_ik({.target_pose_dict = targets});
  ASSERT_TRUE(first.joint_positions && second.joint_positions);
  EXPECT_EQ(*first.joint_positions, *second.joint_positions);
  EXPECT_FALSE(first.in_collision);
  EXPECT_TRUE(first.within_limits);
  // The step must move measurably, more than 1e-3 in joint norm, so the identical-results check is
  // not trivially about a zero step.
  EXPECT_GT((values(*first.joint_positions) - start).norm(), 1e-3);
  EXPECT_EQ(solver->configuration().q(), start);
  EXPECT_EQ(first.joint_positions->keys(), utils::get_joint_names(*robot_));

  // Entry order of the map does not matter.
  const TargetPoseMap reversed{{"right_tip", targets.at("right_tip")}, {"left_tip", targets.at("left_tip")}};
  EXPECT_EQ(*solver->solve_ik({.target_pose_dict = reversed}).joint_positions, *first.joint_positions);

  // Committing the first result and solving the same targets again moves further, so the next step
  // starts from the new state while initial_joint_configuration keeps the construction pose.
  solver->set_joint_pos(values(*first.joint_positions));
  const IKResult third = solver->solve_ik({.target_pose_dict = targets});
  EXPECT_GT((values(*third.joint_positions) - values(*first.joint_positions)).norm(), 1e-6);
  EXPECT_EQ(solver->initial_joint_configuration(), start);
}

TEST_F(PinkTest, PostureAloneOrNothing) {
  auto solver = make();
  const VectorXd start = open_pose(*robot_);
  // Without targets the step stands still (no task, nothing pulls).
  const IKResult idle = solver->solve_ik();
  EXPECT_LT((values(*idle.joint_positions) - start).norm(), 1e-9);

  solver->add_posture_task();
  VectorXd goal = start;
  // A 0.01 offset on q index 1; one step with only the posture task reaches it within 1e-6.
  goal(1) += 0.01;
  const IKResult result = solver->solve_ik({.target_configuration = goal});
  EXPECT_LT((values(*result.joint_positions) - goal).norm(), 1e-6);
}

// Every rejected solve_ik call leaves the left frame target exactly equal to its old value; the
// check is ==, not approximate.
TEST_F(PinkTest, BadInputLeavesTargetsUnchanged) {
  auto solver = make();
  const auto& left = dynamic_cast<const diffik::FrameTask&>(*solver->task_dict().at("left_tip"));
  const rigid::SE3 before = *left.target();
  const TargetPoseMap good = shifted_targets(*solver, 0.05);
  MatrixXd nan_pose = good.at("right_tip");
  // NaN placed inside the rotation block; the size is still 4x4, so only the finiteness check can
  // reject it.
  nan_pose(1, 1) = std::nan("");
  struct Case {
    const char* name;
    IKTargets targets;
    std::string expected;
  };
  const Case cases[] = {
      {"unregistered frame",
       {.target_pose_dict = TargetPoseMap{{"left_tip", good.at("left_tip")}, {"base", good.at("right_tip")}}},
       "Unexpected target poses provided for frames: {'base'} Missing target poses for frames: {'right_tip'}"},
      {"wrong pose size",
       {.target_pose_dict = TargetPoseMap{{"left_tip", good.at("left_tip")}, {"right_tip", MatrixXd::Identity(3, 3)}}},
       "Target pose for right_tip must be a 4x4 numpy array"},
      {"non-finite pose",
       {.target_pose_dict = TargetPoseMap{{"left_tip", good.at("left_tip")}, {"right_tip", nan_pose}}},
       "Target pose for right_tip must hold finite values"},
      {"configuration without posture task",
       {.target_pose_dict = good, .target_configuration = VectorXd::Zero(robot_->nq())},
       "Posture task not found in task dictionary"},
      {"positions and rotations",
       {.target_positions_dict = TargetPositionMap{{"left_tip", VectorXd::Zero(3)}},
        .target_rotations_dict = TargetRotationMap{{"left_tip", utils::RotationInput(VectorXd(VectorXd::Zero(3)))}}},
       "LocalPinkIKSolver.solve_ik() takes only target_pose_dict and target_configuration"},
  };
  // Each case must give its exact message and leave the target untouched.
  for (const Case& c : cases) {
    EXPECT_EQ(error_text([&] { solver->solve_ik(c.targets); }), c.expected) << c.name;
    EXPECT_TRUE(*left.target() == before) << c.name;
  }

  // With a posture task present, a wrong-length configuration gives the length message rather than
  // "Posture task not found".
  solver->add_posture_task();
  const int dof = robot_->nv();
  EXPECT_EQ(error_text([&] {
              solver->solve_ik({.target_pose_dict = good, .target_configuration = VectorXd::Zero(dof - 1)});
            }),
            "Target configuration length (" + std::to_string(dof - 1) + ") does not match robot DOF (" +
                std::to_string(dof) + ")");
  // A length mismatch is FailedPreconditionError, while a right-length NaN configuration is
  // InvalidArgumentError; neither sets the posture target.
  EXPECT_THROW(solver->solve_ik({.target_configuration = VectorXd::Zero(dof - 1)}), FailedPreconditionError);
  EXPECT_THROW(solver->solve_ik({.target_configuration = VectorXd::Constant(dof, std::nan(""))}), InvalidArgumentError);
  EXPECT_TRUE(*left.target() == before);
  EXPECT_FALSE(dynamic_cast<const diffik::PostureTask&>(*solver->task_dict().at("posture")).target().has_value());

  // A wrong-length state is refused, and the committed configuration stays at open_pose.
  EXPECT_THROW(solver->set_joint_pos(VectorXd::Zero(dof + 1)), InvalidArgumentError);
  EXPECT_EQ(solver->configuration().q(), open_pose(*robot_));
}

// A configuration whose hands overlap: the candidate collides.
TEST_F(PinkTest, CollidingCandidateIsRejectedWhileAvoidanceIsOn) {
  // Starts from the crossed pose with no targets: the candidate stays in collision, so the
  // barrier-enabled solver refuses it and returns the current configuration.
  auto solver = make();
  const VectorXd crossed = crossed_pose(*robot_);
  ASSERT_TRUE(utils::check_collisions_at_state(*robot_, crossed, 0.02, false).is_collision_present);
  solver->set_joint_pos(crossed);

  ScopedLogCapture capture;
  const IKResult result = solver->solve_ik();
  EXPECT_EQ(values(*result.joint_positions), crossed);
  EXPECT_TRUE(result.in_collision);
  EXPECT_TRUE(result.within_limits);
  const auto warnings = messages_at(capture, spdlog::level::warn);
  // Three warnings in order: the rejected qpos, the colliding link pairs starting with the two
  // fourth links, and their distances.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].rfind("Solved qpos [", 0), 0u);
  EXPECT_NE(warnings[0].find("] in collision, not updating configuration"), std::string::npos);
  EXPECT_EQ(warnings[1].rfind("Colliding links: [('left_l4_0', 'right_l4_0')", 0), 0u) << warnings[1];
  EXPECT_EQ(warnings[2].rfind("Colliding distances: [", 0), 0u);
}

TEST_F(PinkTest, CollidingCandidateIsReturnedWhileAvoidanceIsOff) {
  // Without the barrier the colliding candidate is returned as is: it moves, is flagged
  // in_collision, and nothing is logged at warn level.
  auto solver = make({.avoid_self_collisions = false});
  const VectorXd crossed = crossed_pose(*robot_);
  solver->set_joint_pos(crossed);
  ScopedLogCapture capture;
  const IKResult result = solver->solve_ik({.target_pose_dict = shifted_targets(*solver, 0.01)});
  EXPECT_TRUE(result.in_collision);
  EXPECT_TRUE(result.within_limits);
  EXPECT_NE(values(*result.joint_positions), crossed);
  EXPECT_TRUE(messages_at(capture, spdlog::level::warn).empty());
}

// The start is past the left_j2 limit and one step cannot bring it back, so the candidate is
// refused and the pose returned unchanged.
TEST_F(PinkTest, CandidateOutsideTheLimitsIsRejected) {
  auto solver = make();
  VectorXd outside = open_pose(*robot_);
  const int j2 = utils::get_q_idx_from_joint_name(*robot_, "left_j2");
  outside(j2) = 1.7;  // limit 1.5; one step pulls back at most 0.04
  solver->set_joint_pos(outside);
  ScopedLogCapture capture;
  const IKResult result = solver->solve_ik();
  // Rejection returns the committed configuration, with within_limits false and in_collision
  // false.
  EXPECT_EQ(values(*result.joint_positions), outside);
  EXPECT_FALSE(result.in_collision);
  EXPECT_FALSE(result.within_limits);
  EXPECT_TRUE(capture.contains("outside joint limits, not updating configuration"));
}

// With every velocity limit at zero the barrier cannot be met from an overlapping
// configuration: the QP has no solution and the step goes on with zero velocity.
TEST(PinkQpFailure, ZeroVelocityAndTheCurrentConfigurationsFlags) {
  auto source = testing::two_arms();
  auto model = std::make_shared<rigid::Model>(*source->model);
  model->velocity_limit.setZero();
  auto robot = std::make_shared<utils::RobotWrapper>(model, source->collision_model);
  LocalPinkIKSolver solver(robot, record(), open_pose(*robot));
  const VectorXd crossed = crossed_pose(*robot);
  solver.set_joint_pos(crossed);
  ScopedLogCapture capture;
  // After the QP failure the zero-velocity step returns the crossed pose, and the flags describe
  // that configuration: colliding but within limits.
  const IKResult result = solver.solve_ik();
  EXPECT_TRUE(capture.contains("Solver unable to solve for target(s). Setting velocity to 0"));
  EXPECT_EQ(values(*result.joint_positions), crossed);
  EXPECT_TRUE(result.in_collision);
  EXPECT_TRUE(result.within_limits);
}

}  // namespace
}  // namespace plenix::ik
