/*
 * Tests PoseResidual and polish_pose on the arms-only orun_1 model. The Arms fixture turns a
 * configuration into hand-pose targets through forward kinematics, and a residual is built after
 * aim_at so it uses those targets. The tests check the residual Jacobian against central
 * differences and bracket the per-frame reached tolerance. They also check that polish_pose
 * converges from a nearby start, stays within limits and moves nowhere when every trial step is
 * refused.
 */
#include "plenix/global_ik/pose_polish.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plenix/core/random.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/ik/test_robots.hpp"

namespace plenix::global_ik {
namespace {
namespace rigid = platform::rigid;

const std::vector<std::string> kHands = {"L_ee", "R_ee"};

// Members initialize in declaration order. robot comes first, so lower, upper and data can read
// its model.
struct Arms {
  std::shared_ptr<utils::RobotWrapper> robot = ik::testing::arms_only("orun_1");
  std::vector<rigid::FrameIndex> ids;
  std::vector<rigid::SE3> targets;
  Eigen::VectorXd lower = robot->model->lower_position_limit, upper = robot->model->upper_position_limit;
  rigid::Data data{*robot->model};

  Arms() {
    for (const auto& hand : kHands) ids.push_back(robot->model->get_frame_id(hand));
  }
  // The residual pairs targets[i] with ids[i], so compute_fk must yield the hands in kHands order;
  // index 0 is then L_ee.
  void aim_at(const Eigen::VectorXd& q) {
    targets.clear();
    for (const auto& entry : utils::compute_fk(*robot, q, kHands, false)) targets.push_back(entry.second);
  }
};

TEST(PoseResidual, JacobianMatchesCentralDifferences) {
  Arms arms;
  seed_random(4);
  const Eigen::MatrixXd qs = utils::sample_states(*arms.robot, {.num_of_samples = 3});
  // With three samples this makes two checks: evaluate at sample 0 against targets from sample 1,
  // then sample 1 against sample 2.
  for (Eigen::Index k = 0; k + 1 < qs.rows(); ++k) {
    arms.aim_at(qs.row(k + 1).transpose());
    const PoseResidual residual(*arms.robot->model, arms.targets, arms.ids);
    const Eigen::VectorXd q = qs.row(k).transpose();
    Eigen::VectorXd r, plus_r, minus_r;
    Eigen::MatrixXd J;
    const double value = residual.evaluate(arms.data, q, r, &J);
    EXPECT_DOUBLE_EQ(value, r.squaredNorm());
    // Two frames with 6 rows each (translation and rotation) give 12 residual rows.
    ASSERT_EQ(J.rows(), 12);
    const double h = 1e-6;
    for (Eigen::Index i = 0; i < q.size(); ++i) {
      Eigen::VectorXd plus = q, minus = q;
      plus(i) += h;
      minus(i) -= h;
      // The call without a Jacobian pointer fills only the residual vector.
      residual.evaluate(arms.data, plus, plus_r);
      residual.evaluate(arms.data, minus, minus_r);
      EXPECT_LT(((plus_r - minus_r) / (2 * h) - J.col(i)).cwiseAbs().maxCoeff(), 1e-6) << "joint " << i;
    }
  }
}

// The cases bracket the thresholds: 0.9 mm passes and 1.1 mm fails, 0.009 rad passes and 0.011 rad
// fails. The untouched right target must always count as reached.
TEST(PoseResidual, ReachedHoldsEachFrameToTheTolerance) {
  Arms arms;
  const Eigen::VectorXd q = arms.robot->q0;
  struct Case {
    std::string name;
    Eigen::Vector3d offset;  // of the left target, m
    double turn;             // of the left target about z, rad
    bool left;
  };
  const std::vector<Case> cases = {
      {"on target", Eigen::Vector3d::Zero(), 0.0, true},
      {"0.9 mm off", Eigen::Vector3d(0.0009, 0, 0), 0.0, true},
      {"1.1 mm off", Eigen::Vector3d(0, 0.0011, 0), 0.0, false},
      {"0.009 rad off", Eigen::Vector3d::Zero(), 0.009, true},
      {"0.011 rad off", Eigen::Vector3d::Zero(), 0.011, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arms.aim_at(q);
    // The turn is applied in the target's own frame about z, and the offset in world coordinates.
    // exp3 of zero leaves the rotation unchanged.
    arms.targets[0] = rigid::SE3(arms.targets[0].rotation() * rigid::exp3(Eigen::Vector3d(0, 0, c.turn)),
                                 arms.targets[0].translation() + c.offset);
    const PoseResidual residual(*arms.robot->model, arms.targets, arms.ids);
    const std::vector<char> reached = residual.reached(arms.data, q, {});
    EXPECT_EQ(reached[0] != 0, c.left);
    EXPECT_TRUE(reached[1] != 0);
  }
}

TEST(PolishPose, ReachesANearbyTargetWithinTheLimitsAndOnlyThroughFreeSteps) {
  Arms arms;
  seed_random(9);
  const Eigen::MatrixXd qs = utils::sample_states(*arms.robot, {.num_of_samples = 4});
  for (Eigen::Index k = 0; k < qs.rows(); ++k) {
    SCOPED_TRACE("sample " + std::to_string(k));
    // The goal has a joint at its upper limit, so a free Gauss-Newton step may pass it.
    Eigen::VectorXd goal = qs.row(k).transpose();
    // k runs from 0 to 3, so each sample pins a different joint at its upper limit.
    goal(k) = arms.upper(k);
    arms.aim_at(goal);
    const PoseResidual residual(*arms.robot->model, arms.targets, arms.ids);
    // Every joint is shifted by 0.03 and then clamped, so the pinned joint starts back at its
    // limit.
    Eigen::VectorXd start = goal + 0.03 * Eigen::VectorXd::Ones(goal.size());
    start = start.cwiseMin(arms.upper).cwiseMax(arms.lower);
    Eigen::VectorXd r;
    const double initial = residual.evaluate(arms.data, start, r);

    // Every trial refused: nothing moves.
    Eigen::VectorXd held = start;
    int trials = 0;
    // Returning true refuses the candidate step. q must stay untouched and the returned value must
    // equal the start residual, yet the filter must have been asked at least once.
    const double unchanged = polish_pose(residual, arms.data, arms.lower, arms.upper, held, [&](const Eigen::VectorXd&) {
      ++trials;
      return true;
    });
    EXPECT_EQ(held, start);
    EXPECT_DOUBLE_EQ(unchanged, initial);
    EXPECT_GT(trials, 0);

    Eigen::VectorXd q = start;
    // With no filter every step is allowed. The squared residual must fall below 1e-16, roughly
    // 1e-8 per component.
    const double error = polish_pose(residual, arms.data, arms.lower, arms.upper, q, nullptr);
    EXPECT_LT(error, 1e-16);
    const double recomputed = residual.evaluate(arms.data, q, r);
    // The returned error must be the residual at the q that is handed back, not at an earlier
    // iterate.
    EXPECT_DOUBLE_EQ(error, recomputed);
    // The limits are inclusive, so a joint resting exactly at its upper bound passes.
    EXPECT_TRUE((q.array() >= arms.lower.array()).all() && (q.array() <= arms.upper.array()).all());
    const std::vector<char> reached = residual.reached(arms.data, q, {});
    EXPECT_TRUE(reached[0] && reached[1]);
  }
}

}  // namespace
}  // namespace plenix::global_ik
