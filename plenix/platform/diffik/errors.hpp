#pragma once

#include <stdexcept>

namespace plenix::platform::diffik {

/// Bad input: sizes, names, non-finite or out-of-range values.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A call made in a state that does not allow it (a task without a target, a configuration
/// whose collision buffers are out of date).
class FailedPreconditionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// The step's QP has no solution (infeasible constraints or a failed solve).
class NoSolutionError : public FailedPreconditionError {
 public:
  using FailedPreconditionError::FailedPreconditionError;
};

/// The safety break: the configuration lies outside its joint position limits.
class ConfigurationLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace plenix::platform::diffik
