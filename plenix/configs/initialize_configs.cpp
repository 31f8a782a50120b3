/*
 * Runs the one-time configuration start-up: it reads the description paths, then registers the IK,
 * planning, trajectory and motion-manager record types in the shared ConfigStore, constructing the
 * IK registry along the way. std::call_once guards the whole sequence. If any step throws, the
 * flag stays unset and the next call runs everything again. Each register_ helper stores named
 * ConfigNode entries, most of them under a group name passed as the third argument.
 */
#include "plenix/configs/initialize_configs.hpp"

#include <mutex>

#include "plenix/configs/config_store.hpp"
#include "plenix/configs/core/description_paths.hpp"
#include "plenix/configs/core/robot_type_configs.hpp"
#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/configs/smooth_trajectory/smooth_trajectory_config.hpp"

namespace plenix::configs {
namespace {

// Each IK record is stored under the "ik" group. The store key ends in _ik, while the ConfigNode
// carries the record's type name.
void register_ik_configs(ConfigStore& cs) {
  cs.store("local_placo_ik", ConfigNode::of<LocalPlacoIKConfig>("LocalPlacoIKConfig"), "ik");
  cs.store("global_pink_ik", ConfigNode::of<GlobalPinkIKConfig>("GlobalPinkIKConfig"), "ik");
  cs.store("global_hybrid_ik", ConfigNode::of<GlobalHybridIKConfig>("GlobalHybridIKConfig"), "ik");
  cs.store("local_pink_ik", ConfigNode::of<LocalPinkIKConfig>("LocalPinkIKConfig"), "ik");
  cs.store("local_pink_ext_ik", ConfigNode::of<LocalPinkExtIKConfig>("LocalPinkExtIKConfig"), "ik");
  cs.store("global_closed_loop_ik", ConfigNode::of<GlobalClosedLoopIKConfig>("GlobalClosedLoopIKConfig"), "ik");
  cs.store("global_casadi_joint_ik", ConfigNode::of<GlobalCasadiJointIKConfig>("GlobalCasadiJointIKConfig"), "ik");
}

// Planning records are stored with no group argument.
void register_planning_configs(ConfigStore& cs) {
  cs.store("interpolation_planner", ConfigNode::of<InterpolationPlannerConfig>("InterpolationPlannerConfig"));
  cs.store("ompl_planner", ConfigNode::of<OMPLPlannerConfig>("OMPLPlannerConfig"));
  cs.store("planning", ConfigNode::of<PlanningConfig>("PlanningConfig"));
}

void register_trajectory_configs(ConfigStore& cs) {
  cs.store("toppra_trajectory", ConfigNode::of<ToppraTrajectoryConfig>("ToppraTrajectoryConfig"), "trajectory");
  cs.store("ruckig_trajectory_smoothing",
           ConfigNode::of<RuckigTrajectorySmoothingConfig>("RuckigTrajectorySmoothingConfig"), "trajectory");
  cs.store("gaussian_trajectory_smoothing",
           ConfigNode::of<GaussianTrajectorySmoothingConfig>("GaussianTrajectorySmoothingConfig"), "trajectory");
}

void register_motion_manager_configs(ConfigStore& cs) {
  // base_motion_manager below is stored without this group; only the robot-specific managers carry
  // it.
  const std::string group = "motion_manager";
  cs.store("base_motion_manager", ConfigNode::of<MotionManagerConfig>("MotionManagerConfig"));
  cs.store("orun_1_motion_manager", ConfigNode::of<Orun1MotionManagerConfig>("Orun1MotionManagerConfig"), group);
  cs.store("orun_1u_motion_manager", ConfigNode::of<Orun1UMotionManagerConfig>("Orun1UMotionManagerConfig"), group);
  cs.store("orun_1p_motion_manager", ConfigNode::of<Orun1pMotionManagerConfig>("Orun1pMotionManagerConfig"), group);
  cs.store("orun_1_gripper_motion_manager",
           ConfigNode::of<Orun1GripperMotionManagerConfig>("Orun1GripperMotionManagerConfig"), group);
  cs.store("orun_1u_gripper_motion_manager",
           ConfigNode::of<Orun1UGripperMotionManagerConfig>("Orun1UGripperMotionManagerConfig"), group);
  cs.store("orun_1p_gripper_motion_manager",
           ConfigNode::of<Orun1pGripperMotionManagerConfig>("Orun1pGripperMotionManagerConfig"), group);
  cs.store("orun_1_k7m2_motion_manager", ConfigNode::of<Orun1K7m2MotionManagerConfig>("Orun1K7m2MotionManagerConfig"),
           group);
  cs.store("orun_1u_k7m2_motion_manager",
           ConfigNode::of<Orun1UK7m2MotionManagerConfig>("Orun1UK7m2MotionManagerConfig"), group);
  cs.store("orun_1p_k7m2_motion_manager",
           ConfigNode::of<Orun1pK7m2MotionManagerConfig>("Orun1pK7m2MotionManagerConfig"), group);
}

}  // namespace

void initialize_configs() {
  static std::once_flag once;
  // call_once runs the lambda once. If it throws, the exception reaches the caller and the flag
  // stays unset, so a later call repeats the whole start-up.
  std::call_once(once, [] {
    // Read the paths first, so that a missing description leaves nothing half registered.
    load_description_paths();
    ConfigStore& cs = ConfigStore::instance();
    register_ik_configs(cs);
    // Called for its side effect: constructing the registry builds its default IK records now,
    // before the remaining registrations. The solver factories still load later, on the first
    // solver lookup.
    ik_registry();
    register_planning_configs(cs);
    register_trajectory_configs(cs);
    register_motion_manager_configs(cs);
  });
}

}  // namespace plenix::configs
