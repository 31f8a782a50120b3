/*
 * Translates exceptions raised by the engine layers (rigid-body, URDF, description catalogue, QP,
 * differential IK, whole-body) into the library's own error classes. rethrow_as_library_error
 * rethrows the exception in flight and tests it against each engine type in turn. On a match it
 * throws the library class with the engine's message, and std::throw_with_nested keeps the engine
 * exception inside as the cause. An exception that matches no clause leaves the try unchanged, and
 * with_library_errors in the header wraps any call in this translation.
 */
#include "plenix/utils/engine_errors.hpp"

#include <exception>

#include "plenix/core/errors.hpp"
#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/platform/diffik/errors.hpp"
#include "plenix/platform/qp/errors.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/urdf/urdf.hpp"
#include "plenix/platform/wholebody/errors.hpp"

namespace plenix::utils {

void rethrow_as_library_error() {
  try {
    // A bare throw rethrows the exception currently being handled; called outside a catch block
    // there is none, and std::terminate runs.
    throw;
  } catch (const platform::rigid::InvalidArgumentError& e) {
    std::throw_with_nested(InvalidArgumentError(e.what()));
  } catch (const platform::urdf::FileNotFoundError& e) {
    std::throw_with_nested(FileNotFoundError(e.what()));
  } catch (const platform::urdf::ParseError& e) {
    // A URDF parse error becomes a RuntimeError rather than an InvalidArgumentError, as do the
    // differential-IK configuration-limit and whole-body solve errors below.
    std::throw_with_nested(RuntimeError(e.what()));
  } catch (const platform::descriptions::LookupError& e) {
    std::throw_with_nested(KeyError(e.what()));
  } catch (const platform::qp::InvalidArgumentError& e) {
    std::throw_with_nested(InvalidArgumentError(e.what()));
  } catch (const platform::diffik::InvalidArgumentError& e) {
    std::throw_with_nested(InvalidArgumentError(e.what()));
  } catch (const platform::diffik::FailedPreconditionError& e) {
    std::throw_with_nested(FailedPreconditionError(e.what()));
  } catch (const platform::diffik::ConfigurationLimitError& e) {
    std::throw_with_nested(RuntimeError(e.what()));
  } catch (const platform::wholebody::InvalidArgumentError& e) {
    std::throw_with_nested(InvalidArgumentError(e.what()));
  } catch (const platform::wholebody::SolveError& e) {
    std::throw_with_nested(RuntimeError(e.what()));
  }
}

}  // namespace plenix::utils
