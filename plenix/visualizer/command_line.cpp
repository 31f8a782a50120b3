#include "plenix/visualizer/command_line.hpp"

#include <CLI/CLI.hpp>

#include <ostream>

#include "plenix/visualizer/visualizer.hpp"

namespace plenix::visualizer {

namespace {

constexpr const char* kDescription = "Main function to run the robot visualizer.";

// An on/off switch: --name sets it, --no-name clears it.
void add_switch(CLI::App& app, const std::string& name, bool& value, const std::string& help) {
  app.add_flag("--" + name + ",!--no-" + name, value, help);
}

}  // namespace

void main(const ViewerCommandLine& options) {
  RobotVisualizer viewer(options.urdf_path, {.load_meshes = options.load_meshes,
                                             .load_collision_meshes = options.load_collision_meshes,
                                             .dark_theme = options.dark_theme,
                                             .enable_motion_plan = true,
                                             .clock = {}});
  viewer.run_server();
}

int run_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                     const std::function<void(const ViewerCommandLine&)>& entry) {
  CLI::App app(kDescription, "plenix-viewer");
  ViewerCommandLine options;
  app.add_option("--urdf-path", options.urdf_path, "Path to the URDF file.")->required();
  add_switch(app, "load-meshes", options.load_meshes, "Whether to load visual meshes.");
  add_switch(app, "load-collision-meshes", options.load_collision_meshes, "Whether to load collision meshes.");
  add_switch(app, "dark-theme", options.dark_theme, "Whether to use dark theme.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err);
  }
  try {
    entry(options);
  } catch (const std::exception& e) {
    err << e.what() << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace plenix::visualizer
