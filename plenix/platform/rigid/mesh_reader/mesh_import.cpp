/*
 * Loads a mesh file with Assimp (validation only, no other post-processing) and lists the distinct
 * vertices it places in the scene. The node tree is walked with an explicit stack, and each node's
 * transform is multiplied onto its parent's. Every vertex of each mesh a node references is moved
 * into world space and kept only when its exact bit pattern is new. Kept points are appended as
 * three doubles, and the count is written into the first eight bytes last.
 */
#include "plenix/platform/rigid/mesh_reader/mesh_import.hpp"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <Eigen/Core>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace plenix::platform::rigid::detail {
namespace {

Eigen::Matrix4d to_eigen(const aiMatrix4x4& m) {
  Eigen::Matrix4d out;
  for (int r = 0; r < 4; ++r) {
    // aiMatrix4x4 is indexed m[row][column], so the copy keeps the row and column layout.
    for (int c = 0; c < 4; ++c) out(r, c) = m[r][c];
  }
  return out;
}

// The key compares raw bits, so 0.0 and -0.0 count as different vertices.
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

}  // namespace

// The node tree is walked with a stack of its own, as files may nest nodes deeply.
std::string import_vertices(const std::string& path, std::size_t max_vertices) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  if (scene == nullptr || scene->mRootNode == nullptr) throw std::runtime_error(importer.GetErrorString());
  std::unordered_set<PointKey, PointKeyHash> seen;
  // The first eight bytes hold the count, filled in after the walk.
  std::string out(sizeof(std::uint64_t), '\0');
  struct Item {
    const aiNode* node;
    Eigen::Matrix4d parent;
  };
  std::vector<Item> stack{{scene->mRootNode, Eigen::Matrix4d::Identity()}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    // world carries the whole ancestor chain and is handed to each child below.
    const Eigen::Matrix4d world = item.parent * to_eigen(item.node->mTransformation);
    for (unsigned k = 0; k < item.node->mNumMeshes; ++k) {
      const aiMesh& mesh = *scene->mMeshes[item.node->mMeshes[k]];
      for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        const aiVector3D& p = mesh.mVertices[v];
        const Eigen::Vector3d point = (world * Eigen::Vector4d(p.x, p.y, p.z, 1.0)).head<3>();
        const PointKey key{{std::bit_cast<std::uint64_t>(point.x()), std::bit_cast<std::uint64_t>(point.y()),
                            std::bit_cast<std::uint64_t>(point.z())}};
        // Duplicates are skipped before the limit test, so only distinct points count. The same
        // mesh placed by two different transforms yields separate points.
        if (!seen.insert(key).second) continue;
        // The test runs after insertion, so max_vertices 0 refuses the first vertex.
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

}  // namespace plenix::platform::rigid::detail
