/*
 * Builds the benchmark program's command line with CLI11 and hands the parsed options to an entry
 * callback, which is run_benchmarks by default. run_command_line parses into local variables first
 * and copies them into the optional fields only when they were given, so an absent option stays
 * empty. run_benchmarks then chooses all-robots mode when no robot type is set, and the default
 * groups when none were named. Parse errors and failures inside the entry map to distinct exit
 * codes.
 */
#include "plenix/benchmarks/command_line.hpp"

#include <CLI/CLI.hpp>

#include <ostream>

#include "plenix/benchmarks/benchmark_runner.hpp"
#include "plenix/benchmarks/group_runner.hpp"
#include "plenix/benchmarks/test_data.hpp"
#include "plenix/core/text.hpp"

namespace plenix::benchmarks {
namespace {

constexpr const char* kProgram = "plenix-benchmark";

std::string epilog() {
  const std::string p = kProgram;
  const auto line = [&](const std::string& args, const std::string& comment) {
    std::string text = "    " + p + args;
    // Pads each example out to column 58 so the comments line up. A line already 58 or longer gets
    // a single space. For example, "    plenix-benchmark" is 20 characters and gets 38 spaces.
    if (!comment.empty()) text += std::string(text.size() < 58 ? 58 - text.size() : 1, ' ') + comment;
    return text + "\n";
  };
  return "Command-line interface for plenix benchmarks.\n\nUsage:\n" + line("", "# all robots, all groups") +
         line(" --all-robots", "# explicit all-robots mode") + line(" --robot-type orun_1", "# single robot") +
         line(" --robot-type orun_1u --groups basic ik", "") + line(" --output results.json --iterations 5", "");
}

}  // namespace

void run_benchmarks(const BenchmarkCommandLine& options, std::ostream& out) {
  const std::vector<std::string> groups = options.groups ? *options.groups : default_groups();
  // Omitting both options also runs every robot, because a missing robot type is treated like the
  // flag.
  if (options.all_robots || !options.robot_type) {
    BenchmarkRunner runner({.iterations = options.iterations, .output_path = options.output, .verbose = options.verbose},
                           out);
    runner.run_all_robots(groups);
  } else {
    BenchmarkRunner runner({.robot_type = *options.robot_type,
                            .iterations = options.iterations,
                            .output_path = options.output,
                            .verbose = options.verbose},
                           out);
    runner.run_groups(groups);
  }
  out << "\nBenchmark results saved to: " << options.output << std::endl;
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const std::function<void(const BenchmarkCommandLine&, std::ostream&)>& entry) {
  CLI::App app("Run plenix performance benchmarks", kProgram);
  app.footer(epilog());
  BenchmarkCommandLine options;
  std::string robot_type;
  std::vector<std::string> groups;
  // IsMember rejects unknown robot types during parsing, so nothing runs for them.
  auto* robot = app.add_option("--robot-type", robot_type, "Single robot config to benchmark")
                    ->check(CLI::IsMember(ALL_ROBOT_TYPES));
  auto* all = app.add_flag("--all-robots", options.all_robots, "Run benchmarks for all 9 robot configs");
  // The exclusion is set both ways, so the pair is rejected whichever order they appear in.
  robot->excludes(all);
  all->excludes(robot);
  app.add_option("--output", options.output, "Output JSON file for results (default: benchmark_results.json)");
  app.add_option("--iterations", options.iterations, "Number of iterations per benchmark test (default: 3)");
  // expected(1, -1) lets one occurrence take several names. TakeAll keeps the values of repeated
  // occurrences, so "--groups basic --groups ik" yields both groups.
  app.add_option("--groups", groups,
                 "Benchmark groups to run (default: all). Choices: " + format_names(default_groups()) +
                     " (repeating the option adds groups)")
      ->expected(1, -1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::IsMember(default_groups()));
  app.add_flag("--verbose", options.verbose, "Enable verbose output");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the error. A help request returns 0 and stays 0; every real
    // parse error becomes 2.
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : 2;
  }
  // The value is copied only when the option appeared, which keeps "not given" distinct from any
  // value.
  if (robot->count() > 0) options.robot_type = robot_type;
  if (!groups.empty()) options.groups = groups;
  // Any std::exception from the entry becomes exit status 1, with its message written to out, not
  // err.
  try {
    entry(options, out);
  } catch (const std::exception& e) {
    out << "Error running benchmarks: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace plenix::benchmarks
