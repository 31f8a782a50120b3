/*
 * Formats joint positions as a text table sorted by name, with a padded name column, a " | "
 * separator and right-aligned values at four decimals.
 */
#include "plenix/manager/joint_table.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace plenix::manager {
namespace {

// Minimum widths only: longer names or values are never cut, so their rows run past the column
// edge.
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kValueWidth = 10;

std::string pad_right(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string pad_left(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string fixed4(double value) {
  char buf[64];
  // Four fixed decimals: 1.5 becomes "1.5000", which pad_left then widens to "    1.5000".
  std::snprintf(buf, sizeof buf, "%.4f", value);
  return buf;
}

}  // namespace

std::string format_joint_table(const JointMap& joints) {
  std::vector<std::pair<std::string, double>> rows(joints.begin(), joints.end());
  // Sorts a copy by plain byte comparison of names, so upper-case names come before lower-case
  // ones.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string text = "Current pos dict:\n" + pad_right("Joint name", kNameWidth) + " | " + pad_left("Value", kValueWidth);
  for (const auto& [name, value] : rows) text += "\n" + pad_right(name, kNameWidth) + " | " + pad_left(fixed4(value), kValueWidth);
  return text;
}

}  // namespace plenix::manager
