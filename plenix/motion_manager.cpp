/*
 * Builds a robot motion stack and serves IK, planning, trajectory and viewing requests on it. The
 * constructor picks a robot type, loads its config and applies option overrides to it. It then
 * runs setup, which loads the robot model and can create IK solvers, planners, trajectory
 * processors and a viewer. All of these share pin_robot_, the joint-name-to-index table and the
 * current joint vector current_qpos_, so a robot and a joint state must exist before the rest can
 * be built. Locking joints swaps in a reduced robot and rebuilds that table. Per-request IK
 * solvers and planners are installed for one call and put back afterwards, also when the call
 * throws.
 */
#include "plenix/motion_manager.hpp"

#include <exception>
#include <unordered_set>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/finite.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/manager/custom_joint_locking.hpp"
#include "plenix/manager/goal_conversion.hpp"
#include "plenix/manager/ik_config_text.hpp"
#include "plenix/manager/ik_targets.hpp"
#include "plenix/manager/joint_table.hpp"
#include "plenix/manager/locked_joints_srdf.hpp"
#include "plenix/manager/plan_input.hpp"
#include "plenix/manager/robot_type_selection.hpp"
#include "plenix/manager/solver_kinds.hpp"
#include "plenix/manager/solver_restore.hpp"
#include "plenix/plan/interpolation_planner.hpp"
#include "plenix/plan/ompl_planner.hpp"
#include "plenix/plenix.hpp"
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"
#include "plenix/smooth_trajectory/trajectory_registry.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "plenix/visualizer/visualizer.hpp"

namespace plenix {
namespace {

namespace fs = std::filesystem;

// Wraps markup_escape so that text placed into log messages goes through one helper.
std::string escaped(std::string_view text) { return markup_escape(text); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction

MotionManager::MotionManager(MotionManagerOptions options) {
  initialize();
  // The chosen type is kept in robot_type_ and is the only input to the config lookup below.
  robot_type_ = options.robot_type ? *options.robot_type : manager::determine_robot_type_from_global();
  try {
    config_ = configs::create_motion_manager_config(robot_type_);
  } catch (const InvalidArgumentError& e) {
    // Logs the failing type, then rethrows the same InvalidArgumentError; other exception types
    // from the lookup pass through without this log.
    log_error("Failed to create config for robot type " + escaped(robot_type_) + ": " + escaped(e.what()));
    throw;
  }
  // Options are folded into config_ before any field is read from it, so the paths, visualizer
  // type and lock list read below already carry the caller's overrides.
  apply_options_to_config(options);

  visualizer_type_ = config_->visualizer_type;
  // Only the presence of the optional is tested, so a given but empty frame list still replaces
  // the config's list.
  target_frames_ = options.target_frames ? *options.target_frames : config_->target_frames;
  posture_task_ = config_->posture_task;
  // Existence is checked after the overrides are applied; a missing URDF aborts construction with
  // FileNotFoundError before setup runs. An empty SRDF path leaves srdf_path_ unset, which makes
  // apply_locked_joints throw later.
  urdf_path_ = validate_file_path(config_->urdf_path);
  if (!config_->srdf_path.empty()) srdf_path_ = validate_file_path(config_->srdf_path);

  try {
    // Every setup flag is passed through from the options; the SetupOptions fields mirror the
    // MotionManagerOptions fields of the same name.
    setup({.init_robot = options.init_robot,
           .init_global_ik = options.init_global_ik,
           .init_local_ik = options.init_local_ik,
           .init_planner = options.init_planner,
           .planner_type = options.planner_type,
           .init_trajectory_generator = options.init_trajectory_generator,
           .init_trajectory_smoother = options.init_trajectory_smoother,
           .init_visualizer = options.init_visualizer,
           .apply_initial_joint_configuration = options.apply_initial_joint_configuration,
           .apply_locked_joints = options.apply_locked_joints,
           .initial_joint_configuration_dict = options.initial_joint_configuration_dict});
  } catch (const std::exception& e) {
    log_error("Failed to setup MotionManager: " + escaped(e.what()));
    // A constructor that throws never runs the destructor, so the viewer is cleaned up here by
    // hand; an error from that cleanup is dropped so that the setup error stays the one reported.
    try {
      cleanup();
    } catch (...) {
    }
    // throw_with_nested keeps the caught setup error as the nested cause of the new RuntimeError.
    std::throw_with_nested(RuntimeError("MotionManager setup failed: " + std::string(e.what())));
  }
}

MotionManager::~MotionManager() {
  // Destructors must not throw, so any cleanup failure is swallowed.
  try {
    cleanup();
  } catch (...) {
  }
}

void MotionManager::apply_options_to_config(const MotionManagerOptions& options) {
  // The local IK choice is made first; every other override below applies only when its optional
  // is set, and unset options leave the loaded config as it is.
  apply_local_ik_choice(options);
  if (options.custom_urdf_path) {
    config_->urdf_path = *options.custom_urdf_path;
    log_info("Using custom URDF path: " + escaped(options.custom_urdf_path->string()));
  }
  if (options.custom_srdf_path) {
    config_->srdf_path = *options.custom_srdf_path;
    log_info("Using custom SRDF path: " + escaped(options.custom_srdf_path->string()));
  }
  if (options.visualizer_type) {
    config_->visualizer_type = *options.visualizer_type;
    log_info("Using custom visualizer type: " + escaped(*options.visualizer_type));
  }
  if (options.joints_to_lock || options.joint_regions_to_lock) {
    // The lock list is rebuilt from the config's own list together with the given joint names and
    // regions; it is rebuilt when at least one of the two is set.
    config_->joints_to_lock =
        manager::build_custom_joints_to_lock(config_->joints_to_lock, options.joints_to_lock, options.joint_regions_to_lock);
  }
}

void MotionManager::apply_local_ik_choice(const MotionManagerOptions& options) {
  // Three outcomes: a full custom config wins outright; the type "pink" keeps whatever local IK
  // config the robot config already had; any other type is looked up in the registry, and when
  // that lookup throws InvalidArgumentError the existing record is kept and the fallback is
  // logged.
  if (options.custom_local_ik_config) {
    config_->local_ik_config = options.custom_local_ik_config;
    log_info("Using custom local IK config: " + escaped(options.custom_local_ik_config->solver_name));
    return;
  }
  if (options.local_ik_solver_type == "pink") return;
  const std::string solver_name = manager::constructor_local_solver_name(options.local_ik_solver_type);
  try {
    config_->local_ik_config = configs::get_ik_config(solver_name);
    log_info("Using local IK solver: " + solver_name);
  } catch (const InvalidArgumentError& e) {
    log_warning("Local IK solver '" + escaped(options.local_ik_solver_type) + "' not available: " + escaped(e.what()));
    log_info("Falling back to Pink IK solver");
  }
}

fs::path MotionManager::validate_file_path(const fs::path& file_path) {
  std::error_code error;
  // fs::exists with an error_code does not throw; a filesystem error makes it return false, so an
  // unreachable path is reported as not found as well. A path that exists is returned unchanged.
  if (!fs::exists(file_path, error)) throw FileNotFoundError("File not found: " + file_path.string());
  return file_path;
}

manager::ConfigValue MotionManager::load_config(const fs::path& file_path) {
  // Calls initialize() before parsing, as the constructor does.
  initialize();
  return manager::load_yaml_file(file_path);
}

// ---------------------------------------------------------------------------
// Set-up sequence

MotionManager& MotionManager::setup(const SetupOptions& options) {
  // The robot comes first because every other initializer throws while pin_robot_ is null. The
  // initial configuration goes before locking because apply_locked_joints reads the current joint
  // values as the values to lock.
  if (options.init_robot) {
    initialize_robot();
    if (options.apply_initial_joint_configuration)
      apply_initial_joint_configuration(options.initial_joint_configuration_dict);
    if (options.apply_locked_joints && pin_robot_) apply_locked_joints();
  }
  // Solvers are created with get_joint_pos(), which throws while no joint state has been set, so
  // with apply_initial_joint_configuration off these steps fail unless a state was set earlier.
  if (options.init_global_ik) initialize_global_ik_solver();
  if (options.init_local_ik) initialize_local_ik_solver();
  // Planners come after both IK steps because the interpolation planner requires the local IK
  // solver; the viewer comes last because it is handed get_all_qpos_dict() on creation.
  if (options.init_planner) initialize_planner(options.planner_type);
  if (options.init_trajectory_generator) initialize_trajectory_generator();
  if (options.init_trajectory_smoother) initialize_trajectory_smoother();
  if (options.init_visualizer) initialize_visualizer();
  return *this;
}

void MotionManager::initialize_robot(const std::optional<fs::path>& srdf_path) {
  // An explicit srdf_path argument overrides the stored one; with neither, the robot loads without
  // SRDF text.
  const std::optional<fs::path>& chosen = srdf_path ? srdf_path : srdf_path_;
  std::optional<std::string> srdf_text;
  if (chosen) srdf_text = chosen->string();
  auto robot = utils::load_robot(urdf_path_, srdf_text);
  // The table is built from the new robot before either member is assigned, so a failure leaves
  // the old robot and table in place together.
  auto table = initialize_joint_name_to_q_idx_dict(*robot);
  pin_robot_ = std::move(robot);
  joint_name_to_q_idx_dict_ = std::move(table);
}

utils::JointIndexMap MotionManager::initialize_joint_name_to_q_idx_dict(const utils::RobotWrapper& robot) {
  return utils::get_joint_name_to_q_idx_dict(robot, utils::get_joint_names(robot));
}

void MotionManager::initialize_global_ik_solver() {
  if (!pin_robot_) throw RuntimeError("Robot is not initialized.");
  // Only solver_name is taken from the manager's global IK config; the record given to the factory
  // is the registry's record for that name.
  const std::string solver_name = config_->global_ik_config.solver_name;
  const configs::IKSolverFactory make_solver = configs::get_ik_solver(solver_name);
  const std::shared_ptr<configs::IKConfig> record = configs::get_ik_config(solver_name);
  std::shared_ptr<ik::BaseIKSolver> solver = make_solver(pin_robot_, record, get_joint_pos());
  // Every manager target frame is registered on the global solver; unlike the local solver, it
  // gets no posture task.
  for (const std::string& frame : target_frames_) solver->add_target_frame(frame);
  global_ik_solver_ = std::move(solver);
}

void MotionManager::initialize_local_ik_solver() {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  // The local solver uses the manager's own record, so a custom_local_ik_config passed through the
  // options reaches the solver here.
  const std::shared_ptr<configs::IKConfig> record = config_->local_ik_config.shared();
  const std::string solver_name = record->solver_name;
  const configs::IKSolverFactory make_solver = configs::get_ik_solver(solver_name);
  std::shared_ptr<ik::BaseIKSolver> solver = make_solver(pin_robot_, record, get_joint_pos());
  // The posture task is added before the target frames.
  if (posture_task_) {
    log_info("Adding posture task to the local IK solver " + solver_name);
    solver->add_posture_task();
  }
  if (!target_frames_.empty()) {
    log_info("Adding target frames to the local IK solver " + solver_name);
    for (const std::string& frame : target_frames_) solver->add_target_frame(frame);
  }
  log_info("Local IK solver " + solver_name + " initialized successfully");
  // Assigned only after the tasks and frames were added, so a throw above leaves the previous
  // local solver in place.
  local_ik_solver_ = std::move(solver);
}

void MotionManager::initialize_interpolation_planner() {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  // Logging is on for this setup-time build; the per-request builds in plan and rebuild_planners
  // pass false.
  std::shared_ptr<plan::BasePlanner> planner = build_interpolation_planner(interpolation_record(), true);
  interpolation_planner_ = std::move(planner);
}

void MotionManager::initialize_ompl_planner() {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  std::shared_ptr<plan::BasePlanner> planner = build_ompl_planner(ompl_record());
  ompl_planner_ = std::move(planner);
}

std::shared_ptr<const configs::InterpolationPlannerConfig> MotionManager::interpolation_record() const {
  // make_shared copies the config, so the planner gets a snapshot that later edits to config_ do
  // not reach.
  auto record = std::make_shared<configs::InterpolationPlannerConfig>(config_->interpolation_planner_config);
  // The copy holds the caller's IK record itself, not a clone of it.
  record->custom_ik_config = config_->interpolation_planner_config.custom_ik_config.shared();
  return record;
}

std::shared_ptr<const configs::OMPLPlannerConfig> MotionManager::ompl_record() const {
  return std::make_shared<configs::OMPLPlannerConfig>(config_->ompl_planner_config);
}

std::shared_ptr<plan::BasePlanner> MotionManager::build_interpolation_planner(
    std::shared_ptr<const configs::InterpolationPlannerConfig> record, bool log) {
  // With target_frames_ empty this throws before any solver is made, for setup and per-request
  // builds alike.
  if (target_frames_.empty())
    throw InvalidArgumentError(
        "The manager's target_frames list is empty: the interpolation planner needs at least one frame to plan for");
  const std::string& ik_type = record->ik_type;
  // The factory is always picked from ik_type; a custom IK config in the record replaces only the
  // registry record handed to that factory.
  const std::string solver_name = manager::interpolation_solver_name(ik_type);
  if (log) log_info("Creating " + escaped(ik_type) + " IK solver for interpolation planner");
  std::shared_ptr<configs::IKConfig> ik_config = record->custom_ik_config.shared();
  if (ik_config) {
    if (log) log_info("Using custom IK configuration for interpolation planner");
  } else {
    ik_config = configs::get_ik_config(solver_name);
  }
  // Shared with every user of the record (the registry's record is process-wide).
  ik_config->target_frames = target_frames_;
  const configs::IKSolverFactory make_solver = configs::get_ik_solver(solver_name);
  std::shared_ptr<ik::BaseIKSolver> solver = make_solver(pin_robot_, ik_config, get_joint_pos());
  if (posture_task_) {
    if (log) log_info("Adding posture task to interpolation planner's IK solver (" + escaped(ik_type) + ")");
    solver->add_posture_task();
  }
  for (const std::string& frame : target_frames_) solver->add_target_frame(frame);
  if (log) log_info("IK solver " + escaped(ik_type) + " for interpolation planner initialized successfully");
  // The planner receives the robot, the record, its own IK solver and the manager's target frames.
  auto planner = std::make_shared<plan::InterpolationPlanner>(pin_robot_, std::move(record), std::move(solver),
                                                               target_frames_);
  if (log) log_info("Interpolation motion planner initialized successfully");
  return planner;
}

std::shared_ptr<plan::BasePlanner> MotionManager::build_ompl_planner(
    std::shared_ptr<const configs::OMPLPlannerConfig> record) {
  // The OMPL planner gets its own global-kind IK solver, chosen by the record's global_ik_type;
  // errors from creating it propagate.
  std::shared_ptr<ik::BaseIKSolver> solver = _create_global_ik_solver_for_ompl(record->global_ik_type);
  return std::make_shared<plan::OMPLPlanner>(pin_robot_, std::move(record), std::move(solver), target_frames_);
}

// Builds like initialize_global_ik_solver but from a name derived from the given type, and returns
// the solver instead of storing it.
std::shared_ptr<ik::BaseIKSolver> MotionManager::_create_global_ik_solver_for_ompl(const std::string& global_ik_type) {
  if (!pin_robot_) throw RuntimeError("Robot is not initialized");
  const std::string solver_name = manager::ompl_global_solver_name(global_ik_type);
  const configs::IKSolverFactory make_solver = configs::get_ik_solver(solver_name);
  const std::shared_ptr<configs::IKConfig> record = configs::get_ik_config(solver_name);
  std::shared_ptr<ik::BaseIKSolver> solver = make_solver(pin_robot_, record, get_joint_pos());
  for (const std::string& frame : target_frames_) solver->add_target_frame(frame);
  return solver;
}

void MotionManager::initialize_planner(const std::string& planner_type) {
  // These setup strings differ from the request strings that _get_planner accepts
  // ("interpolation", "ompl", "auto").
  const bool interpolation = planner_type == "interpolation_planner";
  const bool ompl = planner_type == "ompl_planner";
  const bool both = planner_type == "both";
  // Any other string is rejected before anything is built.
  if (!interpolation && !ompl && !both) throw FailedPreconditionError("");
  bool built = false;
  // With "interpolation_planner" a missing local IK solver or any build error throws. With "both"
  // a missing local solver silently skips this planner, and any std::exception from building it is
  // logged as a warning.
  if (interpolation || both) {
    if (!local_ik_solver_) {
      if (interpolation)
        throw RuntimeError(
            "Cannot initialize interpolation planner: Local IK solver is not initialized. Set init_local_ik=True or "
            "use planner_type='ompl_planner' instead.");
    } else {
      try {
        initialize_interpolation_planner();
        built = true;
      } catch (const std::exception& e) {
        if (interpolation) throw;
        log_warning("Failed to initialize interpolation planner: " + escaped(e.what()));
      }
    }
  }
  // Only MissingComponentError is tolerated for OMPL under "both"; any other exception propagates
  // even then.
  if (ompl || both) {
    try {
      initialize_ompl_planner();
      built = true;
    } catch (const MissingComponentError& e) {
      if (ompl) throw;
      log_warning("Failed to initialize OMPL planner: " + escaped(e.what()));
    }
  }
  // Example: "both" with no local IK solver and an OMPL build raising MissingComponentError leaves
  // built false, so this error is raised.
  if (both && !built)
    throw RuntimeError(
        "Failed to initialize any motion planner. Please ensure dependencies are installed or specify a specific "
        "planner type.");
}

void MotionManager::initialize_trajectory_generator() {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  // The config is copied into the generator's record, so later edits to config_ do not reach it.
  trajectory_generator_ = std::make_shared<smooth_trajectory::TOPPRATrajectoryGenerator>(
      pin_robot_, std::make_shared<configs::ToppraTrajectoryConfig>(config_->trajectory_config));
}

void MotionManager::initialize_trajectory_smoother() {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  // Copies the smoother config into its own record in the same way.
  trajectory_smoother_ = std::make_shared<smooth_trajectory::RuckigTrajectorySmoothing>(
      pin_robot_, std::make_shared<configs::RuckigTrajectorySmoothingConfig>(config_->trajectory_smoother_config));
}

void MotionManager::initialize_visualizer() {
  // "sapien" always ends in a MissingComponentError whose nested cause explains the missing
  // package; nothing is built.
  if (visualizer_type_ == "sapien") {
    try {
      throw MissingComponentError("The plenix_viz package (plenix_viz.sapien_viz.visualizer) is not part of this build");
    } catch (const MissingComponentError&) {
      std::throw_with_nested(MissingComponentError(
          "Could not import RobotVisualizer. This feature requires the Sapien visualization package. Please install "
          "it with: the plenix_viz package, which is not available for this build"));
    }
  }
  // Only "viser" is built; any other type throws here.
  if (visualizer_type_ != "viser") throw InvalidArgumentError("Invalid visualizer type: " + visualizer_type_);
  visualizer::RobotVisualizerOptions viewer_options;
  viewer_options.enable_motion_plan = true;
  auto viewer = std::make_shared<visualizer::RobotVisualizer>(urdf_path_.string(), viewer_options);
  log_info("Visualizer initialized successfully");
  // visualizer_ is assigned before it is given a pose, so if get_all_qpos_dict throws for lack of
  // a joint state, the viewer stays assigned but unposed.
  visualizer_ = std::move(viewer);
  visualizer_->set_joint_positions(get_all_qpos_dict());
}

void MotionManager::cleanup() {
  // Only the viewer is released here; with no viewer this does nothing.
  if (visualizer_) visualizer_->cleanup();
}

// ---------------------------------------------------------------------------
// Initial configuration

void MotionManager::apply_initial_joint_configuration(const std::optional<JointMap>& initial_joint_configuration_dict) {
  // An explicit dict wins; otherwise the config's initial sections are merged into one map. Joints
  // absent from the map take the model's neutral values.
  set_joint_pos(initial_joint_configuration_dict ? *initial_joint_configuration_dict
                                                 : collect_initial_joint_configuration());
  // Taken after the store, so the recorded initial configuration is exactly the state just
  // applied.
  initial_joint_configuration_ = get_joint_pos_dict();
}

JointMap MotionManager::collect_initial_joint_configuration() const {
  return configs::merge_sections(config_->initial_joint_configuration);
}

// ---------------------------------------------------------------------------
// Locked joints

std::vector<std::string> MotionManager::collect_locked_joints(const configs::JointsToLockConfig& joints_to_lock) const {
  return joints_to_lock.get_joints_to_lock();
}

void MotionManager::validate_lock_list(const std::vector<std::string>& lock_list, const JointMap& qpos_dict) const {
  // Every name must be a current active joint (KeyError otherwise) and appear once; for ["j1",
  // "j1"] the second insert reports false and InvalidArgumentError is thrown.
  std::unordered_set<std::string> seen;
  for (const std::string& joint : lock_list) {
    if (!qpos_dict.contains(joint)) throw KeyError("'" + joint + "'");
    if (!seen.insert(joint).second)
      throw InvalidArgumentError("Joint " + joint + " is listed more than once in the joints to lock.");
  }
}

void MotionManager::apply_locked_joints() {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  // Every check and every fallible build below runs before any member changes, so a throw before
  // the assignments leaves the full robot, table and locked values as they were.
  JointMap qpos_dict = get_joint_pos_dict();
  const std::vector<std::string> lock_list = collect_locked_joints(config_->joints_to_lock);
  validate_lock_list(lock_list, qpos_dict);
  if (!srdf_path_ || srdf_path_->empty()) throw InvalidArgumentError("No SRDF file specified in config");
  if (!pin_robot_->model) throw InvalidArgumentError("Model is None");

  JointMap locked;
  // Locked values come from the current pose; a joint at 0.4 when locked keeps reporting 0.4
  // through get_all_qpos_dict.
  for (const std::string& joint : lock_list) locked.insert_or_assign(joint, qpos_dict.at(joint));

  // The derived SRDF is built against the unreduced model and lock list; its path is read below
  // while the object is still in scope.
  const manager::LockedJointsSrdf derived_srdf(*srdf_path_, *pin_robot_->model, lock_list);
  // The reduced robot is built from the current full joint vector, before pin_robot_ is replaced.
  auto reduced = utils::build_reduced_order_robot(pin_robot_, lock_list, get_joint_pos());
  if (!reduced) throw InvalidArgumentError("Pinocchio robot is None");
  if (!reduced->model) throw InvalidArgumentError("Model is None");
  if (!reduced->collision_model) throw InvalidArgumentError("Collision model is None");
  if (!reduced->collision_data) throw InvalidArgumentError("Collision data is None");
  auto collision_data =
      utils::process_collision_pairs(*reduced->model, *reduced->collision_model, derived_srdf.path().string());
  auto table = initialize_joint_name_to_q_idx_dict(*reduced);
  // Dropping the locked joints makes the map match the reduced model, so set_joint_pos below
  // rebuilds current_qpos_ at the reduced size and clears the size mismatch stored_joint_pos would
  // otherwise report.
  for (const std::string& joint : lock_list) qpos_dict.erase(joint);

  reduced->collision_data = std::move(collision_data);
  locked_joints_dict_ = std::move(locked);
  pin_robot_ = std::move(reduced);
  joint_name_to_q_idx_dict_ = std::move(table);
  set_joint_pos(qpos_dict);
  log_info(escaped(manager::format_joint_table(get_joint_pos_dict())));
}

// ---------------------------------------------------------------------------
// Joint state

Eigen::VectorXd MotionManager::qpos_from_joint_map(const JointMap& qpos) const {
  if (!pin_robot_->model) throw RuntimeError("Model is not initialized.");
  // Starts from the neutral pose, so joints missing from the map take neutral values rather than
  // their current ones: {"j1": 0.3} gives the neutral vector with j1's entry set to 0.3.
  Eigen::VectorXd vector = pin_robot_->model->neutral();
  for (const auto& [joint, value] : qpos) {
    // The table is not null-checked here; both callers check it before calling.
    if (!joint_name_to_q_idx_dict_->contains(joint))
      throw InvalidArgumentError("Joint " + joint + " not found in the robot model.");
    // NaN or infinite values are rejected per joint before any entry is written.
    require_finite(value, "Position of joint " + joint);
    vector(joint_name_to_q_idx_dict_->at(joint)) = value;
  }
  return vector;
}

void MotionManager::set_joint_pos(const JointMap& qpos) {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  if (!joint_name_to_q_idx_dict_) throw RuntimeError("Joint name to q index dictionary is not initialized.");
  // The map overload relies on qpos_from_joint_map for name and finiteness checks.
  store_joint_pos(qpos_from_joint_map(qpos));
}

void MotionManager::set_joint_pos(const Eigen::VectorXd& qpos) {
  if (!pin_robot_) throw RuntimeError("Pinocchio robot is not initialized.");
  if (!joint_name_to_q_idx_dict_) throw RuntimeError("Joint name to q index dictionary is not initialized.");
  if (!pin_robot_->model) throw RuntimeError("Model is not initialized.");
  // Example: a model with nq 7 rejects a 6-entry vector before any state changes.
  if (qpos.size() != pin_robot_->model->nq())
    throw InvalidArgumentError("Joint position vector has " + std::to_string(qpos.size()) +
                               " entries, but the robot model has " + std::to_string(pin_robot_->model->nq()) +
                               " joint coordinates.");
  require_finite(qpos, "Joint position vector");
  store_joint_pos(qpos);
}

void MotionManager::store_joint_pos(const Eigen::VectorXd& qpos) {
  // current_qpos_ is set first because get_joint_pos_dict below reads it; only the first store
  // records the initial configuration.
  current_qpos_ = qpos;
  if (!initial_joint_configuration_) initial_joint_configuration_ = get_joint_pos_dict();
  // The robot, the local solver and the viewer are updated; the global solver and the planners are
  // not given the new state here.
  utils::set_robot_qpos(*pin_robot_, qpos);
  if (local_ik_solver_) local_ik_solver_->set_joint_pos(qpos);
  if (visualizer_) visualizer_->set_joint_positions(get_all_qpos_dict());
}

const Eigen::VectorXd& MotionManager::stored_joint_pos() const {
  if (!current_qpos_) throw RuntimeError("Current qpos is not initialized.");
  // A later robot stage may have replaced the model the vector was set on.
  if (pin_robot_ && pin_robot_->model && current_qpos_->size() != pin_robot_->model->nq())
    throw RuntimeError("Current qpos has " + std::to_string(current_qpos_->size()) +
                       " entries but the robot model has " + std::to_string(pin_robot_->model->nq()) +
                       " joint coordinates; set the joint state again.");
  return *current_qpos_;
}

// Returns a copy of the stored vector, with the same size check.
Eigen::VectorXd MotionManager::get_joint_pos() const { return stored_joint_pos(); }

JointMap MotionManager::get_joint_pos_dict() const {
  const Eigen::VectorXd& qpos = stored_joint_pos();
  if (!joint_name_to_q_idx_dict_) throw RuntimeError("Joint name to q index dictionary is not initialized.");
  JointMap joints;
  for (const auto& [joint, index] : *joint_name_to_q_idx_dict_) {
    // Guards against a table and vector built for different models, in which case an index could
    // fall outside the vector.
    if (index < 0 || index >= qpos.size())
      throw RuntimeError("Joint " + joint + " has no entry in the current qpos; set the joint state again.");
    joints.insert_or_assign(joint, qpos(index));
  }
  return joints;
}

JointMap MotionManager::get_all_qpos_dict() const {
  JointMap joints = get_joint_pos_dict();
  // A joint active again after a new robot stage shows its current value, not the locked one.
  if (locked_joints_dict_)
    for (const auto& [joint, value] : *locked_joints_dict_)
      if (!joints.contains(joint)) joints.insert_or_assign(joint, value);
  return joints;
}

// ---------------------------------------------------------------------------
// Forward kinematics

fk::FramePoses MotionManager::fk(const std::vector<std::string>& frame_names, const std::optional<Eigen::VectorXd>& qpos,
                                 bool update_robot_state) {
  if (!pin_robot_) throw RuntimeError("Robot is not initialized");
  // Without qpos the stored state is used; update_robot_state is passed through unchanged.
  return fk::compute_fk(*pin_robot_, qpos ? *qpos : get_joint_pos(), frame_names, update_robot_state);
}

// ---------------------------------------------------------------------------
// IK requests

ik::IKResult MotionManager::ik(const IKRequest& request) {
  manager::CurrentPoses current_poses;
  // With no robot the callback stays empty, and build_ik_targets receives it as is.
  if (pin_robot_)
    current_poses = [this](const std::vector<std::string>& frames) { return fk(frames, std::nullopt, false); };
  const ik::TargetPoseMap targets = manager::build_ik_targets(request.target_pose, request.target_pos,
                                                              request.target_rot, request.relative, current_poses);

  const std::string& type = request.type;
  bool build_temporary = false;
  // A temporary solver is built for a custom config, or for a global kind whose solver name
  // differs from the current one; with no global solver the current name is absent and shows as
  // "None".
  if (request.custom_config) {
    log_info("Using custom IK configuration: " + escaped(manager::ik_config_text(*request.custom_config)));
    build_temporary = true;
  } else if (manager::is_global_ik_kind(type)) {
    const std::optional<std::string> current = manager::current_global_solver_name(global_ik_solver_.get());
    const std::string requested = manager::global_kind_solver_name(type);
    if (current != requested) {
      log_info("Solver type mismatch: current=" + current.value_or("None") + ", requested=" + requested +
               ". Reinitializing...");
      log_info("Auto-configuring solver for type: " + type);
      build_temporary = true;
    }
  }

  // Captures both solver pointers before any swap; restore_replaced runs if installing fails, and
  // restore runs after the solve on both the success and the failure path.
  manager::SolverRestore saved(local_ik_solver_, global_ik_solver_);
  if (build_temporary) {
    try {
      install_temporary_solver(type, request.custom_config, saved);
    } catch (...) {
      saved.restore_replaced();
      throw;
    }
  }

  ik::IKResult result;
  try {
    // choose_ik_solver picks between the local and global solver by the request type.
    const std::shared_ptr<ik::BaseIKSolver> solver = manager::choose_ik_solver(type, local_ik_solver_, global_ik_solver_);
    result = solver->solve_ik({.target_pose_dict = targets});
  } catch (...) {
    saved.restore();
    throw;
  }
  saved.restore();
  return result;
}

void MotionManager::install_temporary_solver(const std::string& type, const std::shared_ptr<configs::IKConfig>& custom,
                                             manager::SolverRestore& saved) {
  const bool local = manager::is_local_ik_kind(type);
  // Types that are neither local nor global kinds leave both solvers untouched, so the request
  // runs on the existing solvers.
  if (!local && !manager::is_global_ik_kind(type)) return;
  if (local) saved.save_local();
  else saved.save_global();
  // The slot is saved even when no robot exists, but nothing is built then.
  if (!pin_robot_) return;

  const std::string solver_name =
      local ? manager::local_kind_solver_name(type) : manager::global_kind_solver_name(type);
  const configs::IKSolverFactory make_solver = configs::get_ik_solver(solver_name);
  const std::shared_ptr<configs::IKConfig> record = custom ? custom : configs::get_ik_config(solver_name);
  // A local temporary solver copies the record's target frames into target_frames_; that member is
  // not among what SolverRestore was constructed with.
  if (local) target_frames_ = record->target_frames;
  std::shared_ptr<ik::BaseIKSolver> solver = make_solver(pin_robot_, record, get_joint_pos());
  (local ? local_ik_solver_ : global_ik_solver_) = solver;
  // A local temporary solver always gets a posture task, regardless of posture_task_.
  if (local) solver->add_posture_task();
  for (const std::string& frame : target_frames_) solver->add_target_frame(frame);
  log_info(std::string("Reinitialised ") + (local ? "local" : "global") + " IK solver with " +
           (custom ? "custom" : "default") + " config");
}

ik::IKResult MotionManager::global_ik(const IKRequest& request) {
  if (!global_ik_solver_)
    throw RuntimeError("No global IK solver initialized. Set init_global_ik=True when creating MotionManager.");
  // The request is copied so the caller's type is left unchanged; the mapped type comes from the
  // current global solver.
  IKRequest mapped = request;
  mapped.type = manager::global_request_kind(request.type, *global_ik_solver_);
  return ik(mapped);
}

ik::IKResult MotionManager::solve_ik(const ik::IKTargets& targets) {
  // The local solver is preferred; the global one is used only when no local solver exists.
  if (local_ik_solver_) return local_ik_solver_->solve_ik(targets);
  if (global_ik_solver_) return global_ik_solver_->solve_ik(targets);
  throw RuntimeError("No IK solver initialized");
}

// ---------------------------------------------------------------------------
// Planning requests

plan::Plan MotionManager::plan(const PlanRequest& request) {
  // Goal positions and rotations are converted relative to this start, which defaults to the
  // current joint state.
  const JointMap start_config = request.start_config ? *request.start_config : get_joint_pos_dict();
  std::optional<GoalPoseMap> goal_pose = request.goal_pose;
  if (request.goal_pos || request.target_rot) {
    if (request.goal_pose) throw InvalidArgumentError("Cannot specify both goal_pose and goal_pos/target_rot");
    goal_pose = _convert_pos_orient_to_poses(request.goal_pos, request.target_rot, start_config, request.relative);
  }
  // Goal poses are checked once here, whether given directly or converted.
  if (goal_pose) manager::check_goal_poses(*goal_pose);

  const std::string& planner_type = request.planner_type;
  PlannerSwap swap;
  plan::Plan result;
  try {
    // A per-request config swaps a planner only when the planner type can pick it and that planner
    // already exists; with "auto" both can be swapped in the same request.
    if (request.interpolation_config && (planner_type == "interpolation" || planner_type == "auto") &&
        interpolation_planner_) {
      swap.interpolation = interpolation_planner_;
      // The old planner is saved even when no robot exists; then nothing is built and the existing
      // planner is used.
      if (pin_robot_) interpolation_planner_ = build_interpolation_planner(request.interpolation_config, false);
    }
    if (request.ompl_config && (planner_type == "ompl" || planner_type == "auto") && ompl_planner_) {
      swap.ompl = ompl_planner_;
      if (pin_robot_) ompl_planner_ = build_ompl_planner(request.ompl_config);
    }
    result = plan_motion(start_config, request.goal_config, goal_pose, planner_type);
  } catch (...) {
    rebuild_planners(swap);
    throw;
  }
  // Runs on success as well, so a per-request planner never outlives the request.
  rebuild_planners(swap);
  return result;
}

void MotionManager::rebuild_planners(const PlannerSwap& swap) {
  // Rebuilt from the manager's records as they are now; where a rebuild does not finish,
  // the planner objects from before the request go back.
  bool interpolation_done = !swap.interpolation;
  try {
    // When no robot exists, the per-request planner would stay, but per-request planners are only
    // built when one exists.
    if (swap.interpolation && pin_robot_) interpolation_planner_ = build_interpolation_planner(interpolation_record(), false);
    interpolation_done = true;
    if (swap.ompl && pin_robot_) ompl_planner_ = build_ompl_planner(ompl_record());
  } catch (...) {
    // If the interpolation rebuild threw, its saved planner comes back; a saved OMPL planner comes
    // back on any failure, including an interpolation failure.
    if (!interpolation_done) interpolation_planner_ = swap.interpolation;
    if (swap.ompl) ompl_planner_ = swap.ompl;
    throw;
  }
}

plan::Plan MotionManager::plan_motion(const JointMap& start_config, const std::optional<JointMap>& goal_config,
                                      const std::optional<GoalPoseMap>& goal_poses, const std::string& planner_type) {
  // Goal joints and goal poses are mutually exclusive; passing neither fails at the end.
  if (goal_config && goal_poses) throw InvalidArgumentError("Provide either goal_config OR goal_poses, not both");
  if (goal_config && planner_type == "interpolation") {
    // The goal's poses through the joint state, which is set back also when FK fails.
    const JointMap current_config = get_joint_pos_dict();
    set_joint_pos(*goal_config);
    GoalPoseMap poses;
    try {
      poses = fk(target_frames_);
    } catch (...) {
      set_joint_pos(current_config);
      throw;
    }
    // Restoring the state also pushes it back to the local solver and the viewer, which saw the
    // goal state briefly.
    set_joint_pos(current_config);
    return plan_to_pose(start_config, poses, planner_type);
  }
  // Other planner types, including "auto", plan to a joint goal directly.
  if (goal_config) return plan_to_configuration(start_config, *goal_config, planner_type);
  if (goal_poses) return plan_to_pose(start_config, *goal_poses, planner_type);
  throw InvalidArgumentError("Must provide either goal_config or goal_poses");
}

plan::Plan MotionManager::plan_to_pose(const JointMap& start_configuration_dict, const GoalPoseMap& goal_pose_dict,
                                       const std::string& planner_type) {
  return _get_planner(planner_type)->plan_to_pose(start_configuration_dict, goal_pose_dict);
}

plan::Plan MotionManager::plan_to_configuration(const JointMap& start_configuration_dict,
                                                const JointMap& goal_configuration_dict,
                                                const std::string& planner_type) {
  return _get_planner(planner_type)->plan_to_configuration(start_configuration_dict, goal_configuration_dict);
}

const std::shared_ptr<plan::BasePlanner>& MotionManager::_get_planner(const std::string& planner_type) const {
  // "auto" prefers the interpolation planner and falls back to OMPL; unknown strings throw.
  if (planner_type == "interpolation") {
    if (!interpolation_planner_) throw RuntimeError("Interpolation planner not initialized");
    return interpolation_planner_;
  }
  if (planner_type == "ompl") {
    if (!ompl_planner_) throw RuntimeError("OMPL planner not initialized");
    return ompl_planner_;
  }
  if (planner_type == "auto") {
    if (interpolation_planner_) return interpolation_planner_;
    if (ompl_planner_) return ompl_planner_;
    throw RuntimeError("No planner initialized");
  }
  throw RuntimeError("Unknown planner type: " + planner_type + ". Use 'interpolation', 'ompl', or 'auto'");
}

GoalPoseMap MotionManager::_convert_pos_orient_to_poses(const std::optional<ik::TargetPositionMap>& goal_pos,
                                                        const std::optional<ik::TargetRotationMap>& target_rot,
                                                        const std::optional<JointMap>& start_config, bool relative) {
  if (!pin_robot_) throw RuntimeError("Robot not initialized");
  const manager::CurrentPoses start_poses = [&](const std::vector<std::string>& frames) {
    // The start vector is computed only when the converter asks for current poses, from
    // start_config if given, otherwise the stored state.
    const Eigen::VectorXd start_qpos =
        start_config ? utils::get_qpos_from_joint_dict(*pin_robot_, *start_config) : get_joint_pos();
    return fk(frames, start_qpos, false);
  };
  return manager::convert_pos_orient_to_poses(goal_pos, target_rot, relative, start_poses);
}

// ---------------------------------------------------------------------------
// Trajectory and viewing requests

smooth_trajectory::TrajectoryResult MotionManager::smooth_trajectory(
    const Eigen::MatrixXd& waypoints, const std::string& method, double control_frequency,
    const std::optional<smooth_trajectory::TrajectoryConfigPtr>& custom_config) {
  // Rows are waypoints; a single-row matrix is rejected before any method is resolved.
  if (waypoints.rows() < 2) throw InvalidArgumentError("At least 2 waypoints are required for trajectory generation");
  std::string resolved = method;
  // "auto" resolves by which members exist: the TOPP-RA generator first, then the Ruckig smoother,
  // else "gaussian".
  if (method == "auto") resolved = trajectory_generator_ ? "toppra" : trajectory_smoother_ ? "ruckig" : "gaussian";
  try {
    const smooth_trajectory::TrajectoryProcessorFactory& make_processor =
        smooth_trajectory::get_trajectory_processor(resolved);
    const smooth_trajectory::TrajectoryConfigPtr record =
        custom_config ? *custom_config : smooth_trajectory::get_trajectory_config(resolved);
    if (!pin_robot_) throw RuntimeError("Robot is not initialized");
    // A fresh processor is built from the registry for each call; the stored generator and
    // smoother only steer "auto".
    const std::unique_ptr<smooth_trajectory::BaseTrajectory> processor = make_processor(pin_robot_, record);
    // Only TOPP-RA receives the control frequency; other methods ignore it.
    if (resolved == "toppra") return processor->process_trajectory(waypoints, {.control_frequency = control_frequency});
    return processor->process_trajectory(waypoints);
  } catch (const InvalidArgumentError& e) {
    std::throw_with_nested(
        InvalidArgumentError("Trajectory method '" + resolved + "' is not available: " + std::string(e.what())));
  } catch (const std::exception& e) {
    std::throw_with_nested(RuntimeError("Trajectory generation failed: " + std::string(e.what())));
  }
}

void MotionManager::visualize(const std::optional<Eigen::VectorXd>& joint_positions,
                              const std::optional<JointMap>& joint_dict) {
  if (!visualizer_) throw RuntimeError("Visualizer not initialized");
  if (joint_positions) {
    // The vector's length picks its meaning: with 20 active joints and a 26-joint viewer, 20
    // entries map by name plus locked values, 26 entries go straight to the viewer, and any other
    // length throws. Without a robot, active is -1 and never matches.
    const Eigen::Index active = pin_robot_ ? pin_robot_->nq() : -1;
    const auto full = static_cast<Eigen::Index>(visualizer_->joint_names().size());
    if (joint_positions->size() == active) {
      // Active joints by name, locked joints at their locked values.
      JointMap all;
      for (const auto& [joint, index] : *joint_name_to_q_idx_dict_) all.insert_or_assign(joint, (*joint_positions)(index));
      if (locked_joints_dict_)
        for (const auto& [joint, value] : *locked_joints_dict_) all.insert_or_assign(joint, value);
      visualizer_->set_joint_positions(all);
    } else if (joint_positions->size() == full) {
      visualizer_->set_joint_pos(*joint_positions);
    } else {
      throw InvalidArgumentError("Joint position vector has " + std::to_string(joint_positions->size()) +
                                 " entries; expected " + std::to_string(active) + " (active joints) or " +
                                 std::to_string(full) + " (every joint of the viewer)");
    }
  } else if (joint_dict) {
    visualizer_->set_joint_positions(*joint_dict);
  } else {
    // With no input the viewer shows the current state plus locked joints.
    visualizer_->set_joint_positions(get_all_qpos_dict());
  }
}

void MotionManager::visualize_motion_plan(const std::vector<JointMap>& waypoints, double duration) {
  // An empty list is rejected by the shared check before any conversion.
  check_motion_plan_viewer(waypoints.empty());
  visualizer_->update_motion_plan(manager::plan_rows(*pin_robot_, waypoints), utils::get_joint_names(*pin_robot_),
                                  duration);
}

void MotionManager::visualize_motion_plan(const std::vector<Eigen::VectorXd>& waypoints, double duration) {
  check_motion_plan_viewer(waypoints.empty());
  // Column labels come from the current robot, which after locking is the reduced one.
  visualizer_->update_motion_plan(manager::plan_rows(waypoints), utils::get_joint_names(*pin_robot_), duration);
}

void MotionManager::visualize_motion_plan(const Eigen::MatrixXd& waypoints, double duration) {
  check_motion_plan_viewer(waypoints.rows() == 0);
  // The matrix is passed through unchanged; its columns must match the current robot's joint
  // names.
  visualizer_->update_motion_plan(waypoints, utils::get_joint_names(*pin_robot_), duration);
}

void MotionManager::check_motion_plan_viewer(bool empty_plan) const {
  // Checks run in order: viewer, then robot, then an empty plan.
  if (!visualizer_) throw RuntimeError("Visualizer not initialized");
  if (!pin_robot_) throw RuntimeError("Robot not initialized");
  if (empty_plan) throw InvalidArgumentError("Waypoints cannot be None or empty");
}

// ---------------------------------------------------------------------------
// Components

MotionManager::HeadComponent MotionManager::head() { return HeadComponent(*this); }
// Each accessor builds a new component from this manager on every call.
MotionManager::LeftHandComponent MotionManager::left_hand() { return LeftHandComponent(*this); }
MotionManager::RightHandComponent MotionManager::right_hand() { return RightHandComponent(*this); }
MotionManager::LeftArmComponent MotionManager::left_arm() { return LeftArmComponent(*this); }
MotionManager::RightArmComponent MotionManager::right_arm() { return RightArmComponent(*this); }
MotionManager::TorsoComponent MotionManager::torso() { return TorsoComponent(*this); }

// ---------------------------------------------------------------------------
// Factory

MotionManagerOptions motion_manager_options(const std::optional<std::string>& robot_type, bool enable_ik,
                                            bool enable_planning, bool enable_trajectory, bool enable_visualization,
                                            const CreateMotionManagerOptions& further) {
  // Each set field in further overrides the default from the matching enable flag: enable_ik true
  // with further.init_global_ik false gives local IK only. init_robot,
  // apply_initial_joint_configuration and apply_locked_joints default to true.
  return MotionManagerOptions{
      .robot_type = robot_type,
      .init_robot = further.init_robot.value_or(true),
      .init_global_ik = further.init_global_ik.value_or(enable_ik),
      .init_local_ik = further.init_local_ik.value_or(enable_ik),
      .local_ik_solver_type = further.local_ik_solver_type,
      .custom_local_ik_config = further.custom_local_ik_config,
      .init_planner = further.init_planner.value_or(enable_planning),
      .planner_type = further.planner_type,
      .init_trajectory_generator = further.init_trajectory_generator.value_or(enable_trajectory),
      .init_trajectory_smoother = further.init_trajectory_smoother.value_or(enable_trajectory),
      .init_visualizer = further.init_visualizer.value_or(enable_visualization),
      .visualizer_type = further.visualizer_type,
      .apply_initial_joint_configuration = further.apply_initial_joint_configuration.value_or(true),
      .apply_locked_joints = further.apply_locked_joints.value_or(true),
      .initial_joint_configuration_dict = further.initial_joint_configuration_dict,
      .custom_urdf_path = further.custom_urdf_path,
      .custom_srdf_path = further.custom_srdf_path,
      .joints_to_lock = further.joints_to_lock,
      .joint_regions_to_lock = further.joint_regions_to_lock,
      .target_frames = further.target_frames,
  };
}

std::unique_ptr<MotionManager> create_motion_manager(const std::optional<std::string>& robot_type, bool enable_ik,
                                                     bool enable_planning, bool enable_trajectory,
                                                     bool enable_visualization, const CreateMotionManagerOptions& further) {
  // Exceptions from the constructor propagate, and no manager is returned.
  return std::make_unique<MotionManager>(
      motion_manager_options(robot_type, enable_ik, enable_planning, enable_trajectory, enable_visualization, further));
}

}  // namespace plenix
