/*
 * Reads a mesh file's vertices in a separate reader program under resource limits and turns them
 * into one convex shape once the scaled points pass its checks. read_mesh_vertices converts the
 * limits first, then checks the path, the file's existence, its size and its header's counts. Only
 * then does it start the reader with the vertex limit and the path, and it decodes the binary
 * answer. convex_from_mesh_vertices scales the points per axis and runs check_hull (finite values,
 * bounding box size, nonzero volume). load_convex_mesh runs the two in that order, and
 * resolve_mesh_path stands apart as the URDF filename lookup.
 */
#include "plenix/platform/rigid/mesh_loader.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "plenix/platform/layout/share_directory.hpp"
#include "plenix/platform/rigid/bounded_child.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/mesh_header.hpp"
#include "plenix/platform/rigid/mesh_reader_program.hpp"

namespace plenix::platform::rigid {
namespace fs = std::filesystem;
namespace {

// 64 KiB taken from the file's start and handed to implausible_mesh_header.
constexpr std::size_t kHeadBytes = 64 << 10;

// The error_code overload makes a missing or unreachable path answer false instead of throwing.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The reader's answer: a count, then x, y, z doubles per vertex (mesh_reader/mesh_import.hpp).
std::vector<Eigen::Vector3d> decode_vertices(const std::string& path, const std::string& answer) {
  std::uint64_t count = 0;
  // The count is read only when eight bytes are present, so a short answer leaves it 0 and then
  // fails the size test below.
  if (answer.size() >= sizeof count) std::memcpy(&count, answer.data(), sizeof count);
  // The answer must be exactly 8 + 24·count bytes, e.g. 56 bytes for count 2. Dividing the
  // remainder instead of multiplying count keeps a huge announced count from overflowing.
  if (answer.size() < sizeof count || (answer.size() - sizeof count) / (3 * sizeof(double)) != count ||
      (answer.size() - sizeof count) % (3 * sizeof(double)) != 0) {
    throw ParseError("Cannot read mesh file " + path + ": the importer's answer is malformed");
  }
  std::vector<Eigen::Vector3d> points(count);
  for (std::size_t i = 0; i < count; ++i) {
    // memcpy copies the doubles out of the byte string, which has no alignment for them.
    std::memcpy(points[i].data(), answer.data() + sizeof count + i * 3 * sizeof(double), 3 * sizeof(double));
  }
  return points;
}

std::string number_text(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Whether the points span a volume: some tetrahedron of them is thicker than `tolerance`
// (the start of a quickhull: two extreme points, the farthest from their line, the
// farthest from their plane).
bool spans_volume(const std::vector<Eigen::Vector3d>& points, double tolerance) {
  // Holds a (min, max) index pair per axis. All start at vertex 0, so a single point gives six
  // equal indices.
  std::array<std::size_t, 6> extremes{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      if (points[i](axis) < points[extremes[2 * axis]](axis)) extremes[2 * axis] = i;
      if (points[i](axis) > points[extremes[2 * axis + 1]](axis)) extremes[2 * axis + 1] = i;
    }
  }
  // a and b become the farthest pair among the six extremes, found by trying all 36 ordered pairs
  // starting from distance 0.
  Eigen::Vector3d a = points[0], b = points[0];
  for (const std::size_t i : extremes) {
    for (const std::size_t j : extremes) {
      if ((points[i] - points[j]).norm() > (b - a).norm()) {
        a = points[i];
        b = points[j];
      }
    }
  }
  // The comparisons are negated so that a NaN distance also counts as flat.
  if (!((b - a).norm() > tolerance)) return false;
  const Eigen::Vector3d axis = (b - a).normalized();
  Eigen::Vector3d c = a;
  double off_line = 0.0;
  for (const Eigen::Vector3d& p : points) {
    // This is the distance of p from the line through a along axis: p − a minus its projection
    // onto the axis.
    const double d = ((p - a) - (p - a).dot(axis) * axis).norm();
    if (d > off_line) {
      off_line = d;
      c = p;
    }
  }
  if (!(off_line > tolerance)) return false;
  // This is the normal of the plane through a, b, c. off_plane is the largest distance of any
  // point from that plane. A unit square in z = 0 gives 0, so the result is false, while a unit
  // cube gives 1.
  const Eigen::Vector3d normal = (b - a).cross(c - a).normalized();
  double off_plane = 0.0;
  for (const Eigen::Vector3d& p : points) off_plane = std::max(off_plane, std::abs((p - a).dot(normal)));
  return off_plane > tolerance;
}

void check_hull(const std::string& path, const std::vector<Eigen::Vector3d>& points) {
  // The empty case is refused first because spans_volume reads points[0].
  if (points.empty()) throw ParseError("Mesh file " + path + " holds no vertex");
  Eigen::Vector3d low = points[0], high = points[0];
  for (const Eigen::Vector3d& p : points) {
    if (!p.allFinite()) throw ParseError("Mesh file " + path + ": a vertex is not finite once scaled");
    low = low.cwiseMin(p);
    high = high.cwiseMax(p);
  }
  // size is the longest bounding box edge, e.g. 0.4 for a box 0.2 × 0.4 × 0.1.
  const double size = (high - low).maxCoeff();
  // A single point gives size 0, which passes here. spans_volume then refuses it, because a zero
  // distance is not above a zero tolerance.
  if (!(size <= MAX_MESH_SIZE)) {
    throw ParseError("Mesh file " + path + ": its bounding box edge " + number_text(size) +
                     " m is not a size in (0, 1000] m");
  }
  // The tolerance scales with the shape, e.g. 2e-9 m for a 2 m mesh.
  if (!spans_volume(points, 1e-9 * size)) {
    throw ParseError("Mesh file " + path + ": its convex hull is flat (it has no volume)");
  }
}

// The reader program's limits for `limits`; InvalidArgumentError when they cannot be applied.
detail::ChildLimits child_limits(const MeshReadLimits& limits) {
  constexpr std::size_t kVertexBytes = 3 * sizeof(double);
  // The reader's largest answer, 8 + 24·max_vertices bytes, must fit a size_t. The default of
  // 1,000,000 gives 24,000,008.
  if (limits.max_vertices > (std::numeric_limits<std::size_t>::max() - sizeof(std::uint64_t)) / kVertexBytes) {
    throw InvalidArgumentError("Mesh read limits: max_vertices " + std::to_string(limits.max_vertices) +
                               " is too large to hold");
  }
  // The third value is that largest answer size.
  const detail::ChildLimits child{limits.memory_bytes, limits.seconds,
                                  sizeof(std::uint64_t) + kVertexBytes * limits.max_vertices};
  try {
    // The std::invalid_argument from check_child_limits is rethrown as InvalidArgumentError with a
    // prefix.
    detail::check_child_limits(child);
  } catch (const std::invalid_argument& e) {
    throw InvalidArgumentError(std::string("Mesh read limits: ") + e.what());
  }
  return child;
}

std::string read_head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // gcount trims the buffer to what was read, so a file shorter than 64 KiB gives a shorter head.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

std::optional<std::string> resolve_mesh_path(const std::string& filename, const std::vector<std::string>& package_dirs,
                                             const std::string& urdf_directory) {
  static const std::string kPackage = "package://";
  static const std::string kFile = "file://";
  if (filename.rfind(kPackage, 0) == 0) {
    const std::string rest = filename.substr(kPackage.size());
    const std::size_t slash = rest.find('/');
    const std::string without_package = slash == std::string::npos ? rest : rest.substr(slash + 1);
    for (const std::string& dir : package_dirs) {
      for (const fs::path& candidate : {fs::path(dir) / rest, fs::path(dir) / without_package}) {
        if (is_file(candidate)) return candidate.string();
      }
    }
    return std::nullopt;
  }
  fs::path path = filename.rfind(kFile, 0) == 0 ? fs::path(filename.substr(kFile.size())) : fs::path(filename);
  if (path.is_relative()) path = fs::path(urdf_directory) / path;
  if (is_file(path)) return path.string();
  return std::nullopt;
}

Convex load_convex_mesh(const std::string& path, const Eigen::Vector3d& scale, const MeshReadLimits& limits) {
  return convex_from_mesh_vertices(path, read_mesh_vertices(path, limits), scale);
}

std::vector<Eigen::Vector3d> read_mesh_vertices(const std::string& path, const MeshReadLimits& limits) {
  const auto cannot_read = [&](const std::string& reason) {
    return ParseError("Cannot read mesh file " + path + ": " + reason);
  };
  // Limits are checked before the file is touched, so bad limits raise InvalidArgumentError even
  // for a missing file.
  const detail::ChildLimits child = child_limits(limits);
  if (std::string shown = path; shown.find('\0') != std::string::npos) {
    // Each NUL is shown as the two characters \0. The search resumes at the backslash just
    // written, which is not a NUL.
    for (std::size_t at = shown.find('\0'); at != std::string::npos; at = shown.find('\0', at)) shown.replace(at, 1, "\\0");
    throw ParseError("Cannot read mesh file " + shown + ": its name holds a NUL character");
  }
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw FileNotFoundError("File not found: " + path);
  if (!fs::is_regular_file(status)) throw cannot_read("it is not a regular file");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) throw cannot_read(error.message());
  // The size limit refuses a file before any byte of it is read.
  if (size > limits.max_file_bytes) {
    throw cannot_read("it is larger than the limit of " + std::to_string(limits.max_file_bytes) + " bytes");
  }
  // The header's counts are checked here in the caller, before a reader process is started.
  if (const auto why = detail::implausible_mesh_header(read_head(path), size)) throw cannot_read(*why);

  std::filesystem::path program;
  try {
    program = mesh_reader_program();
  } catch (const layout::UnknownBinaryError& e) {
    throw cannot_read(std::string("cannot find the mesh reader program ") + MESH_READER_NAME +
                      ": the plenix library cannot find its own file: " + e.what());
  }
  // An empty program path means the reader is not installed.
  if (program.empty()) {
    throw cannot_read(std::string("the mesh reader program ") + MESH_READER_NAME +
                      " is not installed beside the plenix library");
  }
  std::string answer;
  try {
    // max_vertices and path are the reader's work arguments.
    answer = detail::run_program(program, {std::to_string(limits.max_vertices), path}, child);
  } catch (const std::invalid_argument& e) {
    // The reader found the memory limit too large for its own use.
    throw InvalidArgumentError(std::string("Mesh read limits: ") + e.what());
  } catch (const detail::ChildFailure& failure) {
    const std::string reason = failure.what();
    // "out of memory" is the text run_child_main sends for std::bad_alloc. The limit is shown in
    // MiB by shifting 20 bits, e.g. 1 << 30 bytes shows as 1024.
    if (reason == "out of memory" || reason == "std::bad_alloc") {
      throw cannot_read("it needs more memory than the limit of " + std::to_string(limits.memory_bytes >> 20) +
                        " MiB");
    }
    // A message thrown by the work stands alone, and any other failure is prefixed with "the
    // importer".
    throw cannot_read(failure.thrown_by_work ? reason : "the importer " + reason);
  }
  return decode_vertices(path, answer);
}

Convex convex_from_mesh_vertices(const std::string& path, std::vector<Eigen::Vector3d> vertices,
                                 const Eigen::Vector3d& scale) {
  // Scaling comes before check_hull, so size and volume are judged on the scaled points. A zero
  // scale on an axis makes the hull flat.
  for (Eigen::Vector3d& p : vertices) p = p.cwiseProduct(scale);
  check_hull(path, vertices);
  return Convex{std::make_shared<const std::vector<Eigen::Vector3d>>(std::move(vertices))};
}

}  // namespace plenix::platform::rigid
