/*
 * Turns the collision elements of a parsed URDF into a geometry model that fits an already built
 * kinematic model. build_geometry_model walks the model's BODY frames in index order, finds each
 * frame's URDF link by name, and adds one object per collision. to_shape converts primitives
 * directly and meshes into convex hulls. One MeshCache is shared by the whole walk, so each
 * resolved mesh file is read once. build_models_from_urdf parses the file once and passes the same
 * robot to both builders.
 */
#include "plenix/platform/rigid/urdf_geometry.hpp"

#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>
#include <unordered_map>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/mesh_loader.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"

namespace plenix::platform::rigid {
namespace {

// Vertices of the mesh files read so far, by path: a file named by several links is read once.
using MeshCache = std::map<std::string, std::vector<Eigen::Vector3d>>;

Shape to_shape(const std::string& link, const urdf::Geometry& g, const std::vector<std::string>& package_dirs,
               const std::string& urdf_directory, MeshCache& meshes) {
  switch (g.type) {
    case urdf::GeometryType::Sphere: return Sphere{g.radius};
    case urdf::GeometryType::Capsule: return Capsule{g.radius, g.length};
    case urdf::GeometryType::Cylinder: return Cylinder{g.radius, g.length};
    case urdf::GeometryType::Box: return Box{g.size};
    case urdf::GeometryType::Mesh: break;
  }
  // Only meshes reach this point, since every primitive type returned above.
  const std::optional<std::string> path = resolve_mesh_path(g.filename, package_dirs, urdf_directory);
  if (!path) throw FileNotFoundError("Link '" + link + "': mesh file not found: " + g.filename);
  try {
    auto cached = meshes.find(*path);
    // The key is the resolved path, so different names for one file share an entry; a read that
    // throws inserts nothing, so the next link using that file reads it again.
    if (cached == meshes.end()) cached = meshes.emplace(*path, read_mesh_vertices(*path)).first;
    // Scale is applied after the cache lookup, so links that use one file at different scales
    // share the cached vertices.
    return convex_from_mesh_vertices(*path, cached->second, g.scale);
  } catch (const ParseError& e) {
    // Rethrown with the link name in front of the loader's message.
    throw ParseError("Link '" + link + "': " + e.what());
  }
}

}  // namespace

GeometryModel build_geometry_model(const Model& model, const urdf::Robot& robot,
                                   const std::vector<std::string>& package_dirs, const std::string& urdf_directory) {
  std::unordered_map<std::string_view, const urdf::Link*> links;
  for (const urdf::Link& link : robot.links) links.emplace(link.name, &link);
  GeometryModel geometry;
  MeshCache meshes;
  const std::vector<double> reach = frame_reach(model);
  for (FrameIndex f = 0; f < model.nframes(); ++f) {
    const Frame& frame = model.frames[f];
    if (frame.type != FrameType::BODY) continue;
    const auto found = links.find(frame.name);
    // Links are matched by BODY frame name; frames without a URDF link of that name get no
    // objects.
    if (found == links.end()) continue;
    const urdf::Link* link = found->second;
    for (std::size_t k = 0; k < link->collisions.size(); ++k) {
      const urdf::Collision& c = link->collisions[k];
      // reach[f] bounds the frame's distance from the root; adding the collision offset and
      // testing finiteness catches sums that overflow to infinity as well as NaN offsets.
      if (!std::isfinite(reach[f] + c.origin.xyz.stableNorm())) {
        throw InvalidArgumentError("Link '" + link->name + "': collision " + std::to_string(k) +
                                   " lies too far from the root: the offsets on its path add up beyond the "
                                   "largest finite number");
      }
      Shape shape = to_shape(link->name, c.geometry, package_dirs, urdf_directory, meshes);
      // The placement is relative to the parent joint: the BODY frame's placement composed with
      // the collision origin.
      geometry.add_geometry_object(GeometryObject(link->name + "_" + std::to_string(k), frame.parent_joint, f,
                                                  frame.placement * to_se3(c.origin), std::move(shape)));
    }
  }
  return geometry;
}

Models build_models_from_urdf(const std::string& urdf_path, const std::vector<std::string>& package_dirs) {
  const urdf::Robot robot = urdf::parse_urdf_file(urdf_path);
  Model model = build_model(robot);
  std::string directory = std::filesystem::path(urdf_path).parent_path().string();
  // A bare file name has an empty parent path; "." makes relative mesh names resolve from the
  // working directory.
  if (directory.empty()) directory = ".";
  GeometryModel geometry = build_geometry_model(model, robot, package_dirs, directory);
  return Models{std::move(model), std::move(geometry)};
}

}  // namespace plenix::platform::rigid
