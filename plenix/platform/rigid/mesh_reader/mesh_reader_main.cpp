// plenix-mesh-reader <memory bytes> <seconds> <max vertices> <mesh file>: reads the vertices
// of a mesh file with the importer, in a process of its own under the limits given, for
// read_mesh_vertices (mesh_loader.hpp), which starts it and reads its answer.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plenix/platform/rigid/mesh_reader/bounded_child_main.hpp"
#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"
#include "plenix/platform/rigid/mesh_reader/mesh_import.hpp"

int main(int argc, char** argv) {
  namespace detail = plenix::platform::rigid::detail;
  return detail::run_child_main(argc, argv, [](const std::vector<std::string>& arguments) {
    const std::optional<std::size_t> max_vertices =
        arguments.size() == 2 ? detail::wire::parse_number<std::size_t>(arguments[0]) : std::nullopt;
    if (!max_vertices) throw std::runtime_error("the mesh reader takes a vertex limit and a file name");
    return detail::import_vertices(arguments[1], *max_vertices);
  });
}
