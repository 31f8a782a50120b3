#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace plenix::benchmarks {

/// An ordered JSON value for the results file.
struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> value;

  JsonValue() : value(nullptr) {}
  JsonValue(bool b) : value(b) {}
  JsonValue(int i) : value(std::int64_t{i}) {}
  JsonValue(std::int64_t i) : value(i) {}
  JsonValue(double d) : value(d) {}
  JsonValue(const char* s) : value(std::string(s)) {}
  JsonValue(std::string s) : value(std::move(s)) {}
  JsonValue(Array a) : value(std::move(a)) {}
  JsonValue(Object o) : value(std::move(o)) {}
};

/// A JSON string literal of UTF-8 text: pure ASCII, lower-case \u escapes, surrogate
/// pairs above U+FFFF; an invalid byte becomes U+FFFD.
std::string json_string(std::string_view utf8);

/// Doubles in shortest round-trip form ("2.0", "1e-05", "1e+16"); non-finite values as the
/// bare tokens Infinity, -Infinity and NaN.
std::string json_number(double value);

/// Two-space indentation, one member or element per line, "{}" and "[]" when empty,
/// no final line break.
std::string write_json(const JsonValue& value);

}  // namespace plenix::benchmarks
