// A program built against the installed (and moved) plenix: it reads an obstacle file with a
// mesh, which the library hands to the mesh reader program installed in the same prefix.
// PLENIX_CONSUMER_MESH_URDF names the obstacle file (its mesh is meshes/cube.obj beside it,
// scaled by 0.1), PLENIX_CONSUMER_PREFIX the prefix.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "plenix/ik/external_obstacles.hpp"
#include "plenix/platform/rigid/mesh_reader_program.hpp"
#include "plenix/plenix.hpp"

namespace fs = std::filesystem;
using Points = std::vector<Eigen::Vector3d>;

namespace {

Points sorted(Points points) {
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
  });
  return points;
}

Points obj_vertices(const fs::path& path, double scale) {
  std::ifstream in(path);
  Points points;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string tag;
    Eigen::Vector3d p;
    if (fields >> tag >> p.x() >> p.y() >> p.z() && tag == "v") points.push_back(scale * p);
  }
  return points;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  const char* urdf = std::getenv("PLENIX_CONSUMER_MESH_URDF");
  const char* prefix = std::getenv("PLENIX_CONSUMER_PREFIX");
  if (urdf == nullptr || prefix == nullptr) return fail("set PLENIX_CONSUMER_MESH_URDF and PLENIX_CONSUMER_PREFIX");
  plenix::initialize();

  const fs::path reader = plenix::platform::rigid::mesh_reader_program();
  const fs::path installed = fs::canonical(prefix);
  if (reader.empty() || std::mismatch(installed.begin(), installed.end(), reader.begin(), reader.end()).first !=
                            installed.end()) {
    return fail("the mesh reader '" + reader.string() + "' is not the one in " + installed.string());
  }
  const plenix::ik::ObstacleFile file = plenix::ik::read_obstacle_file(urdf);
  if (file.objects.size() != 1) return fail("expected one object in " + std::string(urdf));
  const auto* hull = std::get_if<plenix::platform::rigid::Convex>(&file.objects[0].shape());
  if (hull == nullptr) return fail("the object is not a hull");
  const Points expected = sorted(obj_vertices(fs::path(urdf).parent_path() / "meshes" / "cube.obj", 0.1));
  if (expected.size() != 8 || sorted(*hull->vertices) != expected) return fail("the hull is not the mesh's vertices");
  std::printf("read %zu vertices with %s\n", hull->vertices->size(), reader.c_str());
  return 0;
}
