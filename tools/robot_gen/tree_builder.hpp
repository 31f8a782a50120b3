#pragma once

// Assembles a URDF robot tree link by link, keeping every link and joint name unique.

#include <Eigen/Core>
#include <string>
#include <vector>

#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::tools::robot_gen {

namespace urdf = plenix::platform::urdf;

/// Links and joints of one part of a robot (an arm, a hand), in building order.
struct Fragment {
  std::vector<urdf::Link> links;
  std::vector<urdf::Joint> joints;
};

/// Limits written into `<limit>`: position bounds (rad or m), effort, velocity.
struct Limits {
  double lower = 0.0;
  double upper = 0.0;
  double velocity = 1.0;
  double effort = 50.0;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string robot_name);

  void add_material(const std::string& name, const Eigen::Vector4d& rgba);
  /// Adds a link; throws std::invalid_argument when the name is taken.
  urdf::Link& add_link(const std::string& name);
  /// Adds a joint between two existing links; the child must have no parent yet.
  void add_joint(const urdf::Joint& joint);
  /// Adds every link and joint of a fragment, in its order.
  void add_fragment(const Fragment& fragment);
  urdf::Link& link(const std::string& name);

  /// The finished robot; the root is the only link that is no joint's child.
  urdf::Robot robot() const;

 private:
  void claim_name(const std::string& name);

  urdf::Robot robot_;
  std::vector<std::string> names_;
};

urdf::Joint fixed_joint(const std::string& name, const std::string& parent, const std::string& child,
                        const Eigen::Vector3d& xyz, const Eigen::Vector3d& rpy = Eigen::Vector3d::Zero());
urdf::Joint revolute_joint(const std::string& name, const std::string& parent, const std::string& child,
                           const Eigen::Vector3d& xyz, const Eigen::Vector3d& axis, const Limits& limits);
urdf::Joint prismatic_joint(const std::string& name, const std::string& parent, const std::string& child,
                            const Eigen::Vector3d& xyz, const Eigen::Vector3d& axis, const Limits& limits);

urdf::Link make_link(const std::string& name);

/// Visual shapes; the material is referenced by name.
void add_box(urdf::Link& link, const Eigen::Vector3d& size, const Eigen::Vector3d& xyz, const std::string& material,
             const Eigen::Vector3d& rpy = Eigen::Vector3d::Zero());
/// A cylinder along the axis that `rpy` turns the z axis onto.
void add_cylinder(urdf::Link& link, double radius, double length, const Eigen::Vector3d& xyz,
                  const std::string& material, const Eigen::Vector3d& rpy = Eigen::Vector3d::Zero());
void add_sphere(urdf::Link& link, double radius, const Eigen::Vector3d& xyz, const std::string& material);

/// One collision sphere, named after the link and its index.
void add_collision_sphere(urdf::Link& link, double radius, const Eigen::Vector3d& center);
/// `count` collision spheres spaced evenly from `from` to `to` (both ends included when count > 1).
void add_collision_spheres_along(urdf::Link& link, double radius, const Eigen::Vector3d& from,
                                 const Eigen::Vector3d& to, int count);

/// Turns the z axis onto x (for cylinders along x) and onto y.
Eigen::Vector3d along_x();
Eigen::Vector3d along_y();

}  // namespace plenix::tools::robot_gen
