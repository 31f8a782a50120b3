/*
 * Loads a YAML file into a ConfigValue tree, typing plain scalars by the YAML 1.1 rules.
 * load_yaml_file reads the bytes, checks UTF-8 and feeds the parser's events into DocumentBuilder.
 * DocumentBuilder keeps a stack of open collections, converts each scalar as it arrives, and hands
 * every finished node to its parent or makes it the root. Anchored nodes are stored whole and
 * copied on each alias. Every copy counts toward the node and depth bounds, so alias expansion is
 * capped. Only one document is accepted, and an empty stream gives a null value.
 */
#include "plenix/manager/config_document.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "plenix/core/errors.hpp"
#include "plenix/core/utf8.hpp"

namespace plenix::manager {
namespace {

// Standard tags begin with this prefix, and the text after it names the kind.
const std::string kTagPrefix = "tag:yaml.org,2002:";

// Bounds on the converted document: aliases may repeat a node many times over, so
// a short text could otherwise expand without end.
constexpr std::size_t kMaxNodes = 1'000'000;
// Depth counts open stack levels plus a finished node's own depth; a lone scalar has depth 1.
constexpr std::size_t kMaxDepth = 1000;

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

// Any base other than 2, 8 or 10 is treated as hexadecimal.
bool is_digit(char c, int base) {
  if (base == 2) return c == '0' || c == '1';
  if (base == 8) return c >= '0' && c <= '7';
  if (base == 10) return c >= '0' && c <= '9';
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Non-empty run of digits of `base` and underscores.
bool digits_only(std::string_view text, int base) {
  // Empty input fails, so "0x" and "0b" with nothing after them are not integers.
  if (text.empty()) return false;
  for (char c : text) {
    if (c != '_' && !is_digit(c, base)) return false;
  }
  return true;
}

std::string without_underscores(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '_') out += c;
  }
  return out;
}

[[noreturn]] void fail(const YAML::Mark& mark, const std::string& message) {
  throw YAML::ParserException(mark, message);
}

// YAML 1.1 integers: [-+]? then 0, [1-9][0-9_]*, 0b[01_]+, 0x[0-9a-fA-F_]+ or 0[0-7_]+.
std::optional<ConfigValue> resolve_int(std::string_view text, const YAML::Mark& mark) {
  std::string_view body = text;
  const bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  // After an optional sign, the text must start with a decimal digit. "abc", "+" and ".5" fall
  // through to the later rules.
  if (body.empty() || !is_digit(body[0], 10)) return std::nullopt;
  int base = 10;
  std::string_view digits = body;
  // Examples: "0b101" is base 2, giving 5; "0x1F" is base 16, giving 31; "017" is octal, giving
  // 15. A lone "0" stays decimal. "09" fails the octal digit check, is then rejected as a float,
  // and stays a string.
  if (body.size() > 1 && body[0] == '0') {
    if (body[1] == 'b') {
      base = 2;
      digits.remove_prefix(2);
    } else if (body[1] == 'x') {
      base = 16;
      digits.remove_prefix(2);
    } else {
      base = 8;
      digits.remove_prefix(1);
    }
  }
  // A lone "0" skips the digit check, because its digit run after the prefix logic is "0" in base
  // 10.
  if (body != "0" && !digits_only(digits, base)) return std::nullopt;
  const std::string clean = without_underscores(digits);
  // Only underscores after the prefix. "0_" reads as octal zero, while "0x_" or "0b_" throws.
  if (clean.empty()) {
    if (base == 8 || body == "0") return ConfigValue(std::int64_t{0});  // "0", "0_"
    fail(mark, "invalid integer '" + std::string(text) + "': no digits");
  }
  // Accumulate the magnitude with an overflow check; -2^63 is allowed.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (char c : clean) {
    const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    // The test is magnitude * base + digit > limit, rearranged so it cannot overflow.
    // "9223372036854775808" throws, while the same digits after '-' are accepted.
    if (magnitude > (limit - digit) / static_cast<unsigned>(base)) {
      fail(mark, "integer '" + std::string(text.substr(0, 40)) + (text.size() > 40 ? "...'" : "'") +
                     " is out of the 64-bit range");
    }
    magnitude = magnitude * static_cast<unsigned>(base) + digit;
  }
  // Two's-complement negation of the magnitude; a magnitude of 2^63 gives the minimum 64-bit
  // value.
  const auto value = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
  return ConfigValue(value);
}

// Floats: [-+]?.inf, .nan, [-+]?([0-9][0-9_]*)?.[0-9_]*([eE][-+]?[0-9]+)? with at least
// one digit, or [-+]?[0-9][0-9_]*[eE][-+]?[0-9]+. Out-of-range values give inf or 0.
std::optional<ConfigValue> resolve_float(std::string_view text) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (one_of(text, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) return ConfigValue(inf);
  if (one_of(text, {"-.inf", "-.Inf", "-.INF"})) return ConfigValue(-inf);
  if (one_of(text, {".nan", ".NaN", ".NAN"})) return ConfigValue(std::numeric_limits<double>::quiet_NaN());

  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  // Consumes and returns the longest prefix of rest whose characters all pass accept.
  const auto take = [&rest](auto accept) {
    std::size_t n = 0;
    while (n < rest.size() && accept(rest[n])) ++n;
    const std::string_view taken = rest.substr(0, n);
    rest.remove_prefix(n);
    return taken;
  };
  const auto digit_or_underscore = [](char c) { return c == '_' || (c >= '0' && c <= '9'); };
  const std::string_view whole = take(digit_or_underscore);
  // A leading underscore, as in "_1.5", is not a float.
  if (!whole.empty() && whole[0] == '_') return std::nullopt;
  bool fraction_dot = false;
  std::string_view fraction;
  if (!rest.empty() && rest[0] == '.') {
    fraction_dot = true;
    rest.remove_prefix(1);
    fraction = take(digit_or_underscore);
  }
  bool exponent = false;
  if (!rest.empty() && (rest[0] == 'e' || rest[0] == 'E')) {
    rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
    if (take([](char c) { return c >= '0' && c <= '9'; }).empty()) return std::nullopt;
    exponent = true;
  }
  if (!rest.empty()) return std::nullopt;
  const bool has_digit = without_underscores(whole).size() + without_underscores(fraction).size() > 0;
  // The text needs a digit, and either a dot or an exponent after a whole part. "1.5", ".5", "1."
  // and "1e3" pass. "e3", "." and "1" fail, and "1.5e" already failed at the exponent.
  if (!has_digit || (!fraction_dot && (!exponent || whole.empty()))) return std::nullopt;
  // The sign stays in the text, so strtod reads "-1_0.5" as -10.5.
  const std::string clean = without_underscores(text);
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(clean.c_str(), &end);  // overflow gives ±inf, underflow 0 or a subnormal
  // strtod must use every character; otherwise the text stays unresolved.
  if (end != clean.c_str() + clean.size()) return std::nullopt;
  return ConfigValue(value);
}

// Type of a plain scalar by the YAML 1.1 resolution rules.
ConfigValue resolve_plain_scalar(const std::string& text, const YAML::Mark& mark) {
  // The order is null, booleans, integers, floats, then string. "" and "~" are null, "on" is true,
  // "0x10" is 16, "1e3" is 1000.0 and "hello" stays text.
  if (text.empty() || one_of(text, {"~", "null", "Null", "NULL"})) return ConfigValue();
  if (one_of(text, {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) return ConfigValue(true);
  if (one_of(text, {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) return ConfigValue(false);
  if (auto value = resolve_int(text, mark)) return *value;
  if (auto value = resolve_float(text)) return *value;
  return ConfigValue(text);
}

// str keeps the raw text and null ignores it. Other kinds resolve the text as plain and require
// the matching type. "!!float 3" gives 3.0, "!!bool yes" gives true, and "!!int 1.5" throws
// InvalidArgumentError.
ConfigValue resolve_tagged_scalar(const std::string& tag, const std::string& text, const YAML::Mark& mark) {
  const std::string kind = tag.substr(kTagPrefix.size());
  if (kind == "str") return ConfigValue(text);
  if (kind == "null") return ConfigValue();
  ConfigValue value = resolve_plain_scalar(text, mark);
  const bool ok = (kind == "bool" && value.is_bool()) || (kind == "int" && value.is_int()) ||
                  (kind == "float" && (value.is_float() || value.is_int()));
  if (!ok) throw InvalidArgumentError("Cannot read '" + text + "' as " + tag);
  if (kind == "float" && value.is_int()) return ConfigValue(static_cast<double>(value.as_int()));
  return value;
}

ConfigValue convert_scalar(const std::string& tag, const std::string& text, const YAML::Mark& mark) {
  // So a quoted "123" stays the text 123 instead of becoming an integer.
  if (tag == "!") return ConfigValue(text);  // quoted
  if (tag.empty() || tag == "?") return resolve_plain_scalar(text, mark);
  if (tag.rfind(kTagPrefix, 0) == 0) {
    const std::string kind = tag.substr(kTagPrefix.size());
    if (kind == "str" || kind == "null" || kind == "bool" || kind == "int" || kind == "float")
      return resolve_tagged_scalar(tag, text, mark);
  }
  // Any other tag, such as a local "!foo" or a standard "!!timestamp", is rejected.
  throw RuntimeError("could not determine a constructor for the tag '" + tag + "'");
}

// A collection accepts no tag, "?", "!" or its own standard tag, so "!!map" on a sequence throws.
void check_collection_tag(const std::string& tag, const char* expected) {
  if (tag.empty() || tag == "?" || tag == "!" || tag == kTagPrefix + expected) return;
  throw RuntimeError("could not determine a constructor for the tag '" + tag + "'");
}

// A finished node: its value, its text when it is a scalar (for use as a key), and
// its size for the bounds.
struct Built {
  // text is set only for scalars. nodes counts the node and everything under it, and depth is 1
  // for a leaf.
  ConfigValue value;
  std::optional<std::string> text;
  std::size_t nodes = 1;
  std::size_t depth = 1;
};

// Builds the document from the parser's events with an explicit stack, so nesting
// costs no recursion; aliases copy the finished anchored node.
class DocumentBuilder : public YAML::EventHandler {
 public:
  // root is set when the outermost node finishes. start keeps the document's start mark for the
  // second-document check.
  std::optional<Built> root;
  std::optional<YAML::Mark> start;

  void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
  void OnDocumentEnd() override {}

  // A null event carries no text, so a null used as a mapping key is rejected in finish.
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    count(1, mark);
    finish(Built{ConfigValue(), std::nullopt}, anchor, mark);
  }

  // anchors_ holds only finished nodes, so an alias to a collection still open around it is not
  // found. An alias adds its whole node count, so five aliases of a 10-node list add 50.
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto it = anchors_.find(anchor);
    if (it == anchors_.end()) fail(mark, "alias refers to a node that contains it (a cycle)");
    count(it->second.nodes, mark);
    // NullAnchor keeps the copy from being stored and counted a second time.
    finish(it->second, YAML::NullAnchor, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    count(1, mark);
    // The raw text travels with the value, so a key like 01 is stored as "01", not as the number
    // it resolves to.
    finish(Built{convert_scalar(tag, value, mark), value}, anchor, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    // The tag is checked before the push, so a rejected tag leaves the stack untouched.
    check_collection_tag(tag, "seq");
    open(mark, anchor, false);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    check_collection_tag(tag, "map");
    open(mark, anchor, true);
  }
  void OnMapEnd() override { close(); }

 private:
  struct Open {
    YAML::Mark mark;
    YAML::anchor_t anchor;
    bool is_map;
    ConfigValue::Sequence items;
    ConfigValue::Mapping entries;
    std::optional<std::string> key;
    std::size_t nodes = 1;
    std::size_t depth = 1;
  };

  void count(std::size_t nodes, const YAML::Mark& mark) {
    total_nodes_ += nodes;
    if (total_nodes_ > kMaxNodes)
      fail(mark, "document expands to more than " + std::to_string(kMaxNodes) + " nodes");
  }

  void open(const YAML::Mark& mark, YAML::anchor_t anchor, bool is_map) {
    if (stack_.size() + 1 > kMaxDepth) fail(mark, "document nests deeper than " + std::to_string(kMaxDepth) + " levels");
    count(1, mark);  // the collection itself; its items count as they finish
    stack_.push_back(Open{mark, anchor, is_map, {}, {}, std::nullopt});
  }

  void close() {
    // The popped collection carries the node count and depth gathered from its children.
    Open top = std::move(stack_.back());
    stack_.pop_back();
    Built built;
    built.value = top.is_map ? ConfigValue(std::move(top.entries)) : ConfigValue(std::move(top.items));
    built.nodes = top.nodes;
    built.depth = top.depth;
    finish(std::move(built), top.anchor, top.mark);
  }

  // Hands a finished, counted node to its parent (or makes it the root) and records its anchor.
  void finish(Built built, YAML::anchor_t anchor, const YAML::Mark& mark) {
    // Checked again here because an alias can bring a deep finished node into a deep position.
    if (stack_.size() + built.depth > kMaxDepth)
      fail(mark, "document nests deeper than " + std::to_string(kMaxDepth) + " levels");
    if (anchor != YAML::NullAnchor) {
      // For example, an anchored three-node list counts 3 when parsed and 3 more for its stored
      // copy.
      count(built.nodes, mark);  // the stored copy
      anchors_[anchor] = built;
    }
    if (stack_.empty()) {
      root = std::move(built);
      return;
    }
    Open& parent = stack_.back();
    // Sizes climb to the parent, whose depth becomes one more than its deepest child.
    parent.nodes += built.nodes;
    parent.depth = std::max(parent.depth, built.depth + 1);
    if (!parent.is_map) {
      parent.items.push_back(std::move(built.value));
    } else if (!parent.key) {
      if (!built.text) throw RuntimeError("Mapping keys must be scalars");
      parent.key = std::move(*built.text);
    } else {
      parent.entries.insert_or_assign(*parent.key, std::move(built.value));
      parent.key.reset();
    }
  }

  std::vector<Open> stack_;
  std::map<YAML::anchor_t, Built> anchors_;
  std::size_t total_nodes_ = 0;
};

std::string read_text(const std::filesystem::path& path) {
  // Read in binary so the bytes reach the UTF-8 check unchanged. Any open failure is reported as
  // not found.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileNotFoundError("File not found: " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ConfigValue load_yaml_file(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  check_utf8(text);
  std::istringstream in(text);
  YAML::Parser parser(in);
  // One document at a time: parsing stops at the first error and never loops.
  DocumentBuilder builder;
  // A stream with no document loads as null.
  if (!parser.HandleNextDocument(builder)) return ConfigValue();
  DocumentBuilder next;
  // Finding any second document fails the load, by one of the two errors below.
  if (parser.HandleNextDocument(next)) {
    // A "document" that starts where the first one did is a token the parser cannot use.
    if (next.start && builder.start && next.start->pos == builder.start->pos)
      fail(*next.start, "unexpected text where a node should start");
    throw RuntimeError("expected a single document in the stream");
  }
  // A document without a root node also gives null.
  return builder.root ? std::move(builder.root->value) : ConfigValue();
}

}  // namespace plenix::manager
