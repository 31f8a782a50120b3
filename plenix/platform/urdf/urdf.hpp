#pragma once

// URDF reader that keeps the file's document order of links and joints.

#include <Eigen/Core>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plenix::platform::urdf {

/// The named file does not exist. Message: "File not found: {path}".
class FileNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Malformed XML or URDF content; the message names the source and the element.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// `<origin xyz rpy>`: translation and roll-pitch-yaw about fixed x, y, z (R = Rz*Ry*Rx).
struct Pose {
  Eigen::Vector3d xyz = Eigen::Vector3d::Zero();
  Eigen::Vector3d rpy = Eigen::Vector3d::Zero();
  bool operator==(const Pose&) const = default;
};

enum class GeometryType { Box, Cylinder, Sphere, Capsule, Mesh };

/// One `<geometry>` element. Only the fields of its type are meaningful.
struct Geometry {
  GeometryType type = GeometryType::Sphere;
  Eigen::Vector3d size = Eigen::Vector3d::Zero();  ///< box edge lengths
  double radius = 0.0;                             ///< sphere, cylinder, capsule
  double length = 0.0;                             ///< cylinder, capsule (along z)
  std::string filename;                            ///< mesh, as written in the file
  Eigen::Vector3d scale = Eigen::Vector3d::Ones(); ///< mesh
  bool operator==(const Geometry&) const = default;
};

/// A `<material>`: name, optional colour and texture file name.
struct Material {
  std::string name;
  std::optional<Eigen::Vector4d> rgba;
  std::optional<std::string> texture;
  bool operator==(const Material&) const = default;
};

/// A `<visual>` element. A material given by name only takes its colour and
/// texture from the top-level `<material>` of that name.
struct Visual {
  std::string name;
  Pose origin;
  Geometry geometry;
  std::optional<Material> material;
};

/// A `<collision>` element.
struct Collision {
  std::string name;
  Pose origin;
  Geometry geometry;
};

struct Link {
  std::string name;
  std::vector<Visual> visuals;        ///< in file order
  std::vector<Collision> collisions;  ///< in file order
};

enum class JointType { Revolute, Continuous, Prismatic, Fixed, Floating, Planar };

/// `<limit>` attributes; each is empty when the attribute is absent.
struct JointLimits {
  std::optional<double> lower;
  std::optional<double> upper;
  std::optional<double> effort;
  std::optional<double> velocity;
  bool operator==(const JointLimits&) const = default;
};

/// `<mimic joint multiplier offset>`.
struct Mimic {
  std::string joint;
  double multiplier = 1.0;
  double offset = 0.0;
  bool operator==(const Mimic&) const = default;
};

struct Joint {
  std::string name;
  JointType type = JointType::Fixed;
  std::string parent;  ///< parent link name
  std::string child;   ///< child link name
  Pose origin;         ///< child frame in parent link frame at zero position
  Eigen::Vector3d axis = Eigen::Vector3d::UnitX();  ///< as written (not normalised)
  std::optional<JointLimits> limits;                ///< empty without `<limit>`
  std::optional<Mimic> mimic;
};

/// A parsed robot. Links, joints and materials are in document order. The
/// reader checks that the links form one tree: every joint names existing
/// links, no link is the child of two joints, and exactly one root link exists.
struct Robot {
  std::string name;
  std::vector<Link> links;
  std::vector<Joint> joints;
  std::vector<Material> materials;  ///< top-level `<material>` definitions
  std::string root_link;            ///< the one link that is no joint's child

  /// Link with that name, or nullptr.
  const Link* find_link(const std::string& name) const;
  /// Joint with that name, or nullptr.
  const Joint* find_joint(const std::string& name) const;
  /// Top-level material with that name, or nullptr.
  const Material* find_material(const std::string& name) const;
};

/// Reads a URDF file. Throws FileNotFoundError ("File not found: {path}") when
/// the file does not exist and ParseError for malformed content.
Robot parse_urdf_file(const std::string& path);

/// Reads URDF text; `source` names it in error messages.
Robot parse_urdf_string(const std::string& xml, const std::string& source = "<string>");

/// URDF spelling of a joint type ("revolute", "fixed", ...).
const char* to_string(JointType type);

}  // namespace plenix::platform::urdf
