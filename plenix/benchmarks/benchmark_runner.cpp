/*
 * Drives benchmark runs. An injected factory builds the motion manager of a robot type, and a
 * second factory builds a group runner over that manager. The runner then runs named groups,
 * prints tables and a summary through the markup console, and writes a results document.
 * run_groups works on the configured robot type and adds to the SingleRobotResults alternative of
 * results. run_all_robots walks ALL_ROBOT_TYPES, stores a failed manager or group as an
 * ErrorRecord, and replaces results with the AllRobotResults map. start_time is set at the start
 * of each run and gives the elapsed time used in the saved document and the summary.
 */
#include "plenix/benchmarks/benchmark_runner.hpp"

#include <chrono>

#include "plenix/benchmarks/benchmark_suite.hpp"
#include "plenix/benchmarks/console_report.hpp"
#include "plenix/benchmarks/results_file.hpp"
#include "plenix/benchmarks/test_iterations.hpp"
#include "plenix/benchmarks/test_data.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/markup.hpp"
#include "plenix/core/text.hpp"
#include "plenix/motion_manager.hpp"

namespace plenix::benchmarks {
namespace {

// Returns seconds since the epoch on the system clock as a double. start_time and elapsed() both
// use it, so their difference is the wall time of a run.
double wall_clock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}


// Each "─" is a multi-byte UTF-8 character, so the returned string has width characters but more
// bytes than width.
std::string rule(std::size_t width) {
  std::string line;
  for (std::size_t i = 0; i < width; ++i) line += "─";
  return line;
}

// If results holds all-robot data, it is replaced by an empty SingleRobotResults, so a
// single-robot run after run_all_robots drops that map. Otherwise groups from earlier single-robot
// runs are kept, and a group with the same name is overwritten.
SingleRobotResults& single_results(RunnerResults& results) {
  if (!std::holds_alternative<SingleRobotResults>(results)) results = SingleRobotResults{};
  return std::get<SingleRobotResults>(results);
}

}  // namespace

ManagerFactory default_manager_factory() {
  return [](const std::string& robot_type) {
    return std::make_shared<MotionManager>(MotionManagerOptions{
        .robot_type = robot_type,
        .init_visualizer = false,
        .apply_initial_joint_configuration = true,
        .joint_regions_to_lock = std::vector<std::string>{"RIGHT_HAND", "LEFT_HAND", "BASE", "HEAD"}});
  };
}

SuiteFactory default_suite_factory() {
  return [](MotionManager* manager, int iterations, bool verbose, std::ostream& out) -> std::unique_ptr<GroupRunner> {
    return std::make_unique<BenchmarkSuite>(*manager, iterations, verbose, out);
  };
}

// Colour codes are enabled only when out is std::cout itself and stdout asks for ANSI. A string
// stream or a file stream therefore always receives plain text.
BenchmarkRunner::BenchmarkRunner(BenchmarkRunnerOptions options, std::ostream& out, ManagerFactory manager_factory,
                                 SuiteFactory suite_factory)
    : robot_type(std::move(options.robot_type)),
      iterations(options.iterations),
      output_path(options.output_path && !options.output_path->empty() ? *options.output_path
                                                                        : "benchmark_results.json"),
      verbose(options.verbose),
      console(out, &out == &std::cout && MarkupConsole::stdout_wants_ansi()),
      results(SingleRobotResults{}),
      out_(out),
      manager_factory_(std::move(manager_factory)),
      suite_factory_(std::move(suite_factory)) {
  if (!verbose) disable_logging("plenix");
}

void BenchmarkRunner::setup_motion_manager(const std::string& requested) {
  const std::string type = requested.empty() ? robot_type : requested;
  if (verbose) console.print_plain("Initializing MotionManager for " + type + "...");
  auto manager = manager_factory_(type);  // built before the previous one is released
  motion_manager = std::move(manager);
  if (verbose) console.print_plain("✓ MotionManager initialized successfully");
}

// The default suite holds a reference to the manager behind this pointer, so the suite must be
// released before motion_manager is reset or replaced.
std::unique_ptr<GroupRunner> BenchmarkRunner::make_suite() {
  return suite_factory_(motion_manager.get(), iterations, verbose, out_);
}

void BenchmarkRunner::run_all() { run_groups(default_groups()); }

void BenchmarkRunner::run_groups(const std::vector<std::string>& groups) {
  // The clock starts before the manager is built, so the elapsed time includes building it.
  start_time = wall_clock();
  setup_motion_manager();
  auto suite = make_suite();
  console.print("\n[bold blue]🚀 Starting Plenix Benchmarks[/bold blue]");
  console.print("Robot: " + markup_escape(robot_type) + " | Iterations: " + std::to_string(iterations));
  console.print(rule(80));
  for (const auto& group : groups) {
    // An unknown name only prints a warning and is skipped; the remaining groups still run.
    if (!is_group(group)) {
      console.print("[red]Warning: Unknown group '" + markup_escape(group) + "'[/red]");
      continue;
    }
    console.print("\n[bold yellow]Running " + readable_label(group) + " Benchmarks[/bold yellow]");
    // This call is not wrapped in a try block, so an exception thrown by a group ends run_groups
    // before anything is saved.
    GroupResults group_results = suite->run_group(group);
    single_results(results).insert_or_assign(group, group_results);
    _print_group_results(group, group_results);
  }
  // The comparison table needs more than one requested name; unknown names count toward that
  // total.
  if (groups.size() > 1) _print_comprehensive_table();
  _save_results();
  _print_summary();
}

// Unlike run_groups, any exception from a group is caught and stored as an ErrorRecord holding its
// message, so the later groups of this robot still run.
RobotResults BenchmarkRunner::run_robot_groups(const std::string& robot, GroupRunner& suite,
                                               const std::vector<std::string>& groups) {
  RobotResults robot_results;
  for (const auto& group : groups) {
    if (!is_group(group)) {
      console.print("  [red]Unknown group '" + markup_escape(group) + "'[/red]");
      continue;
    }
    console.print("  [yellow]" + readable_label(group) + "[/yellow]");
    try {
      GroupResults group_results = suite.run_group(group);
      robot_results.insert_or_assign(group, group_results);
      _print_group_results(robot + " / " + group, group_results);
    } catch (...) {
      const std::string error = current_error_text();
      console.print("  [red]✗ " + markup_escape(group) + " failed: " + markup_escape(error) + "[/red]");
      robot_results.insert_or_assign(group, ErrorRecord{error});
    }
  }
  return robot_results;
}

void BenchmarkRunner::run_all_robots(const std::optional<std::vector<std::string>>& requested) {
  // An absent or empty list means the default groups.
  const std::vector<std::string> groups = requested && !requested->empty() ? *requested : default_groups();
  AllRobotResults all_robot_results;
  start_time = wall_clock();
  console.print("\n[bold blue]🚀 Plenix Full-Suite Benchmarks[/bold blue]");
  console.print("Robots: " + std::to_string(ALL_ROBOT_TYPES.size()) + " configs | Groups: " +
                markup_escape(format_names(groups)) + " | Iterations: " + std::to_string(iterations));
  console.print(rule(80));
  for (const auto& robot : ALL_ROBOT_TYPES) {
    console.print("\n[bold cyan]━━━ Robot: " + markup_escape(robot) + " ━━━[/bold cyan]");
    // If a manager fails to build, the robot is recorded as an ErrorRecord and skipped; no suite
    // is made for it.
    try {
      setup_motion_manager(robot);
    } catch (...) {
      const std::string error = current_error_text();
      console.print("[red]✗ Failed to initialize " + markup_escape(robot) + ": " + markup_escape(error) + "[/red]");
      all_robot_results.insert_or_assign(robot, ErrorRecord{error});
      continue;
    }
    auto suite = make_suite();
    all_robot_results.insert_or_assign(robot, run_robot_groups(robot, *suite, groups));
    // The suite is released before the manager because it references that manager. Dropping the
    // manager here also means only one robot's manager is alive at a time, since the next one is
    // built only after this.
    suite.reset();
    motion_manager.reset();
  }
  _print_all_robots_table(all_robot_results, groups);
  // results is replaced only after every robot has run, so any earlier single-robot results are
  // lost at this point, and the table above was printed from the local map.
  results = all_robot_results;
  _save_results(true);
  _print_summary(true, all_robot_results);
}

// Returns 0 when no run has started; a start_time of 0.0 is treated as unset as well.
double BenchmarkRunner::elapsed() const { return start_time && *start_time != 0.0 ? wall_clock() - *start_time : 0.0; }

void BenchmarkRunner::_save_results(bool multi_robot) {
  // A multi-robot document is labelled "all" instead of a robot type; results is saved whichever
  // alternative it holds.
  ResultsDocument document{.timestamp = iso_timestamp(std::chrono::system_clock::now()),
                           .robot_type = multi_robot ? "all" : robot_type,
                           .iterations = iterations,
                           .results = results};
  // total_duration stays unset when no run has started.
  if (start_time && *start_time != 0.0) document.total_duration = elapsed();
  save_results_file(output_path, results_file_text(document));
}

std::string BenchmarkRunner::_format_time(double time_seconds) const { return format_time(time_seconds); }

void BenchmarkRunner::_print_group_results(const std::string& group, const GroupResults& group_results) {
  print_group_results(console, group, group_results);
}

void BenchmarkRunner::_print_comprehensive_table() {
  // When results holds all-robot data, an empty map is printed instead, so std::get is never asked
  // for the wrong alternative.
  static const SingleRobotResults kNone;
  const auto* single = std::get_if<SingleRobotResults>(&results);
  print_comprehensive_table(console, single ? *single : kNone);
}

void BenchmarkRunner::_print_all_robots_table(const AllRobotResults& all_robot_results,
                                              const std::vector<std::string>& groups) {
  print_all_robots_table(console, all_robot_results, groups, ALL_ROBOT_TYPES);
}

void BenchmarkRunner::_print_summary(bool multi_robot, const std::optional<AllRobotResults>& all_robot_results) {
  // The all-robot map is used only for a multi-robot call that passes a non-empty map; every other
  // call prints the stored results, whichever alternative they hold.
  const bool use_all = multi_robot && all_robot_results && !all_robot_results->empty();
  print_summary(console, elapsed(), output_path, use_all ? RunnerResults(*all_robot_results) : results);
}

}  // namespace plenix::benchmarks
