/*
 * Exercises the whole-body kinematics solver on a two-arm model: frame-task error and Jacobian
 * against finite differences, repeated solves toward a target within joint and velocity bounds,
 * the joints and manipulability tasks, self-collision constraints (also on geometry grown after
 * setup), and refusal of bad settings. Each test builds its own KinematicsSolver over the model
 * and geometry from two_arms(); solve(true) applies its step to q, while solve(false) only returns
 * it. closest() measures the nearest collision pair at a given q with fresh Data, independent of
 * the solver's own buffers.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <functional>
#include <limits>
#include <random>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/platform/wholebody/solver.hpp"

namespace rigid = plenix::platform::rigid;
namespace wholebody = plenix::platform::wholebody;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;

namespace {

// The model and geometry are held as shared pointers to const, so tests that need to change them
// copy them first.
struct TwoArms {
  std::shared_ptr<const rigid::Model> model;
  std::shared_ptr<const rigid::GeometryModel> geometry;
};

// Built once on first call (a function-local static) and shared by all tests, with every collision
// pair registered before the geometry is frozen as const.
const TwoArms& two_arms() {
  static const TwoArms arms = [] {
    rigid::Models m = rigid::build_models_from_urdf(std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/two_arms.urdf");
    m.geometry_model.add_all_collision_pairs();
    return TwoArms{std::make_shared<const rigid::Model>(m.model),
                   std::make_shared<const rigid::GeometryModel>(m.geometry_model)};
  }();
  return arms;
}

// Index in q of the joint's first coordinate, looked up through the joint name.
int idx(const rigid::Model& model, const std::string& joint) {
  return model.joints[model.get_joint_id(joint)].idx_q;
}

// All joints at zero except left_j1 at 0.3 and right_j1 at -0.3; the self-collision test asserts
// its nearest pair is more than 0.1 m apart.
VectorXd open_pose(const rigid::Model& model) {
  VectorXd q = VectorXd::Zero(model.nq());
  q(idx(model, "left_j1")) = 0.3;
  q(idx(model, "right_j1")) = -0.3;
  return q;
}

// compute_distances returns the index of the nearest pair; an index not below npairs, as when no
// pair exists, is reported as infinite distance.
double closest(const rigid::Model& model, const rigid::GeometryModel& geometry, const VectorXd& q) {
  rigid::Data data(model);
  rigid::GeometryData gd(geometry);
  const rigid::PairIndex k = rigid::compute_distances(model, data, geometry, gd, q);
  return k < geometry.npairs() ? gd.distance_results[k].min_distance : std::numeric_limits<double>::infinity();
}

// The fixed seed 4 makes the random configuration reproducible; a target equal to the current
// placement must give zero error.
TEST(WholebodyFrameTask, ErrorAndJacobianAgreeWithFiniteDifferences) {
  const auto& arms = two_arms();
  wholebody::KinematicsSolver solver(arms.model);
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  VectorXd q(arms.model->nq());
  for (int i = 0; i < q.size(); ++i) q(i) = u(rng);
  solver.set_q(q);
  const rigid::SE3 start = solver.frame_placement("left_tip");
  auto task = solver.add_frame_task("left_tip", start);
  auto state = solver.state();
  EXPECT_LT(task->error(state).norm(), 1e-12);

  // The error of a target moved by (v, w) in world axes is (v, w).
  const Vector3d v(0.01, -0.02, 0.03), w(0.02, 0.01, -0.03);
  // The target is rotated by exp3(w) on the left, in world axes, and shifted by v, so the expected
  // error is exactly (0.01, -0.02, 0.03, 0.02, 0.01, -0.03).
  task->T_world_frame = rigid::SE3(rigid::exp3(w) * start.rotation(), start.translation() + v);
  EXPECT_TRUE(task->error(state).isApprox((Eigen::Matrix<double, 6, 1>() << v, w).finished(), 1e-12));

  // Jacobian columns: how position and orientation move with each joint.
  const MatrixXd J = task->jacobian(state);
  // Forward differences with h = 1e-6: the linear part from the tip's displacement, the angular
  // part from log3 of R_moved times R_start transposed; the absolute 1e-5 fallback covers
  // near-zero columns where a relative isApprox cannot pass.
  constexpr double h = 1e-6;
  rigid::Data data(*arms.model);
  for (int k = 0; k < q.size(); ++k) {
    VectorXd qh = q;
    qh(k) += h;
    rigid::frames_forward_kinematics(*arms.model, data, qh);
    const rigid::SE3& moved = data.oMf[arms.model->get_frame_id("left_tip")];
    Eigen::Matrix<double, 6, 1> column;
    column << (moved.translation() - start.translation()) / h,
        rigid::log3(moved.rotation() * start.rotation().transpose()) / h;
    EXPECT_TRUE(J.col(k).isApprox(column, 1e-4) || (J.col(k) - column).norm() < 1e-5) << "joint " << k;
  }
}

// The target is the tip placement of a known joint pose, so it is reachable; the solver then
// starts from open_pose. Each step must stay within dt times the velocity limit, keep q inside the
// position limits and update q by exactly dq, and after 300 steps the tip must be within 1 mm and
// 0.01 rad.
TEST(WholebodySolver, RepeatedSolvesReachAReachableTargetWithinTheBounds) {
  const auto& arms = two_arms();
  const rigid::Model& model = *arms.model;
  wholebody::KinematicsSolver solver(arms.model);
  solver.enable_joint_limits(true);
  solver.enable_velocity_limits(true);
  solver.add_regularization_task(1e-6);
  VectorXd goal = open_pose(model);
  goal(idx(model, "left_j2")) = 0.6;
  goal(idx(model, "left_j4")) = -1.0;
  solver.set_q(goal);
  const rigid::SE3 target = solver.frame_placement("left_tip");
  solver.set_q(open_pose(model));
  solver.add_frame_task("left_tip", target);
  for (int i = 0; i < 300; ++i) {
    const VectorXd before = solver.q();
    const VectorXd dq = solver.solve(true);
    EXPECT_TRUE((dq.cwiseAbs().array() <= solver.dt * model.velocity_limit.array() + 1e-9).all());
    EXPECT_TRUE((solver.q().array() <= model.upper_position_limit.array() + 1e-9).all());
    EXPECT_TRUE((solver.q().array() >= model.lower_position_limit.array() - 1e-9).all());
    EXPECT_TRUE(solver.q().isApprox(before + dq));
  }
  const rigid::SE3& reached = solver.frame_placement("left_tip");
  EXPECT_LT((reached.translation() - target.translation()).norm(), 1e-3);
  EXPECT_LT(rigid::log3(reached.rotation() * target.rotation().transpose()).norm(), 1e-2);
}

// The second set_joints overrides left_j2, leaving two targets; the third call holds the unknown
// "nope" and must throw without adding the valid left_j3. With this task alone the step equals
// target minus current: left_j1 gives 0.5 - 0.3 = 0.2, and left_j2 gives -0.2 - 0 = -0.2.
TEST(WholebodySolver, JointsTaskMergesTargetsAndManipulabilityRises) {
  const auto& arms = two_arms();
  const rigid::Model& model = *arms.model;
  wholebody::KinematicsSolver solver(arms.model);
  solver.set_q(open_pose(model));
  auto joints = solver.add_joints_task(1.0);
  solver.set_joints(*joints, {{"left_j1", 0.5}, {"left_j2", 0.2}});
  solver.set_joints(*joints, {{"left_j2", -0.2}});
  ASSERT_EQ(joints->targets().size(), 2u);
  EXPECT_THROW(solver.set_joints(*joints, {{"left_j3", 0.1}, {"nope", 0.0}}), wholebody::InvalidArgumentError);
  EXPECT_EQ(joints->targets().size(), 2u);
  const VectorXd dq = solver.solve(false);
  EXPECT_NEAR(dq(idx(model, "left_j1")), 0.5 - 0.3, 1e-6);
  EXPECT_NEAR(dq(idx(model, "left_j2")), -0.2, 1e-6);
  EXPECT_TRUE(solver.q().isApprox(open_pose(model)));  // not applied
  // Removing the joints task keeps it from competing with the manipulability task below.
  solver.remove_task(joints);

  // A stretched arm is near-singular; the manipulability task bends it back.
  VectorXd q = open_pose(model);
  // left_j4 near zero leaves the arm nearly straight, so the measure starts low and must rise by
  // more than half within 20 applied steps.
  q(idx(model, "left_j4")) = 0.05;
  solver.set_q(q);
  solver.enable_velocity_limits(true);
  solver.add_regularization_task(1e-3);
  auto manip = solver.add_manipulability_task("left_tip", wholebody::ManipulabilityMode::kPosition, 1.0);
  const double start = manip->measure(solver.state());
  for (int i = 0; i < 20; ++i) solver.solve(true);
  EXPECT_GT(manip->measure(solver.state()), start * 1.5);
}

TEST(WholebodySelfCollision, HandsDrivenIntoEachOtherStopAtTheMargin) {
  const auto& arms = two_arms();
  const rigid::Model& model = *arms.model;
  const double margin = 0.02;
  wholebody::KinematicsSolver solver(arms.model);
  solver.enable_joint_limits(true);
  solver.enable_velocity_limits(true);
  solver.add_regularization_task(1e-6);
  // Each of the 300 steps must keep the nearest pair above the 0.02 m margin, while the final
  // check that it came within 1 cm of the margin shows the constraint is what stops the hands.
  solver.add_self_collision_constraint(arms.geometry, margin, 0.04);
  solver.set_q(open_pose(model));
  ASSERT_GT(closest(model, *arms.geometry, solver.q()), 0.1);
  // The tips are sent to points 0.16 m apart in y; the weights 1.0 and 0.01 are the position and
  // orientation weights.
  solver.add_frame_task("left_tip", rigid::SE3(solver.frame_placement("left_tip").rotation(), Vector3d(0.55, -0.08, 0.1)),
                        1.0, 0.01);
  solver.add_frame_task("right_tip",
                        rigid::SE3(solver.frame_placement("right_tip").rotation(), Vector3d(0.55, 0.08, 0.1)), 1.0,
                        0.01);
  double nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 300; ++i) {
    solver.solve(true);
    const double d = closest(model, *arms.geometry, solver.q());
    nearest = std::min(nearest, d);
    ASSERT_GT(d, margin) << "step " << i;
  }
  EXPECT_LT(nearest, margin + 0.01);
}

// The constraint's geometry grows in place after it was built (an obstacle and its pairs):
// its buffers follow, and the new pairs hold the hand at the margin like the robot's own.
TEST(WholebodySelfCollision, AGeometryGrownInPlaceIsFollowed) {
  const auto& arms = two_arms();
  const rigid::Model& model = *arms.model;
  const double margin = 0.02;
  // A mutable copy, so the shared geometry stays unchanged for other tests; the constraint keeps
  // this same pointer, so objects and pairs added later are visible to it.
  auto geometry = std::make_shared<rigid::GeometryModel>(*arms.geometry);
  wholebody::KinematicsSolver solver(arms.model);
  solver.enable_velocity_limits(true);
  solver.add_regularization_task(1e-6);
  auto constraint = solver.add_self_collision_constraint(geometry, margin, 0.04);
  solver.set_q(open_pose(model));
  // This solve sizes the constraint's buffers for the original pairs before the geometry grows.
  solver.solve(false);  // buffers sized for the robot's pairs

  // A ball beside the left hand sphere, 7 cm clear of it, and the tip sent past it.
  const Vector3d tip = solver.frame_placement("left_tip").translation();
  const Vector3d hand = constraint->geometry_data().oMg[geometry->get_geometry_id("left_l4_0")].translation();
  // 0.16 m centre to centre minus the ball's 0.04 m radius leaves 0.12 m for the hand sphere's
  // radius plus the stated 7 cm clearance.
  const Vector3d ball_at = hand + Vector3d(0.0, 0.16, 0.0);
  const rigid::GeometryIndex ball =
      geometry->add_geometry_object(rigid::GeometryObject("ball", 0, 0, rigid::SE3(Eigen::Matrix3d::Identity(), ball_at),
                                                          rigid::Sphere{0.04}));
  // Pairs the new ball with every object from index 1 up to the one before it.
  for (rigid::GeometryIndex i = 1; i < ball; ++i) geometry->add_collision_pair({i, ball});
  // The tip is sent 0.2 m further in +y, past the ball; with orientation weight 0 only position
  // drives it.
  solver.add_frame_task("left_tip", rigid::SE3(Eigen::Matrix3d::Identity(), tip + Vector3d(0.0, 0.2, 0.0)), 1.0, 0.0);

  double nearest = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 200; ++i) {
    ASSERT_NO_THROW(solver.solve(true)) << "step " << i;
    const double d = closest(model, *geometry, solver.q());
    nearest = std::min(nearest, d);
    ASSERT_GT(d, margin) << "step " << i;
  }
  EXPECT_LT(nearest, margin + 0.01);
  // After growing, the constraint's distance results match the new pair count.
  EXPECT_EQ(constraint->geometry_data().distance_results.size(), geometry->npairs());
}

// Each bad call must throw InvalidArgumentError and leave no task registered, so arguments are
// checked before a task is added; a zero dt is refused when solving.
TEST(WholebodySolver, NonFiniteOrNegativeSettingsAreRefused) {
  const auto& arms = two_arms();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  wholebody::KinematicsSolver solver(arms.model);
  const rigid::SE3 here = solver.frame_placement("left_tip");
  rigid::SE3 far = here;
  far.translation().x() = inf;
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"position weight NaN", [&] { solver.add_frame_task("left_tip", here, nan, 1.0); }},
      {"orientation weight negative", [&] { solver.add_frame_task("left_tip", here, 1.0, -1.0); }},
      {"target not finite", [&] { solver.add_frame_task("left_tip", far); }},
      {"joints weight infinite", [&] { solver.add_joints_task(inf); }},
      {"regularisation NaN", [&] { solver.add_regularization_task(nan); }},
      {"manipulability negative",
       [&] { solver.add_manipulability_task("left_tip", wholebody::ManipulabilityMode::kBoth, -1.0); }},
      {"margin NaN", [&] { solver.add_self_collision_constraint(arms.geometry, nan, 0.04); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    EXPECT_THROW(call(), wholebody::InvalidArgumentError);
    EXPECT_TRUE(solver.tasks().empty());
  }
  solver.dt = 0.0;
  EXPECT_THROW(solver.solve(true), wholebody::InvalidArgumentError);
}

TEST(WholebodySolver, AnInfeasibleStartStaysFeasibleAndAFailedSolveChangesNothing) {
  const auto& arms = two_arms();
  // left_j3 limited to [-2.5, -0.1], so its 0 below lies beyond the upper limit.
  auto narrowed = std::make_shared<rigid::Model>(*arms.model);
  // Lowering the upper limit of left_j3 to -0.1 puts its value 0 outside the bounds from the
  // start.
  narrowed->upper_position_limit(idx(*narrowed, "left_j3")) = -0.1;
  const rigid::Model& model = *narrowed;
  wholebody::KinematicsSolver solver(narrowed);
  solver.enable_joint_limits(true);
  solver.enable_velocity_limits(true);
  solver.add_self_collision_constraint(arms.geometry, 0.02, 0.04);
  // Hands crossed through each other and one joint beyond its upper limit.
  VectorXd q = VectorXd::Zero(model.nq());
  q(idx(model, "left_j1")) = -0.26;
  q(idx(model, "right_j1")) = 0.26;
  solver.set_q(q);
  const double start = closest(model, *arms.geometry, q);
  // The starting pose interpenetrates, so the test checks the solver tolerates an infeasible
  // start.
  ASSERT_LT(start, 0.0);
  // Pull the left hand further in: the solve still succeeds and makes nothing worse.
  auto task = solver.add_frame_task("left_tip", rigid::SE3(Eigen::Matrix3d::Identity(), Vector3d(0.5, -0.5, 0.0)));
  for (int i = 0; i < 20; ++i) {
    const VectorXd before = solver.q();
    ASSERT_NO_THROW(solver.solve(true));
    // left_j3 may move back toward its bound but never further beyond it.
    EXPECT_LE(solver.q()(idx(model, "left_j3")), before(idx(model, "left_j3")) + 1e-12);
  }
  // Penetration may not deepen by more than 1 mm over the 20 steps.
  EXPECT_GE(closest(model, *arms.geometry, solver.q()), start - 1e-3);

  // A non-finite target cannot be solved: the error is thrown and nothing moves.
  task->T_world_frame.translation().x() = std::numeric_limits<double>::quiet_NaN();
  const VectorXd before = solver.q();
  // A NaN target makes the solve fail with SolveError, and q must be left unchanged.
  EXPECT_THROW(solver.solve(true), wholebody::SolveError);
  EXPECT_EQ(solver.q(), before);
  // A q of the wrong size is refused and likewise leaves q unchanged.
  EXPECT_THROW(solver.set_q(VectorXd::Zero(3)), wholebody::InvalidArgumentError);
  EXPECT_EQ(solver.q(), before);
}

}  // namespace
