#pragma once

#include <Eigen/Core>

namespace plenix::platform::qp {

/// Dense convex quadratic programme
///   minimise   1/2 x'Hx + c'x
///   subject to G x <= h,  A x = b,  lb <= x <= ub.
/// Empty G/h, A/b or lb/ub mean "no such constraints"; bounds may hold +-infinity.
struct Problem {
  Eigen::MatrixXd H;
  Eigen::VectorXd c;
  Eigen::MatrixXd G;
  Eigen::VectorXd h;
  Eigen::MatrixXd A;
  Eigen::VectorXd b;
  Eigen::VectorXd lb;
  Eigen::VectorXd ub;

  Eigen::Index num_variables() const { return c.size(); }
};

enum class Status {
  kSolved,
  kInfeasible,      ///< no point satisfies the constraints
  kNotConvex,       ///< H is not positive semi-definite
  kIterationLimit,  ///< the active-set loop did not settle
};

const char* to_string(Status status);

/// Outcome of a solve. With the multipliers the optimality conditions read
///   H x + c + G' ineq + A' eq + bound = 0,  ineq >= 0,
/// where bound[j] > 0 marks an active upper bound and bound[j] < 0 an active lower bound.
struct Solution {
  Status status = Status::kInfeasible;
  Eigen::VectorXd x;
  Eigen::VectorXd ineq_multipliers;
  Eigen::VectorXd eq_multipliers;
  Eigen::VectorXd bound_multipliers;
  double objective = 0.0;
  int iterations = 0;

  bool solved() const { return status == Status::kSolved; }
};

/// Throws InvalidArgumentError when the sizes do not agree or an entry is NaN
/// (bounds may be infinite, everything else must be finite).
void validate(const Problem& problem);

}  // namespace plenix::platform::qp
