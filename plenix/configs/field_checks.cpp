/*
 * Range checks for numeric record fields, each building its InvalidArgumentError message through
 * refuse_field.
 */
#include "plenix/configs/field_checks.hpp"

#include <cmath>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix::configs {

void refuse_field(std::string_view field, std::string_view rule, std::string_view value) {
  throw InvalidArgumentError(std::string(field) + " must be " + std::string(rule) + ", got " + std::string(value) +
                             ".");
}

void check_positive(double value, std::string_view field) {
  // The condition is negated rather than written as value <= 0.0 so that NaN, for which every
  // comparison is false, is refused too.
  if (!(value > 0.0 && std::isfinite(value))) refuse_field(field, "positive and finite", format_number(value));
}

void check_non_negative(double value, std::string_view field) {
  // Zero and -0.0 pass; infinity fails isfinite.
  if (!(value >= 0.0 && std::isfinite(value))) refuse_field(field, "finite and non-negative", format_number(value));
}

void check_finite(double value, std::string_view field) {
  if (!std::isfinite(value)) refuse_field(field, "finite", format_number(value));
}

}  // namespace plenix::configs
