#pragma once

#include <string_view>

namespace plenix::configs {

// Checks of one record field, all failing with InvalidArgumentError
// "{field} must be {rule}, got {value}." (`field` names the record too: "Record.field").

[[noreturn]] void refuse_field(std::string_view field, std::string_view rule, std::string_view value);

/// Positive and finite.
void check_positive(double value, std::string_view field);
/// Finite and not below zero.
void check_non_negative(double value, std::string_view field);
void check_finite(double value, std::string_view field);

}  // namespace plenix::configs
