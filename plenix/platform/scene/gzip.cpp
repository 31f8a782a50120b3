/*
 * Compresses a whole buffer in one zlib call and parses Accept-Encoding values; the parsing
 * helpers split on commas and semicolons with string_views, so no text is copied.
 */
#include "plenix/platform/scene/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace plenix::platform::scene {

std::optional<std::string> gzip_compress(std::string_view data) {
  // zlib's input and output counters are unsigned int, so larger inputs are refused rather than
  // truncated.
  if (data.size() > UINT_MAX) return std::nullopt;
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // Sizing the output with deflateBound lets a single deflate call with Z_FINISH consume all
  // input.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Read before deflateEnd releases the stream.
  const auto written = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(written);
  return out;
}

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Characters go through unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The q-value of one coding's parameters ("q=0.5"); 1 when none is given.
bool quality_is_zero(std::string_view parameters) {
  // Only the first q parameter decides: a value made of zeros and dots, such as "0" or "0.000",
  // counts as zero; "0.5" does not.
  while (!parameters.empty()) {
    const auto semicolon = parameters.find(';');
    const std::string_view parameter = trim(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    if (parameter.size() < 2 || std::tolower(static_cast<unsigned char>(parameter[0])) != 'q' || parameter[1] != '=') {
      continue;
    }
    const std::string_view value = trim(parameter.substr(2));
    return !value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c == '0' || c == '.'; });
  }
  return false;
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
  std::optional<bool> gzip;  // as listed by name
  std::optional<bool> any;   // as listed by "*"
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    const std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
    const auto semicolon = item.find(';');
    const std::string_view coding = trim(item.substr(0, semicolon));
    const bool accepted = semicolon == std::string_view::npos || !quality_is_zero(item.substr(semicolon + 1));
    if (equals_ignoring_case(coding, "gzip")) {
      gzip = accepted;
    } else if (coding == "*") {
      any = accepted;
    }
  }
  // A later listing of the same coding overrides an earlier one, and a gzip entry beats "*":
  // "gzip;q=0, *" gives false, "br, *;q=0.5" gives true, and an empty header gives false.
  return gzip.value_or(any.value_or(false));
}

}  // namespace plenix::platform::scene
