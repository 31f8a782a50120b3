#pragma once

#include <stdexcept>

namespace plenix::platform::diffik {

/// The step's QP has no solution (infeasible constraints or a failed solve).
class NoSolutionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// The safety break: the configuration lies outside its joint position limits.
class ConfigurationLimitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace plenix::platform::diffik
