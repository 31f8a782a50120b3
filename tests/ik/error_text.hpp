#pragma once

#include <exception>
#include <string>

namespace plenix::ik::testing {

/// The message of the exception `call` throws, or "<no error>".
template <typename F>
std::string error_text(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace plenix::ik::testing
