// Records built with defaults own their lists, tables and nested records: changing one never
// changes another record, a copy, or a later default.
#include <gtest/gtest.h>

#include <functional>

#include "plenix/configs/core/motion_manager_config.hpp"
#include "plenix/configs/core/robot_type_configs.hpp"
#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/configs/smooth_trajectory/smooth_trajectory_config.hpp"

namespace plenix::configs {
namespace {

// Default-constructs two records of the type, takes a snapshot of one and a copy of the other,
// then applies the change. The change must make a difference, or the first check fails. The
// untouched record, the earlier copy and a fresh default must all still equal the snapshot, which
// catches defaults that share storage or a pointed-to record.
template <typename Record>
void expect_independent(const std::string& label, const std::function<void(Record&)>& change) {
  SCOPED_TRACE(label);
  Record changed;
  const Record other;
  const Record snapshot = other;
  const Record copy_before_change = changed;
  change(changed);
  EXPECT_NE(changed, snapshot);
  EXPECT_EQ(other, snapshot);
  EXPECT_EQ(copy_before_change, snapshot);
  EXPECT_EQ(Record(), snapshot);
}

// Changes one member of each kind: a list, a nested table, where `operator[]` creates the `extra`
// section, a joint group reached through `at`, the record behind `local_ik_config`, a value
// member, and the optional planner IK record, which is replaced outright.
void change_motion_manager_fields(MotionManagerConfig& c) {
  c.target_frames.push_back("head_l3");
  c.initial_joint_configuration["extra"]["L_arm_j1"] = 0.5;
  c.joints_to_lock.default_groups.at(JointRegion::HEAD).joints.push_back("neck");
  c.joints_to_lock.additional_joints.push_back("Lift");
  // The record behind this pointer must not be shared between instances, or `other` and new
  // defaults would gain the frame too.
  c.local_ik_config->target_frames.push_back("head_l3");
  c.global_ik_config.target_frames.clear();
  c.interpolation_planner_config.custom_ik_config = std::make_shared<LocalPlacoIKConfig>();
}

// Robot records are passed to `change_motion_manager_fields`, so they are MotionManagerConfig
// records. The extra changes use `at`, so every robot type must already have a `left_arm` section
// with `L_arm_j1` and a LEFT_HAND group.
template <typename RobotRecord>
void expect_robot_record_independent(const std::string& label) {
  expect_independent<RobotRecord>(label, [](RobotRecord& c) {
    change_motion_manager_fields(c);
    c.initial_joint_configuration.at("left_arm").at("L_arm_j1") = 1.0;
    c.joints_to_lock.default_groups.at(JointRegion::LEFT_HAND).joints.push_back("L_extra");
    c.urdf_path = "/elsewhere.urdf";
  });
}

TEST(RecordDefaults, EveryRecordTypeOwnsFreshDefaults) {
  expect_independent<JointsToLockConfig>("JointsToLockConfig", [](JointsToLockConfig& c) {
    c.default_groups.at(JointRegion::HEAD).joints.push_back("neck");
    c.active_groups.push_back(JointRegion::HEAD);
    c.unavailable_regions.push_back(JointRegion::BASE);
  });
  expect_independent<IKDampingWeightsConfig>("IKDampingWeightsConfig",
                                             [](IKDampingWeightsConfig& c) { c.override.at("L_arm_j2") = 1.0; });
  expect_independent<LocalPinkIKConfig>("LocalPinkIKConfig", [](LocalPinkIKConfig& c) {
    c.target_frames.push_back("head_l3");
    c.damping_weights.override.insert_or_assign("head_j1", 1.0);
  });
  expect_independent<LocalPinkExtIKConfig>("LocalPinkExtIKConfig", [](LocalPinkExtIKConfig& c) {
    // `emplace` first fills the optional obstacle list, then one obstacle is appended to it.
    c.external_obstacles.emplace().push_back({"box.urdf", Eigen::Vector3d(1.0, 0.0, 0.5), std::nullopt, "box1"});
  });
  expect_independent<LocalPlacoIKConfig>("LocalPlacoIKConfig",
                                         [](LocalPlacoIKConfig& c) { c.target_frames.push_back("x"); });
  expect_independent<GlobalPinkIKConfig>("GlobalPinkIKConfig", [](GlobalPinkIKConfig& c) {
    // The erase only changes the record if `torso_j1` is present by default. Otherwise the records
    // stay equal and the first check fails.
    c.local_pink_ik_config.damping_weights.override.erase("torso_j1");
  });
  expect_independent<GlobalHybridIKConfig>("GlobalHybridIKConfig",
                                           [](GlobalHybridIKConfig& c) { c.target_frames.pop_back(); });
  expect_independent<GlobalClosedLoopIKConfig>("GlobalClosedLoopIKConfig",
                                               [](GlobalClosedLoopIKConfig& c) { c.target_frames.push_back("x"); });
  expect_independent<GlobalCasadiJointIKConfig>("GlobalCasadiJointIKConfig",
                                                [](GlobalCasadiJointIKConfig& c) { c.target_frames.push_back("x"); });
  expect_independent<InterpolationPlannerConfig>("InterpolationPlannerConfig", [](InterpolationPlannerConfig& c) {
    c.custom_ik_config = std::make_shared<LocalPinkIKConfig>();
  });
  expect_independent<OMPLPlannerConfig>("OMPLPlannerConfig", [](OMPLPlannerConfig& c) { c.max_attempts = 1; });
  expect_independent<PlanningConfig>("PlanningConfig",
                                     [](PlanningConfig& c) { c.ompl_planner_config.planning_time = 1.0; });
  expect_independent<ToppraTrajectoryConfig>("ToppraTrajectoryConfig",
                                             [](ToppraTrajectoryConfig& c) { c.duration = 2.0; });
  expect_independent<RuckigTrajectorySmoothingConfig>("RuckigTrajectorySmoothingConfig",
                                                      [](RuckigTrajectorySmoothingConfig& c) { c.dt = 0.02; });
  expect_independent<GaussianTrajectorySmoothingConfig>(
      "GaussianTrajectorySmoothingConfig", [](GaussianTrajectorySmoothingConfig& c) { c.sigma_time = 0.1; });
  expect_independent<MotionManagerConfig>("MotionManagerConfig", change_motion_manager_fields);
  expect_robot_record_independent<Orun1MotionManagerConfig>("Orun1MotionManagerConfig");
  expect_robot_record_independent<Orun1UMotionManagerConfig>("Orun1UMotionManagerConfig");
  expect_robot_record_independent<Orun1pMotionManagerConfig>("Orun1pMotionManagerConfig");
  expect_robot_record_independent<Orun1GripperMotionManagerConfig>("Orun1GripperMotionManagerConfig");
  expect_robot_record_independent<Orun1UGripperMotionManagerConfig>("Orun1UGripperMotionManagerConfig");
  expect_robot_record_independent<Orun1pGripperMotionManagerConfig>("Orun1pGripperMotionManagerConfig");
  expect_robot_record_independent<Orun1K7m2MotionManagerConfig>("Orun1K7m2MotionManagerConfig");
  expect_robot_record_independent<Orun1UK7m2MotionManagerConfig>("Orun1UK7m2MotionManagerConfig");
  expect_robot_record_independent<Orun1pK7m2MotionManagerConfig>("Orun1pK7m2MotionManagerConfig");
}

}  // namespace
}  // namespace plenix::configs
