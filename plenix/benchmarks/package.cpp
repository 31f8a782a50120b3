#include "plenix/benchmarks/package.hpp"

#include "plenix/core/errors.hpp"

namespace plenix::benchmarks {
namespace {

Component unavailable(std::string name, std::string unit) {
  return {std::move(name), [unit] {
            throw MissingComponentError("benchmark component '" + unit + "' is not built into this library");
          }};
}

}  // namespace

std::vector<Component> built_components() {
  // Builds without PLENIX_WITH_BENCHMARK_COMPONENTS carry none of the three.
  return {unavailable("BenchmarkRunner", "benchmark_runner"), unavailable("BenchmarkSuite", "benchmark_suite"),
          unavailable("ALL_ROBOT_TYPES", "test_data")};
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
    exports.clear();
  }
  return exports;
}

}  // namespace plenix::benchmarks
