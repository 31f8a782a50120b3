/*
 * Formats numbers and attribute text for the generated XML. number() rounds to nine decimals
 * before printing, exact_number() prints the shortest text std::to_chars gives for the exact
 * double, and xml_escape() replaces the four characters that would end or break an attribute
 * value.
 */
#include "tools/robot_gen/xml_text.hpp"

#include <charconv>
#include <cmath>

namespace plenix::tools::robot_gen {

std::string exact_number(double value) {
  if (value == 0.0) return "0";  // also turns -0 into 0
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

std::string number(double value) { return exact_number(std::round(value * 1e9) / 1e9); }

std::string triple(const Eigen::Vector3d& v) { return number(v.x()) + " " + number(v.y()) + " " + number(v.z()); }

std::string exact_triple(const Eigen::Vector3d& v) {
  return exact_number(v.x()) + " " + exact_number(v.y()) + " " + exact_number(v.z());
}

std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace plenix::tools::robot_gen
