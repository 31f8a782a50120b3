#pragma once

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "plenix/core/errors.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "plenix/motion_manager.hpp"
#include "tests/support/robot_stage.hpp"

namespace plenix::manager::testing {

// The spine of a manager: robot, initial configuration and locked joints; every later stage off.
inline MotionManagerOptions spine(std::optional<std::string> robot_type = "orun_1") {
  return test_support::robot_stage_only(std::move(robot_type));
}

// The message of the exception `call` throws, or "<no error>".
template <typename F>
std::string error_of(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A viewer on loopback that opens no browser.
struct QuietViewer {
  ScopedEnv port{"PLENIX_VIEWER_PORT", "0"};
  ScopedEnv no_browser{"PLENIX_NO_BROWSER", "1"};
};

// A solver with a chosen class name on the two-arm fixture; its solve_ik throws.
class NamedSolver : public ik::BaseIKSolver {
 public:
  explicit NamedSolver(std::string name)
      : BaseIKSolver(utils::RobotWrapper::from_urdf(std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/two_arms.urdf"),
                     std::make_shared<configs::LocalPinkIKConfig>(), Eigen::VectorXd::Zero(2)),
        name_(std::move(name)) {}
  std::string class_name() const override { return name_; }
  ik::IKResult solve_ik(const ik::IKTargets& = {}) override { throw RuntimeError("stub solver " + name_); }

 private:
  std::string name_;
};

// Steps of relative "pink" IK requests, each committed, towards fixed offsets of the hands;
// the largest distance left at the end.
inline double step_towards(MotionManager& mm, const ik::TargetPositionMap& offsets, int max_steps) {
  ik::TargetPositionMap goals;
  for (const auto& [frame, offset] : offsets)
    goals.insert_or_assign(frame, Eigen::VectorXd(mm.fk({frame}).at(frame).translation() + offset));
  auto remaining = [&] {
    ik::TargetPositionMap left;
    for (const auto& [frame, goal] : goals)
      left.insert_or_assign(frame, Eigen::VectorXd(goal - mm.fk({frame}).at(frame).translation()));
    return left;
  };
  auto distance = [&] {
    double worst = 0.0;
    for (const auto& [frame, offset] : remaining()) worst = std::max(worst, offset.norm());
    return worst;
  };
  for (int step = 0; step < max_steps && distance() > 1e-3; ++step) {
    const ik::IKResult result = mm.ik({.target_pos = remaining(), .relative = true, .type = "pink"});
    if (!result.joint_positions) break;
    mm.set_joint_pos(*result.joint_positions);
  }
  return distance();
}

// The relative targets of the local IK benchmark.
inline const ik::TargetPositionMap& hand_offsets() {
  static const ik::TargetPositionMap offsets{{"L_ee", Eigen::Vector3d(0.05, 0.02, 0.03)},
                                             {"R_ee", Eigen::Vector3d(0.05, -0.02, 0.03)}};
  return offsets;
}

}  // namespace plenix::manager::testing
