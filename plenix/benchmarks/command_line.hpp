#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace plenix::benchmarks {

/// The parsed options of the benchmark command line.
struct BenchmarkCommandLine {
  std::optional<std::string> robot_type;
  bool all_robots = false;
  std::string output = "benchmark_results.json";
  int iterations = 3;
  std::optional<std::vector<std::string>> groups;
  bool verbose = false;
};

/// Runs the benchmarks the options ask for: all robots unless a robot type is named, all
/// groups unless some are named; ends with "Benchmark results saved to: {output}".
void run_benchmarks(const BenchmarkCommandLine& options, std::ostream& out);

/// The `plenix-benchmark` program: parses the arguments and runs `entry`. Returns the exit
/// status: 0 on success, 2 for rejected arguments (nothing runs), 1 when the run fails
/// ("Error running benchmarks: {e}" on `out`).
int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const std::function<void(const BenchmarkCommandLine&, std::ostream&)>& entry = run_benchmarks);

}  // namespace plenix::benchmarks
