/*
 * Exercises minimize_lbfgsb, a bound-constrained minimiser that takes an objective writing its
 * gradient into a caller-sized vector, a start point, lower and upper bounds and LbfgsbOptions,
 * and returns a MinimizeResult with x, fun, iterations, success and message. Most tests use the
 * two-variable Rosenbrock function under both line searches. Others build objectives that lie,
 * throw or wall off part of the box, to drive failed line searches, restarts, the stop flag and
 * the argument checks.
 */
#include "plenix/platform/optim/lbfgsb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "plenix/platform/optim/errors.hpp"

namespace plenix::platform::optim {
namespace {

// Rosenbrock with a = 1 - x0 and b = x1 - x0^2: value a^2 + 100 b^2 with its exact gradient, and
// its unconstrained minimum (1, 1) with value 0. At the common start (-1.2, 1.0), a = 2.2 and b =
// -0.44, so the value is 4.84 + 19.36 = 24.2, the figure the "no iteration" case expects.
double rosenbrock(const Eigen::VectorXd& x, Eigen::VectorXd& g) {
  const double a = 1.0 - x(0), b = x(1) - x(0) * x(0);
  g(0) = -2.0 * a - 400.0 * x(0) * b;
  g(1) = 200.0 * b;
  return a * a + 100.0 * b * b;
}

// Builds a two-entry dynamic vector, so table rows can spell points and bounds inline.
Eigen::VectorXd vec(double a, double b) { return Eigen::Vector2d(a, b); }

// One table row holds a problem, its iteration limit and the expected outcome; the sentinels named
// in the field comments switch off each optional check.
struct Case {
  std::string name;
  Eigen::VectorXd x0, lower, upper;
  int max_iterations;
  bool success;
  Eigen::VectorXd x;  // expected point (empty: not checked)
  double fun;         // expected value (NaN: not checked)
  int iterations;     // expected count (-1: not checked)
};

TEST(Lbfgsb, RosenbrockTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In "no iteration, projected" the start (3, 1) is clipped to the upper bound 2 in x0, giving a
  // = -1, b = -3 and value 1 + 900 = 901, so the expected result is the projected point, not the
  // raw start.
  const Case cases[] = {
      {"interior minimum", vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), 200, true, vec(1, 1), 0.0, -1},
      // x0 <= 0.5 forces the minimum onto the bound: (0.5, 0.25), value 0.25.
      {"minimum on a bound", vec(-1.2, 1.0), vec(-2, -2), vec(0.5, 2), 200, true, vec(0.5, 0.25), 0.25, -1},
      {"start outside the box is projected", vec(5.0, -5.0), vec(-2, -2), vec(2, 2), 200, true, vec(1, 1), 0.0, -1},
      {"start at the minimum", vec(1.0, 1.0), vec(-2, -2), vec(2, 2), 100, true, vec(1, 1), 0.0, 0},
      {"one iteration", vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), 1, false, {}, nan, 1},
      {"no iteration", vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), 0, false, vec(-1.2, 1.0), 24.2, 0},
      {"no iteration, projected", vec(3.0, 1.0), vec(-2, -2), vec(2, 2), 0, false, vec(2.0, 1.0), 901.0, 0},
  };
  // Every case runs once per line search, so both strategies must meet the same expectations.
  for (const LineSearch line_search : {LineSearch::more_thuente, LineSearch::backtracking})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (line_search == LineSearch::backtracking ? ", backtracking" : ", More-Thuente"));
    LbfgsbOptions options;
    options.max_iterations = c.max_iterations;
    options.line_search = line_search;
    const MinimizeResult r = minimize_lbfgsb(rosenbrock, c.x0, c.lower, c.upper, options);
    EXPECT_EQ(r.success, c.success) << r.message;
    if (c.x.size() > 0) {
      EXPECT_LT((r.x - c.x).norm(), 1e-4) << r.x.transpose();
    }
    if (!std::isnan(c.fun)) {
      EXPECT_NEAR(r.fun, c.fun, 1e-7);
    }
    if (c.iterations >= 0) {
      EXPECT_EQ(r.iterations, c.iterations);
    }
    // Whatever the outcome, the returned point must lie inside the box, limits included.
    EXPECT_TRUE((r.x.array() >= c.lower.array()).all() && (r.x.array() <= c.upper.array()).all());
    Eigen::VectorXd g(2);
    // The reported value must be the objective at the reported point, not a value left over from
    // another trial step.
    EXPECT_DOUBLE_EQ(r.fun, rosenbrock(r.x, g));
  }
}

// (x - 2)^2 with a step of 1e6 above x = 1.5, as a collision penalty adds it.
double walled(const Eigen::VectorXd& x, Eigen::VectorXd& g) {
  g(0) = 2.0 * (x(0) - 2.0);
  return (x(0) - 2.0) * (x(0) - 2.0) + (x(0) > 1.5 ? 1e6 : 0.0);
}

TEST(Lbfgsb, BacktrackingHalvesAStepThatRises) {
  // The box [-10, 10] does not bind; at 0.8 the gradient is 2 (0.8 - 2) = -2.4, so descent points
  // towards larger x.
  const Eigen::VectorXd lower = Eigen::VectorXd::Constant(1, -10.0), upper = Eigen::VectorXd::Constant(1, 10.0);
  LbfgsbOptions options{.max_iterations = 1, .line_search = LineSearch::backtracking};
  // The first step has unit length: 0.8 -> 1.8 lands beyond the step, 0.8 -> 1.3 does not.
  const MinimizeResult one = minimize_lbfgsb(walled, Eigen::VectorXd::Constant(1, 0.8), lower, upper, options);
  // The half step gives (1.3 - 2)^2 = 0.49, while the full step to 1.8 would cost 0.04 + 1e6.
  EXPECT_DOUBLE_EQ(one.x(0), 1.3);
  EXPECT_DOUBLE_EQ(one.fun, 0.49);
  EXPECT_EQ(one.iterations, 1);
  EXPECT_FALSE(one.success);
  // At the step itself no shorter step decreases the value: the run ends there, unsuccessfully.
  options.max_iterations = 100;
  const MinimizeResult stuck = minimize_lbfgsb(walled, Eigen::VectorXd::Constant(1, 1.5), lower, upper, options);
  // Exact equality: no step is accepted, so the start comes back unchanged. At 1.5 itself the wall
  // is not yet added, because the test is x > 1.5, and the value there is 0.25.
  EXPECT_EQ(stuck.x(0), 1.5);
  EXPECT_FALSE(stuck.success);
  EXPECT_EQ(stuck.message, "the line search routine reached the maximum number of iterations");
}

TEST(Lbfgsb, ConvergedRunsAreSuccessfulEvenAtTheLimit) {
  // Find how many iterations an interior run needs, then allow exactly that many: the
  // convergence test met at the last allowed iteration still counts as success.
  const MinimizeResult free = minimize_lbfgsb(rosenbrock, vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), {.max_iterations = 500});
  // ASSERT ends the test here if this run fails, since its iteration count sets the limits of the
  // two runs below.
  ASSERT_TRUE(free.success);
  const MinimizeResult exact =
      minimize_lbfgsb(rosenbrock, vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), {.max_iterations = free.iterations});
  EXPECT_TRUE(exact.success) << exact.message;
  EXPECT_EQ(exact.iterations, free.iterations);
  const MinimizeResult short_run =
      minimize_lbfgsb(rosenbrock, vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), {.max_iterations = free.iterations - 1});
  EXPECT_FALSE(short_run.success);
  // One iteration short of convergence, the run ends with the plain limit message rather than a
  // line-search message.
  EXPECT_EQ(short_run.message, "iteration limit");
}

TEST(Lbfgsb, FailedLineSearchEndsUnsuccessfullyAtTheLastIterate) {
  // A flat value with a non-zero gradient: no step ever decreases the objective.
  auto inconsistent = [](const Eigen::VectorXd& x, Eigen::VectorXd& g) {
    // The gradient points towards (5, 5) while the value stays constant, so no trial step shows a
    // decrease.
    g = x - Eigen::VectorXd::Constant(x.size(), 5.0);
    return 1.0;
  };
  const MinimizeResult r = minimize_lbfgsb(inconsistent, vec(0.0, 0.0), vec(-10, -10), vec(10, 10));
  EXPECT_FALSE(r.success);
  EXPECT_NE(r.message.find("line search"), std::string::npos) << r.message;
  // A failure in the very first line search returns the start unchanged, with zero iterations
  // counted.
  EXPECT_EQ(r.x, vec(0.0, 0.0));
  EXPECT_EQ(r.fun, 1.0);
  EXPECT_EQ(r.iterations, 0);
}

TEST(Lbfgsb, FailedLineSearchAfterTheFirstIterationRestartsWithAFreshMemory) {
  // From the 8th evaluation on, every new point looks useless until the run evaluates a point
  // it has seen before, as a restart from the last accepted iterate does.
  std::vector<Eigen::VectorXd> seen;
  int calls = 0;
  bool poisoned = false, restarted = false;
  auto objective = [&](const Eigen::VectorXd& x, Eigen::VectorXd& g) {
    // known must be computed before the push, or every point would count as already seen.
    const bool known = std::find(seen.begin(), seen.end(), x) != seen.end();
    seen.push_back(x);
    // The 8th call switches the poison on. The first repeated point after that switches it off for
    // good, because calls only grows, and records that a restart happened.
    if (++calls == 8) poisoned = true;
    if (poisoned && known) {
      poisoned = false;
      restarted = true;
    }
    const double value = rosenbrock(x, g);
    // While poisoned, every value is raised by 1e6, so no new trial point can beat the last
    // accepted one.
    return poisoned ? value + 1e6 : value;
  };
  const MinimizeResult r = minimize_lbfgsb(objective, vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), {.max_iterations = 200});
  EXPECT_TRUE(restarted);
  // After the restart the run must still converge to (1, 1).
  EXPECT_TRUE(r.success) << r.message;
  EXPECT_LT((r.x - vec(1, 1)).norm(), 1e-4) << r.x.transpose();
}

TEST(Lbfgsb, StepToTheBoxEdgeMustDecreaseTheObjective) {
  // Falling towards the upper bound 2, but worthless from 1.5 on: the line search extrapolates
  // to the bound, which must not be taken.
  auto cliff = [](const Eigen::VectorXd& x, Eigen::VectorXd& g) {
    // The gradient claims descent to the right everywhere, but the value jumps from just under
    // -1.5 to 100 at x = 1.5.
    g(0) = -1.0;
    return x(0) < 1.5 ? -x(0) : 100.0;
  };
  const Eigen::VectorXd zero = Eigen::VectorXd::Zero(1), two = Eigen::VectorXd::Constant(1, 2.0);
  const MinimizeResult r = minimize_lbfgsb(cliff, zero, zero, two);
  // The run fails, but it must keep a point left of the cliff whose value is no worse than the
  // start value 0.
  EXPECT_FALSE(r.success);
  EXPECT_LT(r.x(0), 1.5);
  EXPECT_LE(r.fun, 0.0);
}

TEST(Lbfgsb, ObjectiveErrorsReachTheCaller) {
  int calls = 0;
  auto failing = [&](const Eigen::VectorXd& x, Eigen::VectorXd& g) {
    // The third evaluation throws; the exception must leave minimize_lbfgsb with its type intact.
    if (++calls == 3) throw std::domain_error("objective broke");
    return rosenbrock(x, g);
  };
  EXPECT_THROW(minimize_lbfgsb(failing, vec(-1.2, 1.0), vec(-2, -2), vec(2, 2)), std::domain_error);
}

TEST(Lbfgsb, StopRequestEndsTheRunBeforeItsNextEvaluation) {
  std::atomic<bool> stop{false};
  int calls = 0;
  auto stopping = [&](const Eigen::VectorXd& x, Eigen::VectorXd& g) {
    // The flag is raised inside the 5th evaluation; calls == 5 at the end shows that no evaluation
    // ran after it.
    if (++calls == 5) stop = true;
    return rosenbrock(x, g);
  };
  const MinimizeResult r = minimize_lbfgsb(stopping, vec(-1.2, 1.0), vec(-2, -2), vec(2, 2), {}, &stop);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, "stopped");
  EXPECT_GT(r.iterations, 0);
  Eigen::VectorXd g(2);
  // A stopped run still reports a point and value that belong together.
  EXPECT_DOUBLE_EQ(r.fun, rosenbrock(r.x, g));
  EXPECT_EQ(calls, 5);
}

TEST(Lbfgsb, BadProblemsAreRejected) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Bad {
    std::string name;
    Eigen::VectorXd x0, lower, upper;
    LbfgsbOptions options;
  };
  // Each row breaks one argument: the bound order, finite bounds and start, matching sizes, a
  // non-negative iteration limit and a non-zero history length.
  const Bad cases[] = {
      {"lower above upper", vec(0, 0), vec(-1, 1), vec(1, 0.5), {}},
      {"infinite bound", vec(0, 0), vec(-inf, -1), vec(1, 1), {}},
      {"NaN bound", vec(0, 0), vec(-1, -1), vec(nan, 1), {}},
      {"bounds of another size", vec(0, 0), Eigen::VectorXd::Constant(3, -1), vec(1, 1), {}},
      {"NaN start", vec(nan, 0), vec(-1, -1), vec(1, 1), {}},
      {"negative iteration limit", vec(0, 0), vec(-1, -1), vec(1, 1), {.max_iterations = -1}},
      {"no history", vec(0, 0), vec(-1, -1), vec(1, 1), {.history = 0}},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto counted = [&](const Eigen::VectorXd& x, Eigen::VectorXd& g) {
      ++calls;
      return rosenbrock(x, g);
    };
    EXPECT_THROW(minimize_lbfgsb(counted, c.x0, c.lower, c.upper, c.options), InvalidArgumentError);
    // Zero calls shows that the arguments are checked before the first evaluation.
    EXPECT_EQ(calls, 0);
  }
}

}  // namespace
}  // namespace plenix::platform::optim
