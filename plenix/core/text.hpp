#pragma once

#include <Eigen/Core>
#include <string>
#include <string_view>
#include <vector>

namespace plenix {

/// Shortest text that reads back to the same double, in the library's message style:
/// integral values keep one decimal ("2.0"), magnitudes below 1e-4 or from 1e16 up use
/// a signed two-digit exponent ("1e-05", "1e+16"), and "-0.0", "nan", "inf", "-inf".
std::string format_number(double value);

/// A list of names as "['a', 'b']".
std::string format_names(const std::vector<std::string>& names);

/// A set of names as "{'a', 'b'}".
std::string format_name_set(const std::vector<std::string>& names);

/// A list of numbers as "[1.0, 0.5]".
std::string format_numbers(const std::vector<double>& values);

/// Name-to-number pairs as "{'a': 1.0, 'b': 0.5}", in the given order.
template <typename NamedValues>
std::string format_named_numbers(const NamedValues& values);

/// Arrays with at most 4 fixed-point decimals, trailing zeros dropped and columns aligned;
/// values too small for that precision print as zero ("[1.5 0. ]").
std::string format_array(const Eigen::Ref<const Eigen::VectorXd>& values);
std::string format_array(const Eigen::Ref<const Eigen::MatrixXd>& values, bool as_matrix);

template <typename NamedValues>
std::string format_named_numbers(const NamedValues& values) {
  std::string text = "{";
  bool first = true;
  for (const auto& [name, value] : values) {
    if (!first) text += ", ";
    first = false;
    text += "'" + std::string(name) + "': " + format_number(value);
  }
  return text + "}";
}

}  // namespace plenix
