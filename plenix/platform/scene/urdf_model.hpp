#pragma once

// A URDF robot with a joint configuration: link transforms relative to the root link.
// Actuated joints are the movable joints that mimic no other joint, in document order;
// mimic joints follow their leader (value * multiplier + offset). Floating and planar
// joints are held at their origin.

#include <Eigen/Core>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::platform::scene {

struct JointLimit {
  std::string name;
  std::optional<double> lower;
  std::optional<double> upper;
  bool operator==(const JointLimit&) const = default;
};

class UrdfModel {
 public:
  /// Reads the file. With `load_meshes`, every mesh file that the visuals and
  /// collisions name must exist (urdf::FileNotFoundError "File not found: {path}").
  static UrdfModel load(const std::filesystem::path& urdf_path, bool load_meshes);

  /// `base_dir` resolves relative mesh names.
  UrdfModel(urdf::Robot robot, std::filesystem::path base_dir);

  const urdf::Robot& robot() const { return robot_; }
  /// Link names in document order.
  const std::vector<std::string>& link_names() const { return link_names_; }
  const std::vector<std::string>& actuated_joint_names() const { return actuated_names_; }
  /// Limits of the actuated joints, in their order; a bound is empty when the file gives none.
  std::vector<JointLimit> actuated_joint_limits() const;

  /// Sets the actuated joints from a vector in their order. A shorter vector sets the
  /// leading joints only; a longer one is refused (std::invalid_argument).
  void update_cfg(const Eigen::Ref<const Eigen::VectorXd>& q);
  /// Sets the named actuated joints; other names (fixed, mimic, unknown) are ignored.
  void update_cfg(const std::vector<std::pair<std::string, double>>& values);
  const Eigen::VectorXd& configuration() const { return q_; }

  /// Transform of a link relative to the root link; std::out_of_range for an unknown link.
  Eigen::Matrix4d get_transform(const std::string& link_name) const;
  /// Transforms of all links, in link order.
  const std::vector<Eigen::Matrix4d>& link_transforms() const { return transforms_; }

  /// File that a mesh name refers to ("package://pkg/x.stl", "file:///x.stl" or relative).
  std::filesystem::path resolve_mesh(const std::string& filename) const;

 private:
  struct JointStep {
    std::size_t joint;        // index in robot_.joints
    std::size_t parent_link;  // index in link_names_
    std::size_t child_link;
    Eigen::Matrix4d origin;
    Eigen::Vector3d axis;
    int actuated = -1;        // index in q_, or -1
    int leader = -1;          // actuated index of the mimicked joint, or -1
    double multiplier = 1.0;
    double offset = 0.0;
  };

  void build_steps();
  void compute_transforms();
  double joint_value(const JointStep& step) const;

  urdf::Robot robot_;
  std::filesystem::path base_dir_;
  std::vector<std::string> link_names_;
  std::map<std::string, std::size_t> link_index_;
  std::vector<std::string> actuated_names_;
  std::vector<JointStep> steps_;  // parents before children
  Eigen::VectorXd q_;
  std::vector<Eigen::Matrix4d> transforms_;
};

/// Homogeneous transform of a URDF origin (xyz, then roll-pitch-yaw about fixed axes).
Eigen::Matrix4d origin_transform(const urdf::Pose& pose);

}  // namespace plenix::platform::scene
