// How a calling program drives the benchmark tool without the command line.
#include <CLI/CLI.hpp>

#include <iostream>

#include "plenix/benchmarks/benchmark_runner.hpp"

int main(int argc, char** argv) {
  // The app declares no options, so CLI11 reports any extra argument as a parse error.
  CLI::App app(
      "Benchmarks orun_1 with every group (3 iterations, verbose) the way a calling program would, and writes "
      "example_benchmark_results.json in the working directory. Takes no options.",
      "plenix-benchmark-example");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the error; help gives 0 and every other parse failure ends
    // with status 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  std::cout << "🚀 Plenix Benchmark Example" << std::endl;
  std::cout << "==================================================" << std::endl;
  // The fields are in declaration order, as designated initializers require, and the relative
  // output path puts the JSON in the working directory.
  plenix::benchmarks::BenchmarkRunner runner(
      {.robot_type = "orun_1", .iterations = 3, .output_path = "example_benchmark_results.json", .verbose = true});
  std::cout << "\nRunning basic benchmarks..." << std::endl;
  runner.run_groups({"basic", "ik", "global_ik", "plan", "smooth_trajectory"});
  std::cout << "\n✅ Benchmark completed!" << std::endl;
  std::cout << "Check example_benchmark_results.json for detailed results." << std::endl;
  return 0;
}
