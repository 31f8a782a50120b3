/*
 * Names the solver statuses and checks a quadratic programme's shapes and entries, throwing
 * InvalidArgumentError with the message of the first check that fails.
 */
#include "plenix/platform/qp/problem.hpp"

#include <cmath>
#include <string>

#include "plenix/platform/qp/errors.hpp"

namespace plenix::platform::qp {

const char* to_string(Status status) {
  switch (status) {
    case Status::kSolved: return "solved";
    case Status::kInfeasible: return "infeasible";
    case Status::kNotConvex: return "not convex";
    case Status::kIterationLimit: return "iteration limit";
  }
  // This is reached only for a value outside the listed enumerators.
  return "unknown";
}

namespace {

// A sum is finite only when every term is; overflow falls back to the entry-wise test.
bool all_finite(const Eigen::MatrixXd& m) { return std::isfinite(m.sum()) || m.allFinite(); }
bool all_finite(const Eigen::VectorXd& v) { return std::isfinite(v.sum()) || v.allFinite(); }

void require(bool condition, const char* message) {
  // Each message gets the prefix "QP problem: ", for example "QP problem: lb must be empty or have
  // one entry per variable".
  if (!condition) throw InvalidArgumentError(std::string("QP problem: ") + message);
}

}  // namespace

void validate(const Problem& p) {
  const Eigen::Index n = p.num_variables();
  require(p.H.rows() == n && p.H.cols() == n, "H must be square with the size of c");
  require(p.G.rows() == p.h.size(), "G and h must have the same number of rows");
  // An empty G passes with any column count, so a default 0x0 matrix means there are no
  // inequalities.
  require(p.G.rows() == 0 || p.G.cols() == n, "G must have one column per variable");
  require(p.A.rows() == p.b.size(), "A and b must have the same number of rows");
  require(p.A.rows() == 0 || p.A.cols() == n, "A must have one column per variable");
  require(p.lb.size() == 0 || p.lb.size() == n, "lb must be empty or have one entry per variable");
  require(p.ub.size() == 0 || p.ub.size() == n, "ub must be empty or have one entry per variable");
  require(all_finite(p.H) && all_finite(p.c), "H and c must be finite");
  require(all_finite(p.G) && all_finite(p.A) && all_finite(p.b), "G, A and b must be finite");
  // These three may hold infinities, and only NaN is refused here.
  require(!p.h.hasNaN() && !p.lb.hasNaN() && !p.ub.hasNaN(), "h, lb and ub must not hold NaN");
}

}  // namespace plenix::platform::qp
