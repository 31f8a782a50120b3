/*
 * Builds SRDF text in one pass into a string stream: the XML declaration and a header comment,
 * then one group element per joint group listing its joints, then one disable_collisions element
 * per link pair, with every name escaped for attribute use.
 */
#include "tools/robot_gen/srdf_writer.hpp"

#include <sstream>

#include "tools/robot_gen/xml_text.hpp"

namespace plenix::tools::robot_gen {

std::string write_srdf(const std::string& robot_name, const std::string& header_comment,
                       const std::vector<JointGroup>& groups, const std::vector<DisabledPair>& pairs) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\"?>\n";
  out << "<!-- " << header_comment << " -->\n";
  out << "<robot name=\"" << xml_escape(robot_name) << "\">\n";
  for (const auto& g : groups) {
    out << "  <group name=\"" << xml_escape(g.name) << "\">\n";
    for (const auto& j : g.joints) out << "    <joint name=\"" << xml_escape(j) << "\"/>\n";
    out << "  </group>\n";
  }
  // Pairs are written in the given order, and duplicates are not removed.
  for (const auto& p : pairs) {
    out << "  <disable_collisions link1=\"" << xml_escape(p.link1) << "\" link2=\"" << xml_escape(p.link2)
        << "\" reason=\"" << xml_escape(p.reason) << "\"/>\n";
  }
  out << "</robot>\n";
  return out.str();
}

}  // namespace plenix::tools::robot_gen
