/*
 * Serves a browser scene of a URDF robot with joint sliders, a zero-position button, one button
 * per link to show its coordinate frame, a theme checkbox and, when enabled, an animated motion
 * plan. The constructor starts the scene server, builds the ground, loads the robot and only then
 * adds the GUI folders, which need the loaded joints and links. Scene callbacks, the foreground
 * loop and the animation thread all reach the same state, which mutex_ guards; methods ending in
 * _locked expect that lock to be held. Playback runs through update(): elapsed clock time becomes
 * whole steps of dt_. Each step overlays the plan's named columns on the slider values and pushes
 * them to the robot, the sliders and the shown frame.
 */
#include "plenix/visualizer/visualizer.hpp"

#include <Eigen/Geometry>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"
#include "plenix/visualizer/browser_opener.hpp"
#include "plenix/visualizer/ground_offset.hpp"

namespace plenix::visualizer {

namespace scene = platform::scene;

namespace {

// The default clock: seconds since the epoch as a double, used for playback timing when the
// options give no clock.
double wall_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Host and port come from HOST_ENV and PORT_ENV; an empty value counts as unset and keeps the
// server's default. bind_advice gets a hint naming whichever variable the user set.
scene::SceneServerOptions server_options_from_environment() {
  scene::SceneServerOptions options;
  const char* host = std::getenv(HOST_ENV);
  if (host != nullptr && *host != '\0') options.host = host;
  if (const char* port = std::getenv(PORT_ENV); port != nullptr && *port != '\0') {
    char* end = nullptr;
    // The end check rejects trailing text, so "80x" fails, and the range check keeps the port
    // within 0 to 65535; "0" is accepted.
    const long value = std::strtol(port, &end, 10);
    if (*end != '\0' || value < 0 || value > 65535) {
      throw InvalidArgumentError(std::string("Invalid ") + PORT_ENV + ": " + port);
    }
    options.port = static_cast<int>(value);
  }
  // A fixed non-zero port gets port advice. Port 0 or no port falls back to host advice when a
  // host was given, and otherwise there is no advice.
  if (options.port && *options.port != 0) {
    options.bind_advice = std::string("Set ") + PORT_ENV + " to a free port, or to 0 for any free port.";
  } else if (host != nullptr && *host != '\0') {
    options.bind_advice = std::string("Set ") + HOST_ENV + " to an address of this machine.";
  }
  return options;
}

Eigen::Vector3d vec3(double x, double y, double z) { return Eigen::Vector3d(x, y, z); }

void print_line(const std::string& line) { std::cout << line << std::endl; }

std::atomic<bool> g_interrupted{false};

// The handler only stores into the atomic flag; the loop in run_server polls it.
extern "C" void on_interrupt(int) { g_interrupted = true; }

// Ctrl-C and SIGTERM end the loop while it runs; the previous handlers come back however
// the loop ends.
class InterruptHandlers {
 public:
  // The empty mask blocks no other signals while the handler runs. The old actions are saved so
  // the destructor can put them back.
  InterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
  }
  // Restores the handlers in the reverse order of installing them.
  ~InterruptHandlers() {
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGINT, &previous_int_, nullptr);
  }
  InterruptHandlers(const InterruptHandlers&) = delete;
  InterruptHandlers& operator=(const InterruptHandlers&) = delete;

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

}  // namespace

// ---------------------------------------------------------------- construction

RobotVisualizer::RobotVisualizer(const std::string& urdf_path, RobotVisualizerOptions options)
    : enable_motion_plan_(options.enable_motion_plan),
      clock_(options.clock ? std::move(options.clock) : std::function<double()>(wall_clock_seconds)),
      dark_theme_(options.dark_theme) {
  initialize();
  server_ = std::make_unique<scene::SceneServer>(server_options_from_environment());
  const std::string url = server_->url();
  print_line("\x1b[1;33mOPEN THE FOLLOWING LINK IN YOUR BROWSER: " + url + " \x1b[0m");
  if (!browser_disabled_by_environment() && can_show_gui()) open_in_browser(url);
  configure_theme();
  setup_scene_environment();
  // Loading must come before setup_gui: the joint sliders are built from scene_robot_ and the
  // frame buttons from urdf_.
  load_robot(urdf_path, options.load_meshes, options.load_collision_meshes);
  initialize_motion_plan_state();
  initialize_coordinate_frame_state();
  setup_gui();
}

RobotVisualizer::~RobotVisualizer() {
  // cleanup asks the animation thread to stop and waits up to ANIMATION_STOP_TIMEOUT before the
  // server goes down.
  cleanup();
  // No GUI callback may run once members start to go away.
  server_->stop();
}

void RobotVisualizer::configure_theme() { server_->scene().set_dark_mode(dark_theme_); }

void RobotVisualizer::setup_scene_environment() {
  const double ground = DEFAULT_GROUND_OFFSET();
  scene::Scene& s = server_->scene();
  // The grid and the ground box share one height, which the first DEFAULT_GROUND_OFFSET call fixes
  // for the process.
  s.add_grid("/grid", DEFAULT_GRID_SIZE, DEFAULT_GRID_SIZE, vec3(0.0, 0.0, ground));
  s.add_box("/ground", vec3(DEFAULT_GROUND_SIZE, DEFAULT_GROUND_SIZE, DEFAULT_GROUND_THICKNESS),
            vec3(0.0, 0.0, ground), GROUND_COLOR);
  setup_lighting();
}

void RobotVisualizer::setup_lighting() {
  // Two point lights at the same height on either side of the x axis, named /light1 and /light2.
  const Eigen::Vector3d positions[] = {vec3(2, 2, 2), vec3(2, -2, 2)};
  for (int i = 0; i < 2; ++i) {
    server_->scene().add_point_light("/light" + std::to_string(i + 1), positions[i], LIGHT_COLOR,
                                     DEFAULT_LIGHT_INTENSITY, false);
  }
}

void RobotVisualizer::load_robot(const std::string& urdf_path, bool load_meshes, bool load_collision_meshes) {
  try {
    // The URDF layer's file-not-found error is rethrown as the library's own FileNotFoundError
    // with the same message; other load errors pass through unchanged.
    urdf_ = std::make_shared<scene::UrdfModel>(scene::UrdfModel::load(urdf_path, load_meshes));
  } catch (const platform::urdf::FileNotFoundError& e) {
    throw FileNotFoundError(e.what());
  }
  const auto& c = COLLISION_MESH_COLOR;
  scene_robot_ = std::make_unique<scene::SceneRobot>(
      *server_, urdf_,
      scene::SceneRobotOptions{.path = "/robot",
                               .visual_meshes = load_meshes,
                               .collision_meshes = load_collision_meshes,
                               .collision_mesh_color = Eigen::Vector4d(c[0], c[1], c[2], c[3])});
  // joint_names_ follows the order of the actuated joint limits, the same order
  // setup_joint_control_gui uses. So joint i, slider i and entry i of a configuration vector line
  // up.
  for (const scene::JointLimit& limit : scene_robot_->get_actuated_joint_limits()) {
    joint_names_.push_back(limit.name);
  }
}

// Holds the same starting values that clear_motion_plan restores, except that no widget is removed
// here.
void RobotVisualizer::initialize_motion_plan_state() {
  std::lock_guard lock(mutex_);
  current_motion_plan_.reset();
  motion_plan_joint_names_.clear();
  plan_column_joint_index_.clear();
  motion_plan_duration_ = 0.0;
  current_step_ = 0;
  is_playing_ = false;
  last_update_time_.reset();
  dt_ = 0.0;
  timeline_slider_.reset();
  lee_positions_.clear();
  ree_positions_.clear();
  motion_completed_ = false;
  motion_plan_gui_folder_.reset();
  duration_input_.reset();
}

void RobotVisualizer::initialize_coordinate_frame_state() {
  std::lock_guard lock(mutex_);
  frame_handles_.clear();
  current_frame_.reset();
}

void RobotVisualizer::setup_gui() {
  setup_joint_control_gui();
  setup_reset_gui();
  setup_coordinate_frames_gui();
  setup_theme_gui();
}

void RobotVisualizer::setup_theme_gui() {
  scene::Scene& s = server_->scene();
  const WidgetId folder = s.add_folder("Theme");
  const WidgetId checkbox = s.add_checkbox(folder, "Dark Theme", dark_theme_);
  dark_theme_checkbox_ = checkbox;
  // Keeps dark_theme_ in step with the browser's checkbox, so dark_theme() reports what the page
  // shows.
  s.on_update(checkbox, [this, checkbox] {
    std::lock_guard lock(mutex_);
    dark_theme_ = server_->scene().checked(checkbox);
    server_->scene().set_dark_mode(dark_theme_);
  });
}

bool RobotVisualizer::dark_theme() const {
  std::lock_guard lock(mutex_);
  return dark_theme_;
}

// ---------------------------------------------------------------- foreground loop and clean-up

void RobotVisualizer::run_server() {
  // Cleared first so that a signal caught during an earlier run does not end this one at once.
  g_interrupted = false;
  // Lives for the whole loop; its destructor puts back the previous SIGINT and SIGTERM actions
  // whether serve_until returns or throws.
  const InterruptHandlers handlers;
  serve_until([] { return g_interrupted.load(); });
}

void RobotVisualizer::serve_until(const std::function<bool()>& interrupted) {
  // The stop condition is polled between updates, so shutdown takes effect within one update plus
  // one DEFAULT_ANIMATION_SLEEP.
  while (!interrupted()) {
    update();
    std::this_thread::sleep_for(std::chrono::duration<double>(DEFAULT_ANIMATION_SLEEP));
  }
  print_line("Shutting down visualizer...");
  // cleanup runs here and again in the destructor; the second stop finds the thread already
  // stopped and only joins what has ended.
  cleanup();
}

void RobotVisualizer::cleanup() { stop_animation_thread(); }

// ---------------------------------------------------------------- joints

void RobotVisualizer::setup_joint_control_gui() {
  scene::Scene& s = server_->scene();
  const WidgetId folder = s.add_folder("Joint Control", false);
  // The server is already serving: the list is complete before any slider can call back.
  std::vector<WidgetId> sliders;
  for (const scene::JointLimit& limit : scene_robot_->get_actuated_joint_limits()) {
    const double lower = limit.lower.value_or(-M_PI);
    const double upper = limit.upper.value_or(M_PI);
    // A joint with no limit gets plus or minus pi. The slider starts at 0 when the range reaches
    // past 0.1 on both sides, and otherwise at the midpoint: (-1, 1) gives 0, (0, 1) gives 0.5,
    // and (-0.05, 2) gives 0.975.
    const double initial = (lower < -0.1 && upper > 0.1) ? 0.0 : (lower + upper) / 2.0;
    sliders.push_back(s.add_slider(folder, limit.name, lower, upper, DEFAULT_SLIDER_STEP, initial));
  }
  {
    std::lock_guard lock(mutex_);
    slider_handles_ = sliders;
  }
  // Every slider shares one callback that rereads all sliders, so it does not matter which one
  // changed.
  for (const WidgetId slider : sliders) s.on_update(slider, [this] { on_slider_update(); });
}

void RobotVisualizer::setup_reset_gui() {
  scene::Scene& s = server_->scene();
  const WidgetId folder = s.add_folder("Reset");
  const WidgetId button = s.add_button(folder, "Zero Position");
  s.on_click(button, [this] {
    // The vector has one zero per actuated joint, so every slider moves to 0 along with the robot.
    set_joint_pos(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(joint_names_.size())));
  });
}

void RobotVisualizer::set_joint_positions(const JointMap& joint_name_to_value_dict) {
  Eigen::VectorXd q(static_cast<Eigen::Index>(joint_names_.size()));
  for (std::size_t i = 0; i < joint_names_.size(); ++i) {
    // at() throws std::out_of_range for a joint missing from the map, before anything moves; names
    // that are not actuated joints are ignored.
    q[static_cast<Eigen::Index>(i)] = joint_name_to_value_dict.at(joint_names_[i]);
  }
  set_joint_pos(q);
}

void RobotVisualizer::set_joint_pos(const Eigen::Ref<const Eigen::VectorXd>& qpos, bool show_ee_lines) {
  std::lock_guard lock(mutex_);
  set_joint_pos_locked(qpos, show_ee_lines);
}

void RobotVisualizer::set_joint_pos_locked(const Eigen::Ref<const Eigen::VectorXd>& qpos, bool show_ee_lines) {
  scene_robot_->update_cfg(qpos);
  // Only as many sliders as qpos has entries are set, so a shorter vector leaves the remaining
  // sliders where they were.
  const std::size_t shown = std::min(slider_handles_.size(), static_cast<std::size_t>(qpos.size()));
  for (std::size_t i = 0; i < shown; ++i) {
    server_->scene().set_value(slider_handles_[i], qpos[static_cast<Eigen::Index>(i)]);
  }
  update_coordinate_frames_locked();
  // Each call appends one point per arm, so repeated calls make the traces grow.
  if (show_ee_lines) record_ee_positions_locked();
}

// Reads the sliders in joint order. Playback starts from this vector, so joints the plan does not
// name keep their slider positions.
Eigen::VectorXd RobotVisualizer::slider_values_locked() const {
  Eigen::VectorXd q(static_cast<Eigen::Index>(slider_handles_.size()));
  for (std::size_t i = 0; i < slider_handles_.size(); ++i) {
    q[static_cast<Eigen::Index>(i)] = server_->scene().number(slider_handles_[i]);
  }
  return q;
}

void RobotVisualizer::on_slider_update() {
  std::lock_guard lock(mutex_);
  // Moves the robot and the shown frame only; unlike set_joint_pos, it writes no slider values and
  // records no end-effector points.
  scene_robot_->update_cfg(slider_values_locked());
  update_coordinate_frames_locked();
}

// ---------------------------------------------------------------- coordinate frames

void RobotVisualizer::setup_coordinate_frames_gui() {
  scene::Scene& s = server_->scene();
  const WidgetId folder = s.add_folder("Coordinate Frames", false);
  for (const std::string& link : urdf_->link_names()) {
    const WidgetId button = s.add_button(folder, link);
    s.on_click(button, [this, link] { on_frame_button(link); });
  }
}

void RobotVisualizer::on_frame_button(const std::string& frame_name) {
  std::lock_guard lock(mutex_);
  // Only one frame is shown at a time. The name becomes current_frame_ even if adding its frame
  // fails, so later pose changes try again.
  for (const std::string& shown : frame_handles_.keys()) remove_coordinate_frame_locked(shown);
  add_coordinate_frame_locked(frame_name);
  current_frame_ = frame_name;
}

void RobotVisualizer::add_coordinate_frame_locked(const std::string& frame_name) {
  try {
    const Eigen::Matrix4d transform = urdf_->get_transform(frame_name);
    // The transform is split into a translation (the top-right column) and a rotation (the
    // top-left 3x3), and the rotation is passed as a quaternion in w, x, y, z order.
    const Eigen::Vector3d position = transform.topRightCorner<3, 1>();
    const Eigen::Quaterniond rotation(Eigen::Matrix3d(transform.topLeftCorner<3, 3>()));
    const Eigen::Vector4d wxyz(rotation.w(), rotation.x(), rotation.y(), rotation.z());
    const std::string path = "/" + frame_name + "_frame";
    server_->scene().add_frame(path, wxyz, position, DEFAULT_AXES_LENGTH, DEFAULT_AXES_RADIUS);
    frame_handles_.insert_or_assign(frame_name, path);
  } catch (const std::exception& e) {
    print_line("Could not add coordinate frame for " + frame_name + ": " + e.what());
  }
}

void RobotVisualizer::remove_coordinate_frame_locked(const std::string& frame_name) {
  // Removing a frame that is not shown does nothing.
  if (!frame_handles_.contains(frame_name)) return;
  server_->scene().remove_node(frame_handles_.at(frame_name));
  frame_handles_.erase(frame_name);
}

void RobotVisualizer::update_coordinate_frames_locked() {
  if (!current_frame_) return;
  const std::string frame = *current_frame_;
  remove_coordinate_frame_locked(frame);
  add_coordinate_frame_locked(frame);
}

OrderedMap<std::string, std::string> RobotVisualizer::frame_handles() const {
  std::lock_guard lock(mutex_);
  return frame_handles_;
}

std::optional<std::string> RobotVisualizer::current_frame() const {
  std::lock_guard lock(mutex_);
  return current_frame_;
}

// ---------------------------------------------------------------- end-effector traces

void RobotVisualizer::record_ee_positions_locked() {
  // Appends the translation of the L_ee and R_ee transforms as the next point of each arm's trace.
  lee_positions_.push_back(urdf_->get_transform("L_ee").topRightCorner<3, 1>());
  ree_positions_.push_back(urdf_->get_transform("R_ee").topRightCorner<3, 1>());
}

void RobotVisualizer::set_ee_lines() {
  std::lock_guard lock(mutex_);
  set_ee_lines_locked();
}

void RobotVisualizer::set_ee_lines_locked() {
  set_ee_line_for_arm_locked("L", lee_positions_);
  set_ee_line_for_arm_locked("R", ree_positions_);
}

void RobotVisualizer::set_ee_line_for_arm_locked(const std::string& arm_prefix,
                                                 const std::vector<Eigen::Vector3d>& positions) {
  // A line needs two points; n points give n-1 segments joining neighbours, so 3 points give 2
  // segments. Each arm always draws under the same path.
  if (positions.size() < 2) return;
  std::vector<scene::Segment> segments;
  segments.reserve(positions.size() - 1);
  for (std::size_t i = 0; i + 1 < positions.size(); ++i) segments.push_back({positions[i], positions[i + 1]});
  server_->scene().add_line_segments("/ee_line_" + arm_prefix, segments, EE_LINE_COLOR, DEFAULT_LINE_WIDTH);
}

std::vector<Eigen::Vector3d> RobotVisualizer::lee_positions() const {
  std::lock_guard lock(mutex_);
  return lee_positions_;
}

std::vector<Eigen::Vector3d> RobotVisualizer::ree_positions() const {
  std::lock_guard lock(mutex_);
  return ree_positions_;
}

// ---------------------------------------------------------------- motion plans

void RobotVisualizer::update_motion_plan(const Eigen::Ref<const Eigen::MatrixXd>& motion_plan,
                                         const std::vector<std::string>& joint_names, double duration,
                                         bool show_ee_lines) {
  // Every check runs before anything changes, so a rejected plan leaves the current plan, its
  // widgets and its playback as they were.
  if (!enable_motion_plan_) {
    throw InvalidArgumentError("Motion plan is not enabled. Please set enable_motion_plan to True.");
  }
  if (motion_plan.rows() == 0) throw InvalidArgumentError("Motion plan has no steps");
  if (motion_plan.rows() > MAX_MOTION_PLAN_ROWS) {
    throw InvalidArgumentError("Motion plan has " + std::to_string(motion_plan.rows()) + " steps; at most " +
                               std::to_string(MAX_MOTION_PLAN_ROWS) + " can be shown");
  }
  // Fewer names than columns is allowed, and the unnamed columns are ignored; more names than
  // columns is rejected.
  if (static_cast<Eigen::Index>(joint_names.size()) > motion_plan.cols()) {
    throw InvalidArgumentError("Motion plan has " + std::to_string(motion_plan.cols()) + " columns but " +
                               std::to_string(joint_names.size()) + " joint names");
  }
  // The negated comparison also rejects NaN, which fails every comparison.
  if (!(duration > 0.0) || !std::isfinite(duration)) {
    throw InvalidArgumentError("Motion plan duration must be positive, got " + format_number(duration));
  }

  // Called before taking mutex_ because it stops the animation thread, whose update() needs the
  // same lock. Holding the lock here would leave that stop waiting until its timeout.
  clear_previous_motion_plan_gui();

  std::lock_guard lock(mutex_);
  current_motion_plan_ = motion_plan;
  motion_plan_joint_names_ = joint_names;
  motion_plan_duration_ = duration;
  // Maps each plan column to its joint index, or to -1 when the name is not an actuated joint;
  // std::find takes the first match. With joints {a,b,c} and plan names {c,x}, the map is {2,-1}.
  plan_column_joint_index_.assign(joint_names.size(), -1);
  for (std::size_t column = 0; column < joint_names.size(); ++column) {
    const auto it = std::find(joint_names_.begin(), joint_names_.end(), joint_names[column]);
    if (it != joint_names_.end()) plan_column_joint_index_[column] = it - joint_names_.begin();
  }
  if (show_ee_lines) {
    // The trace moves urdf_ through the plan rows before playback starts from step 0.
    compute_ee_trajectory_locked();
    set_ee_lines_locked();
  }
  setup_motion_plan_timing_locked();
  create_motion_plan_gui_locked();
  // Runs while mutex_ is held: starting only spawns the thread, and its first update() waits until
  // this lock is released.
  start_animation_thread();
}

void RobotVisualizer::clear_previous_motion_plan_gui() {
  {
    std::lock_guard lock(mutex_);
    if (motion_plan_gui_folder_) {
      server_->scene().remove_widget(*motion_plan_gui_folder_);
      motion_plan_gui_folder_.reset();
    }
  }
  stop_animation_thread();
}

void RobotVisualizer::compute_ee_trajectory_locked() {
  lee_positions_.clear();
  ree_positions_.clear();
  const Eigen::MatrixXd& plan = *current_motion_plan_;
  // Pairs each named column with its name in plan order. update_cfg here takes name-value pairs,
  // so unknown names are not filtered out by the index map.
  const std::size_t columns = std::min(motion_plan_joint_names_.size(), static_cast<std::size_t>(plan.cols()));
  std::vector<std::pair<std::string, double>> configuration(columns);
  // Every row of a short plan; a long one through rows spread evenly, first and last kept.
  const Eigen::Index rows = plan.rows();
  const Eigen::Index traced = std::min<Eigen::Index>(rows, MAX_TRACE_ROWS);
  for (Eigen::Index k = 0; k < traced; ++k) {
    // With rows above the cap, row k is round(k·(rows−1)/(traced−1)): for rows = 5 and traced = 3
    // that gives 0, 2 and 4.
    const Eigen::Index row =
        traced == rows ? k
                       : static_cast<Eigen::Index>(std::llround(static_cast<double>(k) * static_cast<double>(rows - 1) /
                                                                static_cast<double>(traced - 1)));
    for (std::size_t j = 0; j < columns; ++j) {
      configuration[j] = {motion_plan_joint_names_[j], plan(row, static_cast<Eigen::Index>(j))};
    }
    // Posing urdf_ row by row is what lets record_ee_positions_locked read each row's end-effector
    // transforms.
    urdf_->update_cfg(configuration);
    record_ee_positions_locked();
  }
}

void RobotVisualizer::setup_motion_plan_timing_locked() {
  const Eigen::Index rows = current_motion_plan_->rows();
  // dt_ is the time between steps, so the last row lands at the duration: 11 rows over 5 s give
  // dt_ = 0.5 s. A single row uses the whole duration.
  dt_ = rows > 1 ? motion_plan_duration_ / static_cast<double>(rows - 1) : motion_plan_duration_;
  current_step_ = 0;
  is_playing_ = true;
  last_update_time_ = now();
  motion_completed_ = false;
}

void RobotVisualizer::create_motion_plan_gui_locked() {
  scene::Scene& s = server_->scene();
  const Eigen::Index rows = current_motion_plan_->rows();
  const WidgetId folder = s.add_folder("Motion Plan", true);
  motion_plan_gui_folder_ = folder;

  const WidgetId duration = s.add_number(folder, "Duration (seconds)", motion_plan_duration_, 0.1, 100.0, 0.1);
  s.on_update(duration, [this] { on_duration_update(); });
  duration_input_ = duration;
  s.add_text(folder, "Steps", std::to_string(rows));

  const WidgetId play = s.add_button(folder, "Play/Pause");
  s.on_click(play, [this] { on_play_pause(); });
  const WidgetId reset = s.add_button(folder, "Reset");
  s.on_click(reset, [this] { on_reset(); });

  // A one-row plan gets a timeline that runs from 0 to 0.
  const double last = rows > 1 ? static_cast<double>(rows - 1) : 0.0;
  const WidgetId timeline = s.add_slider(folder, "Timeline", 0.0, last, 1.0, 0.0);
  s.on_update(timeline, [this] { on_timeline_update(); });
  timeline_slider_ = timeline;
}

void RobotVisualizer::on_duration_update() {
  std::lock_guard lock(mutex_);
  // A new duration restarts playback from step 0 with a recomputed dt_, even when playback was
  // paused.
  if (duration_input_) motion_plan_duration_ = server_->scene().number(*duration_input_);
  if (current_motion_plan_) setup_motion_plan_timing_locked();
}

void RobotVisualizer::on_play_pause() {
  std::lock_guard lock(mutex_);
  // Resuming restarts the clock from now, so time spent paused is not turned into steps. After
  // completion, current_step_ is still the last row, so Play completes again at once; only Reset
  // goes back to step 0.
  is_playing_ = !is_playing_;
  if (is_playing_) {
    last_update_time_ = now();
    motion_completed_ = false;
  }
}

void RobotVisualizer::on_reset() {
  std::lock_guard lock(mutex_);
  reset_motion_plan_playback_locked();
}

void RobotVisualizer::on_timeline_update() {
  std::lock_guard lock(mutex_);
  if (!current_motion_plan_ || !timeline_slider_) return;
  const long last = static_cast<long>(current_motion_plan_->rows()) - 1;
  // The slider value is truncated and clamped to a valid row, so 3.7 gives step 3. The scrub
  // records end-effector points and leaves the play state as it was.
  const long step = std::clamp(static_cast<long>(server_->scene().number(*timeline_slider_)), 0L, last);
  current_step_ = step;
  apply_motion_plan_step_locked(step, true);
}

void RobotVisualizer::clear_motion_plan() {
  // Stops the thread before taking mutex_, for the same reason as in update_motion_plan.
  stop_animation_thread();
  std::lock_guard lock(mutex_);
  if (motion_plan_gui_folder_) {
    server_->scene().remove_widget(*motion_plan_gui_folder_);
    motion_plan_gui_folder_.reset();
  }
  current_motion_plan_.reset();
  motion_plan_joint_names_.clear();
  plan_column_joint_index_.clear();
  motion_plan_duration_ = 0.0;
  current_step_ = 0;
  is_playing_ = false;
  last_update_time_.reset();
  dt_ = 0.0;
  motion_completed_ = false;
  lee_positions_.clear();
  ree_positions_.clear();
  timeline_slider_.reset();
  duration_input_.reset();
}

// ---------------------------------------------------------------- playback

void RobotVisualizer::update() {
  std::lock_guard lock(mutex_);
  // Both the foreground loop and the animation thread call this method; the lock runs them one at
  // a time.
  if (is_playing_ && current_motion_plan_) update_motion_plan_animation_locked();
}

void RobotVisualizer::update_motion_plan_animation_locked() {
  const double current = now();
  if (!last_update_time_) return;
  const double elapsed = current - *last_update_time_;
  // Only whole steps advance, and last_update_time_ then moves to now, dropping the leftover
  // fraction. With dt_ = 0.5 s and 1.2 s elapsed, two steps advance and 0.2 s is lost.
  const double whole_steps = std::floor(elapsed / dt_);
  if (!(whole_steps > 0.0)) return;
  // More steps than rows all end at the last row; the cap keeps the count representable.
  const double rows = static_cast<double>(current_motion_plan_->rows());
  advance_motion_plan_steps_locked(static_cast<long>(std::min(whole_steps, rows)));
  last_update_time_ = current;
}

void RobotVisualizer::advance_motion_plan_steps_locked(long steps_to_advance) {
  const long rows = static_cast<long>(current_motion_plan_->rows());
  current_step_ += steps_to_advance;
  // Running past the end stops at the last row and marks the plan completed; playback does not
  // loop.
  if (current_step_ >= rows) {
    current_step_ = rows - 1;
    is_playing_ = false;
    motion_completed_ = true;
  }
  // Playback steps record no end-effector points; the timeline slider then follows the step.
  apply_motion_plan_step_locked(current_step_, false);
  if (timeline_slider_) server_->scene().set_value(*timeline_slider_, static_cast<double>(current_step_));
}

void RobotVisualizer::apply_motion_plan_step_locked(long step, bool show_ee_lines) {
  // Columns mapped to -1 are skipped, and every other joint keeps its slider value.
  Eigen::VectorXd q = slider_values_locked();
  const auto row = current_motion_plan_->row(step);
  for (std::size_t column = 0; column < plan_column_joint_index_.size(); ++column) {
    const long joint = plan_column_joint_index_[column];
    if (joint >= 0) q[joint] = row[static_cast<Eigen::Index>(column)];
  }
  set_joint_pos_locked(q, show_ee_lines);
}

void RobotVisualizer::reset_motion_plan_playback_locked() {
  current_step_ = 0;
  is_playing_ = true;
  last_update_time_ = now();
  motion_completed_ = false;
  // Reset also resumes playing, even from a paused state, and shows step 0 now instead of at the
  // next update.
  if (current_motion_plan_) apply_motion_plan_step_locked(0);
  if (timeline_slider_) server_->scene().set_value(*timeline_slider_, 0.0);
}

// ---------------------------------------------------------------- animation thread

void RobotVisualizer::start_animation_thread() {
  // Each pass is one update(), with the same pause as the foreground loop. A pass that throws ends
  // the thread and is logged, with its message escaped for the log's markup.
  animation_thread_.start([this] { update(); }, std::chrono::duration<double>(DEFAULT_ANIMATION_SLEEP),
                          [](const std::exception& e) {
                            log_error("Animation thread stopped: " + markup_escape(e.what()));
                          });
}

void RobotVisualizer::stop_animation_thread() {
  // If a pass is still running at the timeout, the thread is left to end on its own and is joined
  // by a later stop or by start's retirement.
  animation_thread_.stop(std::chrono::duration<double>(ANIMATION_STOP_TIMEOUT));
}

bool RobotVisualizer::animation_running() const { return animation_thread_.running(); }

bool RobotVisualizer::animation_thread_alive() const { return animation_thread_.alive(); }

// ---------------------------------------------------------------- read-only state

std::optional<Eigen::MatrixXd> RobotVisualizer::current_motion_plan() const {
  // This and each accessor below return a copy made under mutex_, so they can be read while
  // playback runs.
  std::lock_guard lock(mutex_);
  return current_motion_plan_;
}

std::vector<std::string> RobotVisualizer::motion_plan_joint_names() const {
  std::lock_guard lock(mutex_);
  return motion_plan_joint_names_;
}

double RobotVisualizer::motion_plan_duration() const {
  std::lock_guard lock(mutex_);
  return motion_plan_duration_;
}

double RobotVisualizer::dt() const {
  std::lock_guard lock(mutex_);
  return dt_;
}

long RobotVisualizer::current_step() const {
  std::lock_guard lock(mutex_);
  return current_step_;
}

bool RobotVisualizer::is_playing() const {
  std::lock_guard lock(mutex_);
  return is_playing_;
}

bool RobotVisualizer::motion_completed() const {
  std::lock_guard lock(mutex_);
  return motion_completed_;
}

std::optional<double> RobotVisualizer::last_update_time() const {
  std::lock_guard lock(mutex_);
  return last_update_time_;
}

std::optional<WidgetId> RobotVisualizer::motion_plan_gui_folder() const {
  std::lock_guard lock(mutex_);
  return motion_plan_gui_folder_;
}

std::optional<WidgetId> RobotVisualizer::duration_input() const {
  std::lock_guard lock(mutex_);
  return duration_input_;
}

std::optional<WidgetId> RobotVisualizer::timeline_slider() const {
  std::lock_guard lock(mutex_);
  return timeline_slider_;
}

}  // namespace plenix::visualizer
