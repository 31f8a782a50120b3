/*
 * Screens the start of a PLY or OFF mesh file against the file size before import. It takes the
 * header's element counts and a lower bound of bytes per element, derives the smallest possible
 * body from them, and returns a message when fewer bytes follow the header. Headers it cannot read
 * give no message and are left to the importer. Counts are held as doubles so that huge values
 * cannot overflow.
 */
#include "plenix/platform/rigid/mesh_header.hpp"

#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace plenix::platform::rigid::detail {
namespace {

// Counts beyond what a double holds exactly still compare correctly with a file size.
double parse_count(const std::string& token) {
  // Accepts only plain decimal digits and returns -1 for an empty token or for any sign or other
  // character; for example, "12" gives 12.0.
  if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return -1.0;
  double value = 0.0;
  for (const char c : token) value = value * 10.0 + (c - '0');
  return value;
}

std::string count_text(double count) {
  std::ostringstream text;
  // Fifteen significant digits print a count such as 1000000 in full rather than in the default
  // six-digit form 1e+06.
  text.precision(15);
  text << count;
  return text.str();
}

std::string too_few_bytes(double count, const std::string& element, double body) {
  return "its header announces " + count_text(count) + " '" + element + "' elements but only " + count_text(body) +
         " bytes follow it";
}

std::size_t binary_size(const std::string& type) {
  static const std::map<std::string, std::size_t> sizes = {
      {"char", 1},  {"int8", 1},   {"uchar", 1},  {"uint8", 1},   {"short", 2},   {"int16", 2},
      {"ushort", 2}, {"uint16", 2}, {"int", 4},    {"int32", 4},   {"uint", 4},    {"uint32", 4},
      {"float", 4}, {"float32", 4}, {"double", 8}, {"float64", 8}};
  const auto it = sizes.find(type);
  // Unknown types count as one byte, the smallest size, so the estimate stays a lower bound.
  return it == sizes.end() ? 1 : it->second;
}

std::optional<std::string> check_ply(const std::string& head, std::uintmax_t file_size) {
  const std::size_t end = head.find("end_header");
  if (end == std::string::npos) {
    // When the whole file was read and still has no end_header, the header cannot be valid.
    if (head.size() >= file_size) return "its PLY header has no end_header";
    return std::nullopt;  // a header longer than what was read: left to the importer's limits
  }
  const std::size_t newline = head.find('\n', end);
  // Body bytes are those after the line holding end_header; when no newline follows it, none are
  // counted.
  const double body = newline == std::string::npos ? 0.0 : static_cast<double>(file_size - (newline + 1));
  std::istringstream lines(head.substr(0, end));
  std::string line;
  bool binary = false;
  struct Element {
    std::string name;
    double count = 0.0;
    double min_bytes = 0.0;  // per element
  };
  std::vector<Element> elements;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "format") {
      std::string format;
      words >> format;
      // Both binary_little_endian and binary_big_endian start with binary; ascii does not.
      binary = format.rfind("binary", 0) == 0;
    } else if (keyword == "element") {
      Element element;
      std::string count;
      words >> element.name >> count;
      element.count = parse_count(count);
      if (element.count < 0.0) return std::nullopt;  // malformed: the importer reports it
      elements.push_back(element);
    } else if (keyword == "property" && !elements.empty()) {
      std::string type, count_type;
      words >> type;
      if (type == "list") {
        words >> count_type;
        // A list may hold no items, so only its count is certain: the count type's size in binary,
        // or a digit and a separator in ascii.
        elements.back().min_bytes += binary ? static_cast<double>(binary_size(count_type)) : 2.0;
      } else {
        elements.back().min_bytes += binary ? static_cast<double>(binary_size(type)) : 2.0;
      }
    }
  }
  // Ascii values need a character and a separator each; the last separator may be missing.
  double needed = 0.0;
  for (const Element& e : elements) {
    needed += e.count * e.min_bytes;
    // One byte of slack allows for the missing last separator: 100 ascii vertices with three
    // properties need 600 bytes, so a body of 599 passes and one of 598 fails.
    if (needed > body + 1.0) return too_few_bytes(e.count, e.name, body);
  }
  return std::nullopt;
}

// OFF keywords: [ST][C][N][4][n]OFF, optionally followed by BINARY.
std::optional<std::string> check_off(const std::string& head, std::uintmax_t file_size) {
  std::vector<std::string> tokens;
  std::vector<std::size_t> ends;
  std::size_t i = 0;
  while (i < head.size() && tokens.size() < 6) {
    const char c = head[i];
    if (c == '#') {
      while (i < head.size() && head[i] != '\n') ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      const std::size_t start = i;
      while (i < head.size() && !std::isspace(static_cast<unsigned char>(head[i])) && head[i] != '#') ++i;
      tokens.push_back(head.substr(start, i - start));
      ends.push_back(i);
    }
  }
  if (tokens.empty()) return std::nullopt;
  const std::string& keyword = tokens[0];
  std::size_t next = 1;
  bool binary = false;
  if (next < tokens.size() && tokens[next] == "BINARY") {
    binary = true;
    ++next;
  }
  if (keyword.find('n') != std::string::npos) ++next;  // the dimension comes first
  // Fewer than two count tokens means there is nothing to check.
  if (next + 1 >= tokens.size()) return std::nullopt;
  const double vertices = parse_count(tokens[next]), faces = parse_count(tokens[next + 1]);
  if (vertices < 0.0 || faces < 0.0) return std::nullopt;
  // The body starts after the token following the face count (the edge count) when it was read,
  // otherwise after the face count.
  const std::size_t after = next + 2 < tokens.size() ? ends[next + 2] : ends[next + 1];
  const double body = after >= file_size ? 0.0 : static_cast<double>(file_size - after);
  // A vertex needs three coordinates, a face at least its corner count.
  if (vertices * (binary ? 12.0 : 6.0) > body + 1.0) return too_few_bytes(vertices, "vertex", body);
  if (vertices * (binary ? 12.0 : 6.0) + faces * (binary ? 4.0 : 2.0) > body + 1.0) {
    return too_few_bytes(faces, "face", body);
  }
  return std::nullopt;
}

bool is_off_keyword(const std::string& head) {
  std::size_t i = 0;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
  std::size_t end = i;
  while (end < head.size() && std::isalnum(static_cast<unsigned char>(head[end]))) ++end;
  const std::string word = head.substr(i, end - i);
  if (word.size() < 3 || word.compare(word.size() - 3, 3, "OFF") != 0) return false;
  // Only the letters S, T, C, N, 4 and n may precede OFF, so STOFF is accepted and XOFF is not.
  return word.substr(0, word.size() - 3).find_first_not_of("STCN4n") == std::string::npos;
}

}  // namespace

std::optional<std::string> implausible_mesh_header(const std::string& head, std::uintmax_t file_size) {
  if (head.rfind("ply", 0) == 0 && head.size() > 3 && (head[3] == '\n' || head[3] == '\r')) {
    return check_ply(head, file_size);
  }
  if (is_off_keyword(head)) return check_off(head, file_size);
  return std::nullopt;
}

}  // namespace plenix::platform::rigid::detail
