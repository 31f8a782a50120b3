#include "plenix/manager/config_document.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>

#include <yaml-cpp/yaml.h>

#include "plenix/core/errors.hpp"

namespace plenix::manager {
namespace {

const std::string kTagPrefix = "tag:yaml.org,2002:";

bool matches(const std::string& text, const char* pattern) { return std::regex_match(text, std::regex(pattern)); }

std::string without_underscores(std::string text) {
  std::erase(text, '_');
  return text;
}

std::optional<ConfigValue> resolve_int(const std::string& text) {
  if (!matches(text, "[-+]?(0|[1-9][0-9_]*|0b[01_]+|0x[0-9a-fA-F_]+|0[0-7_]+)")) return std::nullopt;
  std::string digits = without_underscores(text);
  const bool negative = digits[0] == '-';
  if (digits[0] == '-' || digits[0] == '+') digits.erase(0, 1);
  int base = 10;
  if (digits.rfind("0b", 0) == 0) {
    base = 2;
    digits.erase(0, 2);
  } else if (digits.rfind("0x", 0) == 0) {
    base = 16;
    digits.erase(0, 2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
  }
  try {
    const long long magnitude = std::stoll(digits, nullptr, base);
    return ConfigValue(static_cast<std::int64_t>(negative ? -magnitude : magnitude));
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

std::optional<ConfigValue> resolve_float(const std::string& text) {
  if (matches(text, "[-+]?\\.(inf|Inf|INF)"))
    return ConfigValue(text[0] == '-' ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity());
  if (matches(text, "\\.(nan|NaN|NAN)")) return ConfigValue(std::numeric_limits<double>::quiet_NaN());
  if (!matches(text, "[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"))
    return std::nullopt;
  return ConfigValue(std::stod(without_underscores(text)));
}

// Type of a plain scalar by the YAML 1.1 resolution rules.
ConfigValue resolve_plain_scalar(const std::string& text) {
  if (text.empty() || matches(text, "~|null|Null|NULL")) return ConfigValue();
  if (matches(text, "yes|Yes|YES|true|True|TRUE|on|On|ON")) return ConfigValue(true);
  if (matches(text, "no|No|NO|false|False|FALSE|off|Off|OFF")) return ConfigValue(false);
  if (auto value = resolve_int(text)) return *value;
  if (auto value = resolve_float(text)) return *value;
  return ConfigValue(text);
}

ConfigValue resolve_tagged_scalar(const std::string& tag, const std::string& text) {
  const std::string kind = tag.substr(kTagPrefix.size());
  if (kind == "str") return ConfigValue(text);
  if (kind == "null") return ConfigValue();
  ConfigValue value = resolve_plain_scalar(text);
  const bool ok = (kind == "bool" && value.is_bool()) || (kind == "int" && value.is_int()) ||
                  (kind == "float" && (value.is_float() || value.is_int()));
  if (!ok) throw InvalidArgumentError("Cannot read '" + text + "' as " + tag);
  if (kind == "float" && value.is_int()) return ConfigValue(static_cast<double>(value.as_int()));
  return value;
}

void check_tag(const YAML::Node& node, const char* expected) {
  const std::string& tag = node.Tag();
  if (tag.empty() || tag == "?" || tag == "!" || tag == kTagPrefix + expected) return;
  throw RuntimeError("could not determine a constructor for the tag '" + tag + "'");
}

ConfigValue convert(const YAML::Node& node);

std::string key_text(const YAML::Node& key) {
  if (!key.IsScalar()) throw RuntimeError("Mapping keys must be scalars");
  return key.Scalar();
}

ConfigValue convert_scalar(const YAML::Node& node) {
  const std::string& tag = node.Tag();
  if (tag == "!") return ConfigValue(node.Scalar());  // quoted
  if (tag.empty() || tag == "?") return resolve_plain_scalar(node.Scalar());
  if (tag.rfind(kTagPrefix, 0) == 0) {
    const std::string kind = tag.substr(kTagPrefix.size());
    if (kind == "str" || kind == "null" || kind == "bool" || kind == "int" || kind == "float")
      return resolve_tagged_scalar(tag, node.Scalar());
  }
  throw RuntimeError("could not determine a constructor for the tag '" + tag + "'");
}

ConfigValue convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return ConfigValue();
    case YAML::NodeType::Scalar:
      return convert_scalar(node);
    case YAML::NodeType::Sequence: {
      check_tag(node, "seq");
      ConfigValue::Sequence items;
      for (const auto& item : node) items.push_back(convert(item));
      return ConfigValue(std::move(items));
    }
    case YAML::NodeType::Map: {
      check_tag(node, "map");
      ConfigValue::Mapping entries;
      for (const auto& entry : node) entries.insert_or_assign(key_text(entry.first), convert(entry.second));
      return ConfigValue(std::move(entries));
    }
  }
  return ConfigValue();
}

}  // namespace

ConfigValue load_yaml_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileNotFoundError("File not found: " + path.string());
  const std::vector<YAML::Node> documents = YAML::LoadAll(in);
  if (documents.empty()) return ConfigValue();
  if (documents.size() > 1) throw RuntimeError("expected a single document in the stream");
  return convert(documents.front());
}

}  // namespace plenix::manager
