#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "plenix/platform/qp/quadprog_solver.hpp"

namespace qp = plenix::platform::qp;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {
// Counts operator new calls while armed (std::string, std::vector, ...).
thread_local bool g_counting = false;
thread_local int g_allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// After the first solve has sized the workspace, solving problems of the same
// shape must not touch the heap (Eigen aborts on allocation while disallowed).
TEST(QpAllocation, RepeatedSolvesOfOneSizeDoNotAllocate) {
  const int n = 14;
  const int m = 60;
  qp::Problem p;
  p.H = MatrixXd::Identity(n, n) * 2.0;
  p.H(0, 1) = p.H(1, 0) = 0.5;
  p.c = VectorXd::LinSpaced(n, -3.0, 3.0);
  p.G = MatrixXd::Zero(m, n);
  for (int i = 0; i < m; ++i) p.G(i, i % n) = (i % 2 == 0) ? 1.0 : -1.0;
  p.G.col(3).setConstant(0.1);
  p.h = VectorXd::Constant(m, 0.5);
  p.A = MatrixXd::Ones(1, n);
  p.b = VectorXd::Constant(1, 0.2);
  p.lb = VectorXd::Constant(n, -1.0);
  p.ub = VectorXd::Constant(n, 1.0);

  qp::QuadprogSolver solver;
  qp::Solution s;
  solver.solve(p, s);
  ASSERT_TRUE(s.solved());
  const VectorXd first = s.x;

  for (int round = 0; round < 5; ++round) {
    p.c.reverseInPlace();
    p.h.array() += 0.01;
    g_counting = true;
    Eigen::internal::set_is_malloc_allowed(false);
    solver.solve(p, s);
    Eigen::internal::set_is_malloc_allowed(true);
    g_counting = false;
    ASSERT_TRUE(s.solved());
    EXPECT_GT(s.iterations, 0);
  }
  EXPECT_EQ(g_allocations, 0);
  EXPECT_GT((s.x - first).norm(), 0.0);
}
