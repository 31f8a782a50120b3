#pragma once

#include <utility>

namespace plenix::utils {

/// Rethrows the exception being handled as the library's own class when it is an engine
/// error (rigid-body bad input, URDF or SRDF file not found or malformed, catalogue lookup,
/// QP, differential-IK and whole-body errors),
/// with the engine error nested as its cause; any other exception passes unchanged.
/// Call only inside a catch block.
[[noreturn]] void rethrow_as_library_error();

/// Runs `call`, turning engine errors into the library's classes.
template <typename F>
decltype(auto) with_library_errors(F&& call) {
  try {
    return std::forward<F>(call)();
  } catch (...) {
    rethrow_as_library_error();
  }
}

}  // namespace plenix::utils
