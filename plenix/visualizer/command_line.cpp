/*
 * Builds the plenix-viewer command line with CLI11, fills a ViewerCommandLine and hands it to an
 * entry function. That function is main by default, which builds a RobotVisualizer and serves it.
 * Because the entry and streams are parameters, the parsing and exit codes can run without
 * starting a viewer.
 */
#include "plenix/visualizer/command_line.hpp"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <ostream>

#include "plenix/visualizer/visualizer.hpp"

namespace plenix::visualizer {

namespace {

constexpr const char* kDescription = "Main function to run the robot visualizer.";

// Help lines without CLI11's value marker on a switch's off form ("--no-dark-theme{false}");
// each switch shows its default itself ("[default: on]").
class SwitchHelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    // Searches again from the start after each erase, so every brace group goes. An unmatched '{'
    // ends the loop and stays in the name.
    for (auto open = name.find('{'); open != std::string::npos; open = name.find('{')) {
      const auto close = name.find('}', open);
      if (close == std::string::npos) break;
      name.erase(open, close - open + 1);
    }
    return name;
  }
};

// An on/off switch: --name sets it, --no-name clears it.
void add_switch(CLI::App& app, const std::string& name, bool& value, const std::string& help) {
  // The '!' prefix makes --no-name store false. The default label is taken from value before
  // parsing, so it shows the struct's initial setting.
  app.add_flag("--" + name + ",!--no-" + name, value, help)->option_text(value ? "[default: on]" : "[default: off]");
}

// Refuses a directory given as the URDF file (a missing file is the viewer's own error).
const CLI::Validator kNotADirectory(
    [](const std::string& path) {
      std::error_code ec;
      // CLI11 reads an empty string from a validator as success and any other text as the error.
      // The error_code overload makes an unreadable path count as not a directory instead of
      // throwing.
      return std::filesystem::is_directory(path, ec) ? "'" + path + "' is a directory, not a URDF file"
                                                     : std::string();
    },
    "");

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
  app.formatter(std::make_shared<SwitchHelpFormatter>());
  ViewerCommandLine options;
  app.add_option("--urdf-path", options.urdf_path, "Path to the URDF file.")->required()->check(kNotADirectory);
  add_switch(app, "load-meshes", options.load_meshes, "Whether to load visual meshes.");
  add_switch(app, "load-collision-meshes", options.load_collision_meshes, "Whether to load collision meshes.");
  add_switch(app, "dark-theme", options.dark_theme, "Whether to use dark theme.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error and returns CLI11's code, which is 0 for --help; every
    // non-zero code becomes 2.
    return app.exit(e, out, err) == 0 ? 0 : 2;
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
