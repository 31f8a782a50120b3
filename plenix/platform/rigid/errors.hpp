#pragma once

#include <stdexcept>

#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::platform::rigid {

/// Bad input: wrong sizes, unknown names or ids, unsupported joint types.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// A description file that does not exist ("File not found: {path}").
using FileNotFoundError = urdf::FileNotFoundError;

/// Malformed URDF or SRDF content.
using ParseError = urdf::ParseError;

}  // namespace plenix::platform::rigid
