#pragma once

#include <stdexcept>

namespace plenix::platform::optim {

/// Bad input: sizes that do not match, bounds that are not finite or not ordered.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace plenix::platform::optim
