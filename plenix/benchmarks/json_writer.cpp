#include "plenix/benchmarks/json_writer.hpp"

#include <cmath>
#include <cstdio>

#include "plenix/core/text.hpp"

namespace plenix::benchmarks {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; an invalid or truncated one yields U+FFFD for one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    ++pos;
    return kReplacement;
  }
  // A sequence cut off by the end of the text consumes only its lead byte.
  if (pos + static_cast<std::size_t>(length) > text.size()) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
    // Only the lead byte is consumed, so decoding restarts at the offending byte: "\xC3A" yields
    // U+FFFD and then 'A'.
    if ((byte & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (byte & 0x3F);
  }
  // kMinimum is indexed by sequence length to reject overlong forms; C0 80 decodes to 0, which is
  // below 0x80. Surrogates and values above 0x10FFFF are rejected as well.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += static_cast<std::size_t>(length);
  return cp;
}

void append_unit(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

void write_value(const JsonValue& value, int depth, std::string& out);

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_array(const JsonValue::Array& items, int depth, std::string& out) {
  // Empty containers stay on one line as [] or {}.
  if (items.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    newline(out, depth + 1);
    write_value(items[i], depth + 1, out);
    if (i + 1 < items.size()) out += ',';
  }
  newline(out, depth);
  out += ']';
}

void write_object(const JsonValue::Object& members, int depth, std::string& out) {
  if (members.empty()) {
    out += "{}";
    return;
  }
  out += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    newline(out, depth + 1);
    out += json_string(members[i].first);
    out += ": ";
    write_value(members[i].second, depth + 1, out);
    if (i + 1 < members.size()) out += ',';
  }
  newline(out, depth);
  out += '}';
}

void write_value(const JsonValue& value, int depth, std::string& out) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          out += "null";
        else if constexpr (std::is_same_v<T, bool>)
          out += v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::int64_t>)
          out += std::to_string(v);
        else if constexpr (std::is_same_v<T, double>)
          out += json_number(v);
        else if constexpr (std::is_same_v<T, std::string>)
          out += json_string(v);
        else if constexpr (std::is_same_v<T, JsonValue::Array>)
          write_array(v, depth, out);
        else
          write_object(v, depth, out);
      },
      value.value);
}

}  // namespace

std::string json_string(std::string_view utf8) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = next_code_point(utf8, pos);
    switch (cp) {
      // continue inside the switch moves on to the next code point, skipping the printable check
      // below.
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\b': out += "\\b"; continue;
      case U'\f': out += "\\f"; continue;
      default: break;
    }
    // Other control characters and all non-ASCII code points, including U+FFFD from bad bytes, are
    // escaped. Code points above FFFF become a surrogate pair: U+1F31F gives v = 0xF31F, high unit
    // 0xD83C and low unit 0xDF1F.
    if (cp >= 0x20 && cp <= 0x7E) {
      out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
      const char32_t v = cp - 0x10000;
      append_unit(out, 0xD800 + static_cast<unsigned>(v >> 10));
      append_unit(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      append_unit(out, static_cast<unsigned>(cp));
    }
  }
  return out + "\"";
}

std::string json_number(double value) {
  // Finite values go to format_number; only NaN and the infinities get bare words.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return format_number(value);
}

std::string write_json(const JsonValue& value) {
  std::string out;
  write_value(value, 0, out);
  return out;
}

}  // namespace plenix::benchmarks
