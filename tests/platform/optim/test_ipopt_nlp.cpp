/*
 * Drives solve_nlp, which takes an NlpProblem and a start point, with optional NlpOptions. The
 * problem holds variable and constraint bounds, an evaluate callback that fills objective,
 * gradient, constraints and a dense Jacobian, and a Hessian callback. The result carries an
 * NlpStatus that converged, limit_stop and to_string classify and name. Most tests reuse the hs071
 * programme. They cover its known optimum under exact and limited-memory Hessians, CPU-time and
 * iteration limits, infeasible and bound-only problems, exceptions from callbacks, argument checks
 * and concurrent solves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "plenix/platform/optim/ipopt_nlp.hpp"

namespace optim = plenix::platform::optim;

namespace {

// An infinite constraint bound makes a constraint one-sided, as in row 0 of hs071.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The classic four-variable test programme: min x0 x3 (x0 + x1 + x2) + x2
// s.t. x0 x1 x2 x3 >= 25, |x|^2 = 40, 1 <= x <= 5.
optim::NlpProblem hs071() {
  optim::NlpProblem p;
  p.x_lower = Eigen::Vector4d::Constant(1.0);
  p.x_upper = Eigen::Vector4d::Constant(5.0);
  // Row 0, the product, is bounded below only; row 1 has equal lower and upper bounds, which makes
  // |x|^2 = 40 an equality.
  p.g_lower = Eigen::Vector2d(25.0, 40.0);
  p.g_upper = Eigen::Vector2d(kInf, 40.0);
  p.evaluate = [](const Eigen::VectorXd& x, optim::NlpEvaluation& out) {
    out.objective = x(0) * x(3) * (x(0) + x(1) + x(2)) + x(2);
    // The comma initializer needs out.gradient to have exactly 4 entries and out.jacobian to be 2
    // by 4 before the call.
    out.gradient << x(3) * (2 * x(0) + x(1) + x(2)), x(0) * x(3), x(0) * x(3) + 1, x(0) * (x(0) + x(1) + x(2));
    out.constraints << x.prod(), x.squaredNorm();
    out.jacobian.row(0) << x(1) * x(2) * x(3), x(0) * x(2) * x(3), x(0) * x(1) * x(3), x(0) * x(1) * x(2);
    out.jacobian.row(1) = 2 * x.transpose();
  };
  p.hessian = [](const Eigen::VectorXd& x, double sigma, const Eigen::VectorXd& lambda, Eigen::MatrixXd& H) {
    // Lower triangle of sigma f'' + lambda_0 g_0'' + lambda_1 g_1''.
    H(0, 0) = sigma * 2 * x(3) + 2 * lambda(1);
    // The squared-norm constraint adds 2 lambda_1 to every diagonal entry.
    H(1, 1) = H(2, 2) = H(3, 3) = 2 * lambda(1);
    // Only entries on or below the diagonal are written; the upper triangle is left alone.
    H(1, 0) = sigma * x(3) + lambda(0) * x(2) * x(3);
    H(2, 0) = sigma * x(3) + lambda(0) * x(1) * x(3);
    H(2, 1) = lambda(0) * x(0) * x(3);
    H(3, 0) = sigma * (2 * x(0) + x(1) + x(2)) + lambda(0) * x(1) * x(2);
    H(3, 1) = sigma * x(0) + lambda(0) * x(0) * x(2);
    H(3, 2) = sigma * x(0) + lambda(0) * x(0) * x(1);
  };
  return p;
}

// The start is inside the box but breaks the equality: 1 + 25 + 25 + 1 = 52, not 40.
const Eigen::Vector4d kHs071Start(1.0, 5.0, 5.0, 1.0);

}  // namespace

TEST(IpoptNlp, SolvesConstrainedProgrammeToKnownOptimum) {
  struct Case {
    const char* name;
    bool exact_hessian;
    optim::HessianUpdate update;
  };
  const Case cases[] = {{"exact Hessian", true, optim::HessianUpdate::BFGS},
                        {"limited-memory BFGS", false, optim::HessianUpdate::BFGS},
                        {"limited-memory SR1", false, optim::HessianUpdate::SR1}};
  for (const Case& c : cases) {
    optim::NlpProblem problem = hs071();
    int hessian_calls = 0;
    // The original callback is copied first; calling problem.hessian from inside its own
    // replacement would recurse into the wrapper.
    const auto hessian = problem.hessian;
    problem.hessian = [&](const Eigen::VectorXd& x, double sigma, const Eigen::VectorXd& lambda, Eigen::MatrixXd& H) {
      ++hessian_calls;
      hessian(x, sigma, lambda, H);
    };
    optim::NlpOptions options;
    options.exact_hessian = c.exact_hessian;
    options.hessian_update = c.update;
    const optim::NlpResult r = optim::solve_nlp(problem, kHs071Start, options);
    EXPECT_EQ(r.status, optim::NlpStatus::Solve_Succeeded) << c.name;
    EXPECT_STREQ(optim::to_string(r.status), "Solve_Succeeded");
    EXPECT_NEAR(r.objective, 17.014017, 1e-5) << c.name;
    EXPECT_TRUE(r.x.isApprox(Eigen::Vector4d(1.0, 4.742999, 3.821150, 1.379408), 1e-5)) << c.name << r.x.transpose();
    ASSERT_EQ(r.constraints.size(), 2);
    EXPECT_NEAR(r.constraints(1), 40.0, 1e-6) << c.name;
    EXPECT_GT(r.iterations, 0) << c.name;
    // The counter shows that the Hessian callback runs with exact_hessian and never under the
    // limited-memory updates.
    EXPECT_EQ(hessian_calls > 0, c.exact_hessian) << c.name;
  }
}

TEST(IpoptNlp, CpuTimeLimitStopsTheSolve) {
  optim::NlpOptions options;
  // A zero CPU budget stops the solve before its first iteration, yet the result still carries a
  // 4-entry x.
  options.max_cpu_time = 0.0;
  const optim::NlpResult r = optim::solve_nlp(hs071(), kHs071Start, options);
  EXPECT_EQ(r.status, optim::NlpStatus::Maximum_CpuTime_Exceeded);
  EXPECT_STREQ(optim::to_string(r.status), "Maximum_CpuTime_Exceeded");
  EXPECT_TRUE(optim::limit_stop(r.status));
  EXPECT_FALSE(optim::converged(r.status));
  EXPECT_EQ(r.iterations, 0);
  EXPECT_EQ(r.x.size(), 4);
  // Negative and NaN budgets are rejected with invalid_argument.
  for (const double bad : {-1.0, std::nan("")}) {
    options.max_cpu_time = bad;
    EXPECT_THROW(optim::solve_nlp(hs071(), kHs071Start, options), std::invalid_argument) << bad;
  }
}

TEST(IpoptNlp, BoundOnlyProgrammeStopsOnItsBound) {
  // Rosenbrock with the unconstrained minimum (1, 1) cut off by x1 <= 0.5.
  optim::NlpProblem p;
  p.x_lower = Eigen::Vector2d(-2.0, -2.0);
  p.x_upper = Eigen::Vector2d(2.0, 0.5);
  // Empty constraint bounds give a bound-only programme, so evaluate fills only the objective and
  // gradient.
  p.g_lower.resize(0);
  p.g_upper.resize(0);
  p.evaluate = [](const Eigen::VectorXd& x, optim::NlpEvaluation& out) {
    out.objective = std::pow(1 - x(0), 2) + 100 * std::pow(x(1) - x(0) * x(0), 2);
    out.gradient << -2 * (1 - x(0)) - 400 * x(0) * (x(1) - x(0) * x(0)), 200 * (x(1) - x(0) * x(0));
  };
  const optim::NlpResult r = optim::solve_nlp(p, Eigen::Vector2d(-1.2, 0.0));
  EXPECT_TRUE(optim::converged(r.status)) << optim::to_string(r.status);
  EXPECT_NEAR(r.x(1), 0.5, 1e-6);
  EXPECT_NEAR(r.x(0), 0.7080, 1e-3);  // minimiser of (1 - a)^2 + 100 (0.5 - a^2)^2
}

TEST(IpoptNlp, ReportsStopsThatAreNotSolutions) {
  {
    // g(x) = x >= 2 with x in [0, 1] cannot be met.
    optim::NlpProblem p;
    p.x_lower = Eigen::VectorXd::Zero(1);
    p.x_upper = Eigen::VectorXd::Ones(1);
    // The single constraint asks for x0 >= 2, while the box allows at most x0 = 1.
    p.g_lower = Eigen::VectorXd::Constant(1, 2.0);
    p.g_upper = Eigen::VectorXd::Constant(1, kInf);
    p.evaluate = [](const Eigen::VectorXd& x, optim::NlpEvaluation& out) {
      out.objective = x(0) * x(0);
      out.gradient << 2 * x(0);
      out.constraints << x(0);
      out.jacobian << 1.0;
    };
    const optim::NlpResult r = optim::solve_nlp(p, Eigen::VectorXd::Constant(1, 0.5));
    // An infeasible stop counts neither as convergence nor as a limit stop.
    EXPECT_FALSE(optim::converged(r.status)) << optim::to_string(r.status);
    EXPECT_FALSE(optim::limit_stop(r.status));
  }
  {
    optim::NlpOptions options;
    options.max_iterations = 2;
    const optim::NlpResult r = optim::solve_nlp(hs071(), kHs071Start, options);
    EXPECT_EQ(r.status, optim::NlpStatus::Maximum_Iterations_Exceeded);
    EXPECT_TRUE(optim::limit_stop(r.status));
    EXPECT_EQ(r.x.size(), 4);
    EXPECT_LE(r.iterations, 2);
  }
}

TEST(IpoptNlp, IterationLimitCountsRestorationIterations) {
  // x0 + x1^2 >= 3 cannot be met in the unit box: the run ends in the feasibility
  // restoration, which finds the programme locally infeasible.
  optim::NlpProblem p;
  p.x_lower = Eigen::Vector2d::Zero();
  p.x_upper = Eigen::Vector2d::Ones();
  p.g_lower = Eigen::VectorXd::Constant(1, 3.0);
  p.g_upper = Eigen::VectorXd::Constant(1, kInf);
  p.evaluate = [](const Eigen::VectorXd& x, optim::NlpEvaluation& out) {
    out.objective = x.squaredNorm();
    out.gradient = 2 * x;
    out.constraints << x(0) + x(1) * x(1);
    out.jacobian << 1.0, 2 * x(1);
  };
  const Eigen::Vector2d start(0.5, 0.5);
  const optim::NlpResult free_run = optim::solve_nlp(p, start);
  // ASSERT because the loop below takes its bound from this run's iteration count.
  ASSERT_EQ(free_run.status, optim::NlpStatus::Infeasible_Problem_Detected);
  // Every limit below that run's count stops it at exactly that many iterations, those of
  // the restoration included, and at the same iterate every time.
  optim::NlpOptions options;
  for (int limit = 1; limit < free_run.iterations; ++limit) {
    options.max_iterations = limit;
    const optim::NlpResult r = optim::solve_nlp(p, start, options);
    EXPECT_EQ(r.status, optim::NlpStatus::Maximum_Iterations_Exceeded) << limit;
    EXPECT_EQ(r.iterations, limit);
    // A second solve with the same limit must return an identical iterate, so the stop point is
    // deterministic.
    EXPECT_EQ(optim::solve_nlp(p, start, options).x, r.x) << limit;
  }
}

TEST(IpoptNlp, EvaluationErrorIsRaisedAgain) {
  optim::NlpProblem p = hs071();
  int calls = 0;
  const auto inner = p.evaluate;
  p.evaluate = [&](const Eigen::VectorXd& x, optim::NlpEvaluation& out) {
    // The third evaluation throws. The try/catch inside EXPECT_THROW checks that the message
    // arrives unchanged, then rethrows so EXPECT_THROW still sees the type.
    if (++calls == 3) throw std::runtime_error("model broke");
    inner(x, out);
  };
  EXPECT_THROW(
      {
        try {
          optim::solve_nlp(p, kHs071Start);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "model broke");
          throw;
        }
      },
      std::runtime_error);
  optim::NlpProblem q = hs071();
  // A Hessian callback that always throws; the solve must still end by raising std::runtime_error.
  q.hessian = [](const Eigen::VectorXd&, double, const Eigen::VectorXd&, Eigen::MatrixXd&) {
    throw std::runtime_error("curvature broke");
  };
  EXPECT_THROW(optim::solve_nlp(q, kHs071Start), std::runtime_error);
  // The lock was released: the next solve runs.
  EXPECT_EQ(optim::solve_nlp(hs071(), kHs071Start).status, optim::NlpStatus::Solve_Succeeded);
}

TEST(IpoptNlp, RejectsInconsistentProgrammes) {
  struct Case {
    const char* name;
    void (*spoil)(optim::NlpProblem&, Eigen::VectorXd&);
  };
  // Each row spoils one part of hs071 or the start: crossed variable bounds, a NaN bound, crossed
  // constraint bounds (41 above the upper 40), mismatched sizes, a missing evaluate callback and
  // an infinite start entry.
  const Case cases[] = {
      {"lower above upper", [](optim::NlpProblem& p, Eigen::VectorXd&) { p.x_lower(2) = 6.0; }},
      {"NaN bound", [](optim::NlpProblem& p, Eigen::VectorXd&) { p.g_upper(1) = std::nan(""); }},
      {"constraint bounds crossed", [](optim::NlpProblem& p, Eigen::VectorXd&) { p.g_lower(1) = 41.0; }},
      {"start size", [](optim::NlpProblem&, Eigen::VectorXd& x0) { x0 = Eigen::Vector3d::Ones(); }},
      {"bound sizes", [](optim::NlpProblem& p, Eigen::VectorXd&) { p.g_upper = Eigen::Vector3d::Ones(); }},
      {"no evaluation", [](optim::NlpProblem& p, Eigen::VectorXd&) { p.evaluate = nullptr; }},
      {"start not finite", [](optim::NlpProblem&, Eigen::VectorXd& x0) { x0(0) = kInf; }},
  };
  for (const Case& c : cases) {
    optim::NlpProblem p = hs071();
    Eigen::VectorXd x0 = kHs071Start;
    c.spoil(p, x0);
    EXPECT_THROW(optim::solve_nlp(p, x0), std::invalid_argument) << c.name;
  }
}

TEST(IpoptNlp, ConcurrentSolvesGiveTheSingleThreadAnswer) {
  const optim::NlpResult reference = optim::solve_nlp(hs071(), kHs071Start);
  std::vector<optim::NlpResult> results(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of results, and all threads are joined before any
  // element is read.
  for (auto& r : results) threads.emplace_back([&r] { r = optim::solve_nlp(hs071(), kHs071Start); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.status, reference.status);
    // Exact equality: concurrent solves must reproduce the single-thread iterate bit for bit.
    EXPECT_EQ(r.x, reference.x);
  }
}
