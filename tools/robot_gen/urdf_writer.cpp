/*
 * Writes URDF text by walking the tree from robot.root_link: each link is emitted, then every
 * joint whose parent it is, and each joint is followed at once by its child's subtree, depth
 * first. A Writer holds the robot by reference and gathers text in one stream, so it serves a
 * single write call. Positions and sizes are rounded to 1e-9 through number(), while origin
 * rotations use exact_number so angles keep full precision.
 */
#include "tools/robot_gen/urdf_writer.hpp"

#include <sstream>
#include <stdexcept>

#include "tools/robot_gen/xml_text.hpp"

namespace plenix::tools::robot_gen {
namespace {

namespace urdf = platform::urdf;

std::string origin(const urdf::Pose& pose) {
  return "<origin xyz=\"" + triple(pose.xyz) + "\" rpy=\"" + exact_triple(pose.rpy) + "\"/>";
}

std::string geometry(const urdf::Geometry& g) {
  switch (g.type) {
    case urdf::GeometryType::Box:
      return "<box size=\"" + triple(g.size) + "\"/>";
    case urdf::GeometryType::Cylinder:
      return "<cylinder radius=\"" + number(g.radius) + "\" length=\"" + number(g.length) + "\"/>";
    case urdf::GeometryType::Sphere:
      return "<sphere radius=\"" + number(g.radius) + "\"/>";
    // Any other geometry type makes the whole write throw, so no partial text is returned.
    default:
      throw std::invalid_argument("Only boxes, cylinders and spheres are written");
  }
}

class Writer {
 public:
  explicit Writer(const urdf::Robot& robot) : robot_(robot) {}

  std::string write(const std::string& header_comment) {
    out_ << "<?xml version=\"1.0\"?>\n";
    out_ << "<!-- " << header_comment << " -->\n";
    out_ << "<robot name=\"" << xml_escape(robot_.name) << "\">\n";
    for (const auto& m : robot_.materials) {
      // The rgba value is dereferenced without a check, so every robot-level material must carry a
      // colour.
      out_ << "  <material name=\"" << xml_escape(m.name) << "\"><color rgba=\"" << number((*m.rgba)[0]) << " "
           << number((*m.rgba)[1]) << " " << number((*m.rgba)[2]) << " " << number((*m.rgba)[3]) << "\"/></material>\n";
    }
    subtree(robot_.root_link);
    out_ << "</robot>\n";
    return out_.str();
  }

 private:
  // All joints are scanned for each link, so the output follows the order in which joints were
  // added. A link that is neither the root nor reachable through joints from it is never written.
  void subtree(const std::string& link_name) {
    link(*robot_.find_link(link_name));
    for (const auto& j : robot_.joints) {
      if (j.parent != link_name) continue;
      joint(j);
      subtree(j.child);
    }
  }

  void link(const urdf::Link& l) {
    if (l.visuals.empty() && l.collisions.empty()) {
      out_ << "  <link name=\"" << xml_escape(l.name) << "\"/>\n";
      return;
    }
    out_ << "  <link name=\"" << xml_escape(l.name) << "\">\n";
    for (const auto& v : l.visuals) {
      out_ << "    <visual>" << origin(v.origin) << "<geometry>" << geometry(v.geometry) << "</geometry>";
      if (v.material) out_ << "<material name=\"" << xml_escape(v.material->name) << "\"/>";
      out_ << "</visual>\n";
    }
    for (const auto& c : l.collisions) {
      out_ << "    <collision name=\"" << xml_escape(c.name) << "\">" << origin(c.origin) << "<geometry>"
           << geometry(c.geometry) << "</geometry></collision>\n";
    }
    out_ << "  </link>\n";
  }

  void joint(const urdf::Joint& j) {
    out_ << "  <joint name=\"" << xml_escape(j.name) << "\" type=\"" << urdf::to_string(j.type) << "\">\n";
    out_ << "    <parent link=\"" << xml_escape(j.parent) << "\"/>\n";
    out_ << "    <child link=\"" << xml_escape(j.child) << "\"/>\n";
    out_ << "    " << origin(j.origin) << "\n";
    // Fixed joints get no axis element; every other type does.
    if (j.type != urdf::JointType::Fixed) {
      out_ << "    <axis xyz=\"" << triple(j.axis) << "\"/>\n";
    }
    // Each of the four bounds is dereferenced, so a joint with limits must have all four set;
    // moving_joint in the builder always sets them.
    if (j.limits) {
      out_ << "    <limit lower=\"" << number(*j.limits->lower) << "\" upper=\"" << number(*j.limits->upper)
           << "\" effort=\"" << number(*j.limits->effort) << "\" velocity=\"" << number(*j.limits->velocity)
           << "\"/>\n";
    }
    if (j.mimic) {
      out_ << "    <mimic joint=\"" << xml_escape(j.mimic->joint) << "\" multiplier=\"" << number(j.mimic->multiplier)
           << "\" offset=\"" << number(j.mimic->offset) << "\"/>\n";
    }
    out_ << "  </joint>\n";
  }

  const urdf::Robot& robot_;
  std::ostringstream out_;
};

}  // namespace

// A fresh Writer for each call keeps every output in its own stream.
std::string write_urdf(const urdf::Robot& robot, const std::string& header_comment) {
  return Writer(robot).write(header_comment);
}

}  // namespace plenix::tools::robot_gen
