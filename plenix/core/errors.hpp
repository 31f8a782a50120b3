#pragma once

#include <stdexcept>
#include <string>

namespace plenix {

/// Bad input: wrong sizes, unknown or unregistered names, values out of range.
class InvalidArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Bytes that are not valid UTF-8 where text is read.
class UnicodeDecodeError : public InvalidArgumentError {
 public:
  using InvalidArgumentError::InvalidArgumentError;
};

/// Missing set-up or a failed step (planning, parameterisation, loading).
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An input contract of a planner or solver is not met.
class FailedPreconditionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// An optional component is not built into this library.
class MissingComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A file the caller named does not exist.
class FileNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// An abstract operation that a derived class must provide.
class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

/// A key that a mapping does not hold.
class KeyError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

}  // namespace plenix
