// What the engines of the binary this is built into find: the robot data directory and a
// mesh's vertices. Built into a program and into a library whose files the tests replace or delete
// while they run.

#include <cstdio>
#include <exception>
#include <string>

#include "plenix/platform/descriptions/data_directory.hpp"
#include "plenix/platform/rigid/mesh_loader.hpp"

/// Sets `report` to "data <directory>" or "data error: <why>", then a "vertex <x> <y> <z>"
/// line per vertex of `mesh` or "mesh error: <why>".
extern "C" void plenix_replaced_binary_read(const char* mesh, std::string* report) {
  std::string text;
  try {
    text = "data " + plenix::platform::descriptions::data_directory().string() + "\n";
  } catch (const std::exception& e) {
    text = std::string("data error: ") + e.what() + "\n";
  }
  try {
    for (const Eigen::Vector3d& v : plenix::platform::rigid::read_mesh_vertices(mesh)) {
      char line[128];
      std::snprintf(line, sizeof line, "vertex %.17g %.17g %.17g\n", v.x(), v.y(), v.z());
      text += line;
    }
  } catch (const std::exception& e) {
    text += std::string("mesh error: ") + e.what() + "\n";
  }
  *report = text;
}
