#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "plenix/core/ordered_map.hpp"

namespace plenix::manager {

/// A value of a YAML document read in safe mode: null, boolean, integer, float, text,
/// sequence or mapping (document order kept; keys are the keys' scalar text).
class ConfigValue {
 public:
  using Sequence = std::vector<ConfigValue>;
  using Mapping = OrderedMap<std::string, ConfigValue>;

  ConfigValue() = default;
  ConfigValue(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(bool value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(std::int64_t value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(int value) : value_(std::int64_t{value}) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(double value) : value_(value) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(std::string value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(const char* value) : value_(std::string(value)) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(Sequence value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ConfigValue(Mapping value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  bool is_bool() const { return std::holds_alternative<bool>(value_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(value_); }
  bool is_float() const { return std::holds_alternative<double>(value_); }
  bool is_string() const { return std::holds_alternative<std::string>(value_); }
  bool is_sequence() const { return std::holds_alternative<Sequence>(value_); }
  bool is_mapping() const { return std::holds_alternative<Mapping>(value_); }

  /// The held value; std::bad_variant_access for another kind.
  bool as_bool() const { return std::get<bool>(value_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(value_); }
  double as_float() const { return std::get<double>(value_); }
  const std::string& as_string() const { return std::get<std::string>(value_); }
  const Sequence& as_sequence() const { return std::get<Sequence>(value_); }
  const Mapping& as_mapping() const { return std::get<Mapping>(value_); }

  /// The mapping's entry under `key`; KeyError when absent.
  const ConfigValue& operator[](const std::string& key) const { return as_mapping().at(key); }
  /// The sequence's item at `index`.
  const ConfigValue& operator[](std::size_t index) const { return as_sequence().at(index); }

  bool operator==(const ConfigValue& other) const { return value_ == other.value_; }

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Sequence, Mapping> value_;
};

/// Reads the YAML file at `path` in safe mode (standard types only; any other tag is an
/// error). An empty document gives null. FileNotFoundError "File not found: {path}" when
/// the file cannot be opened; UnicodeDecodeError for bytes that are not UTF-8;
/// YAML::Exception for text that is not valid YAML, for an integer outside the 64-bit
/// range, an alias inside the node it names, and a document that nests deeper than 1000
/// levels or expands (through aliases) to more than 1,000,000 nodes.
ConfigValue load_yaml_file(const std::filesystem::path& path);

}  // namespace plenix::manager
