#pragma once

#include <string>
#include <vector>

#include "plenix/benchmarks/benchmark_results.hpp"

namespace plenix::benchmarks {

/// The five benchmark groups, in default order.
const std::vector<std::string>& default_groups();
/// True for exactly the five group names (case-sensitive).
bool is_group(const std::string& name);

/// Runs the benchmark groups of one robot type.
class GroupRunner {
 public:
  virtual ~GroupRunner() = default;
  /// The results of `group`, one of the five group names.
  virtual GroupResults run_group(const std::string& group) = 0;
};

}  // namespace plenix::benchmarks
