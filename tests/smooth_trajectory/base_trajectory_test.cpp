/*
 * Tests the shared trajectory base through ForwardingProcessor, a subclass whose
 * process_trajectory only forwards to the base. make_processor builds it on the generic test robot
 * with a default Gaussian record and the type name "test". The three tests check waypoint
 * validation, config replacement, and that the base's own process_trajectory refuses to run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/core/errors.hpp"
#include "plenix/smooth_trajectory/base_trajectory.hpp"
#include "test_robot.hpp"

namespace plenix::smooth_trajectory {
namespace {

// Calls the base's own process_trajectory, as a derived class may do explicitly.
class ForwardingProcessor : public BaseTrajectory {
 public:
  using BaseTrajectory::BaseTrajectory;
  TrajectoryResult process_trajectory(const Eigen::MatrixXd& waypoints, const ProcessOptions& options) override {
    return BaseTrajectory::process_trajectory(waypoints, options);
  }
};

ForwardingProcessor make_processor(int dof) {
  return ForwardingProcessor(testing::make_robot(dof), std::make_shared<configs::GaussianTrajectorySmoothingConfig>(),
                             "test");
}

TEST(BaseTrajectory, ValidateWaypointsChecksRowsBeforeColumns) {
  const ForwardingProcessor processor = make_processor(14);
  EXPECT_EQ(processor.dof(), 14);
  struct Case {
    Eigen::Index rows, cols;
    const char* message;
  };
  // The row check wins: a 1 x 15 matrix is wrong on both counts but reports the waypoint count,
  // not the DOF.
  for (const Case& c : {Case{1, 14, "At least two waypoints are required"},
                        Case{0, 14, "At least two waypoints are required"},
                        Case{1, 15, "At least two waypoints are required"},
                        Case{5, 7, "Waypoints have 7 DOF, expected 14"},
                        Case{2, 15, "Waypoints have 15 DOF, expected 14"}}) {
    try {
      processor.validate_waypoints(Eigen::MatrixXd::Zero(c.rows, c.cols));
      ADD_FAILURE() << "no error for " << c.rows << " x " << c.cols;
    } catch (const InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A NaN entry passes, so validation checks only the matrix shape and not the values.
  Eigen::MatrixXd with_nan = Eigen::MatrixXd::Zero(2, 14);
  with_nan(1, 3) = std::nan("");
  EXPECT_NO_THROW(processor.validate_waypoints(with_nan));
}

TEST(BaseTrajectory, ConfigIsHeldByReferenceAndReplacedWithoutSideEffects) {
  ForwardingProcessor processor = make_processor(3);
  EXPECT_EQ(processor.get_trajectory_type(), "test");
  auto other = std::make_shared<configs::RuckigTrajectorySmoothingConfig>();
  // update_config swaps the held variant to a Ruckig record even though the processor was built
  // with a Gaussian one. The checks below show that the same object is held, not a copy, and that
  // the DOF taken from the robot is untouched.
  processor.update_config(other);
  const auto* held = std::get_if<std::shared_ptr<configs::RuckigTrajectorySmoothingConfig>>(&processor.get_config());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->get(), other.get());
  EXPECT_EQ(processor.dof(), 3);
}

TEST(BaseTrajectory, BaseProcessTrajectoryIsAbstract) {
  ForwardingProcessor processor = make_processor(2);
  try {
    // The forwarded call reaches the base implementation, which throws NotImplementedError with
    // the fixed message below.
    processor.process_trajectory(Eigen::MatrixXd::Zero(2, 2), {});
    ADD_FAILURE() << "no error";
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "Subclasses must implement process_trajectory()");
  }
}

}  // namespace
}  // namespace plenix::smooth_trajectory
