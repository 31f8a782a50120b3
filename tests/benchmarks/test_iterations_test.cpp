/*
 * Tests run_test_iterations, which calls a test body a given number of times and records a time
 * and a success flag for each call. A body that writes a core time into the shared optional has
 * that value recorded in place of the measured duration. The optional does not carry over from an
 * earlier iteration, and a throw of any type records infinity and a failure while the loop goes
 * on.
 */
#include "plenix/benchmarks/test_iterations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace plenix::benchmarks {
namespace {

TEST(TestIterations, EachIterationStandsAloneWhateverItThrows) {
  std::optional<double> core_time;
  // One behaviour per iteration, in order.
  const std::vector<std::function<bool()>> behaviours = {
      [&] { core_time = 0.5; return true; },
      [] () -> bool { throw 42; },
      [] { return false; },  // no core time: the whole call's duration, not the 0.5 before
      [] () -> bool { throw std::runtime_error("boom"); },
      [&] { core_time = 0.0; return false; },
  };
  std::size_t call = 0;
  std::ostringstream out;
  const TestResult r = run_test_iterations("t", static_cast<int>(behaviours.size()), true, out, core_time,
                                           [&] { return behaviours[call++](); });
  ASSERT_EQ(r.times.size(), behaviours.size());
  EXPECT_EQ(call, behaviours.size()) << "an exception of any type ends only its own iteration";
  EXPECT_EQ(r.times[0], 0.5);
  EXPECT_EQ(r.times[1], INFINITY);
  // Iteration 3 set no core time, so its measured duration is recorded; it is short, below the 0.5
  // left from iteration 1.
  EXPECT_TRUE(std::isfinite(r.times[2]) && r.times[2] < 0.5);
  EXPECT_EQ(r.times[3], INFINITY);
  EXPECT_EQ(r.times[4], 0.0) << "a reported core time of 0.0 counts";
  EXPECT_EQ(r.successes, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_EQ(r.iterations, 5);
  const std::string text = out.str();
  // A throw that is not a std::exception prints "unknown error"; a std::exception prints its
  // what() text, after the iteration's progress line.
  EXPECT_NE(text.find("  Running t iteration 2/5\n    Error in t: unknown error\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Error in t: boom\n"), std::string::npos);
}

TEST(TestIterations, NoIterationsCallNothing) {
  std::optional<double> core_time;
  std::ostringstream out;
  bool called = false;
  // With zero iterations the body is never called and nothing is printed, even with verbose set.
  const TestResult r = run_test_iterations("t", 0, true, out, core_time, [&] { return called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(r.times.empty() && r.successes.empty());
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace plenix::benchmarks
