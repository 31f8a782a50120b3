#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "plenix/benchmarks/benchmark_results.hpp"

namespace plenix::benchmarks {

/// The message text of the exception being handled ("unknown error" for one that is not
/// a std::exception). Call only inside a catch block.
std::string current_error_text();

/// Runs `test` `iterations` times. Each iteration's time is `core_time` when the test set
/// it (it is reset before every call), else the whole call's duration; its flag is the
/// test's outcome. Any exception that leaves the test, of whatever type, ends that
/// iteration only: infinity and false, with "    Error in {test_name}: {e}" when verbose.
TestResult run_test_iterations(const std::string& test_name, int iterations, bool verbose, std::ostream& out,
                               std::optional<double>& core_time, const std::function<bool()>& test);

}  // namespace plenix::benchmarks
