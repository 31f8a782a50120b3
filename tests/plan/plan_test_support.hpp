#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_loading.hpp"

namespace plenix::plan::testing {

inline std::string fixture(const std::string& name) { return std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/" + name; }

/// A robot from a fixture URDF with every collision pair (no SRDF).
inline std::shared_ptr<utils::RobotWrapper> fixture_robot(const std::string& name) {
  auto robot = utils::RobotWrapper::from_urdf(fixture(name));
  robot->collision_data = utils::process_collision_pairs(*robot->model, *robot->collision_model);
  return robot;
}

/// One slider joint "slide" in [-1, 1]; the block hits the fixed sphere for |slide| < 0.2.
inline std::shared_ptr<utils::RobotWrapper> blocked_slider() { return fixture_robot("plan/blocked_slider.urdf"); }

inline JointMap joints(const std::vector<std::string>& names, const std::vector<double>& values) {
  JointMap map;
  for (std::size_t i = 0; i < names.size(); ++i) map.insert_or_assign(names[i], values.at(i));
  return map;
}

inline JointMap slide_at(double x) { return joints({"slide"}, {x}); }

/// Every joint of `robot` at `values` (model order).
inline JointMap joints_of(const utils::RobotWrapper& robot, const Eigen::VectorXd& values) {
  const auto names = utils::get_joint_names(robot);
  return joints(names, std::vector<double>(values.data(), values.data() + values.size()));
}

/// The handle the benchmark plans on: the robot type with its hands, base and head locked
/// (17 joints, 14 on the orun_1u types). The manager owns the handle's derived files.
struct BenchmarkHandle {
  std::unique_ptr<MotionManager> manager;
  std::shared_ptr<utils::RobotWrapper> robot;
  bool upper_body = false;
};

inline BenchmarkHandle benchmark_handle(const std::string& robot_type) {
  MotionManagerOptions options{.robot_type = robot_type,
                               .init_global_ik = false,
                               .init_local_ik = false,
                               .init_planner = false,
                               .init_trajectory_generator = false,
                               .init_trajectory_smoother = false,
                               .init_visualizer = false,
                               .joint_regions_to_lock = std::vector<std::string>{"RIGHT_HAND", "LEFT_HAND", "BASE", "HEAD"}};
  BenchmarkHandle handle;
  handle.manager = std::make_unique<MotionManager>(options);
  handle.robot = handle.manager->pin_robot();
  handle.upper_body = robot_type.rfind("orun_1u", 0) == 0;
  return handle;
}

inline const std::vector<std::string>& all_robot_types() {
  static const std::vector<std::string> types{"orun_1",  "orun_1_k7m2",  "orun_1_gripper",
                                              "orun_1u", "orun_1u_k7m2", "orun_1u_gripper",
                                              "orun_1p", "orun_1p_k7m2", "orun_1p_gripper"};
  return types;
}

inline std::vector<std::string> arm_joint_names() {
  std::vector<std::string> names;
  for (const char* side : {"L", "R"})
    for (int i = 1; i <= 7; ++i) names.push_back(std::string(side) + "_arm_j" + std::to_string(i));
  return names;
}

/// Configurations 0 and 2 of the benchmark's test data (arms and torso, or arms only).
inline JointMap benchmark_config(int index, bool upper_body) {
  const std::vector<std::vector<double>> arms = {
      {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {},
      {0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0, -0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0}};
  std::vector<double> values = arms.at(static_cast<std::size_t>(index));
  if (upper_body && index == 0) {
    values[0] = 0.064;
    values[7] = -0.064;
  }
  JointMap map = joints(arm_joint_names(), values);
  if (!upper_body) {
    const std::vector<double> torso = index == 0 ? std::vector<double>{0.0, 0.0, 0.0} : std::vector<double>{0.1, 0.0, 0.05};
    map.insert_or_assign("torso_j1", torso[0]);
    map.insert_or_assign("torso_j2", torso[1]);
    map.insert_or_assign("torso_j3", torso[2]);
  }
  return map;
}

/// First state, counted from 0, at which the straight joint-space path through `plan`
/// collides when sampled every `step` (margin 0); nullopt when it never does.
inline std::optional<std::size_t> first_collision_along(utils::RobotWrapper& robot, const std::vector<JointMap>& plan,
                                                        double step = 0.005) {
  std::size_t tested = 0;
  for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
    const Eigen::VectorXd a = utils::get_qpos_from_joint_dict(robot, plan[i]);
    const Eigen::VectorXd b = utils::get_qpos_from_joint_dict(robot, plan[i + 1]);
    const int n = std::max(1, static_cast<int>(std::ceil((b - a).norm() / step)));
    for (int k = 0; k <= n; ++k, ++tested) {
      const Eigen::VectorXd q = a + (static_cast<double>(k) / n) * (b - a);
      if (utils::check_collisions_at_state(robot, q, 0.0, true).is_collision_present) return tested;
    }
  }
  return std::nullopt;
}

/// Every waypoint inside the joint limits (exactly, no rounding).
inline bool within_bounds(const utils::RobotWrapper& robot, const std::vector<JointMap>& plan) {
  const auto limits = utils::get_joint_position_limits(robot);
  for (const JointMap& waypoint : plan) {
    for (const auto& [name, value] : waypoint) {
      const auto [lower, upper] = limits.at(name);
      if (!(value >= lower && value <= upper)) return false;
    }
  }
  return true;
}

/// Largest absolute difference between two joint mappings over the keys of `a`.
inline double max_joint_difference(const JointMap& a, const JointMap& b) {
  double worst = 0.0;
  for (const auto& [name, value] : a) worst = std::max(worst, std::abs(value - b.at(name)));
  return worst;
}

/// The message of the `Error` that `f` raises; a marker text when it raises none.
template <typename Error, typename F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error of that kind)";
}

/// An IK solver that answers every call with a chosen result and records what it was given.
class StubIKSolver : public ik::BaseIKSolver {
 public:
  StubIKSolver(std::shared_ptr<utils::RobotWrapper> robot, ik::IKResult result)
      : ik::BaseIKSolver(robot, std::make_shared<configs::IKConfig>("stub"), Eigen::VectorXd::Zero(robot->nq())),
        result_(std::move(result)) {}

  ik::IKResult solve_ik(const ik::IKTargets& targets = {}) override {
    requests.push_back(targets.target_pose_dict.value_or(ik::TargetPoseMap{}));
    return next ? next(targets) : result_;
  }
  void set_joint_pos(const Eigen::VectorXd& qpos) override { positions.push_back(qpos); }
  std::string class_name() const override { return "StubIKSolver"; }

  std::vector<ik::TargetPoseMap> requests;
  std::vector<Eigen::VectorXd> positions;
  /// When set, answers instead of the fixed result.
  std::function<ik::IKResult(const ik::IKTargets&)> next;

 private:
  ik::IKResult result_;
};

/// Seeds OMPL once per test program, before any planner exists.
class SeedOMPLEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
};

}  // namespace plenix::plan::testing
