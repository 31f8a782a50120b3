/*
 * Exercises the robot viewer end to end: building a RobotVisualizer from the fixture URDF and
 * checking the scene nodes, lights, widgets and theme it publishes through its server, the
 * ground-height rule, how missing URDF or mesh files surface as FileNotFoundError, and the
 * command-line entry run_command_line with its exit codes, parsed switches and help text. Scene
 * checks read viewer.server().scene(), and GUI changes go through GuiDriver. Command-line runs
 * write into string streams so their output can be searched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plenix/core/errors.hpp"
#include "plenix/core/process_settings.hpp"
#include "plenix/visualizer/command_line.hpp"
#include "plenix/visualizer/ground_offset.hpp"
#include "tests/visualizer/viewer_test_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix::visualizer {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Builds with default options and compares the full node list, so an added, removed or reordered
// node fails here. It also checks the start-up banner and the default widget and theme state.
TEST(RobotVisualizerScene, BuildsGroundLightsRobotAndFoldersInOrder) {
  ::testing::internal::CaptureStdout();
  RobotVisualizer viewer(fixture_urdf());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The banner must carry the port the server actually bound, so the expected link is built from
  // server().port() rather than from a fixed number.
  const std::string url = "http://127.0.0.1:" + std::to_string(viewer.server().port());
  EXPECT_NE(printed.find("\x1b[1;33mOPEN THE FOLLOWING LINK IN YOUR BROWSER: " + url + " \x1b[0m\n"),
            std::string::npos)
      << printed;

  const auto& scene = viewer.server().scene();
  EXPECT_EQ(scene.node_paths(), (std::vector<std::string>{"/grid", "/ground", "/light1", "/light2", "/robot"}));
  // The grid and the ground box are both placed at DEFAULT_GROUND_OFFSET, so these checks hold
  // whichever height the process settled on.
  const double ground = DEFAULT_GROUND_OFFSET();
  EXPECT_EQ(scene.node("/grid")->at("position"), Json::array({0.0, 0.0, ground}));
  EXPECT_EQ(scene.node("/grid")->at("width"), 20.0);
  const Json box = *scene.node("/ground");
  // A 20 by 20 box only 1e-06 thick, lying flat at the grid's height.
  EXPECT_EQ(box["dimensions"], Json::array({20.0, 20.0, 1e-06}));
  EXPECT_EQ(box["position"], Json::array({0.0, 0.0, ground}));
  EXPECT_EQ(box["color"], Json::array({80, 80, 80}));
  // The two lights differ only in y (+2 and -2); every other checked property is shared.
  for (const auto& [path, y] : {std::pair{"/light1", 2.0}, std::pair{"/light2", -2.0}}) {
    const Json light = *scene.node(path);
    EXPECT_EQ(light["position"], Json::array({2.0, y, 2.0}));
    EXPECT_EQ(light["color"], Json::array({255, 255, 255}));
    EXPECT_EQ(light["intensity"], 2.0);
    EXPECT_EQ(light["cast_shadow"], false);
  }

  // Nested widgets are filtered out, so only the order of the four entries with parent 0 is
  // compared.
  std::vector<std::string> top_level;
  for (const Json& w : scene.widgets()) {
    if (w["parent"] == 0) top_level.push_back(w["label"]);
  }
  EXPECT_EQ(top_level, (std::vector<std::string>{"Joint Control", "Reset", "Coordinate Frames", "Theme"}));
  EXPECT_TRUE(scene.dark_mode());
  // A fresh viewer lists the fixture joints, has no motion plan and runs no animation thread.
  EXPECT_EQ(viewer.joint_names(), kFixtureJoints);
  EXPECT_FALSE(viewer.current_motion_plan());
  EXPECT_FALSE(viewer.animation_thread_alive());
}

// Checks ground_offset_for against a table of (environment, setting) pairs, then checks that
// DEFAULT_GROUND_OFFSET does not change once it has been read.
TEST(RobotVisualizerScene, GroundHeightRule) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt environment;
    Opt setting;
    double height;
  };
  // With neither value set the expected height is -0.05, and it is -0.6 for my_upper_body alone or
  // for the setting upper alone. orun_1u_k7m2 gives -0.05 even when the setting is upper, so there
  // the environment value outranks the setting.
  for (const Case& c : {Case{std::nullopt, std::nullopt, -0.05}, Case{"orun_1u_gripper", std::nullopt, -0.05},
                        Case{"orun_1u_k7m2", "upper", -0.05}, Case{"my_upper_body", std::nullopt, -0.6},
                        Case{std::nullopt, "upper", -0.6}, Case{"", "upper", -0.05}}) {
    EXPECT_EQ(ground_offset_for(c.environment, c.setting), c.height)
        << c.environment.value_or("<unset>") << " / " << c.setting.value_or("<unset>");
  }
  // Fixed once: later changes of the setting do not move the ground.
  const double fixed = DEFAULT_GROUND_OFFSET();
  // Both the process-wide config and ROBOT_CONFIG are saved first, because other tests in the same
  // process read this shared state.
  const auto previous = process_robot_config();
  const char* env = std::getenv("ROBOT_CONFIG");
  const std::optional<std::string> saved_env = env ? std::optional<std::string>(env) : std::nullopt;
  ::setenv("ROBOT_CONFIG", fixed == -0.6 ? "orun_1" : "upper", 1);
  EXPECT_EQ(DEFAULT_GROUND_OFFSET(), fixed);
  // Restores the variable exactly: it is reset if it existed and removed if it did not.
  if (saved_env) {
    ::setenv("ROBOT_CONFIG", saved_env->c_str(), 1);
  } else {
    ::unsetenv("ROBOT_CONFIG");
  }
  // Puts back the process setting that was read at the start.
  set_process_robot_config(previous);
}

// Starts the viewer with dark_theme false, then flips the Dark Theme checkbox through GuiDriver
// and checks that both the viewer flag and the scene follow.
TEST(RobotVisualizerScene, LightThemeAndItsCheckbox) {
  RobotVisualizer viewer(fixture_urdf(), {.load_meshes = true,
                                          .load_collision_meshes = false,
                                          .dark_theme = false,
                                          .enable_motion_plan = true,
                                          .clock = {}});
  GuiDriver gui(viewer);
  EXPECT_FALSE(viewer.server().scene().dark_mode());
  // The checkbox is looked up by its label inside the Theme folder, and its first value mirrors
  // the start option.
  EXPECT_EQ(gui.find("Dark Theme", "Theme")->at("value"), false);

  // The test expects status 200 from gui.set when the change is accepted.
  EXPECT_EQ(gui.set("Dark Theme", true, "Theme"), 200);
  EXPECT_TRUE(viewer.dark_theme());
  EXPECT_TRUE(viewer.server().scene().dark_mode());
}

// Fixture that writes a one-link URDF into a fresh scratch directory. Its visual names
// meshes/gone.stl, which is never created, and its collision is a 0.1 sphere.
class RobotVisualizerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "robot.urdf") << R"(<robot name="r">
      <link name="a"><visual><geometry><mesh filename="meshes/gone.stl"/></geometry></visual>
        <collision><geometry><sphere radius="0.1"/></geometry></collision></link></robot>)";
  }
  // scratch_ is declared before dir_, so it is constructed first. dir_ is initialised from it, and
  // swapping the two declarations would read a directory that was not yet built.
  const test_support::ScratchDirectory scratch_{"viewer_files"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(RobotVisualizerFiles, MissingFilesGiveFileNotFound) {
  struct Case {
    fs::path urdf;
    bool load_meshes;
    fs::path missing;
  };
  // In the first case the URDF itself is absent. In the second the URDF exists but its mesh does
  // not, and the error names the mesh path resolved against the URDF's directory.
  for (const Case& c : {Case{dir_ / "absent.urdf", true, dir_ / "absent.urdf"},
                        Case{dir_ / "robot.urdf", true, dir_ / "meshes/gone.stl"}}) {
    try {
      RobotVisualizer viewer(c.urdf.string(), {.load_meshes = c.load_meshes,
                                               .load_collision_meshes = false,
                                               .dark_theme = true,
                                               .enable_motion_plan = true,
                                               .clock = {}});
      // Reached only when construction did not throw, which is itself a failure.
      ADD_FAILURE() << "built a viewer for " << c.urdf;
    } catch (const FileNotFoundError& e) {
      EXPECT_EQ(std::string(e.what()), "File not found: " + c.missing.string());
    }
  }
}

// The same URDF succeeds here because visual meshes are off. The single link shows only its
// collision sphere, coloured [1, 0, 0, 0.5], in place of the missing mesh.
TEST_F(RobotVisualizerFiles, WithoutMeshesOnlyCollisionGeometryIsShown) {
  RobotVisualizer viewer((dir_ / "robot.urdf").string(), {.load_meshes = false,
                                                           .load_collision_meshes = true,
                                                           .dark_theme = true,
                                                           .enable_motion_plan = true,
                                                           .clock = {}});
  const Json robot = *viewer.server().scene().node("/robot");
  ASSERT_EQ(robot["links"][0]["geometries"].size(), 1u);
  const Json& shown = robot["links"][0]["geometries"][0];
  EXPECT_EQ(shown["geometry"]["type"], "sphere");
  EXPECT_EQ(shown["color"], Json::array({1.0, 0.0, 0.0, 0.5}));
}

// Exit code 2 marks usage errors: a missing or unknown switch, or a directory given as the URDF
// path. Code 1 marks a well-formed call whose URDF file is missing. Each message is searched for
// in err.
TEST(RobotVisualizerCommandLine, RefusesBadInvocations) {
  struct Case {
    std::vector<const char*> args;
    int code;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"plenix-viewer"}, 2, "--urdf-path is required"},
      {{"plenix-viewer", "--urdf-path", "/nonexistent/robot.urdf"}, 1, "File not found: /nonexistent/robot.urdf"},
      {{"plenix-viewer", "--urdf-path", "x.urdf", "--fast"}, 2, "The following argument was not expected: --fast"},
      {{"plenix-viewer", "--urdf-path", PLENIX_SOURCE_DIR}, 2,
       std::string("--urdf-path: '") + PLENIX_SOURCE_DIR + "' is a directory, not a URDF file"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    ::testing::internal::CaptureStdout();
    const int code = run_command_line(static_cast<int>(c.args.size()), c.args.data(), out, err);
    ::testing::internal::GetCapturedStdout();
    // The last argument is printed to show which case failed.
    EXPECT_EQ(code, c.code) << c.args.back();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

// The fifth argument of run_command_line receives the parsed options, so switches can be checked
// without starting a viewer. The first case shows the defaults: meshes on, collision meshes off,
// dark theme on.
TEST(RobotVisualizerCommandLine, SwitchesReachTheEntry) {
  struct Case {
    std::vector<const char*> args;
    ViewerCommandLine expected;
  };
  const std::vector<Case> cases{
      {{"plenix-viewer", "--urdf-path", "a.urdf"}, {"a.urdf", true, false, true}},
      {{"plenix-viewer", "--urdf-path", "b.urdf", "--no-load-meshes", "--load-collision-meshes", "--no-dark-theme"},
       {"b.urdf", false, true, false}},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    std::optional<ViewerCommandLine> seen;
    const int code = run_command_line(static_cast<int>(c.args.size()), c.args.data(), out, err,
                                      [&](const ViewerCommandLine& options) { seen = options; });
    EXPECT_EQ(code, 0) << err.str();
    // ASSERT stops the case if the callback never ran, since seen would then be empty.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->urdf_path, c.expected.urdf_path);
    EXPECT_EQ(seen->load_meshes, c.expected.load_meshes);
    EXPECT_EQ(seen->load_collision_meshes, c.expected.load_collision_meshes);
    EXPECT_EQ(seen->dark_theme, c.expected.dark_theme);
  }
}

TEST(RobotVisualizerCommandLine, HelpNamesEveryOption) {
  const std::vector<const char*> args{"plenix-viewer", "--help"};
  std::ostringstream out;
  std::ostringstream err;
  // --help writes to out and returns 0.
  EXPECT_EQ(run_command_line(2, args.data(), out, err), 0);
  for (const char* text : {"Main function to run the robot visualizer.", "--urdf-path", "Path to the URDF file.",
                           "--no-load-meshes", "Whether to load visual meshes.", "--load-collision-meshes",
                           "Whether to load collision meshes.", "--no-dark-theme", "Whether to use dark theme."}) {
    EXPECT_NE(out.str().find(text), std::string::npos) << text;
  }
  // Each switch shows its own default, and no value marker on its off form.
  for (const char* line : {"--load-meshes,--no-load-meshes [default: on]",
                           "--load-collision-meshes,--no-load-collision-meshes [default: off]",
                           "--dark-theme,--no-dark-theme [default: on]"}) {
    // Each switch must list its on and off forms together with its default.
    EXPECT_NE(out.str().find(line), std::string::npos) << line << " in\n" << out.str();
  }
  // No '{' may appear anywhere in the help text.
  EXPECT_EQ(out.str().find('{'), std::string::npos) << out.str();
}

}  // namespace
}  // namespace plenix::visualizer
