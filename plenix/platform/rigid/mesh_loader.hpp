#pragma once

// Mesh files for collision geometry: path resolution and reading the vertices.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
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

/// Bounds on reading one mesh file.
struct MeshReadLimits {
  std::uintmax_t max_file_bytes = std::uintmax_t{64} << 20;  ///< larger files are refused unread
  std::size_t max_vertices = 1000000;                          ///< distinct vertices, instances included
  std::size_t memory_bytes = std::size_t{1} << 30;             ///< for the importer, beyond its use at start
  double seconds = 30.0;                                       ///< for the importer, wall-clock and CPU
};

/// Longest edge of a mesh's bounding box, in metres, as for the URDF's own shapes.
inline constexpr double MAX_MESH_SIZE = 1000.0;

/// The vertices of every mesh of the file (node transforms and instances applied), each
/// scaled per axis, as one convex shape. The importer runs in the mesh reader program
/// (mesh_reader_program.hpp), a new process started from the caller's thread under
/// `limits`, so no file content can crash, hang or exhaust the caller, and no lock held by
/// the caller's other threads can stop it; the element counts of PLY and OFF headers are
/// checked against the file's size before it. ParseError naming the file when it cannot
/// be read within the limits, holds no vertex or more than `max_vertices`, or when the
/// scaled hull is not finite, has no volume, or has a bounding box edge over MAX_MESH_SIZE;
/// FileNotFoundError when there is no such file; InvalidArgumentError for limits that
/// cannot be applied (seconds not finite or not above 0, a memory limit that overflows
/// when added to the process's use).
Convex load_convex_mesh(const std::string& path, const Eigen::Vector3d& scale = Eigen::Vector3d::Ones(),
                        const MeshReadLimits& limits = {});

/// The reading half of load_convex_mesh: the file's distinct vertices, unscaled.
std::vector<Eigen::Vector3d> read_mesh_vertices(const std::string& path, const MeshReadLimits& limits = {});

/// The checking half of load_convex_mesh: `vertices` (read from the file at `path`) scaled.
Convex convex_from_mesh_vertices(const std::string& path, std::vector<Eigen::Vector3d> vertices,
                                 const Eigen::Vector3d& scale);

}  // namespace plenix::platform::rigid
