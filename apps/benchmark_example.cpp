// How a calling program drives the benchmark tool without the command line.
#include <iostream>

#include "plenix/benchmarks/benchmark_runner.hpp"

int main() {
  std::cout << "🚀 Plenix Benchmark Example" << std::endl;
  std::cout << "==================================================" << std::endl;
  plenix::benchmarks::BenchmarkRunner runner(
      {.robot_type = "orun_1", .iterations = 3, .output_path = "example_benchmark_results.json", .verbose = true});
  std::cout << "\nRunning basic benchmarks..." << std::endl;
  runner.run_groups({"basic", "ik", "global_ik", "plan", "smooth_trajectory"});
  std::cout << "\n✅ Benchmark completed!" << std::endl;
  std::cout << "Check example_benchmark_results.json for detailed results." << std::endl;
  return 0;
}
