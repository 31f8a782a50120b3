#pragma once

// The vertices of an OBJ file's "v" lines, read without any importer, and one order for
// comparing point sets.

#include <Eigen/Core>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace plenix::test_support {

using Points = std::vector<Eigen::Vector3d>;

inline Points sorted_points(Points points) {
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
  });
  return points;
}

inline Points obj_vertices(const std::string& path, double scale = 1.0) {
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

}  // namespace plenix::test_support
