// plenix-mesh-reader <memory bytes> <seconds> <max vertices> <mesh file>: reads the vertices
// of a mesh file with the importer, in a process of its own under the limits given, for
// read_mesh_vertices (mesh_loader.hpp), which starts it and reads its answer.

#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "plenix/platform/rigid/bounded_child_main.hpp"
#include "plenix/platform/rigid/mesh_import.hpp"

int main(int argc, char** argv) {
  namespace detail = plenix::platform::rigid::detail;
  return detail::run_child_main(argc, argv, [](const std::vector<std::string>& arguments) {
    std::size_t max_vertices = 0;
    bool read = arguments.size() == 2;
    if (read) {
      const std::string& count = arguments[0];
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), max_vertices);
      read = error == std::errc() && end == count.data() + count.size();
    }
    if (!read) throw std::runtime_error("the mesh reader takes a vertex limit and a file name");
    return detail::import_vertices(arguments[1], max_vertices);
  });
}
