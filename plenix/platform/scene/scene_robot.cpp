/*
 * Turns a URDF model into one scene node and keeps its link poses current. The constructor builds
 * the node once: describe_links walks every link and turns each visual, and each collision
 * geometry when enabled, into JSON placed at its link-relative origin. Mesh files are registered
 * with the server along the way so they get /files URLs. poses adds one [x, y, z, qw, qx, qy, qz]
 * array per link transform. After that only update_cfg talks to the scene, sending fresh poses
 * under the same path.
 */
#include "plenix/platform/scene/scene_robot.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cctype>

namespace plenix::platform::scene {

namespace {

Json geometry_json(const urdf::Geometry& g, SceneServer& server, const UrdfModel& model) {
  switch (g.type) {
    case urdf::GeometryType::Box:
      return {{"type", "box"}, {"size", {g.size.x(), g.size.y(), g.size.z()}}};
    case urdf::GeometryType::Cylinder:
      return {{"type", "cylinder"}, {"radius", g.radius}, {"length", g.length}};
    case urdf::GeometryType::Capsule:
      return {{"type", "capsule"}, {"radius", g.radius}, {"length", g.length}};
    case urdf::GeometryType::Sphere:
      return {{"type", "sphere"}, {"radius", g.radius}};
    case urdf::GeometryType::Mesh: {
      // The model resolves the mesh path, and registering it lets the browser fetch the file
      // through the server's /files route.
      const auto file = model.resolve_mesh(g.filename);
      // The extension without its dot and in lower case names the format, so "base.STL" gives
      // "stl"; a file with no extension gives an empty format.
      std::string format = file.extension().string();
      if (!format.empty()) format.erase(0, 1);
      std::transform(format.begin(), format.end(), format.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      return {{"type", "mesh"},
              {"url", server.register_file(file)},
              {"format", format},
              {"scale", {g.scale.x(), g.scale.y(), g.scale.z()}}};
    }
  }
  // Reached only for a geometry type that no case handles; the caller then places a null geometry.
  return Json();
}

Json placed(Json geometry, const urdf::Pose& origin, Json color) {
  const Eigen::Matrix4d t = origin_transform(origin);
  // The seven numbers are split here: indices 0 to 2 are the translation, and 3 to 6 are the
  // quaternion in w, x, y, z order.
  const Json pose = pose_array(t);
  return {{"geometry", std::move(geometry)},
          {"position", {pose[0], pose[1], pose[2]}},
          {"wxyz", {pose[3], pose[4], pose[5], pose[6]}},
          {"color", std::move(color)}};
}

}  // namespace

Json pose_array(const Eigen::Matrix4d& transform) {
  // The quaternion comes from the upper-left rotation block, and normalising keeps it at unit
  // length; an identity rotation gives qw 1 and qx, qy, qz 0.
  Eigen::Quaterniond q(Eigen::Matrix3d(transform.topLeftCorner<3, 3>()));
  q.normalize();
  return Json::array({transform(0, 3), transform(1, 3), transform(2, 3), q.w(), q.x(), q.y(), q.z()});
}

SceneRobot::SceneRobot(SceneServer& server, std::shared_ptr<UrdfModel> model, SceneRobotOptions options)
    : server_(server), model_(std::move(model)), options_(std::move(options)) {
  // describe_links runs inside this initializer, so every mesh file is registered with the server
  // before the node naming those URLs is added.
  Json node = {{"kind", "robot"}, {"links", describe_links()}, {"poses", poses()}};
  server_.scene().add_node(options_.path, std::move(node));
}

Json SceneRobot::describe_links() {
  Json links = Json::array();
  for (const urdf::Link& link : model_->robot().links) {
    Json geometries = Json::array();
    if (options_.visual_meshes) {
      for (const urdf::Visual& v : link.visuals) {
        // Stays null when the visual has no material colour.
        Json color;
        if (v.material && v.material->rgba) {
          const Eigen::Vector4d& c = *v.material->rgba;
          color = {c[0], c[1], c[2], c[3]};
        }
        geometries.push_back(placed(geometry_json(v.geometry, server_, *model_), v.origin, color));
      }
    }
    if (options_.collision_meshes) {
      for (const urdf::Collision& c : link.collisions) {
        Json color;
        // Without a colour option, collision geometries also carry a null colour; the "collision"
        // flag set below is what tells them apart from visuals.
        if (options_.collision_mesh_color) {
          const Eigen::Vector4d& k = *options_.collision_mesh_color;
          color = {k[0], k[1], k[2], k[3]};
        }
        Json item = placed(geometry_json(c.geometry, server_, *model_), c.origin, color);
        item["collision"] = true;
        geometries.push_back(std::move(item));
      }
    }
    links.push_back({{"name", link.name}, {"geometries", std::move(geometries)}});
  }
  return links;
}

Json SceneRobot::poses() const {
  Json out = Json::array();
  for (const Eigen::Matrix4d& t : model_->link_transforms()) out.push_back(pose_array(t));
  return out;
}

std::vector<JointLimit> SceneRobot::get_actuated_joint_limits() const { return model_->actuated_joint_limits(); }

void SceneRobot::update_cfg(const Eigen::Ref<const Eigen::VectorXd>& q) {
  model_->update_cfg(q);
  // Only the poses array is resent under the same path; the link geometry described by the
  // constructor is left as it is.
  server_.scene().set_node_poses(options_.path, poses());
}

}  // namespace plenix::platform::scene
