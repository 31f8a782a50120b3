/*
 * Collects links and joints into one urdf::Robot and checks the tree as it grows: link and joint
 * names are claimed in one shared list, each joint must join two links already present, and no
 * link may get a second parent. The root is not stored while building; robot() finds it on a copy.
 * Free helpers make joints, links, visual shapes and collision spheres for callers to attach.
 */
#include "tools/robot_gen/tree_builder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace plenix::tools::robot_gen {

TreeBuilder::TreeBuilder(std::string robot_name) { robot_.name = std::move(robot_name); }

void TreeBuilder::add_material(const std::string& name, const Eigen::Vector4d& rgba) {
  robot_.materials.push_back(urdf::Material{.name = name, .rgba = rgba, .texture = std::nullopt});
}

// Links and joints share this list, so a joint may not reuse a link's name.
void TreeBuilder::claim_name(const std::string& name) {
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) {
    throw std::invalid_argument("Duplicate link or joint name: " + name);
  }
  names_.push_back(name);
}

urdf::Link& TreeBuilder::add_link(const std::string& name) {
  claim_name(name);
  robot_.links.push_back(make_link(name));
  return robot_.links.back();
}

urdf::Link& TreeBuilder::link(const std::string& name) {
  for (auto& l : robot_.links) {
    if (l.name == name) return l;
  }
  throw std::invalid_argument("Unknown link: " + name);
}

void TreeBuilder::add_joint(const urdf::Joint& joint) {
  // These lookups throw on unknown names, so links must be added before the joints between them.
  link(joint.parent);
  link(joint.child);
  for (const auto& j : robot_.joints) {
    if (j.child == joint.child) throw std::invalid_argument("Link has two parents: " + joint.child);
  }
  // The name is claimed only after the checks pass, so a rejected joint takes no name.
  claim_name(joint.name);
  robot_.joints.push_back(joint);
}

// All fragment links are added before any joint, so a fragment's joints may be listed in any
// order. A throw part way leaves what was already added in place.
void TreeBuilder::add_fragment(const Fragment& fragment) {
  for (const auto& l : fragment.links) {
    claim_name(l.name);
    robot_.links.push_back(l);
  }
  for (const auto& j : fragment.joints) add_joint(j);
}

urdf::Robot TreeBuilder::robot() const {
  // The root is found on a copy, so the builder's own root_link is never set and robot() can be
  // called again. A link that is no joint's child becomes the root; a second such link throws
  // std::logic_error.
  urdf::Robot out = robot_;
  for (const auto& l : out.links) {
    bool is_child =
        std::any_of(out.joints.begin(), out.joints.end(), [&](const urdf::Joint& j) { return j.child == l.name; });
    if (!is_child) {
      if (!out.root_link.empty()) throw std::logic_error("Robot has two roots: " + out.root_link + ", " + l.name);
      out.root_link = l.name;
    }
  }
  return out;
}

namespace {

urdf::Joint make_joint(const std::string& name, urdf::JointType type, const std::string& parent,
                       const std::string& child, const Eigen::Vector3d& xyz, const Eigen::Vector3d& rpy) {
  urdf::Joint j;
  j.name = name;
  j.type = type;
  j.parent = parent;
  j.child = child;
  j.origin.xyz = xyz;
  j.origin.rpy = rpy;
  return j;
}

urdf::Joint moving_joint(const std::string& name, urdf::JointType type, const std::string& parent,
                         const std::string& child, const Eigen::Vector3d& xyz, const Eigen::Vector3d& axis,
                         const Limits& limits) {
  // The condition is negated as a whole so that NaN bounds also fail. Zero must lie in [lower,
  // upper]: [-0.5, 1.2] passes and [0.1, 1.0] throws.
  if (!(limits.lower <= 0.0 && 0.0 <= limits.upper)) {
    throw std::invalid_argument("Joint limits must hold zero: " + name);
  }
  // Moving joints get a zero rotation, so their axis is given in the parent link's orientation.
  urdf::Joint j = make_joint(name, type, parent, child, xyz, Eigen::Vector3d::Zero());
  j.axis = axis;
  j.limits = urdf::JointLimits{
      .lower = limits.lower, .upper = limits.upper, .effort = limits.effort, .velocity = limits.velocity};
  return j;
}

urdf::Visual visual(const urdf::Geometry& geometry, const Eigen::Vector3d& xyz, const Eigen::Vector3d& rpy,
                    const std::string& material) {
  urdf::Visual v;
  v.origin.xyz = xyz;
  v.origin.rpy = rpy;
  v.geometry = geometry;
  v.material = urdf::Material{.name = material, .rgba = std::nullopt, .texture = std::nullopt};
  return v;
}

}  // namespace

urdf::Joint fixed_joint(const std::string& name, const std::string& parent, const std::string& child,
                        const Eigen::Vector3d& xyz, const Eigen::Vector3d& rpy) {
  return make_joint(name, urdf::JointType::Fixed, parent, child, xyz, rpy);
}

urdf::Joint revolute_joint(const std::string& name, const std::string& parent, const std::string& child,
                           const Eigen::Vector3d& xyz, const Eigen::Vector3d& axis, const Limits& limits) {
  return moving_joint(name, urdf::JointType::Revolute, parent, child, xyz, axis, limits);
}

urdf::Joint prismatic_joint(const std::string& name, const std::string& parent, const std::string& child,
                            const Eigen::Vector3d& xyz, const Eigen::Vector3d& axis, const Limits& limits) {
  return moving_joint(name, urdf::JointType::Prismatic, parent, child, xyz, axis, limits);
}

urdf::Link make_link(const std::string& name) {
  urdf::Link l;
  l.name = name;
  return l;
}

void add_box(urdf::Link& link, const Eigen::Vector3d& size, const Eigen::Vector3d& xyz, const std::string& material,
             const Eigen::Vector3d& rpy) {
  urdf::Geometry g;
  g.type = urdf::GeometryType::Box;
  g.size = size;
  link.visuals.push_back(visual(g, xyz, rpy, material));
}

void add_cylinder(urdf::Link& link, double radius, double length, const Eigen::Vector3d& xyz,
                  const std::string& material, const Eigen::Vector3d& rpy) {
  urdf::Geometry g;
  g.type = urdf::GeometryType::Cylinder;
  g.radius = radius;
  g.length = length;
  link.visuals.push_back(visual(g, xyz, rpy, material));
}

void add_sphere(urdf::Link& link, double radius, const Eigen::Vector3d& xyz, const std::string& material) {
  urdf::Geometry g;
  g.type = urdf::GeometryType::Sphere;
  g.radius = radius;
  link.visuals.push_back(visual(g, xyz, Eigen::Vector3d::Zero(), material));
}

void add_collision_sphere(urdf::Link& link, double radius, const Eigen::Vector3d& center) {
  urdf::Collision c;
  // The index is the count before the push, so a link's collisions are named link_0, link_1 and
  // onward, in the order they were added.
  c.name = link.name + "_" + std::to_string(link.collisions.size());
  c.origin.xyz = center;
  c.geometry.type = urdf::GeometryType::Sphere;
  c.geometry.radius = radius;
  link.collisions.push_back(c);
}

void add_collision_spheres_along(urdf::Link& link, double radius, const Eigen::Vector3d& from,
                                 const Eigen::Vector3d& to, int count) {
  // A single sphere goes to the midpoint, which also keeps count - 1 from being zero in the
  // division below.
  if (count == 1) {
    add_collision_sphere(link, radius, 0.5 * (from + to));
    return;
  }
  // Spheres sit at fractions i/(count-1). With count 3 from (0,0,0) to (0,0,0.2), the centers are
  // at z = 0, 0.1 and 0.2. A count of zero or less adds nothing.
  for (int i = 0; i < count; ++i) {
    add_collision_sphere(link, radius, from + (to - from) * (double(i) / double(count - 1)));
  }
}

// A pitch of pi/2 turns the local z axis onto +x. The roll of pi/2 on the next line turns z onto
// -y, which is the same line for a symmetric cylinder.
Eigen::Vector3d along_x() { return {0.0, std::numbers::pi / 2.0, 0.0}; }
Eigen::Vector3d along_y() { return {std::numbers::pi / 2.0, 0.0, 0.0}; }

}  // namespace plenix::tools::robot_gen
