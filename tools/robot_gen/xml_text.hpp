#pragma once

// Number and attribute text for the generated XML files.

#include <Eigen/Core>
#include <string>

namespace plenix::tools::robot_gen {

/// Shortest text that reads back to the value rounded to 1e-9 ("0.3", "-0.05", "0").
std::string number(double value);
/// Shortest round-trip text of the exact value (for angles such as pi/2).
std::string exact_number(double value);
/// Three numbers separated by blanks.
std::string triple(const Eigen::Vector3d& v);
std::string exact_triple(const Eigen::Vector3d& v);

/// Escapes &, <, >, " for an attribute value.
std::string xml_escape(const std::string& text);

}  // namespace plenix::tools::robot_gen
