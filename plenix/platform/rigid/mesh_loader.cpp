#include "plenix/platform/rigid/mesh_loader.hpp"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "plenix/platform/rigid/bounded_child.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/mesh_header.hpp"

namespace plenix::platform::rigid {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kHeadBytes = 64 << 10;

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

Eigen::Matrix4d to_eigen(const aiMatrix4x4& m) {
  Eigen::Matrix4d out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out(r, c) = m[r][c];
  }
  return out;
}

struct PointKey {
  std::array<std::uint64_t, 3> bits;
  bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const {
    return std::hash<std::uint64_t>()(k.bits[0] ^ (k.bits[1] * 0x9e3779b97f4a7c15ULL) ^
                                      (k.bits[2] * 0xc2b2ae3d27d4eb4fULL));
  }
};

// Runs in the child: the distinct vertices of every mesh instance, as a count and then
// x, y, z doubles. The node tree is walked with a stack of its own, as files may nest
// nodes deeply.
std::string import_vertices(const std::string& path, std::size_t max_vertices) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  if (scene == nullptr || scene->mRootNode == nullptr) throw std::runtime_error(importer.GetErrorString());
  std::unordered_set<PointKey, PointKeyHash> seen;
  std::string out(sizeof(std::uint64_t), '\0');
  struct Item {
    const aiNode* node;
    Eigen::Matrix4d parent;
  };
  std::vector<Item> stack{{scene->mRootNode, Eigen::Matrix4d::Identity()}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const Eigen::Matrix4d world = item.parent * to_eigen(item.node->mTransformation);
    for (unsigned k = 0; k < item.node->mNumMeshes; ++k) {
      const aiMesh& mesh = *scene->mMeshes[item.node->mMeshes[k]];
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        const Eigen::Vector3d point = (world * Eigen::Vector4d(p.x, p.y, p.z, 1.0)).head<3>();
        const PointKey key{{std::bit_cast<std::uint64_t>(point.x()), std::bit_cast<std::uint64_t>(point.y()),
                            std::bit_cast<std::uint64_t>(point.z())}};
        if (!seen.insert(key).second) continue;
        if (seen.size() > max_vertices) {
          throw std::runtime_error("it holds more than " + std::to_string(max_vertices) + " distinct vertices");
        }
        out.append(reinterpret_cast<const char*>(point.data()), 3 * sizeof(double));
      }
    }
    for (unsigned c = 0; c < item.node->mNumChildren; ++c) stack.push_back({item.node->mChildren[c], world});
  }
  const std::uint64_t count = seen.size();
  std::memcpy(out.data(), &count, sizeof count);
  return out;
}

std::vector<Eigen::Vector3d> decode_vertices(const std::string& path, const std::string& answer) {
  std::uint64_t count = 0;
  if (answer.size() >= sizeof count) std::memcpy(&count, answer.data(), sizeof count);
  if (answer.size() < sizeof count || (answer.size() - sizeof count) / (3 * sizeof(double)) != count ||
      (answer.size() - sizeof count) % (3 * sizeof(double)) != 0) {
    throw ParseError("Cannot read mesh file " + path + ": the importer's answer is malformed");
  }
  std::vector<Eigen::Vector3d> points(count);
  for (std::size_t i = 0; i < count; ++i) {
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
  std::array<std::size_t, 6> extremes{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      if (points[i](axis) < points[extremes[2 * axis]](axis)) extremes[2 * axis] = i;
      if (points[i](axis) > points[extremes[2 * axis + 1]](axis)) extremes[2 * axis + 1] = i;
    }
  }
  Eigen::Vector3d a = points[0], b = points[0];
  for (const std::size_t i : extremes) {
    for (const std::size_t j : extremes) {
      if ((points[i] - points[j]).norm() > (b - a).norm()) {
        a = points[i];
        b = points[j];
      }
    }
  }
  if (!((b - a).norm() > tolerance)) return false;
  const Eigen::Vector3d axis = (b - a).normalized();
  Eigen::Vector3d c = a;
  double off_line = 0.0;
  for (const Eigen::Vector3d& p : points) {
    const double d = ((p - a) - (p - a).dot(axis) * axis).norm();
    if (d > off_line) {
      off_line = d;
      c = p;
    }
  }
  if (!(off_line > tolerance)) return false;
  const Eigen::Vector3d normal = (b - a).cross(c - a).normalized();
  double off_plane = 0.0;
  for (const Eigen::Vector3d& p : points) off_plane = std::max(off_plane, std::abs((p - a).dot(normal)));
  return off_plane > tolerance;
}

void check_hull(const std::string& path, const std::vector<Eigen::Vector3d>& points) {
  if (points.empty()) throw ParseError("Mesh file " + path + " holds no vertex");
  Eigen::Vector3d low = points[0], high = points[0];
  for (const Eigen::Vector3d& p : points) {
    if (!p.allFinite()) throw ParseError("Mesh file " + path + ": a vertex is not finite once scaled");
    low = low.cwiseMin(p);
    high = high.cwiseMax(p);
  }
  const double size = (high - low).maxCoeff();
  if (!(size <= MAX_MESH_SIZE)) {
    throw ParseError("Mesh file " + path + ": its bounding box edge " + number_text(size) +
                     " m is not a size in (0, 1000] m");
  }
  if (!spans_volume(points, 1e-9 * size)) {
    throw ParseError("Mesh file " + path + ": its convex hull is flat (it has no volume)");
  }
}

std::string read_head(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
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
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) throw FileNotFoundError("File not found: " + path);
  if (!fs::is_regular_file(status)) throw cannot_read("it is not a regular file");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) throw cannot_read(error.message());
  if (size > limits.max_file_bytes) {
    throw cannot_read("it is larger than the limit of " + std::to_string(limits.max_file_bytes) + " bytes");
  }
  if (const auto why = detail::implausible_mesh_header(read_head(path), size)) throw cannot_read(*why);

  std::string answer;
  try {
    const std::size_t max_vertices = limits.max_vertices;
    const detail::ChildLimits child{limits.memory_bytes, limits.seconds,
                                    sizeof(std::uint64_t) + 3 * sizeof(double) * max_vertices};
    answer = detail::run_in_child(child, [&] { return import_vertices(path, max_vertices); });
  } catch (const detail::ChildFailure& failure) {
    const std::string reason = failure.what();
    if (reason == "out of memory" || reason == "std::bad_alloc") {
      throw cannot_read("it needs more memory than the limit of " + std::to_string(limits.memory_bytes >> 20) +
                        " MiB");
    }
    throw cannot_read(failure.thrown_by_work ? reason : "the importer " + reason);
  }
  return decode_vertices(path, answer);
}

Convex convex_from_mesh_vertices(const std::string& path, std::vector<Eigen::Vector3d> vertices,
                                 const Eigen::Vector3d& scale) {
  for (Eigen::Vector3d& p : vertices) p = p.cwiseProduct(scale);
  check_hull(path, vertices);
  return Convex{std::make_shared<const std::vector<Eigen::Vector3d>>(std::move(vertices))};
}

}  // namespace plenix::platform::rigid
