#pragma once

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "plenix/benchmarks/benchmark_results.hpp"
#include "plenix/benchmarks/group_runner.hpp"
#include "plenix/benchmarks/markup_console.hpp"

namespace plenix {
class MotionManager;
}

namespace plenix::benchmarks {

/// Builds the manager of one robot type (default: viewer off, initial configuration
/// applied, the hands, base and head locked).
using ManagerFactory = std::function<std::shared_ptr<MotionManager>(const std::string& robot_type)>;
/// Builds the group runner over a manager (default: a BenchmarkSuite).
using SuiteFactory =
    std::function<std::unique_ptr<GroupRunner>(MotionManager* manager, int iterations, bool verbose, std::ostream& out)>;

ManagerFactory default_manager_factory();
SuiteFactory default_suite_factory();

struct BenchmarkRunnerOptions {
  std::string robot_type = "orun_1";
  int iterations = 2;
  /// Absent or empty: "benchmark_results.json" in the working directory.
  std::optional<std::string> output_path = std::nullopt;
  /// Off: the library's log output is switched off for the rest of the process.
  bool verbose = false;
};

/// Runs benchmark groups on one or all robot types, prints tables and a summary, and
/// writes the results file. Output goes to `out`, styled only on a terminal.
class BenchmarkRunner {
 public:
  explicit BenchmarkRunner(BenchmarkRunnerOptions options = {}, std::ostream& out = std::cout,
                           ManagerFactory manager_factory = default_manager_factory(),
                           SuiteFactory suite_factory = default_suite_factory());

  std::string robot_type;
  int iterations;
  std::string output_path;
  bool verbose;
  MarkupConsole console;
  RunnerResults results;
  std::optional<double> start_time;
  std::shared_ptr<MotionManager> motion_manager;

  void setup_motion_manager(const std::string& robot_type = "");
  void run_all();
  void run_groups(const std::vector<std::string>& groups);
  void run_all_robots(const std::optional<std::vector<std::string>>& groups = std::nullopt);
  void _save_results(bool multi_robot = false);

  std::string _format_time(double time_seconds) const;
  void _print_group_results(const std::string& group, const GroupResults& results);
  void _print_comprehensive_table();
  void _print_all_robots_table(const AllRobotResults& all_robot_results, const std::vector<std::string>& groups);
  void _print_summary(bool multi_robot = false, const std::optional<AllRobotResults>& all_robot_results = std::nullopt);

 private:
  std::unique_ptr<GroupRunner> make_suite();
  RobotResults run_robot_groups(const std::string& robot, GroupRunner& suite, const std::vector<std::string>& groups);
  double elapsed() const;

  std::ostream& out_;
  ManagerFactory manager_factory_;
  SuiteFactory suite_factory_;
};

}  // namespace plenix::benchmarks
