#include "plenix/platform/optim/lbfgsb.hpp"

#include <LBFGSB.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "plenix/platform/optim/errors.hpp"

namespace plenix::platform::optim {
namespace {

struct StopRequested {};
struct ObjectiveFailed {};

// The objective as LBFGS++ calls it, with what the wrapper needs to judge the outcome: the
// value of every accepted iterate, the last evaluation, and the stop request.
class TrackedObjective {
 public:
  TrackedObjective(const Objective& objective, const std::atomic<bool>* stop) : objective_(objective), stop_(stop) {}

  double operator()(const Eigen::VectorXd& x, Eigen::VectorXd& gradient) {
    if (!iterate_values.empty() && stop_requested()) throw StopRequested{};
    try {
      last_f = objective_(x, gradient);
    } catch (...) {
      error = std::current_exception();
      throw ObjectiveFailed{};
    }
    last_x = x;
    last_gradient = gradient;
    return last_f;
  }

  // Called once per iteration, before its line search, at the current iterate.
  void begin_iteration(double fx, const Eigen::VectorXd& xp) {
    iterate_values.push_back(fx);
    iterate = xp;
    if (stop_requested()) throw StopRequested{};
  }

  bool stop_requested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

  std::vector<double> iterate_values;  // value at iterate j, for every iterate that began a line search
  Eigen::VectorXd iterate;             // the iterate of the latest line search
  Eigen::VectorXd last_x, last_gradient;
  double last_f = 0.0;
  std::exception_ptr error;

 private:
  const Objective& objective_;
  const std::atomic<bool>* stop_;
};

// More-Thuente line search that reports each iteration's start to the objective first. LBFGS++
// ends the search at the largest feasible step without testing that step for sufficient
// decrease; such a step is refused here like any other failed search.
template <typename Scalar>
class ReportingLineSearch {
 public:
  using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;

  template <typename Foo>
  static void LineSearch(Foo& f, Scalar& fx, Vector& x, Vector& grad, Scalar& step, const Scalar& step_max,
                         const Vector& drt, const Vector& xp, const LBFGSpp::LBFGSBParam<Scalar>& param) {
    f.begin_iteration(fx, xp);
    const Scalar fx_init = fx;
    const Scalar slope = grad.dot(drt);
    LBFGSpp::LineSearchMoreThuente<Scalar>::LineSearch(f, fx, x, grad, step, step_max, drt, xp, param);
    if (!(fx <= fx_init + param.ftol * step * slope)) {
      throw std::runtime_error("the line search ended without sufficient decrease");
    }
  }
};

// Sufficient decrease by halving, reporting each iteration's start to the objective first.
template <typename Scalar>
class ReportingBacktracking {
 public:
  using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;

  template <typename Foo>
  static void LineSearch(Foo& f, Scalar& fx, Vector& x, Vector& grad, Scalar& step, const Scalar& /*step_max*/,
                         const Vector& drt, const Vector& xp, const LBFGSpp::LBFGSBParam<Scalar>& param) {
    f.begin_iteration(fx, xp);
    const Scalar fx_init = fx;
    const Scalar slope = grad.dot(drt);
    if (!(slope < Scalar(0))) throw std::logic_error("the moving direction does not decrease the objective function value");
    for (int trial = 0; trial < param.max_linesearch && step >= param.min_step; ++trial) {
      x.noalias() = xp + step * drt;
      fx = f(x, grad);
      if (fx <= fx_init + param.ftol * step * slope) return;
      step *= Scalar(0.5);
    }
    throw std::runtime_error("the line search routine reached the maximum number of iterations");
  }
};

void check_problem(const Eigen::VectorXd& x0, const Eigen::VectorXd& lower, const Eigen::VectorXd& upper) {
  if (lower.size() != x0.size() || upper.size() != x0.size()) {
    throw InvalidArgumentError("Bounds must have the size of the start point (" + std::to_string(x0.size()) +
                               "), got " + std::to_string(lower.size()) + " and " + std::to_string(upper.size()));
  }
  if (!x0.allFinite()) throw InvalidArgumentError("The start point must be finite");
  if (!lower.allFinite() || !upper.allFinite()) throw InvalidArgumentError("Bounds must be finite");
  for (Eigen::Index i = 0; i < x0.size(); ++i) {
    if (lower(i) > upper(i)) {
      throw InvalidArgumentError("Lower bound above upper bound at index " + std::to_string(i));
    }
  }
}

LBFGSpp::LBFGSBParam<double> make_param(const LbfgsbOptions& options) {
  if (options.max_iterations < 0) throw InvalidArgumentError("'max_iterations' must be non-negative");
  LBFGSpp::LBFGSBParam<double> param;
  param.m = options.history;
  param.epsilon = options.epsilon;
  param.epsilon_rel = options.epsilon_rel;
  param.past = options.past;
  param.delta = options.delta;
  param.max_iterations = options.max_iterations;
  param.max_linesearch = options.max_linesearch;
  try {
    param.check_param();
  } catch (const std::invalid_argument& error) {
    throw InvalidArgumentError(error.what());
  }
  return param;
}

double projected_gradient_norm(const Eigen::VectorXd& x, const Eigen::VectorXd& g, const Eigen::VectorXd& lower,
                               const Eigen::VectorXd& upper) {
  if (x.size() == 0) return 0.0;
  return ((x - g).cwiseMax(lower).cwiseMin(upper) - x).cwiseAbs().maxCoeff();
}

// Whether the run that ended at iteration k with (x, fx) met one of LBFGS++'s convergence
// tests there (LBFGS++ returns k both for convergence and for the iteration limit).
bool converged_at_end(const TrackedObjective& tracked, std::size_t segment_begin,
                      const LBFGSpp::LBFGSBParam<double>& param, const Eigen::VectorXd& x, double fx,
                      const Eigen::VectorXd& lower, const Eigen::VectorXd& upper) {
  const int k = static_cast<int>(tracked.iterate_values.size() - segment_begin);
  if (k == 0) return true;  // the start already met the gradient test
  if (tracked.last_x.size() == x.size() && tracked.last_x == x) {
    const double norm = projected_gradient_norm(x, tracked.last_gradient, lower, upper);
    if (norm <= param.epsilon || norm <= param.epsilon_rel * x.norm()) return true;
  }
  if (param.past > 0 && k >= param.past) {
    const double past_value = tracked.iterate_values[segment_begin + static_cast<std::size_t>(k - param.past)];
    const double scale = std::max({std::abs(fx), std::abs(past_value), 1.0});
    if (std::abs(past_value - fx) <= param.delta * scale) return true;
  }
  return false;
}

}  // namespace

MinimizeResult minimize_lbfgsb(const Objective& objective, const Eigen::VectorXd& x0, const Eigen::VectorXd& lower,
                               const Eigen::VectorXd& upper, const LbfgsbOptions& options,
                               const std::atomic<bool>* stop) {
  check_problem(x0, lower, upper);
  const LBFGSpp::LBFGSBParam<double> param = make_param(options);

  MinimizeResult result;
  result.x = x0.cwiseMax(lower).cwiseMin(upper);
  if (options.max_iterations == 0) {
    Eigen::VectorXd gradient(result.x.size());
    result.fun = objective(result.x, gradient);
    result.message = "iteration limit";
    return result;
  }

  // A failed line search refreshes the correction memory and restarts from the last accepted
  // iterate; the run ends abnormally only when the search fails with an empty memory (the
  // first iteration after a (re)start), as in the reference L-BFGS-B.
  TrackedObjective tracked(objective, stop);
  Eigen::VectorXd x = result.x;
  double fx = 0.0;
  int completed = 0;  // iterations whose line search succeeded, over all segments
  bool stopped = false;
  for (;;) {
    LBFGSpp::LBFGSBParam<double> segment_param = param;
    segment_param.max_iterations = options.max_iterations - completed;
    const std::size_t segment_begin = tracked.iterate_values.size();
    try {
      const int k = options.line_search == LineSearch::backtracking
                        ? LBFGSpp::LBFGSBSolver<double, ReportingBacktracking>(segment_param)
                              .minimize(tracked, x, fx, lower, upper)
                        : LBFGSpp::LBFGSBSolver<double, ReportingLineSearch>(segment_param)
                              .minimize(tracked, x, fx, lower, upper);
      completed += static_cast<int>(tracked.iterate_values.size() - segment_begin);
      result.x = x.cwiseMax(lower).cwiseMin(upper);
      result.fun = fx;
      result.iterations = completed;
      result.success = k < segment_param.max_iterations ||
                       converged_at_end(tracked, segment_begin, segment_param, x, fx, lower, upper);
      result.message = result.success ? "converged" : "iteration limit";
      return result;
    } catch (const ObjectiveFailed&) {
      std::rethrow_exception(tracked.error);
    } catch (const StopRequested&) {
      stopped = true;
      result.message = "stopped";
    } catch (const std::exception& error) {
      result.message = error.what();
    }
    // Stopped, or a failed line search: back to the last accepted iterate.
    const int begun = static_cast<int>(tracked.iterate_values.size() - segment_begin);
    completed += std::max(begun - 1, 0);
    if (!stopped && begun > 1) {
      x = tracked.iterate;
      continue;
    }
    break;
  }
  result.iterations = completed;
  if (!tracked.iterate_values.empty()) {
    result.x = tracked.iterate.cwiseMax(lower).cwiseMin(upper);
    result.fun = tracked.iterate_values.back();
  } else {
    result.fun = tracked.last_f;
  }
  return result;
}

}  // namespace plenix::platform::optim
