/*
 * Holds the five benchmark group names in default order, built once on first use, and checks names
 * against that list.
 */
#include "plenix/benchmarks/group_runner.hpp"

#include <algorithm>

namespace plenix::benchmarks {

const std::vector<std::string>& default_groups() {
  static const std::vector<std::string> groups = {"basic", "ik", "global_ik", "plan", "smooth_trajectory"};
  return groups;
}

bool is_group(const std::string& name) {
  const auto& groups = default_groups();
  return std::find(groups.begin(), groups.end(), name) != groups.end();
}

}  // namespace plenix::benchmarks
