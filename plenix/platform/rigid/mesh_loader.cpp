#include "plenix/platform/rigid/mesh_loader.hpp"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "plenix/platform/rigid/errors.hpp"

namespace plenix::platform::rigid {
namespace fs = std::filesystem;
namespace {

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

void collect(const aiScene& scene, const aiNode& node, const Eigen::Matrix4d& parent, const Eigen::Vector3d& scale,
             std::vector<Eigen::Vector3d>& out) {
  const Eigen::Matrix4d world = parent * to_eigen(node.mTransformation);
  for (unsigned k = 0; k < node.mNumMeshes; ++k) {
    const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      const aiVector3D& p = mesh.mVertices[v];
      const Eigen::Vector3d local = (world * Eigen::Vector4d(p.x, p.y, p.z, 1.0)).head<3>();
      out.push_back(local.cwiseProduct(scale));
    }
  }
  for (unsigned c = 0; c < node.mNumChildren; ++c) collect(scene, *node.mChildren[c], world, scale, out);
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

Convex load_convex_mesh(const std::string& path, const Eigen::Vector3d& scale) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices);
  if (scene == nullptr || scene->mRootNode == nullptr) {
    throw ParseError("Cannot read mesh file " + path + ": " + importer.GetErrorString());
  }
  std::vector<Eigen::Vector3d> points;
  collect(*scene, *scene->mRootNode, Eigen::Matrix4d::Identity(), scale, points);
  // Duplicates add nothing to the hull and only slow the support scan.
  std::map<std::tuple<double, double, double>, bool> seen;
  auto vertices = std::make_shared<std::vector<Eigen::Vector3d>>();
  for (const Eigen::Vector3d& p : points) {
    if (seen.emplace(std::tuple(p.x(), p.y(), p.z()), true).second) vertices->push_back(p);
  }
  if (vertices->empty()) throw ParseError("Mesh file " + path + " holds no vertex");
  return Convex{std::move(vertices)};
}

}  // namespace plenix::platform::rigid
