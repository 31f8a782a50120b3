#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace plenix::visualizer {

/// Options of the viewer's command line.
struct ViewerCommandLine {
  std::string urdf_path;
  bool load_meshes = true;
  bool load_collision_meshes = false;
  bool dark_theme = true;
};

/// Main function to run the robot visualizer: builds the viewer and serves it until
/// Ctrl-C.
void main(const ViewerCommandLine& options);

/// The `plenix-viewer` program: parses the command line (--urdf-path, and the switches
/// --load-meshes/--no-load-meshes, --load-collision-meshes/--no-load-collision-meshes,
/// --dark-theme/--no-dark-theme) and runs `main`. Returns the exit code: 0 (also after
/// --help), 2 for a usage error (a directory as --urdf-path included), 1 when `entry` fails;
/// usage errors and failures are written to `err`. `entry` is what runs with the parsed options.
int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const std::function<void(const ViewerCommandLine&)>& entry = main);

}  // namespace plenix::visualizer
