/*
 * Tests the QP front end and its quadprog-backed solver: the factory's name set, closed-form
 * problems whose optimum and multipliers can be worked by hand, status reports for non-convex and
 * infeasible problems, rejection of malformed input, and a randomised check against the optimality
 * conditions. Most cases start from least_distance and add bounds, equalities A x = b or
 * inequalities G x <= h before calling solve_qp, while the input and random tests call one
 * QuadprogSolver object directly. The multiplier convention the tests fix is H x + c + Gᵀy + Aᵀλ +
 * z = 0, with a bound multiplier z positive at an active upper bound and negative at an active
 * lower one.
 */
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include <Eigen/Cholesky>
#include <gtest/gtest.h>

#include "plenix/platform/qp/quadprog_solver.hpp"
#include "plenix/platform/qp/solver.hpp"

namespace qp = plenix::platform::qp;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// An infinite entry marks an absent bound or right-hand side, which the tests expect to be
// ignored; an upper bound of minus infinity is expected to be infeasible.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Minimises ½|x|² − targetᵀx, which is ½|x − target|² up to a constant, so the unconstrained
// answer is target and each constraint makes it a Euclidean projection that can be worked by hand.
qp::Problem least_distance(const VectorXd& target) {
  qp::Problem p;
  p.H = MatrixXd::Identity(target.size(), target.size());
  p.c = -target;
  return p;
}

}  // namespace

TEST(QpFrontEnd, OffersQuadprogOnlyAndRejectsOtherNames) {
  EXPECT_EQ(qp::available_solvers(), std::vector<std::string>{"quadprog"});
  EXPECT_EQ(qp::default_solver(), "quadprog");
  EXPECT_EQ(qp::make_solver("quadprog")->name(), "quadprog");
  EXPECT_THROW(qp::make_solver("osqp"), std::invalid_argument);
  // The empty name is not taken as the default: it throws like any unknown name.
  EXPECT_THROW(qp::make_solver(""), std::invalid_argument);
}

TEST(QpClosedForm, UnconstrainedMinimumSolvesTheNormalEquations) {
  MatrixXd M(3, 3);
  M << 4, 1, 0, 1, 3, 1, 0, 1, 2;
  qp::Problem p;
  p.H = M;
  p.c = VectorXd::LinSpaced(3, -1.0, 2.0);
  const qp::Solution s = qp::solve_qp(p);
  ASSERT_TRUE(s.solved());
  // From H x + c = 0; the objective check shows the reported value is ½xᵀHx + cᵀx with no
  // constant.
  const VectorXd expected = -M.ldlt().solve(p.c);
  EXPECT_LT((s.x - expected).norm(), 1e-12);
  EXPECT_NEAR(s.objective, 0.5 * expected.dot(M * expected) + p.c.dot(expected), 1e-12);
}

TEST(QpClosedForm, BoxClampsTheTargetAndSignsBoundMultipliers) {
  // Target (2, −3, 0.5, 7) clamped to [−1, 1], with the last entry free above, gives (1, −1, 0.5,
  // 7).
  qp::Problem p = least_distance(VectorXd::Map(std::vector<double>{2.0, -3.0, 0.5, 7.0}.data(), 4));
  p.lb = VectorXd::Constant(4, -1.0);
  p.ub = VectorXd::Constant(4, 1.0);
  p.ub(3) = kInf;  // unbounded above
  const qp::Solution s = qp::solve_qp(p);
  ASSERT_TRUE(s.solved());
  EXPECT_LT((s.x - VectorXd::Map(std::vector<double>{1.0, -1.0, 0.5, 7.0}.data(), 4)).norm(), 1e-12);
  // x + c + bound = 0: upper bound active on 0, lower bound on 1.
  EXPECT_NEAR(s.bound_multipliers(0), 1.0, 1e-12);
  // From −1 + 3 + z = 0, since c is minus the target; entry 0 likewise gives 1 − 2 + z = 0, so z =
  // 1.
  EXPECT_NEAR(s.bound_multipliers(1), -2.0, 1e-12);
  // Inactive bounds must give exactly zero, not merely a small value.
  EXPECT_EQ(s.bound_multipliers(2), 0.0);
  EXPECT_EQ(s.bound_multipliers(3), 0.0);
}

TEST(QpClosedForm, EqualityGivesTheMinimumNormPointOnTheHyperplane) {
  qp::Problem p = least_distance(VectorXd::Zero(4));
  p.A = MatrixXd::Ones(1, 4);
  p.b = VectorXd::Constant(1, 1.0);
  const qp::Solution s = qp::solve_qp(p);
  ASSERT_TRUE(s.solved());
  EXPECT_LT((s.x - VectorXd::Constant(4, 0.25)).norm(), 1e-12);
  // Stationarity x + λ·1 = 0 with x = 0.25 in every entry gives λ = −0.25.
  EXPECT_NEAR(s.eq_multipliers(0), -0.25, 1e-12);
}

TEST(QpClosedForm, HalfSpaceProjection) {
  const VectorXd a = VectorXd::Map(std::vector<double>{1.0, 2.0, -1.0}.data(), 3);
  const VectorXd g = VectorXd::Map(std::vector<double>{1.0, 1.0, 0.5}.data(), 3);
  for (const double h : {0.0, 1.0, 2.5, 10.0}) {
    qp::Problem p = least_distance(a);
    p.G = g.transpose();
    p.h = VectorXd::Constant(1, h);
    const qp::Solution s = qp::solve_qp(p);
    ASSERT_TRUE(s.solved()) << h;
    // Here gᵀa = 2.5 and |g|² = 2.25: h = 0 gives excess 2.5/2.25, h = 1 gives 1.5/2.25, h = 2.5
    // leaves the constraint just touching with a zero multiplier, and h = 10 leaves it inactive.
    const double excess = std::max(0.0, (g.dot(a) - h) / g.squaredNorm());
    EXPECT_LT((s.x - (a - excess * g)).norm(), 1e-12) << h;
    EXPECT_NEAR(s.ineq_multipliers(0), excess, 1e-12) << h;
  }
}

TEST(QpClosedForm, RedundantEqualityAndInfiniteInequalityAreIgnored) {
  qp::Problem p = least_distance(VectorXd::Zero(2));
  p.A.resize(2, 2);
  // The second row is twice the first and b is doubled with it, so the two equalities agree and
  // the answer is the minimum-norm point (0.5, 0.5) on x0 + x1 = 1.
  p.A << 1, 1, 2, 2;
  p.b = VectorXd::Constant(2, 1.0);
  p.b(1) = 2.0;
  p.G = MatrixXd::Identity(2, 2);
  p.h = VectorXd::Constant(2, kInf);
  const qp::Solution s = qp::solve_qp(p);
  ASSERT_TRUE(s.solved());
  EXPECT_LT((s.x - VectorXd::Constant(2, 0.5)).norm(), 1e-12);
}

TEST(QpClosedForm, SingularHessianIsRegularised) {
  // H = 0: a linear programme over a box, solved at the vertex.
  qp::Problem lp;
  lp.H = MatrixXd::Zero(2, 2);
  // Minimising x0 − x1 over [−1, 1]² puts x0 at its lower bound and x1 at its upper one.
  lp.c = VectorXd::Map(std::vector<double>{1.0, -1.0}.data(), 2);
  lp.lb = VectorXd::Constant(2, -1.0);
  lp.ub = VectorXd::Constant(2, 1.0);
  qp::Solution s = qp::solve_qp(lp);
  ASSERT_TRUE(s.solved());
  EXPECT_LT((s.x - VectorXd::Map(std::vector<double>{-1.0, 1.0}.data(), 2)).norm(), 1e-9);

  // Rank-one H: the free direction is settled by the bound.
  qp::Problem p;
  p.H = MatrixXd::Zero(2, 2);
  p.H(0, 0) = 1.0;
  // The objective ½x0² − 3x0 − x1 has its x0 minimum at 3, clipped to 2, and keeps falling in x1,
  // so only ub stops it.
  p.c = VectorXd::Map(std::vector<double>{-3.0, -1.0}.data(), 2);
  p.ub = VectorXd::Constant(2, 2.0);
  s = qp::solve_qp(p);
  ASSERT_TRUE(s.solved());
  EXPECT_LT((s.x - VectorXd::Map(std::vector<double>{2.0, 2.0}.data(), 2)).norm(), 1e-8);
}

TEST(QpClosedForm, IndefiniteHessianIsReportedNotConvex) {
  qp::Problem p;
  p.H = MatrixXd::Identity(2, 2);
  // H = diag(1, −1) must be reported even though x = 0 is a stationary point and no constraint is
  // given.
  p.H(1, 1) = -1.0;
  p.c = VectorXd::Zero(2);
  EXPECT_EQ(qp::solve_qp(p).status, qp::Status::kNotConvex);
}

struct InfeasibleCase {
  const char* name;
  qp::Problem problem;
};

TEST(QpClosedForm, InfeasibleProblemsReportNoSolution) {
  std::vector<InfeasibleCase> cases;
  {
    qp::Problem p = least_distance(VectorXd::Zero(2));
    p.G.resize(2, 2);
    p.G << 1, 0, -1, 0;  // x0 <= -1 and x0 >= 1
    p.h = VectorXd::Constant(2, -1.0);
    cases.push_back({"opposite half-spaces", p});
  }
  {
    qp::Problem p = least_distance(VectorXd::Zero(3));
    p.lb = VectorXd::Zero(3);
    p.ub = VectorXd::Zero(3);
    // Lower bound 1 above upper bound 0 on the last variable.
    p.lb(2) = 1.0;
    cases.push_back({"crossed bounds", p});
  }
  {
    qp::Problem p = least_distance(VectorXd::Zero(2));
    p.A.resize(2, 2);
    p.A << 1, 1, 2, 2;
    // x0 + x1 = 1 and 2x0 + 2x1 = 3 cannot both hold.
    p.b = VectorXd::Map(std::vector<double>{1.0, 3.0}.data(), 2);
    cases.push_back({"contradictory equalities", p});
  }
  {
    qp::Problem p = least_distance(VectorXd::Zero(2));
    p.A = MatrixXd::Ones(1, 2);
    p.b = VectorXd::Constant(1, 5.0);
    // With each entry at most 1 the sum reaches at most 2, short of 5.
    p.ub = VectorXd::Constant(2, 1.0);
    cases.push_back({"equality beyond the box", p});
  }
  {
    qp::Problem p = least_distance(VectorXd::Zero(2));
    p.G = MatrixXd::Zero(1, 2);
    // 0·x <= −1 holds for no x.
    p.h = VectorXd::Constant(1, -1.0);
    cases.push_back({"empty row with negative right-hand side", p});
  }
  {
    qp::Problem p = least_distance(VectorXd::Zero(2));
    p.ub = VectorXd::Constant(2, -kInf);
    cases.push_back({"upper bound at minus infinity", p});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(qp::solve_qp(c.problem).status, qp::Status::kInfeasible) << c.name;
  }
}

TEST(QpInput, MalformedProblemsAreRejected) {
  // A valid three-variable problem; each case below breaks exactly one thing, and solve must throw
  // rather than return a status.
  const auto base = [] {
    qp::Problem p = least_distance(VectorXd::Zero(3));
    p.G = MatrixXd::Identity(3, 3);
    p.h = VectorXd::Ones(3);
    return p;
  };
  std::vector<std::pair<const char*, qp::Problem>> cases;
  cases.push_back({"H not square", base()});
  cases.back().second.H = MatrixXd::Identity(3, 2);
  cases.push_back({"G columns", base()});
  cases.back().second.G = MatrixXd::Identity(3, 2);
  cases.push_back({"h rows", base()});
  cases.back().second.h = VectorXd::Ones(2);
  // A gets one row while b keeps size zero.
  cases.push_back({"A without b", base()});
  cases.back().second.A = MatrixXd::Ones(1, 3);
  cases.push_back({"lb size", base()});
  cases.back().second.lb = VectorXd::Zero(2);
  cases.push_back({"NaN in c", base()});
  cases.back().second.c(1) = std::nan("");
  cases.push_back({"NaN in h", base()});
  cases.back().second.h(0) = std::nan("");
  cases.push_back({"infinite H", base()});
  cases.back().second.H(0, 0) = kInf;
  qp::QuadprogSolver solver;
  for (const auto& [name, problem] : cases) {
    EXPECT_THROW(solver.solve(problem), std::invalid_argument) << name;
  }
}

// Random strictly convex problems with a known feasible point, checked against the
// optimality conditions; one solver instance serves all sizes in turn.
TEST(QpRandom, SolutionsSatisfyTheKktConditions) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> size(1, 14);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const auto random_matrix = [&](Eigen::Index rows, Eigen::Index cols) {
    return MatrixXd::NullaryExpr(rows, cols, [&] { return uniform(rng); }).eval();
  };
  qp::QuadprogSolver solver;
  qp::Solution s;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = size(rng);
    // An even count from 2 to 28; m_eq stays below n so A has fewer rows than columns.
    const int m_in = size(rng) * 2;
    const int m_eq = std::uniform_int_distribution<int>(0, n - 1)(rng);
    const MatrixXd M = random_matrix(n, n);
    const VectorXd x0 = random_matrix(n, 1);

    qp::Problem p;
    p.H = M.transpose() * M + 1e-3 * MatrixXd::Identity(n, n);
    p.c = 3.0 * random_matrix(n, 1);
    p.G = random_matrix(m_in, n);
    // A non-negative slack added to G x0 keeps x0 inside every inequality; b = A x0 and the box
    // around x0 below do the same for the equalities and bounds, so every trial is feasible.
    p.h = p.G * x0 + (0.2 * random_matrix(m_in, 1)).cwiseAbs();
    p.A = random_matrix(m_eq, n);
    p.b = p.A * x0;
    p.lb = x0 - (random_matrix(n, 1)).cwiseAbs();
    p.ub = x0 + (random_matrix(n, 1)).cwiseAbs();
    // Every third trial drops all lower bounds to exercise infinite entries.
    if (trial % 3 == 0) p.lb.setConstant(-kInf);

    // The same Solution object is reused across trials whose sizes differ.
    solver.solve(p, s);
    ASSERT_TRUE(s.solved()) << "trial " << trial << ": " << qp::to_string(s.status);
    const double tol = 1e-8;
    EXPECT_LE((p.G * s.x - p.h).maxCoeff(), tol) << trial;
    if (m_eq > 0) {
      EXPECT_LE((p.A * s.x - p.b).cwiseAbs().maxCoeff(), tol) << trial;
    }
    EXPECT_LE((p.lb - s.x).maxCoeff(), tol) << trial;
    EXPECT_LE((s.x - p.ub).maxCoeff(), tol) << trial;

    EXPECT_GE(s.ineq_multipliers.minCoeff(), -tol) << trial;
    const VectorXd ineq_slack = p.h - p.G * s.x;
    // Complementary slackness: a multiplier may be non-zero only where its inequality is tight.
    EXPECT_LE(s.ineq_multipliers.cwiseProduct(ineq_slack).cwiseAbs().maxCoeff(), 1e-7) << trial;
    for (int j = 0; j < n; ++j) {
      const double z = s.bound_multipliers(j);
      if (z > 0) {
        EXPECT_NEAR(s.x(j), p.ub(j), 1e-8) << trial;
      } else if (z < 0) {
        EXPECT_NEAR(s.x(j), p.lb(j), 1e-8) << trial;
      }
    }
    const VectorXd stationarity =
        p.H * s.x + p.c + p.G.transpose() * s.ineq_multipliers + p.A.transpose() * s.eq_multipliers +
        s.bound_multipliers;
    // The tolerance grows with the multiplier norm, since large multipliers magnify rounding in
    // Gᵀy.
    EXPECT_LE(stationarity.cwiseAbs().maxCoeff(), 1e-7 * (1.0 + s.ineq_multipliers.norm())) << trial;
  }
}
