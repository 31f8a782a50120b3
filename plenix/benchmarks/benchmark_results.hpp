#pragma once

#include <string>
#include <variant>
#include <vector>

#include "plenix/core/ordered_map.hpp"

namespace plenix::benchmarks {

/// Statistics of one benchmark test: one time (seconds; infinity for an iteration that
/// ended in an error) and one flag per iteration.
struct TestResult {
  std::vector<double> times;
  std::vector<bool> successes;
  int iterations = 0;
  bool operator==(const TestResult&) const = default;
};

/// Test name to result, in the order the tests ran.
using GroupResults = OrderedMap<std::string, TestResult>;

/// Stands in for a robot type whose manager failed to build or a group that failed.
struct ErrorRecord {
  std::string error;
  bool operator==(const ErrorRecord&) const = default;
};

/// Group name to results, in the order the groups first ran.
using SingleRobotResults = OrderedMap<std::string, GroupResults>;

using GroupEntry = std::variant<GroupResults, ErrorRecord>;
/// Group name to results or error, in the order of the requested groups.
using RobotResults = OrderedMap<std::string, GroupEntry>;

using RobotEntry = std::variant<RobotResults, ErrorRecord>;
/// Robot type to its results or error, in benchmark order.
using AllRobotResults = OrderedMap<std::string, RobotEntry>;

/// What a runner holds: the results of single-robot runs or of the last all-robot run.
using RunnerResults = std::variant<SingleRobotResults, AllRobotResults>;

}  // namespace plenix::benchmarks
