#pragma once

// Browser viewer of one robot: the robot, link frames and end-effector traces in a 3-D
// scene served to a web browser, with joint sliders and motion-plan playback.

#include <Eigen/Core>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/scene/scene_robot.hpp"
#include "plenix/platform/scene/scene_server.hpp"
#include "plenix/platform/scene/urdf_model.hpp"
#include "plenix/visualizer/animation_thread.hpp"

namespace plenix::visualizer {

using Rgb = std::array<int, 3>;
using WidgetId = platform::scene::WidgetId;

inline constexpr double DEFAULT_GRID_SIZE = 20.0;
inline constexpr double DEFAULT_GROUND_SIZE = 20.0;
inline constexpr double DEFAULT_GROUND_THICKNESS = 1e-06;
inline constexpr double DEFAULT_AXES_LENGTH = 0.1;
inline constexpr double DEFAULT_AXES_RADIUS = 0.005;
inline constexpr double DEFAULT_LINE_WIDTH = 3.0;
inline constexpr double DEFAULT_LIGHT_INTENSITY = 2.0;
inline constexpr double DEFAULT_ANIMATION_SLEEP = 0.01;
inline constexpr double DEFAULT_SLIDER_STEP = 0.001;
inline constexpr Rgb GROUND_COLOR{80, 80, 80};
inline constexpr Rgb EE_LINE_COLOR{0, 0, 255};
inline constexpr Rgb LIGHT_COLOR{255, 255, 255};
inline constexpr std::array<double, 4> COLLISION_MESH_COLOR{1.0, 0.0, 0.0, 0.5};

/// Most rows a motion plan may have.
inline constexpr long MAX_MOTION_PLAN_ROWS = 1000000;
/// Most rows of a plan whose end-effector positions are pre-computed for the traces; a
/// longer plan is traced through this many rows spread evenly from its first to its last.
inline constexpr long MAX_TRACE_ROWS = 10000;

/// Longest wait of a stop for the animation thread, in seconds.
inline constexpr double ANIMATION_STOP_TIMEOUT = 1.0;

/// Environment variables: host and port of the scene server (port 0 takes any free
/// port), and a switch that keeps the viewer from opening a browser.
inline constexpr const char* HOST_ENV = "PLENIX_VIEWER_HOST";
inline constexpr const char* PORT_ENV = "PLENIX_VIEWER_PORT";
inline constexpr const char* NO_BROWSER_ENV = "PLENIX_NO_BROWSER";

struct RobotVisualizerOptions {
  bool load_meshes = true;
  bool load_collision_meshes = false;
  bool dark_theme = true;
  bool enable_motion_plan = true;
  /// Wall-clock seconds for playback; empty uses the system clock.
  std::function<double()> clock;
};

class RobotVisualizer {
 public:
  /// Starts the scene server, prints its link, opens a browser when this user owns the
  /// console, builds the scene, loads the robot and builds the GUI. A URDF or mesh file
  /// that does not exist gives FileNotFoundError "File not found: {path}".
  explicit RobotVisualizer(const std::string& urdf_path, RobotVisualizerOptions options = {});
  /// Cleans up, stops the scene server and waits for every thread the viewer started.
  ~RobotVisualizer();
  RobotVisualizer(const RobotVisualizer&) = delete;
  RobotVisualizer& operator=(const RobotVisualizer&) = delete;

  /// Advances playback every DEFAULT_ANIMATION_SLEEP seconds until Ctrl-C or SIGTERM, then
  /// prints "Shutting down visualizer..." and cleans up. The previous handlers of both signals
  /// are restored however the loop ends.
  void run_server();
  /// The loop of run_server, ending when `interrupted` returns true.
  void serve_until(const std::function<bool()>& interrupted);
  /// Stops the animation thread (waits at most ANIMATION_STOP_TIMEOUT). Idempotent.
  void cleanup();

  // --- joints
  /// Shows the mapping's values of the viewer's joints; KeyError for a missing joint.
  void set_joint_positions(const JointMap& joint_name_to_value_dict);
  /// Shows a vector in joint_names() order, sets the sliders, re-poses the frame shown and,
  /// with show_ee_lines, appends the end-effector positions to the traces.
  void set_joint_pos(const Eigen::Ref<const Eigen::VectorXd>& qpos, bool show_ee_lines = true);

  // --- traces
  /// Draws both end-effector traces from the recorded positions.
  void set_ee_lines();

  // --- motion plans
  /// Loads a plan (rows are steps, column j belongs to joint_names[j]), draws its traces
  /// (through at most MAX_TRACE_ROWS rows), builds its controls and starts playback.
  /// InvalidArgumentError when plans are disabled, for a plan without rows or with more
  /// than MAX_MOTION_PLAN_ROWS, more names than columns or a duration <= 0.
  void update_motion_plan(const Eigen::Ref<const Eigen::MatrixXd>& motion_plan,
                          const std::vector<std::string>& joint_names, double duration,
                          bool show_ee_lines = true);
  void clear_motion_plan();
  /// Advances a playing plan by the whole steps elapsed since the last advance.
  void update();

  // --- read-only state
  bool dark_theme() const;
  bool enable_motion_plan() const { return enable_motion_plan_; }
  platform::scene::SceneServer& server() { return *server_; }
  const platform::scene::UrdfModel& urdf() const { return *urdf_; }
  const std::vector<std::string>& joint_names() const { return joint_names_; }
  const std::vector<WidgetId>& slider_handles() const { return slider_handles_; }
  OrderedMap<std::string, std::string> frame_handles() const;
  std::optional<std::string> current_frame() const;
  std::vector<Eigen::Vector3d> lee_positions() const;
  std::vector<Eigen::Vector3d> ree_positions() const;
  std::optional<Eigen::MatrixXd> current_motion_plan() const;
  std::vector<std::string> motion_plan_joint_names() const;
  double motion_plan_duration() const;
  double dt() const;
  long current_step() const;
  bool is_playing() const;
  bool motion_completed() const;
  std::optional<double> last_update_time() const;
  std::optional<WidgetId> motion_plan_gui_folder() const;
  std::optional<WidgetId> duration_input() const;
  std::optional<WidgetId> timeline_slider() const;
  bool animation_running() const;
  bool animation_thread_alive() const;

 private:
  // construction
  void configure_theme();
  void setup_scene_environment();
  void setup_lighting();
  void load_robot(const std::string& urdf_path, bool load_meshes, bool load_collision_meshes);
  void initialize_motion_plan_state();
  void initialize_coordinate_frame_state();
  void setup_gui();
  void setup_joint_control_gui();
  void setup_reset_gui();
  void setup_coordinate_frames_gui();
  void setup_theme_gui();

  // joints, frames, traces (lock held)
  void set_joint_pos_locked(const Eigen::Ref<const Eigen::VectorXd>& qpos, bool show_ee_lines);
  Eigen::VectorXd slider_values_locked() const;
  void on_slider_update();
  void on_frame_button(const std::string& frame_name);
  void add_coordinate_frame_locked(const std::string& frame_name);
  void remove_coordinate_frame_locked(const std::string& frame_name);
  void update_coordinate_frames_locked();
  void record_ee_positions_locked();
  void set_ee_lines_locked();
  void set_ee_line_for_arm_locked(const std::string& arm_prefix, const std::vector<Eigen::Vector3d>& positions);

  // motion plans (lock held unless noted)
  void clear_previous_motion_plan_gui();  // takes the lock itself, then stops the thread
  void compute_ee_trajectory_locked();
  void setup_motion_plan_timing_locked();
  void create_motion_plan_gui_locked();
  void on_duration_update();
  void on_play_pause();
  void on_reset();
  void on_timeline_update();

  // playback (lock held)
  void update_motion_plan_animation_locked();
  void advance_motion_plan_steps_locked(long steps_to_advance);
  void apply_motion_plan_step_locked(long step, bool show_ee_lines = false);
  void reset_motion_plan_playback_locked();

  // animation thread
  void start_animation_thread();
  void stop_animation_thread();  // without the lock

  double now() const { return clock_(); }

  const bool enable_motion_plan_;
  std::function<double()> clock_;
  std::unique_ptr<platform::scene::SceneServer> server_;
  std::shared_ptr<platform::scene::UrdfModel> urdf_;
  std::unique_ptr<platform::scene::SceneRobot> scene_robot_;
  std::vector<std::string> joint_names_;
  std::vector<WidgetId> slider_handles_;

  mutable std::mutex mutex_;
  bool dark_theme_;
  std::optional<WidgetId> dark_theme_checkbox_;
  OrderedMap<std::string, std::string> frame_handles_;  // link name -> scene path
  std::optional<std::string> current_frame_;
  std::vector<Eigen::Vector3d> lee_positions_;
  std::vector<Eigen::Vector3d> ree_positions_;
  std::optional<Eigen::MatrixXd> current_motion_plan_;
  std::vector<std::string> motion_plan_joint_names_;
  std::vector<long> plan_column_joint_index_;  // viewer joint of each plan column, or -1
  double motion_plan_duration_ = 0.0;
  long current_step_ = 0;
  bool is_playing_ = false;
  std::optional<double> last_update_time_;
  double dt_ = 0.0;
  std::optional<WidgetId> timeline_slider_;
  bool motion_completed_ = false;
  std::optional<WidgetId> motion_plan_gui_folder_;
  std::optional<WidgetId> duration_input_;
  // Last member: its threads are joined before the state they use goes away.
  AnimationThread animation_thread_;
};

}  // namespace plenix::visualizer
