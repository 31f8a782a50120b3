// Bad input across the library's entry points: non-finite numbers and wrong sizes are
// refused with the library's own error classes before anything is stored or computed.

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/urdf/urdf.hpp"
#include "plenix/smooth_trajectory/gaussian_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "tests/support/robot_stage.hpp"

namespace plenix {
namespace {

// These are the two non-finite values the cases plant in otherwise valid input; the negative case
// uses -kInf.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// orun_1 with its default locking (14 arm joints), no solvers.
std::unique_ptr<MotionManager> manager() {
  // Each call builds a fresh manager from the test stage, so a state change in one test cannot
  // reach another.
  return std::make_unique<MotionManager>(test_support::robot_stage_only());
}

// Returns 14 entries of 0.1 with one entry replaced. For example, with_entry(3, kNaN) is finite
// everywhere except index 3. The size matches the manager's joint count, so the bad value is the
// only defect and a size check cannot be what refuses it.
Eigen::VectorXd with_entry(Eigen::Index index, double value) {
  Eigen::VectorXd q = Eigen::VectorXd::Constant(14, 0.1);
  q(index) = value;
  return q;
}

// Holds one call that must be refused. The name feeds SCOPED_TRACE, and the callable gets the
// manager even when it ignores it and works on the robot directly.
struct BadCall {
  std::string name;
  std::function<void(MotionManager&)> call;
};

TEST(NonFiniteInput, IsRefusedBeforeAnythingChanges) {
  const auto owner = manager();
  MotionManager& mm = *owner;
  utils::RobotWrapper& robot = *mm.pin_robot();
  // This is a valid three-waypoint path with one nonzero entry. The TOPPRA cases reuse it so only
  // their frequency is bad, and nan_path copies it with a single NaN for the smoother.
  Eigen::MatrixXd path = Eigen::MatrixXd::Zero(3, 14);
  path(1, 0) = 0.5;
  Eigen::MatrixXd nan_path = path;
  nan_path(1, 3) = kNaN;
  // The smoothing record gets a finite, positive sigma_time, which leaves the NaN waypoint as the
  // only bad input in the Gaussian case.
  auto gaussian_record = std::make_shared<configs::GaussianTrajectorySmoothingConfig>();
  gaussian_record->sigma_time = 0.05;
  // Each call builds a fresh generator. The frequencies 0, -100 and 1e9 are finite, yet they are
  // still expected to be refused.
  auto toppra = [&](double frequency) {
    smooth_trajectory::TOPPRATrajectoryGenerator generator(mm.pin_robot(),
                                                           std::make_shared<configs::ToppraTrajectoryConfig>());
    generator.process_trajectory(path, {.control_frequency = frequency});
  };

  const std::vector<BadCall> cases = {
      {"set_joint_pos vector nan", [](MotionManager& m) { m.set_joint_pos(with_entry(3, kNaN)); }},
      {"set_joint_pos vector -inf", [](MotionManager& m) { m.set_joint_pos(with_entry(13, -kInf)); }},
      {"set_joint_pos mapping inf", [](MotionManager& m) { m.set_joint_pos(JointMap{{"L_arm_j2", kInf}}); }},
      {"MotionManager::fk nan", [](MotionManager& m) { m.fk({"L_ee"}, with_entry(0, kNaN)); }},
      {"compute_fk nan", [&](MotionManager&) { fk::compute_fk(robot, with_entry(5, kNaN), {"L_ee"}, true); }},
      {"compute_fk nan, no update", [&](MotionManager&) { fk::compute_fk(robot, with_entry(5, kNaN), {"L_ee"}, false); }},
      {"set_robot_qpos inf", [&](MotionManager&) { utils::set_robot_qpos(robot, with_entry(7, kInf)); }},
      {"check_collisions_at_state nan",
       [&](MotionManager&) { utils::check_collisions_at_state(robot, with_entry(2, kNaN)); }},
      {"pose position nan",
       [](MotionManager&) { utils::pose_from_position_rotation(Eigen::Vector3d(0.1, kNaN, 0.0), Eigen::Vector3d(0.0, 0.0, 0.0)); }},
      {"pose rpy inf",
       [](MotionManager&) { utils::pose_from_position_rotation(Eigen::Vector3d::Zero(), Eigen::Vector3d(0.0, kInf, 0.0)); }},
      {"pose quaternion nan",
       [](MotionManager&) { utils::pose_from_position_rotation(Eigen::Vector3d::Zero(), Eigen::Vector4d(kNaN, 0, 0, 0)); }},
      {"pose matrix nan",
       [](MotionManager&) {
         Eigen::Matrix3d r = Eigen::Matrix3d::Identity();
         r(2, 1) = kNaN;
         utils::pose_from_position_rotation(Eigen::Vector3d::Zero(), r);
       }},
      {"gaussian waypoint nan",
       [&](MotionManager&) {
         smooth_trajectory::GaussianTrajectorySmoothing smoother(mm.pin_robot(), gaussian_record);
         smoother.process_trajectory(nan_path);
       }},
      {"toppra frequency nan", [&](MotionManager&) { toppra(kNaN); }},
      {"toppra frequency inf", [&](MotionManager&) { toppra(kInf); }},
      {"toppra frequency 0", [&](MotionManager&) { toppra(0.0); }},
      {"toppra frequency -100", [&](MotionManager&) { toppra(-100.0); }},
      {"toppra frequency 1e9", [&](MotionManager&) { toppra(1e9); }},
  };

  // The arm is first moved off its start pose, so that a stray write by a refused call would show
  // up as a changed state.
  mm.set_joint_pos(with_entry(0, 0.3));
  const Eigen::VectorXd state = mm.get_joint_pos();
  // The joint vector, the initial configuration and the L_ee pose are snapshotted here and checked
  // again after every bad call.
  const JointMap initial = *mm.initial_joint_configuration();
  const auto pose = fk::get_frame_pose(robot, {"L_ee"}).at("L_ee");
  for (const BadCall& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Only the library's InvalidArgumentError passes. Throwing another class, or nothing at all,
    // fails the case.
    EXPECT_THROW(bad.call(mm), InvalidArgumentError);
    EXPECT_EQ(mm.get_joint_pos(), state);
    EXPECT_EQ(*mm.initial_joint_configuration(), initial);
    // The pose is read from the robot wrapper itself, which catches calls such as compute_fk and
    // set_robot_qpos that bypass the manager's joint vector.
    const auto now = fk::get_frame_pose(robot, {"L_ee"}).at("L_ee");
    EXPECT_TRUE(now.translation().allFinite() && now.is_approx(pose));
  }
}

// The cause an error carries, rethrown so its class can be tested.
template <typename Outer, typename Cause>
void expect_translated(const std::function<void()>& call) {
  // Passes only when call throws Outer, the thrown object also carries a std::nested_exception,
  // and that nested exception is a Cause. Throwing nothing is reported, and any other class
  // escapes the try and fails the test.
  try {
    call();
    ADD_FAILURE() << "no error";
  } catch (const Outer& e) {
    // The cross-cast is needed because Outer itself need not derive from std::nested_exception; it
    // succeeds only on an object that carries a nested exception.
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    ASSERT_NE(nested, nullptr) << "the engine's error is not kept as the cause";
    EXPECT_THROW(nested->rethrow_nested(), Cause);
  }
}

TEST(EngineErrors, ReachCallersAsTheLibrarysClassesWithTheirCause) {
  const auto owner = manager();
  MotionManager& mm = *owner;
  utils::RobotWrapper& robot = *mm.pin_robot();
  // This vector has one entry more than the 14 the valid vectors above use, so the engine layer's
  // size check is what throws.
  const Eigen::VectorXd wrong_size = Eigen::VectorXd::Zero(15);
  using WrongSize = platform::rigid::InvalidArgumentError;
  // Both update flags of compute_fk are covered.
  expect_translated<InvalidArgumentError, WrongSize>([&] { fk::compute_fk(robot, wrong_size, {"L_ee"}, true); });
  expect_translated<InvalidArgumentError, WrongSize>([&] { fk::compute_fk(robot, wrong_size, {"L_ee"}, false); });
  expect_translated<InvalidArgumentError, WrongSize>([&] { utils::set_robot_qpos(robot, wrong_size); });
  expect_translated<InvalidArgumentError, WrongSize>([&] { utils::check_collisions_at_state(robot, wrong_size); });
  expect_translated<InvalidArgumentError, WrongSize>([&] { mm.fk({"L_ee"}, wrong_size); });
  // A missing URDF, and below it a present URDF with a missing SRDF, must both reach the caller as
  // the library's FileNotFoundError with the URDF layer's class as the cause.
  expect_translated<FileNotFoundError, platform::urdf::FileNotFoundError>(
      [] { utils::load_robot("/nonexistent/robot.urdf", std::nullopt); });
  expect_translated<FileNotFoundError, platform::urdf::FileNotFoundError>(
      [] { utils::load_robot(std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/two_arms.urdf", "/nonexistent/robot.srdf"); });
}

}  // namespace
}  // namespace plenix
