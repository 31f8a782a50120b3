/*
 * Lists the benchmark components this build provides and loads them in order into the package's
 * export list. When PLENIX_WITH_BENCHMARK_COMPONENTS is defined, each loader does nothing.
 * Otherwise each one throws MissingComponentError, which load_package turns into one warning line
 * and an empty list.
 */
#include "plenix/benchmarks/package.hpp"

#include "plenix/core/errors.hpp"

namespace plenix::benchmarks {
namespace {

#ifndef PLENIX_WITH_BENCHMARK_COMPONENTS
// The lambda captures the unit name by value, so the message is still available when load runs
// long after this call returns.
Component unavailable(std::string name, std::string unit) {
  return {std::move(name), [unit] {
            throw MissingComponentError("benchmark component '" + unit + "' is not built into this library");
          }};
}
#endif

}  // namespace

std::vector<Component> built_components() {
#ifdef PLENIX_WITH_BENCHMARK_COMPONENTS
  // Linked into the library: nothing can be missing.
  const auto linked = [] {};
  return {{"BenchmarkRunner", linked}, {"BenchmarkSuite", linked}, {"ALL_ROBOT_TYPES", linked}};
#else
  // Builds without PLENIX_WITH_BENCHMARK_COMPONENTS carry none of the three.
  return {unavailable("BenchmarkRunner", "benchmark_runner"), unavailable("BenchmarkSuite", "benchmark_suite"),
          unavailable("ALL_ROBOT_TYPES", "test_data")};
#endif
}

std::vector<std::string> load_package(const std::vector<Component>& components, std::ostream& out) {
  std::vector<std::string> exports;
  try {
    for (const auto& component : components) {
      component.load();
      exports.push_back(component.name);
    }
  } catch (const MissingComponentError& e) {
    out << "Warning: Could not import benchmark components: " << e.what() << std::endl;
    // Names loaded before the failing component are dropped as well, so the result holds either
    // every name or none.
    exports.clear();
  }
  return exports;
}

}  // namespace plenix::benchmarks
