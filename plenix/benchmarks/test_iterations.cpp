/*
 * Times repeated runs of one benchmark test and records a time and a success flag for every
 * iteration. The shared core_time slot lets a test report the time of its core work in place of
 * the whole call's duration. current_error_text recovers the message of whatever exception ended
 * an iteration.
 */
#include "plenix/benchmarks/test_iterations.hpp"

#include <chrono>
#include <exception>
#include <limits>

namespace plenix::benchmarks {
namespace {

double now_seconds() {
  using Clock = std::chrono::steady_clock;
  // steady_clock is used so that wall-clock adjustments cannot change a measured difference. Only
  // differences of this value are meaningful.
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace

std::string current_error_text() {
  try {
    // Rethrows the exception currently being handled so it can be matched by type. Outside a catch
    // block, a bare throw calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

TestResult run_test_iterations(const std::string& test_name, int iterations, bool verbose, std::ostream& out,
                               std::optional<double>& core_time, const std::function<bool()>& test) {
  TestResult result;
  result.iterations = iterations;
  for (int i = 0; i < iterations; ++i) {
    if (verbose) out << "  Running " << test_name << " iteration " << i + 1 << "/" << iterations << std::endl;
    try {
      // Reset before each call so that a time set by an earlier iteration is not reused.
      core_time.reset();
      const double start = now_seconds();
      const bool outcome = test();
      const double end = now_seconds();
      // A core time set by the test takes precedence over the measured span.
      result.times.push_back(core_time ? *core_time : end - start);
      result.successes.push_back(outcome);
    } catch (...) {
      if (verbose) out << "    Error in " << test_name << ": " << current_error_text() << std::endl;
      result.times.push_back(std::numeric_limits<double>::infinity());
      result.successes.push_back(false);
    }
  }
  return result;
}

}  // namespace plenix::benchmarks
