#pragma once

#include <stdexcept>

namespace plenix::platform::wholebody {

/// Bad input: sizes, names, non-finite values.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// The QP of a solve found no step.
class SolveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace plenix::platform::wholebody
