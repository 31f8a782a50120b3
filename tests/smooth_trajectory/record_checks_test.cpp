/*
 * Checks that each of the three processors refuses absurd record values with an
 * InvalidArgumentError whose message names the field, and accepts nearby sane values. run builds a
 * closure that makes a fresh default record, applies one change, constructs the processor on a
 * two-joint test robot and runs it on three waypoints. Because construction happens inside the
 * closure, an error thrown by either the constructor or process_trajectory reaches the test loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/smooth_trajectory/gaussian_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"
#include "test_robot.hpp"

namespace plenix::smooth_trajectory {
namespace {

// Used as record values below, with infinity in both signs.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the processor from a record changed by `change` and runs it on a two-joint move.
template <class Processor, class Record>
std::function<void()> run(std::function<void(Record&)> change) {
  // The change is captured by value, so the closure stays valid after run returns and each call
  // rebuilds the record, robot and processor from scratch.
  return [change] {
    auto record = std::make_shared<Record>();
    change(*record);
    Processor processor(testing::make_robot(2), record);
    Eigen::MatrixXd waypoints(3, 2);
    waypoints << 0.0, 0.0, 0.5, -0.3, 1.0, 0.2;
    processor.process_trajectory(waypoints);
  };
}

using Toppra = configs::ToppraTrajectoryConfig;
using Ruckig = configs::RuckigTrajectorySmoothingConfig;
using Gaussian = configs::GaussianTrajectorySmoothingConfig;

// Each alias is run instantiated for one processor and its record type; calling it with a lambda
// gives the closure stored in a case.
const auto toppra = run<TOPPRATrajectoryGenerator, Toppra>;
const auto ruckig = run<RuckigTrajectorySmoothing, Ruckig>;
const auto gaussian = run<GaussianTrajectorySmoothing, Gaussian>;

// Absurd or meaningless record values end in an InvalidArgumentError naming the record's field,
// at once: none may allocate or run past the sample cap. The values beside them still work.
TEST(TrajectoryRecords, AbsurdValuesAreRefusedNamingTheField) {
  struct Case {
    const char* label;
    std::function<void()> call;
    const char* field;  // nullptr: accepted
  };
  // Accepted rows sit beside refused ones. sigma_time 0.05 works where 1e5 does not, and ruckig dt
  // 1e-4 works where 1e-7 does not. A toppra duration of 0 is taken rather than refused, and a
  // negative sigma_time ends in the no-filter path instead of an error. 1e-310 is a subnormal
  // double and is refused as a safety_factor just like 0.
  const Case cases[] = {
      {"gaussian sigma_time 1e300", gaussian([](Gaussian& r) { r.sigma_time = 1e300; }),
       "GaussianTrajectorySmoothingConfig.sigma_time"},
      {"gaussian sigma_time 1e5", gaussian([](Gaussian& r) { r.sigma_time = 1e5; }),
       "GaussianTrajectorySmoothingConfig.sigma_time"},
      {"gaussian sigma_time nan", gaussian([](Gaussian& r) { r.sigma_time = kNaN; }),
       "GaussianTrajectorySmoothingConfig.sigma_time"},
      {"gaussian control_frequency -inf", gaussian([](Gaussian& r) { r.control_frequency = -kInf; }),
       "GaussianTrajectorySmoothingConfig.control_frequency"},
      {"gaussian control_frequency 0", gaussian([](Gaussian& r) { r.control_frequency = 0.0; }),
       "GaussianTrajectorySmoothingConfig.control_frequency"},
      {"gaussian sigma_time 0.05", gaussian([](Gaussian& r) { r.sigma_time = 0.05; }), nullptr},
      {"gaussian sigma_time -1 (no filter)", gaussian([](Gaussian& r) { r.sigma_time = -1.0; }), nullptr},
      {"ruckig dt 1e-7", ruckig([](Ruckig& r) { r.dt = 1e-7; }), "RuckigTrajectorySmoothingConfig.dt"},
      {"ruckig dt 0", ruckig([](Ruckig& r) { r.dt = 0.0; }), "RuckigTrajectorySmoothingConfig.dt"},
      {"ruckig dt nan", ruckig([](Ruckig& r) { r.dt = kNaN; }), "RuckigTrajectorySmoothingConfig.dt"},
      {"ruckig safety_factor 1e300", ruckig([](Ruckig& r) { r.safety_factor = 1e300; }),
       "RuckigTrajectorySmoothingConfig.safety_factor"},
      {"ruckig safety_factor 0", ruckig([](Ruckig& r) { r.safety_factor = 0.0; }),
       "RuckigTrajectorySmoothingConfig.safety_factor"},
      {"ruckig safety_factor 1e-310", ruckig([](Ruckig& r) { r.safety_factor = 1e-310; }),
       "RuckigTrajectorySmoothingConfig.safety_factor"},
      {"ruckig safety_factor inf", ruckig([](Ruckig& r) { r.safety_factor = kInf; }),
       "RuckigTrajectorySmoothingConfig.safety_factor"},
      {"ruckig dt 1e-4", ruckig([](Ruckig& r) { r.dt = 1e-4; }), nullptr},
      {"toppra joint_acc_limits 0", toppra([](Toppra& r) { r.joint_acc_limits = 0.0; }),
       "ToppraTrajectoryConfig.joint_acc_limits"},
      {"toppra joint_acc_limits nan", toppra([](Toppra& r) { r.joint_acc_limits = kNaN; }),
       "ToppraTrajectoryConfig.joint_acc_limits"},
      {"toppra joint_acc_limits -inf", toppra([](Toppra& r) { r.joint_acc_limits = -kInf; }),
       "ToppraTrajectoryConfig.joint_acc_limits"},
      {"toppra duration -1", toppra([](Toppra& r) { r.duration = -1.0; }), "ToppraTrajectoryConfig.duration"},
      {"toppra duration inf", toppra([](Toppra& r) { r.duration = kInf; }), "ToppraTrajectoryConfig.duration"},
      {"toppra duration 1e5", toppra([](Toppra& r) { r.duration = 1e5; }), "ToppraTrajectoryConfig.duration"},
      {"toppra duration 0", toppra([](Toppra& r) { r.duration = 0.0; }), nullptr},
  };
  for (const Case& c : cases) {
    // A null field marks a value that must run through without any exception.
    if (c.field == nullptr) {
      EXPECT_NO_THROW(c.call()) << c.label;
      continue;
    }
    try {
      c.call();
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const InvalidArgumentError& error) {
      // Only a substring match is required, so the message may carry more text as long as it
      // contains the record and field name.
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << c.label << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace plenix::smooth_trajectory
