#pragma once

#include <stdexcept>

namespace plenix::platform::qp {

/// A malformed problem (sizes that do not agree, non-finite entries) or an unknown back-end.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace plenix::platform::qp
