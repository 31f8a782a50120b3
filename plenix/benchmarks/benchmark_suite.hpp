#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "plenix/benchmarks/group_runner.hpp"
#include "plenix/benchmarks/test_data.hpp"

namespace plenix {
class MotionManager;
}

namespace plenix::benchmarks {

/// The timed benchmark tests of one MotionManager, bundled into the five groups. Verbose
/// lines (and the global IK error lines, always) go to `out`.
class BenchmarkSuite : public GroupRunner {
 public:
  BenchmarkSuite(MotionManager& motion_manager, int iterations = 2, bool verbose = false,
                 std::ostream& out = std::cout);

  MotionManager& mm;
  int iterations;
  bool verbose;
  BenchmarkTestData test_data;
  std::optional<double> last_core_operation_time;
  const double POSITION_ERROR_THRESHOLD = 0.05;
  const double CONFIG_ERROR_THRESHOLD = 0.1;

  /// Runs `test` `iterations` times: its core time (or the whole call's) and outcome per
  /// iteration; an error that leaves it gives infinity and false.
  TestResult _run_test(const std::string& test_name, const std::function<bool()>& test);

  GroupResults run_basic();
  GroupResults run_ik();
  GroupResults run_global_ik();
  GroupResults run_plan();
  GroupResults run_smooth_trajectory();
  GroupResults run_group(const std::string& group) override;

  bool _test_forward_kinematics();
  bool _test_collision_checking();
  bool _test_local_ik(const std::string& ik_type);
  bool _test_global_ik(const std::string& ik_type);
  bool _has_global_ik_solver(const std::string& ik_type) const;
  bool _test_planning(const std::string& planner_type);
  bool _test_trajectory_smoothing(const std::string& method);

 private:
  template <typename Call>
  auto timed(Call&& call);
  bool judge_interpolation_plan(const std::vector<JointConfig>& waypoints, const JointConfig& goal_config);
  std::ostream& out_;
};

}  // namespace plenix::benchmarks
