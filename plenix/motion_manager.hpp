#pragma once

#include <Eigen/Core>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/configs/create_motion_manager_config.hpp"
#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/manager/components.hpp"
#include "plenix/manager/config_document.hpp"
#include "plenix/plan/base_planner.hpp"
#include "plenix/smooth_trajectory/base_trajectory.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::smooth_trajectory {
class BaseTrajectory;
}
namespace plenix::visualizer {
class RobotVisualizer;
}

namespace plenix {

namespace manager {
class SolverRestore;
}

/// Constructor arguments of MotionManager, in their documented order.
struct MotionManagerOptions {
  /// Absent: chosen from ROBOT_CONFIG (see manager::determine_robot_type_from_global).
  std::optional<std::string> robot_type{};
  bool init_robot = true;
  bool init_global_ik = true;
  bool init_local_ik = true;
  /// "pink", "pink_ext" or "placo"; ignored when custom_local_ik_config is given.
  std::string local_ik_solver_type = "pink";
  std::shared_ptr<configs::IKConfig> custom_local_ik_config{};
  bool init_planner = true;
  /// "interpolation_planner", "ompl_planner" or "both".
  std::string planner_type = "both";
  bool init_trajectory_generator = true;
  bool init_trajectory_smoother = true;
  bool init_visualizer = true;
  std::optional<std::string> visualizer_type{};
  bool apply_initial_joint_configuration = true;
  bool apply_locked_joints = true;
  std::optional<JointMap> initial_joint_configuration_dict{};
  std::optional<std::filesystem::path> custom_urdf_path{};
  std::optional<std::filesystem::path> custom_srdf_path{};
  /// Custom joints to lock (as region BASE); replaces the robot type's region locking.
  std::optional<std::vector<std::string>> joints_to_lock{};
  /// Region names to lock (any case); replaces the robot type's region locking.
  std::optional<std::vector<std::string>> joint_regions_to_lock{};
  /// The manager's target frames instead of the record's.
  std::optional<std::vector<std::string>> target_frames{};
};

/// Flags of MotionManager::setup. Same defaults as the constructor's, but the viewer is off.
struct SetupOptions {
  bool init_robot = true;
  bool init_global_ik = true;
  bool init_local_ik = true;
  bool init_planner = true;
  std::string planner_type = "both";
  bool init_trajectory_generator = true;
  bool init_trajectory_smoother = true;
  bool init_visualizer = false;
  bool apply_initial_joint_configuration = true;
  bool apply_locked_joints = true;
  std::optional<JointMap> initial_joint_configuration_dict{};
};

/// Arguments of MotionManager::ik and MotionManager::global_ik.
struct IKRequest {
  /// Frame to 4x4 target pose; when given, target_pos, target_rot and relative are ignored.
  std::optional<ik::TargetPoseMap> target_pose = std::nullopt;
  /// Frame to position (or offset in world axes when relative).
  std::optional<ik::TargetPositionMap> target_pos = std::nullopt;
  /// Frame to rotation (or rotation about the frame's own axes when relative).
  std::optional<ik::TargetRotationMap> target_rot = std::nullopt;
  bool relative = false;
  /// Solver kind: "auto", "pink", "pink_ext", "placo", or a global kind ("global_hybrid",
  /// "hybrid", "global_pink", ...). global_ik takes the short global names ("hybrid", "pink").
  std::string type = "auto";
  /// Kept for callers; no solver of the library takes them.
  int max_iterations = 100;
  double tolerance = 0.0001;
  /// When given, the request builds a temporary solver with this record.
  std::shared_ptr<configs::IKConfig> custom_config = nullptr;
};

/// Frame name to goal pose of a planning request.
using GoalPoseMap = plan::PoseMap;

/// Arguments of MotionManager::plan.
struct PlanRequest {
  std::optional<JointMap> goal_config = std::nullopt;
  std::optional<GoalPoseMap> goal_pose = std::nullopt;
  /// Goal positions per frame (offsets in world axes when relative).
  std::optional<ik::TargetPositionMap> goal_pos = std::nullopt;
  /// Goal rotations per frame (about the frame's own axes when relative).
  std::optional<ik::TargetRotationMap> target_rot = std::nullopt;
  /// Absent: the current joint mapping.
  std::optional<JointMap> start_config = std::nullopt;
  /// "interpolation", "ompl" or "auto" (the interpolation planner when there is one).
  std::string planner_type = "auto";
  bool relative = false;
  /// Records of planners built for this request only; the previous planners are rebuilt after it.
  std::shared_ptr<const configs::InterpolationPlannerConfig> interpolation_config = nullptr;
  std::shared_ptr<const configs::OMPLPlannerConfig> ompl_config = nullptr;
};

/// The facade: robot model, joint state, locked joints, solvers, planners, trajectory
/// processors and viewer of one robot.
class MotionManager {
 public:
  using HeadComponent = manager::HeadComponent;
  using LeftHandComponent = manager::LeftHandComponent;
  using RightHandComponent = manager::RightHandComponent;
  using LeftArmComponent = manager::LeftArmComponent;
  using RightArmComponent = manager::RightArmComponent;
  using TorsoComponent = manager::TorsoComponent;
  using Config = configs::RobotTypeMotionManagerConfig;

  /// Chooses the robot type, builds its record with the caller's overrides, checks the
  /// description files and runs setup. Errors of setup are logged and raised as
  /// RuntimeError "MotionManager setup failed: {e}" with the cause nested.
  explicit MotionManager(MotionManagerOptions options = {});
  /// Calls cleanup; never throws.
  ~MotionManager();
  MotionManager(const MotionManager&) = delete;
  MotionManager& operator=(const MotionManager&) = delete;

  /// Reads a YAML file (safe mode) for the caller; an empty document gives null.
  static manager::ConfigValue load_config(const std::filesystem::path& file_path);

  /// Runs the enabled set-up stages in order; the first failing stage ends the sequence.
  MotionManager& setup(const SetupOptions& options = {});

  /// Loads the full robot model (collision pairs filtered by `srdf_path`, else by the
  /// manager's SRDF) and its joint index table.
  void initialize_robot(const std::optional<std::filesystem::path>& srdf_path = std::nullopt);
  void initialize_global_ik_solver();
  void initialize_local_ik_solver();
  /// Builds the interpolation planner with a local solver of its own, from the manager's
  /// planner record as it is now (InvalidArgumentError when `target_frames` is empty). The solver's IK record
  /// (the planner record's custom one, else the registry's shared one) receives a copy of the
  /// manager's target frames; managers on two threads race on these shared records.
  void initialize_interpolation_planner();
  /// Builds the sampling planner with a global solver of its own.
  void initialize_ompl_planner();
  /// "interpolation_planner", "ompl_planner" or "both" (which goes on without a planner that
  /// is missing, and fails only when neither can be built).
  void initialize_planner(const std::string& planner_type = "both");
  void initialize_trajectory_generator();
  void initialize_trajectory_smoother();
  void initialize_visualizer();

  /// Sets the given joints (every other joint neutral); absent: the record's sections.
  void apply_initial_joint_configuration(const std::optional<JointMap>& initial_joint_configuration_dict = std::nullopt);
  /// Locks the record's joints at their current positions on a reduced model. The lock list
  /// is checked as a whole first; a rejected list leaves the manager unchanged.
  void apply_locked_joints();

  /// Joint state. A mapping names active joints only (others become neutral); a vector must
  /// have one entry per active joint. Values must be finite. The readers refuse a stored
  /// vector that no longer fits the model (after a new robot stage) until it is set again.
  void set_joint_pos(const JointMap& qpos);
  void set_joint_pos(const Eigen::VectorXd& qpos);
  Eigen::VectorXd get_joint_pos() const;
  JointMap get_joint_pos_dict() const;
  /// Active joints, then locked joints at their locked values.
  JointMap get_all_qpos_dict() const;

  /// Placements of frames in the world at `qpos` (default: the current state).
  fk::FramePoses fk(const std::vector<std::string>& frame_names, const std::optional<Eigen::VectorXd>& qpos = std::nullopt,
                    bool update_robot_state = true);

  /// Inverse kinematics for target poses, or positions and rotations (absolute or relative to
  /// the current poses), with the solver of `type` (a temporary one when the installed solver
  /// is of another global kind or a record is given; the installed solvers are put back
  /// afterwards, also on failure). The result is not applied to the joint state.
  ik::IKResult ik(const IKRequest& request);
  /// `ik` restricted to the global solvers, with the short global kind names.
  ik::IKResult global_ik(const IKRequest& request);
  /// The installed local solver's (else the global solver's) solve_ik, unchanged.
  ik::IKResult solve_ik(const ik::IKTargets& targets = {});

  /// A plan to a joint goal, goal poses, or goal positions and rotations per frame. Planner
  /// records in the request replace the planners for this request; afterwards the planners are
  /// rebuilt from the manager's records (the old objects go back if a rebuild fails).
  plan::Plan plan(const PlanRequest& request = {});
  /// A plan to a joint goal or to goal poses (exactly one of them).
  plan::Plan plan_motion(const JointMap& start_config, const std::optional<JointMap>& goal_config = std::nullopt,
                         const std::optional<GoalPoseMap>& goal_poses = std::nullopt,
                         const std::string& planner_type = "auto");
  plan::Plan plan_to_pose(const JointMap& start_configuration_dict, const GoalPoseMap& goal_pose_dict,
                          const std::string& planner_type = "auto");
  plan::Plan plan_to_configuration(const JointMap& start_configuration_dict, const JointMap& goal_configuration_dict,
                                   const std::string& planner_type = "auto");
  /// The planner of a request kind: "interpolation", "ompl" or "auto".
  const std::shared_ptr<plan::BasePlanner>& _get_planner(const std::string& planner_type) const;
  /// Goal poses from positions and rotations, relative to the poses at `start_config`.
  GoalPoseMap _convert_pos_orient_to_poses(const std::optional<ik::TargetPositionMap>& goal_pos,
                                           const std::optional<ik::TargetRotationMap>& target_rot,
                                           const std::optional<JointMap>& start_config, bool relative);
  /// A new global IK solver for the sampling planner, with the manager's target frames.
  std::shared_ptr<ik::BaseIKSolver> _create_global_ik_solver_for_ompl(const std::string& global_ik_type);

  /// A timed or smoothed trajectory through the N x DOF waypoints with a processor built for
  /// this call: "toppra", "ruckig", "gaussian", or "auto" (the first stage the manager has).
  smooth_trajectory::TrajectoryResult smooth_trajectory(const Eigen::MatrixXd& waypoints,
                                                        const std::string& method = "auto",
                                                        double control_frequency = 100.0,
                                                        const std::optional<smooth_trajectory::TrajectoryConfigPtr>& custom_config = std::nullopt);

  /// Shows a configuration in the viewer without changing the joint state: a vector of the
  /// active joints or of all the viewer's joints, a joint mapping, or (neither) the current
  /// state with the locked joints.
  void visualize(const std::optional<Eigen::VectorXd>& joint_positions = std::nullopt,
                 const std::optional<JointMap>& joint_dict = std::nullopt);
  /// Plays a plan back in the viewer over `duration` seconds.
  void visualize_motion_plan(const std::vector<JointMap>& waypoints, double duration = 1.0);
  void visualize_motion_plan(const std::vector<Eigen::VectorXd>& waypoints, double duration = 1.0);
  void visualize_motion_plan(const Eigen::MatrixXd& waypoints, double duration = 1.0);

  /// Releases the viewer's playback; may be called any number of times.
  void cleanup();

  /// Body-part components; each call builds a new one bound to this manager.
  HeadComponent head();
  LeftHandComponent left_hand();
  RightHandComponent right_hand();
  LeftArmComponent left_arm();
  RightArmComponent right_arm();
  TorsoComponent torso();

  const std::string& robot_type() const { return robot_type_; }
  Config& config() { return *config_; }
  const Config& config() const { return *config_; }
  const std::shared_ptr<utils::RobotWrapper>& pin_robot() const { return pin_robot_; }
  const std::shared_ptr<ik::BaseIKSolver>& global_ik_solver() const { return global_ik_solver_; }
  const std::shared_ptr<ik::BaseIKSolver>& local_ik_solver() const { return local_ik_solver_; }
  const std::shared_ptr<plan::BasePlanner>& interpolation_planner() const { return interpolation_planner_; }
  const std::shared_ptr<plan::BasePlanner>& ompl_planner() const { return ompl_planner_; }
  const std::shared_ptr<smooth_trajectory::BaseTrajectory>& trajectory_generator() const { return trajectory_generator_; }
  const std::shared_ptr<smooth_trajectory::BaseTrajectory>& trajectory_smoother() const { return trajectory_smoother_; }
  const std::shared_ptr<visualizer::RobotVisualizer>& visualizer() const { return visualizer_; }
  const std::string& visualizer_type() const { return visualizer_type_; }
  const std::vector<std::string>& target_frames() const { return target_frames_; }
  void set_target_frames(std::vector<std::string> frames) { target_frames_ = std::move(frames); }
  bool posture_task() const { return posture_task_; }
  const std::optional<JointMap>& locked_joints_dict() const { return locked_joints_dict_; }
  const std::optional<JointMap>& initial_joint_configuration() const { return initial_joint_configuration_; }
  const std::optional<utils::JointIndexMap>& joint_name_to_q_idx_dict() const { return joint_name_to_q_idx_dict_; }
  const std::filesystem::path& urdf_path() const { return urdf_path_; }
  const std::optional<std::filesystem::path>& srdf_path() const { return srdf_path_; }

 private:
  static std::filesystem::path validate_file_path(const std::filesystem::path& file_path);
  static utils::JointIndexMap initialize_joint_name_to_q_idx_dict(const utils::RobotWrapper& robot);

  void apply_options_to_config(const MotionManagerOptions& options);
  void apply_local_ik_choice(const MotionManagerOptions& options);
  JointMap collect_initial_joint_configuration() const;
  std::vector<std::string> collect_locked_joints(const configs::JointsToLockConfig& joints_to_lock) const;
  void validate_lock_list(const std::vector<std::string>& lock_list, const JointMap& qpos_dict) const;
  Eigen::VectorXd qpos_from_joint_map(const JointMap& qpos) const;
  /// The stored vector; RuntimeError when none is set or its length is not the model's nq.
  const Eigen::VectorXd& stored_joint_pos() const;
  void store_joint_pos(const Eigen::VectorXd& qpos);
  void install_temporary_solver(const std::string& type, const std::shared_ptr<configs::IKConfig>& custom,
                                manager::SolverRestore& saved);
  void check_motion_plan_viewer(bool empty_plan) const;

  // The planners a planning request replaced (empty: not replaced).
  struct PlannerSwap {
    std::shared_ptr<plan::BasePlanner> interpolation;
    std::shared_ptr<plan::BasePlanner> ompl;
  };
  /// Copies of the manager's planner records as they are now.
  std::shared_ptr<const configs::InterpolationPlannerConfig> interpolation_record() const;
  std::shared_ptr<const configs::OMPLPlannerConfig> ompl_record() const;
  std::shared_ptr<plan::BasePlanner> build_interpolation_planner(
      std::shared_ptr<const configs::InterpolationPlannerConfig> record, bool log);
  std::shared_ptr<plan::BasePlanner> build_ompl_planner(std::shared_ptr<const configs::OMPLPlannerConfig> record);
  void rebuild_planners(const PlannerSwap& swap);

  std::string robot_type_;
  std::unique_ptr<Config> config_;
  std::shared_ptr<utils::RobotWrapper> pin_robot_;
  std::shared_ptr<ik::BaseIKSolver> global_ik_solver_;
  std::shared_ptr<ik::BaseIKSolver> local_ik_solver_;
  std::shared_ptr<plan::BasePlanner> interpolation_planner_;
  std::shared_ptr<plan::BasePlanner> ompl_planner_;
  std::shared_ptr<smooth_trajectory::BaseTrajectory> trajectory_generator_;
  std::shared_ptr<smooth_trajectory::BaseTrajectory> trajectory_smoother_;
  std::shared_ptr<visualizer::RobotVisualizer> visualizer_;
  std::string visualizer_type_;
  std::vector<std::string> target_frames_;
  bool posture_task_ = true;
  std::optional<JointMap> locked_joints_dict_;
  std::optional<Eigen::VectorXd> current_qpos_;
  std::optional<utils::JointIndexMap> joint_name_to_q_idx_dict_;
  std::optional<JointMap> initial_joint_configuration_;
  std::filesystem::path urdf_path_;
  std::optional<std::filesystem::path> srdf_path_;
};

/// Factory flags that the caller may still override (absent: the factory's preset).
struct CreateMotionManagerOptions {
  std::optional<bool> init_robot{};
  std::optional<bool> init_global_ik{};
  std::optional<bool> init_local_ik{};
  std::string local_ik_solver_type = "pink";
  std::shared_ptr<configs::IKConfig> custom_local_ik_config{};
  std::optional<bool> init_planner{};
  std::string planner_type = "both";
  std::optional<bool> init_trajectory_generator{};
  std::optional<bool> init_trajectory_smoother{};
  std::optional<bool> init_visualizer{};
  std::optional<std::string> visualizer_type{};
  std::optional<bool> apply_initial_joint_configuration{};
  std::optional<bool> apply_locked_joints{};
  std::optional<JointMap> initial_joint_configuration_dict{};
  std::optional<std::filesystem::path> custom_urdf_path{};
  std::optional<std::filesystem::path> custom_srdf_path{};
  std::optional<std::vector<std::string>> joints_to_lock{};
  std::optional<std::vector<std::string>> joint_regions_to_lock{};
  std::optional<std::vector<std::string>> target_frames{};
};

/// The constructor arguments the factory passes: its presets (robot loaded, initial
/// configuration and locked joints applied, IK/planning/trajectory stages by the enable
/// flags, viewer off by default), then the caller's overrides.
MotionManagerOptions motion_manager_options(const std::optional<std::string>& robot_type = std::nullopt,
                                            bool enable_ik = true, bool enable_planning = true,
                                            bool enable_trajectory = true, bool enable_visualization = false,
                                            const CreateMotionManagerOptions& further = {});

/// A new manager built with motion_manager_options.
std::unique_ptr<MotionManager> create_motion_manager(const std::optional<std::string>& robot_type = std::nullopt,
                                                     bool enable_ik = true, bool enable_planning = true,
                                                     bool enable_trajectory = true, bool enable_visualization = false,
                                                     const CreateMotionManagerOptions& further = {});

}  // namespace plenix
