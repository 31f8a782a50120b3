#pragma once

// Display of a URDF model in a scene: one "robot" node that lists every link with its
// geometry (link-relative), and one poses message per configuration for all links.

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/platform/scene/scene_server.hpp"
#include "plenix/platform/scene/urdf_model.hpp"

namespace plenix::platform::scene {

struct SceneRobotOptions {
  std::string path = "/robot";
  bool visual_meshes = true;
  bool collision_meshes = false;
  /// Replaces the colour of every collision geometry (red, green, blue, alpha in 0..1).
  std::optional<Eigen::Vector4d> collision_mesh_color{};
};

class SceneRobot {
 public:
  SceneRobot(SceneServer& server, std::shared_ptr<UrdfModel> model, SceneRobotOptions options = {});

  /// Actuated joints with their limits, in the order of every configuration vector.
  std::vector<JointLimit> get_actuated_joint_limits() const;
  /// Sets the model's configuration and sends the new link poses.
  void update_cfg(const Eigen::Ref<const Eigen::VectorXd>& q);

  const std::string& path() const { return options_.path; }

 private:
  Json describe_links();
  Json poses() const;

  SceneServer& server_;
  std::shared_ptr<UrdfModel> model_;
  SceneRobotOptions options_;
};

/// Link pose as [x, y, z, qw, qx, qy, qz].
Json pose_array(const Eigen::Matrix4d& transform);

}  // namespace plenix::platform::scene
