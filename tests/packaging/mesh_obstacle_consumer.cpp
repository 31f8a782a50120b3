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
// The consumer has no include path into the project: relative to this file.
#include "../support/obj_vertices.hpp"

namespace fs = std::filesystem;
using plenix::test_support::obj_vertices;
using plenix::test_support::Points;
using plenix::test_support::sorted_points;

namespace {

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
  const Points expected = sorted_points(obj_vertices(fs::path(urdf).parent_path() / "meshes" / "cube.obj", 0.1));
  if (expected.size() != 8 || sorted_points(*hull->vertices) != expected) return fail("the hull is not the mesh's vertices");
  std::printf("read %zu vertices with %s\n", hull->vertices->size(), reader.c_str());
  return 0;
}
