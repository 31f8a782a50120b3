/*
 * Tests the differential inverse kinematics pieces on a two-arm fixture model. A Configuration
 * holds q together with the frame placements and collision distances computed from it. Tasks
 * (FrameTask, PostureTask) fill an error vector and a Jacobian. displacement_limits turns position
 * and velocity limits into a per-step box, and SelfCollisionBarrier adds distance rows. solve_ik
 * and StepSolver::solve combine all of these into a velocity for one step of length dt. Several
 * tests check Jacobians against central finite differences. Others integrate many steps and check
 * limits, convergence and collision margins. The fixture model and its geometry are built once and
 * shared.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/diffik/frame_task.hpp"
#include "plenix/platform/diffik/limits.hpp"
#include "plenix/platform/diffik/posture_task.hpp"
#include "plenix/platform/diffik/self_collision_barrier.hpp"
#include "plenix/platform/diffik/step.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"

namespace diffik = plenix::platform::diffik;
namespace rigid = plenix::platform::rigid;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Parses the fixture URDF once. Every pair of geometry objects is registered for collision before
// the model is copied out, so the shared geometry already has its pairs.
const rigid::Models& two_arms_models() {
  static const rigid::Models models = [] {
    rigid::Models m = rigid::build_models_from_urdf(std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/two_arms.urdf");
    m.geometry_model.add_all_collision_pairs();
    return m;
  }();
  return models;
}

// One immutable copy shared by every test. Tests that must change geometry copy it first rather
// than touching this one.
std::shared_ptr<const rigid::Model> two_arms() {
  static const auto model = std::make_shared<const rigid::Model>(two_arms_models().model);
  return model;
}

std::shared_ptr<const rigid::GeometryModel> two_arms_geometry() {
  static const auto geometry = std::make_shared<const rigid::GeometryModel>(two_arms_models().geometry_model);
  return geometry;
}

// Returns infinity when there are no distance results, for example for a configuration without
// collision pairs.
double closest_distance(const diffik::Configuration& configuration) {
  double closest = std::numeric_limits<double>::infinity();
  for (const auto& result : configuration.collision_data().distance_results) {
    closest = std::min(closest, result.min_distance);
  }
  return closest;
}

// Draws each coordinate uniformly between the scaled limits. For limits [-1.5, 1.5] and fraction
// 0.8, the range is [-1.2, 1.2]. Indexing q by joint limits assumes nq matches the number of limit
// entries, as it does for this fixture.
VectorXd random_configuration(const rigid::Model& model, std::mt19937& rng, double fraction = 0.8) {
  VectorXd q(model.nq());
  for (int i = 0; i < model.nq(); ++i) {
    std::uniform_real_distribution<double> u(fraction * model.lower_position_limit(i),
                                             fraction * model.upper_position_limit(i));
    q(i) = u(rng);
  }
  return q;
}

// Uses a fresh Data each time, so the result depends only on q and never on a Configuration's
// cached state.
rigid::SE3 fk(const rigid::Model& model, const VectorXd& q, const std::string& frame) {
  rigid::Data data(model);
  rigid::frames_forward_kinematics(model, data, q);
  return data.oMf[model.get_frame_id(frame)];
}

// One joint with the given limits, as a stand-alone model.
std::shared_ptr<const rigid::Model> single_joint(double lower, double upper, double velocity) {
  auto model = std::make_shared<rigid::Model>();
  model->add_joint(0, rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitZ(), rigid::SE3(), "j", lower, upper,
                   velocity, 1.0);
  return model;
}

// A barrier that no step can satisfy: h = -1 with a zero Jacobian.
class ImpossibleBarrier final : public diffik::Barrier {
 public:
  // dimension() reports one row, and compute() makes that row -1 with an all-zero Jacobian.
  ImpossibleBarrier() : Barrier(1.0, 0.0) {}
  Eigen::Index dimension(const diffik::Configuration&) const override { return 1; }
  // With J zero, the row's value is the same for every velocity, so the solver has no way to raise
  // h to a feasible value.
  void compute(const diffik::Configuration&, Eigen::Ref<VectorXd> values, Eigen::Ref<MatrixXd> J) const override {
    values.setConstant(-1.0);
    J.setZero();
  }
};

}  // namespace

// A wrong-size update throws std::invalid_argument and leaves both q and the cached frame
// placements untouched. The exact == comparison shows that nothing was recomputed.
TEST(DiffikConfiguration, UpdateRejectsWrongSizeAndKeepsState) {
  const auto model = two_arms();
  std::mt19937 rng(1);
  const VectorXd q = random_configuration(*model, rng);
  diffik::Configuration configuration(model, q);
  const rigid::SE3 before = configuration.frame_placement(configuration.frame_id("left_tip"));
  EXPECT_THROW(configuration.update(VectorXd::Zero(model->nq() - 1)), std::invalid_argument);
  EXPECT_EQ(configuration.q(), q);
  EXPECT_TRUE(configuration.frame_placement(configuration.frame_id("left_tip")) == before);
  EXPECT_TRUE(before.is_approx(fk(*model, q, "left_tip")));

  const VectorXd v = VectorXd::Ones(model->nv());
  // integrate() returns q + dt·v for this all-revolute model without changing the configuration's
  // own q.
  EXPECT_TRUE(configuration.integrate(v, 0.5).isApprox(q + 0.5 * v));
  EXPECT_EQ(configuration.q(), q);
  EXPECT_THROW(configuration.frame_id("no_such_frame"), std::invalid_argument);
  EXPECT_THROW(diffik::Configuration(model, VectorXd::Zero(3)), std::invalid_argument);
}

// The error is log6(current⁻¹·target). J is checked column by column with central differences of
// step 1e-6 over 10 random configurations and targets.
TEST(DiffikFrameTask, JacobianMatchesFiniteDifferencesOfTheError) {
  const auto model = two_arms();
  std::mt19937 rng(2);
  for (int trial = 0; trial < 10; ++trial) {
    const VectorXd q = random_configuration(*model, rng);
    diffik::FrameTask task("right_tip", 1.0, 1.0);
    task.set_target(fk(*model, random_configuration(*model, rng), "right_tip"));
    diffik::Configuration configuration(model, q);
    VectorXd error(6);
    MatrixXd J(6, model->nv());
    task.compute(configuration, error, J);
    EXPECT_TRUE(error.isApprox(rigid::log6(configuration.frame_placement(configuration.frame_id("right_tip"))
                                               .act_inv(*task.target()))));
    const double h = 1e-6;
    for (int i = 0; i < model->nv(); ++i) {
      VectorXd e_plus(6), e_minus(6);
      MatrixXd unused(6, model->nv());
      diffik::Configuration plus(model, q + h * VectorXd::Unit(model->nv(), i));
      diffik::Configuration minus(model, q - h * VectorXd::Unit(model->nv(), i));
      task.compute(plus, e_plus, unused);
      task.compute(minus, e_minus, unused);
      // The minus sign holds because J is the negative derivative of the error: e(q+dq) ≈ e −
      // J·dq, so J·dq = e removes the error to first order.
      const VectorXd numeric = -(e_plus - e_minus) / (2 * h);
      EXPECT_LT((numeric - J.col(i)).norm(), 1e-6) << "trial " << trial << " joint " << i;
    }
  }
}

// Before any target is set, compute() throws std::logic_error. Copying the current placement as
// the target gives zero error.
TEST(DiffikFrameTask, TargetFromConfigurationGivesZeroErrorAndCostsWeighTheirRows) {
  const auto model = two_arms();
  diffik::Configuration configuration(model, VectorXd::Constant(model->nq(), 0.3));
  diffik::FrameTask task("left_tip", 50.0, 10.0);
  EXPECT_FALSE(task.target().has_value());
  VectorXd error(6);
  MatrixXd J(6, model->nv());
  EXPECT_THROW(task.compute(configuration, error, J), std::logic_error);
  task.set_target_from_configuration(configuration);
  task.compute(configuration, error, J);
  EXPECT_LT(error.norm(), 1e-12);
  VectorXd weights(6);
  task.weights(configuration, weights);
  // The first cost (50) weights the three translation rows and the second (10) the three rotation
  // rows, matching log6's linear-then-angular order.
  EXPECT_EQ(weights, (VectorXd(6) << 50, 50, 50, 10, 10, 10).finished());
}

// The posture error is target − q; for example 0.4 − 0.1 = 0.3 on every joint, with J the
// identity.
TEST(DiffikPostureTask, ErrorIsTargetMinusConfiguration) {
  const auto model = two_arms();
  diffik::Configuration configuration(model, VectorXd::Constant(model->nq(), 0.1));
  diffik::PostureTask task(200.0, 0.0, 1.0);
  VectorXd error(model->nv());
  MatrixXd J(model->nv(), model->nv());
  EXPECT_THROW(task.compute(configuration, error, J), std::logic_error);
  task.set_target(VectorXd::Constant(model->nq(), 0.4));
  task.compute(configuration, error, J);
  EXPECT_TRUE(error.isApprox(VectorXd::Constant(model->nv(), 0.3)));
  EXPECT_TRUE(J.isIdentity());
  // A target of the wrong size is stored without complaint and only rejected when compute() runs.
  // A NaN target is rejected as soon as it is set.
  task.set_target(VectorXd::Zero(2));
  EXPECT_THROW(task.compute(configuration, error, J), std::invalid_argument);
  EXPECT_THROW(task.set_target(VectorXd::Constant(model->nq(), std::nan(""))), std::invalid_argument);
}

TEST(DiffikLimits, DisplacementBoxFromPositionAndVelocityLimits) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double lower, upper, velocity, q, buffer;
    double expected_lower, expected_upper;
  };
  // dt = 0.1, position gain 0.5.
  const Case cases[] = {
      {"middle, velocity binds", -1.0, 1.0, 1.0, 0.0, 0.1, -0.1, 0.1},
      {"near the upper limit", -1.0, 1.0, 1.0, 0.8, 0.1, -0.1, 0.05},
      {"inside the upper buffer", -1.0, 1.0, 1.0, 0.95, 0.1, -0.1, -0.025},
      {"far above the upper limit", -1.0, 1.0, 1.0, 3.0, 0.1, -0.1, -0.1},
      {"far below the lower limit", -1.0, 1.0, 1.0, -3.0, 0.1, 0.1, 0.1},
      {"joint narrower than two buffers", -0.05, 0.05, 10.0, 0.0, 0.1, 0.0, 0.0},
      {"no velocity limit", -1.0, 1.0, kInf, 0.0, 0.0, -0.5, 0.5},
      {"no position limits", -kInf, kInf, 1.0, 5.0, 0.1, -0.1, 0.1},
  };
  for (const Case& c : cases) {
    diffik::Configuration configuration(single_joint(c.lower, c.upper, c.velocity), VectorXd::Constant(1, c.q),
                                        c.buffer);
    VectorXd lower(1), upper(1);
    // The expected values fit clipping the position bound to [-v·dt, v·dt]. For upper = 1, buffer
    // = 0.1 and q = 0.8, the position bound is 0.5·(0.9 − 0.8) = 0.05, under 0.1. At q = 3 it is
    // 0.5·(0.9 − 3) = −1.05, clipped to −0.1. When the buffers overlap, the narrow joint gets
    // 0.025 > −0.025 and collapses to [0, 0].
    diffik::displacement_limits(configuration, 0.1, 0.5, lower, upper);
    EXPECT_NEAR(lower(0), c.expected_lower, 1e-12) << c.name;
    EXPECT_NEAR(upper(0), c.expected_upper, 1e-12) << c.name;
    // The box is never inverted, even when the buffers overlap or q lies outside the limits.
    EXPECT_LE(lower(0), upper(0)) << c.name;
  }
}

// With no buffer, each joint's step is its posture error unless the box clips it. Joint 1 wants
// −1.0 but is held to −0.04.
TEST(DiffikStep, PostureStepIsTheErrorClippedToTheBox) {
  const auto model = two_arms();
  diffik::Configuration configuration(model, VectorXd::Zero(model->nq()), 0.0);
  diffik::PostureTask posture(200.0, 0.0, 1.0);
  VectorXd target = VectorXd::Zero(model->nq());
  target(0) = 0.01;   // within one step
  target(1) = -1.0;   // beyond the velocity limit: 2.0 rad/s * 0.02 s
  target(2) = 0.03;
  posture.set_target(target);
  const double dt = 0.02;
  const VectorXd v = diffik::solve_ik(configuration, {&posture}, dt, "quadprog", VectorXd(), {}, true);
  VectorXd expected = target;
  expected(1) = -0.04;
  EXPECT_LT((v * dt - expected).norm(), 1e-9);
}

// Damping of 1e6 against a cost of 1 keeps joint 3 still. The other joints, damped by only 1e-12,
// reach 0.02 in a single step.
TEST(DiffikStep, HeavyDampingHoldsAJointWhileTheOthersMove) {
  const auto model = two_arms();
  diffik::Configuration configuration(model, VectorXd::Zero(model->nq()), 0.0);
  diffik::PostureTask posture(1.0, 0.0, 1.0);
  posture.set_target(VectorXd::Constant(model->nq(), 0.02));
  VectorXd damping = VectorXd::Constant(model->nv(), 1e-12);
  damping(3) = 1e6;
  const VectorXd dq = diffik::solve_ik(configuration, {&posture}, 0.02, "quadprog", damping, {}, true) * 0.02;
  EXPECT_LT(std::abs(dq(3)), 1e-7);
  EXPECT_NEAR(dq(0), 0.02, 1e-9);
}

// Repeated steps from the neutral pose reach poses generated by forward kinematics,
// and every step respects the position and velocity limits.
TEST(DiffikStep, RepeatedStepsReachReachableTargetsWithinLimits) {
  const auto model = two_arms();
  std::mt19937 rng(5);
  const double dt = 0.02;
  diffik::StepSolver step;
  for (int trial = 0; trial < 5; ++trial) {
    const VectorXd goal = random_configuration(*model, rng, 0.6);
    diffik::FrameTask left("left_tip", 50.0, 10.0);
    diffik::FrameTask right("right_tip", 50.0, 10.0);
    left.set_target(fk(*model, goal, "left_tip"));
    right.set_target(fk(*model, goal, "right_tip"));
    diffik::Configuration configuration(model, VectorXd::Zero(model->nq()), 0.035);
    const VectorXd damping = VectorXd::Constant(model->nv(), 1e-12);
    for (int i = 0; i < 600; ++i) {
      const VectorXd v = step.solve(configuration, {&left, &right}, dt, "quadprog", damping, {}, false);
      // No joint's speed may exceed its velocity limit by more than 1e-9.
      EXPECT_LE((v.cwiseAbs() - model->velocity_limit).maxCoeff(), 1e-9);
      configuration.update(configuration.integrate(v, dt));
      // ASSERT stops the test at the first step that leaves the position limits, instead of
      // integrating on from a bad state.
      ASSERT_TRUE(configuration.within_limits(1e-9)) << "trial " << trial << " step " << i;
    }
    for (const auto* task : {&left, &right}) {
      const rigid::SE3& pose = configuration.frame_placement(configuration.frame_id(task->frame_name()));
      // Translation (head) must settle to 1e-4 and rotation (tail) to 1e-3.
      const rigid::Vector6d error = rigid::log6(pose.act_inv(*task->target()));
      EXPECT_LT(error.head<3>().norm(), 1e-4) << "trial " << trial << " " << task->frame_name();
      EXPECT_LT(error.tail<3>().norm(), 1e-3) << "trial " << trial << " " << task->frame_name();
    }
  }
}

// Argument errors are std::invalid_argument: the "osqp" name here, dt = 0, and damping of the
// wrong size. An empty damping vector is accepted. An infeasible problem is a different error,
// NoSolutionError.
TEST(DiffikStep, BadInputAndInfeasibleProblemsAreReported) {
  const auto model = two_arms();
  diffik::Configuration configuration(model, VectorXd::Zero(model->nq()));
  diffik::PostureTask posture(1.0);
  posture.set_target(VectorXd::Zero(model->nq()));
  const VectorXd none;
  EXPECT_THROW(diffik::solve_ik(configuration, {&posture}, 0.02, "osqp", none), std::invalid_argument);
  EXPECT_THROW(diffik::solve_ik(configuration, {&posture}, 0.0, "quadprog", none), std::invalid_argument);
  EXPECT_THROW(diffik::solve_ik(configuration, {&posture}, 0.02, "quadprog", VectorXd::Ones(2)),
               std::invalid_argument);

  ImpossibleBarrier impossible;
  EXPECT_THROW(diffik::solve_ik(configuration, {&posture}, 0.02, "quadprog", none, {&impossible}),
               diffik::NoSolutionError);
  // No task at all: the step stands still.
  EXPECT_LT(diffik::solve_ik(configuration, {}, 0.02, "quadprog", none).norm(), 1e-12);
}

// With the last argument true, a configuration outside its limits raises ConfigurationLimitError.
// With false, the solver returns a step whose lower bound pulls joint 1 back at its full velocity
// limit.
TEST(DiffikStep, SafetyBreakRefusesAConfigurationOutsideItsLimits) {
  const auto model = two_arms();
  VectorXd q = VectorXd::Zero(model->nq());
  q(1) = 1.7;  // above the 1.5 limit
  diffik::Configuration configuration(model, q, 0.0);
  EXPECT_THROW(diffik::solve_ik(configuration, {}, 0.02, "quadprog", VectorXd(), {}, true),
               diffik::ConfigurationLimitError);
  const VectorXd v = diffik::solve_ik(configuration, {}, 0.02, "quadprog", VectorXd(), {}, false);
  EXPECT_NEAR(v(1), -model->velocity_limit(1), 1e-9);  // pulled back at full speed
}

// The barrier gets 1000 as its first argument, more than the fixture's pair count, and one row
// appears per pair. Each row is the pair's distance minus the 0.02 margin. Each Jacobian row is
// the positive derivative of that distance.
TEST(DiffikBarrier, RowsAreDistanceMinusMarginWithFiniteDifferenceJacobians) {
  const auto model = two_arms();
  const auto geometry = two_arms_geometry();
  ASSERT_GT(geometry->npairs(), 4u);
  std::mt19937 rng(11);
  const diffik::SelfCollisionBarrier barrier(1000, 20.0, 1.0, 0.02);
  for (int trial = 0; trial < 10; ++trial) {
    const VectorXd q = random_configuration(*model, rng);
    diffik::Configuration configuration(model, q, 0.0, geometry);
    const Eigen::Index rows = barrier.dimension(configuration);
    ASSERT_EQ(rows, static_cast<Eigen::Index>(geometry->npairs()));
    VectorXd h(rows);
    MatrixXd J(rows, model->nv());
    barrier.compute(configuration, h, J);
    const double step = 1e-6;
    for (int i = 0; i < model->nv(); ++i) {
      const diffik::Configuration plus(model, q + step * VectorXd::Unit(model->nv(), i), 0.0, geometry);
      const diffik::Configuration minus(model, q - step * VectorXd::Unit(model->nv(), i), 0.0, geometry);
      for (Eigen::Index r = 0; r < rows; ++r) {
        // last_pairs() maps each row to its collision pair, because rows need not follow pair
        // order.
        const std::size_t pair = barrier.last_pairs()[static_cast<std::size_t>(r)];
        // The value check depends only on the row, so it runs once, on the first joint.
        if (i == 0) {
          EXPECT_DOUBLE_EQ(h(r), configuration.collision_data().distance_results[pair].min_distance - 0.02);
        }
        const double numeric = (plus.collision_data().distance_results[pair].min_distance -
                                minus.collision_data().distance_results[pair].min_distance) /
                               (2 * step);
        EXPECT_NEAR(J(r, i), numeric, 1e-6) << "trial " << trial << " pair " << pair << " joint " << i;
      }
    }
  }
}

// With the first argument 3, the barrier keeps only the three closest pairs. The test compares
// sorted values, since row order is not fixed.
TEST(DiffikBarrier, ConsidersOnlyTheClosestPairsAndNothingWithoutPairs) {
  const auto model = two_arms();
  std::mt19937 rng(12);
  diffik::Configuration configuration(model, random_configuration(*model, rng), 0.0, two_arms_geometry());
  const diffik::SelfCollisionBarrier barrier(3, 20.0, 1.0, 0.0);
  ASSERT_EQ(barrier.dimension(configuration), 3);
  VectorXd h(3);
  MatrixXd J(3, model->nv());
  barrier.compute(configuration, h, J);
  std::vector<double> distances;
  for (const auto& result : configuration.collision_data().distance_results) distances.push_back(result.min_distance);
  std::sort(distances.begin(), distances.end());
  std::vector<double> selected(h.data(), h.data() + 3);
  std::sort(selected.begin(), selected.end());
  EXPECT_EQ(selected, std::vector<double>(distances.begin(), distances.begin() + 3));

  // Without a collision model (or pairs) the barrier has no rows and the step still runs.
  const diffik::Configuration bare(model, VectorXd::Zero(model->nq()));
  // A configuration built without geometry gives zero barrier rows. solve_ik then returns the
  // plain posture step of 0.01 per joint.
  EXPECT_EQ(barrier.dimension(bare), 0);
  diffik::PostureTask posture(1.0);
  posture.set_target(VectorXd::Constant(model->nq(), 0.01));
  const VectorXd v = diffik::solve_ik(bare, {&posture}, 0.02, "quadprog", VectorXd(), {&barrier}, true);
  EXPECT_LT((v * 0.02 - VectorXd::Constant(model->nv(), 0.01)).norm(), 1e-9);
}

// Targets that would push the two hands through each other: the hands approach,
// but the closest pair never comes nearer than the margin.
TEST(DiffikBarrier, HandsDrivenIntoEachOtherStopAtTheMargin) {
  const auto model = two_arms();
  const auto geometry = two_arms_geometry();
  const double margin = 0.02;
  const double dt = 0.02;
  VectorXd q = VectorXd::Zero(model->nq());
  q(model->joints[model->get_joint_id("left_j1")].idx_q) = 0.3;
  q(model->joints[model->get_joint_id("right_j1")].idx_q) = -0.3;
  diffik::Configuration configuration(model, q, 0.0, geometry);
  const double start = closest_distance(configuration);
  ASSERT_GT(start, 0.1);

  diffik::FrameTask left("left_tip", 50.0, 10.0);
  diffik::FrameTask right("right_tip", 50.0, 10.0);
  left.set_target_from_configuration(configuration);
  right.set_target_from_configuration(configuration);
  rigid::SE3 left_target = *left.target();
  rigid::SE3 right_target = *right.target();
  left_target.translation() = Eigen::Vector3d(0.55, -0.08, 0.1);
  right_target.translation() = Eigen::Vector3d(0.55, 0.08, 0.1);
  left.set_target(left_target);
  right.set_target(right_target);

  const diffik::SelfCollisionBarrier barrier(1000, 20.0, 1.0, margin);
  diffik::StepSolver step;
  const VectorXd damping = VectorXd::Constant(model->nv(), 1e-12);
  double closest = start;
  for (int i = 0; i < 400; ++i) {
    const VectorXd v = step.solve(configuration, {&left, &right}, dt, "quadprog", damping, {&barrier}, false);
    configuration.update(configuration.integrate(v, dt));
    closest = std::min(closest, closest_distance(configuration));
    // The margin must hold after every step, not only at the end.
    ASSERT_GE(closest_distance(configuration), margin - 1e-9) << "step " << i;
  }
  // A closest distance within 0.01 of the margin shows the barrier was active, not just never
  // reached.
  EXPECT_LT(closest, margin + 0.01);  // the hands did come close

  // Without the barrier the same targets drive the hands into each other.
  diffik::Configuration free(model, q, 0.0, geometry);
  for (int i = 0; i < 400; ++i) {
    free.update(free.integrate(step.solve(free, {&left, &right}, dt, "quadprog", damping, {}, false), dt));
  }
  EXPECT_LT(closest_distance(free), 0.0);
}

// The collision model is shared and may be changed in place (obstacles added or moved by
// another user). A configuration built before the change holds buffers of the old model:
// the barrier refuses them instead of reading past them, and update() brings them back.
TEST(DiffikBarrier, ACollisionModelChangedInPlaceNeedsAnUpdateFirst) {
  const auto model = two_arms();
  std::mt19937 rng(13);
  const VectorXd q = random_configuration(*model, rng);
  const rigid::SE3 near_left_tip(Eigen::Matrix3d::Identity(), fk(*model, q, "left_tip").translation() +
                                                                  Eigen::Vector3d(0.0, 0.0, 0.12));
  // Adds a 0.03 sphere 0.12 above the left tip and pairs it with geometry indices 1 up to the
  // ball's own index.
  const auto add_ball = [&](rigid::GeometryModel& g) {
    const rigid::GeometryIndex ball =
        g.add_geometry_object(rigid::GeometryObject("ball", 0, 0, near_left_tip, rigid::Sphere{0.03}));
    for (rigid::GeometryIndex i = 1; i < ball; ++i) g.add_collision_pair({i, ball});
  };
  // A copy, so the shared fixture geometry is never changed.
  const rigid::GeometryModel without_ball = *two_arms_geometry();
  rigid::GeometryModel with_ball = without_ball;
  add_ball(with_ball);
  struct Case {
    const char* what;
    const rigid::GeometryModel& before;
    std::function<void(rigid::GeometryModel&)> change;
  };
  const std::vector<Case> cases = {
      {"object and pairs added", without_ball, add_ball},
      {"world object moved", with_ball,
       [](rigid::GeometryModel& g) { g.geometry_objects[g.get_geometry_id("ball")].placement.translation().z() += 0.05; }},
      {"pair removed", with_ball, [](rigid::GeometryModel& g) { g.remove_collision_pair(g.collision_pairs.front()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The configuration keeps this shared_ptr, so the change made through geometry below is seen
    // by the configuration's model.
    auto geometry = std::make_shared<rigid::GeometryModel>(c.before);
    diffik::Configuration configuration(model, q, 0.0, geometry);
    const diffik::SelfCollisionBarrier barrier(10000, 20.0, 1.0, 0.02);
    diffik::PostureTask posture(1.0);
    posture.set_target(q);
    ASSERT_TRUE(configuration.collision_data_current());
    c.change(*geometry);
    EXPECT_FALSE(configuration.collision_data_current());

    // Buffers are sized from what dimension() reports for the stale configuration; compute() must
    // throw before using them.
    const Eigen::Index rows = barrier.dimension(configuration);
    VectorXd h(rows);
    MatrixXd J(rows, model->nv());
    EXPECT_THROW(barrier.compute(configuration, h, J), diffik::FailedPreconditionError);
    // solve_ik must pass on FailedPreconditionError. Reporting the stale state as an infeasible QP
    // (NoSolutionError) counts as a failure.
    try {
      diffik::solve_ik(configuration, {&posture}, 0.02, "quadprog", VectorXd(), {&barrier}, false);
      ADD_FAILURE() << "a stale configuration was stepped";
    } catch (const diffik::NoSolutionError&) {
      ADD_FAILURE() << "reported as an infeasible QP";
    } catch (const diffik::FailedPreconditionError&) {
    }

    // update() with no argument recomputes the cached data for the current q against the changed
    // model.
    configuration.update();
    ASSERT_TRUE(configuration.collision_data_current());
    ASSERT_EQ(barrier.dimension(configuration), static_cast<Eigen::Index>(geometry->npairs()));
    h.resize(barrier.dimension(configuration));
    J.resize(h.size(), model->nv());
    barrier.compute(configuration, h, J);
    // The rows are those of a configuration built on the changed model.
    const diffik::Configuration fresh(model, q, 0.0, geometry);
    for (Eigen::Index r = 0; r < h.size(); ++r) {
      const std::size_t pair = barrier.last_pairs()[static_cast<std::size_t>(r)];
      EXPECT_DOUBLE_EQ(h(r), fresh.collision_data().distance_results[pair].min_distance - 0.02) << "pair " << pair;
    }
  }
}
