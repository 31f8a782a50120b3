#pragma once

// Mesh files for collision geometry: path resolution and reading the vertices.

#include <Eigen/Core>
#include <optional>
#include <string>
#include <vector>

#include "plenix/platform/rigid/geometry.hpp"

namespace plenix::platform::rigid {

/// Where the file of a URDF mesh reference is: "package://pkg/rest" is looked up as
/// <dir>/pkg/rest, then <dir>/rest, for each of `package_dirs` in order; "file://" and
/// absolute paths stand as they are; other relative paths are taken from `urdf_directory`.
/// Empty when no candidate exists.
std::optional<std::string> resolve_mesh_path(const std::string& filename, const std::vector<std::string>& package_dirs,
                                             const std::string& urdf_directory);

/// The vertices of every mesh of the file (node transforms applied), each scaled per axis,
/// as one convex shape. Throws ParseError when the file cannot be read or holds no vertex.
Convex load_convex_mesh(const std::string& path, const Eigen::Vector3d& scale = Eigen::Vector3d::Ones());

}  // namespace plenix::platform::rigid
