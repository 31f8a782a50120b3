/*
 * Checks that `initialize_configs` registers each config record type in the global ConfigStore
 * once, under a fixed group and name and in a fixed order. The store is a process-wide singleton,
 * so calling the initializer twice and still finding exactly the expected number of entries shows
 * that repeated calls add no duplicates. One entry's default builder is also compared with the
 * record that the robot-type factory produces.
 */
#include "plenix/configs/initialize_configs.hpp"

#include <gtest/gtest.h>

#include <typeindex>

#include "plenix/configs/config_store.hpp"
#include "plenix/configs/core/robot_type_configs.hpp"
#include "plenix/configs/create_motion_manager_config.hpp"
#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/configs/smooth_trajectory/smooth_trajectory_config.hpp"

namespace plenix::configs {
namespace {

// One expected store entry. An empty group means the record is registered at the top level rather
// than inside a group.
struct Registration {
  std::optional<std::string> group;
  std::string name;
  std::type_index type;
};

TEST(InitializeConfigs, RegistersEveryRecordTypeOnceInLoadingOrder) {
  initialize_configs();
  initialize_configs();
  const std::optional<std::string> none;
  // The order is ik records, then the ungrouped planner records, then trajectory records, then the
  // base motion manager, then one record per robot type under `motion_manager`.
  const std::vector<Registration> expected = {
      {"ik", "local_placo_ik", typeid(LocalPlacoIKConfig)},
      {"ik", "global_pink_ik", typeid(GlobalPinkIKConfig)},
      {"ik", "global_hybrid_ik", typeid(GlobalHybridIKConfig)},
      {"ik", "local_pink_ik", typeid(LocalPinkIKConfig)},
      {"ik", "local_pink_ext_ik", typeid(LocalPinkExtIKConfig)},
      {"ik", "global_closed_loop_ik", typeid(GlobalClosedLoopIKConfig)},
      {"ik", "global_casadi_joint_ik", typeid(GlobalCasadiJointIKConfig)},
      {none, "interpolation_planner", typeid(InterpolationPlannerConfig)},
      {none, "ompl_planner", typeid(OMPLPlannerConfig)},
      {none, "planning", typeid(PlanningConfig)},
      {"trajectory", "toppra_trajectory", typeid(ToppraTrajectoryConfig)},
      {"trajectory", "ruckig_trajectory_smoothing", typeid(RuckigTrajectorySmoothingConfig)},
      {"trajectory", "gaussian_trajectory_smoothing", typeid(GaussianTrajectorySmoothingConfig)},
      {none, "base_motion_manager", typeid(MotionManagerConfig)},
      {"motion_manager", "orun_1_motion_manager", typeid(Orun1MotionManagerConfig)},
      {"motion_manager", "orun_1u_motion_manager", typeid(Orun1UMotionManagerConfig)},
      {"motion_manager", "orun_1p_motion_manager", typeid(Orun1pMotionManagerConfig)},
      {"motion_manager", "orun_1_gripper_motion_manager", typeid(Orun1GripperMotionManagerConfig)},
      {"motion_manager", "orun_1u_gripper_motion_manager", typeid(Orun1UGripperMotionManagerConfig)},
      {"motion_manager", "orun_1p_gripper_motion_manager", typeid(Orun1pGripperMotionManagerConfig)},
      {"motion_manager", "orun_1_k7m2_motion_manager", typeid(Orun1K7m2MotionManagerConfig)},
      {"motion_manager", "orun_1u_k7m2_motion_manager", typeid(Orun1UK7m2MotionManagerConfig)},
      {"motion_manager", "orun_1p_k7m2_motion_manager", typeid(Orun1pK7m2MotionManagerConfig)},
  };
  const auto entries = ConfigStore::instance().entries();
  // An equal size after two initializations is what shows that registration is idempotent.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entries[i].group, expected[i].group);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(std::type_index(entries[i].node.type), expected[i].type);
  }
  // A registered node builds the same record as the robot-type lookup.
  const std::any built = entries[14].node.make_default();
  EXPECT_EQ(std::any_cast<Orun1MotionManagerConfig>(built),
            dynamic_cast<const Orun1MotionManagerConfig&>(*create_motion_manager_config("orun_1")));
}

}  // namespace
}  // namespace plenix::configs
