/*
 * Tests how RobotWrapper and the loading helpers assemble the model, geometry model and their data
 * buffers from the slider arm's URDF and optional SRDF, how collision pairs are generated, and how
 * joints are locked into reduced models. pair_names maps each index pair back to geometry names so
 * pair lists compare by name and order.
 */
#include "plenix/utils/robot_wrapper.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plenix/core/log.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/utils/robot_loading.hpp"
#include "fixtures.hpp"

namespace plenix::utils {
namespace {

using ::testing::ElementsAre;
using testing::fixture_path;
using testing::q_of;
using testing::slider_arm;
namespace rigid = platform::rigid;

// Names follow collision_pairs order, each pair as (first, second).
std::vector<std::pair<std::string, std::string>> pair_names(const RobotWrapper& robot) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& pair : robot.collision_model->collision_pairs)
    names.emplace_back(robot.collision_model->geometry_objects[pair.first].name,
                       robot.collision_model->geometry_objects[pair.second].name);
  return names;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// from_urdf alone gives the neutral q0, a zero v0, one frame placement per model frame, all four
// geometries and no collision pairs.
TEST(RobotWrapper, FromUrdfHoldsModelsBuffersAndNeutralState) {
  auto robot = RobotWrapper::from_urdf(fixture_path("slider_arm.urdf"));
  EXPECT_EQ(robot->nq(), 4);
  EXPECT_EQ(robot->nv(), 4);
  EXPECT_EQ(robot->q0, robot->model->neutral());
  EXPECT_EQ(robot->v0, Eigen::VectorXd::Zero(4));
  EXPECT_EQ(robot->urdf_path, fixture_path("slider_arm.urdf"));
  EXPECT_FALSE(robot->srdf_path.has_value());
  ASSERT_TRUE(robot->data && robot->collision_data);
  EXPECT_EQ(robot->data->oMf.size(), robot->model->nframes());
  std::vector<std::string> geometry_names;
  for (const auto& object : robot->collision_model->geometry_objects) geometry_names.push_back(object.name);
  EXPECT_THAT(geometry_names, ElementsAre("torso_0", "arm_0", "arm_1", "hand_0"));
  EXPECT_TRUE(robot->collision_model->collision_pairs.empty());
}

TEST(LoadRobot, SrdfDecidesThePairList) {
  const Pairs all = {{"torso_0", "arm_0"}, {"torso_0", "arm_1"}, {"torso_0", "hand_0"},
                     {"arm_0", "hand_0"},  {"arm_1", "hand_0"}};
  auto bare = slider_arm(false);
  EXPECT_TRUE(bare->collision_model->collision_pairs.empty());
  EXPECT_FALSE(bare->srdf_path.has_value());

  auto filtered = slider_arm(true);
  // The SRDF keeps the three torso pairs and drops both hand pairs; one contact-enabled collision
  // request is made per pair.
  EXPECT_EQ(pair_names(*filtered), Pairs(all.begin(), all.begin() + 3));
  EXPECT_EQ(filtered->srdf_path, fixture_path("slider_arm.srdf"));
  EXPECT_EQ(filtered->collision_data->collision_requests.size(), 3u);
  for (const auto& request : filtered->collision_data->collision_requests) EXPECT_TRUE(request.enable_contact);

  // An empty SRDF path, unlike nullopt, generates all five pairs and is recorded as an empty
  // string.
  auto unfiltered = load_robot(fixture_path("slider_arm.urdf"), std::string());
  EXPECT_EQ(pair_names(*unfiltered), all);
  EXPECT_EQ(unfiltered->srdf_path, std::string());
}

TEST(LoadRobot, MissingFilesAreReportedAndLeaveModelsUnchanged) {
  EXPECT_THROW(load_robot(fixture_path("absent.urdf"), std::nullopt), std::runtime_error);
  EXPECT_THROW(load_robot(fixture_path("slider_arm.urdf"), fixture_path("absent.srdf")), std::runtime_error);

  auto robot = slider_arm(false);
  // Copy of the geometry model, to show the failed SRDF read added no pairs.
  auto before = *robot->collision_model;
  EXPECT_THROW(process_collision_pairs(*robot->model, *robot->collision_model, fixture_path("absent.srdf")),
               std::runtime_error);
  EXPECT_EQ(robot->collision_model->collision_pairs.size(), before.collision_pairs.size());
}

TEST(ProcessCollisionPairs, EditsTheGeometryModelAndReturnsANewBuffer) {
  auto robot = slider_arm(false);
  auto old_buffer = robot->collision_data;
  // Without an SRDF all five pairs are written into the passed geometry model in place, and a new
  // data buffer sized for them is returned; the robot's old buffer still has no results.
  auto buffer = process_collision_pairs(*robot->model, *robot->collision_model);
  EXPECT_EQ(robot->collision_model->npairs(), 5u);
  EXPECT_NE(buffer, old_buffer);
  EXPECT_EQ(buffer->collision_results.size(), 5u);
  EXPECT_EQ(old_buffer->collision_results.size(), 0u);
}

TEST(BuildReducedOrderRobot, EmptyListGivesTheSameHandle) {
  auto robot = slider_arm();
  ScopedLogCapture capture;
  // An empty lock list returns the same shared handle, not a copy, and logs nothing.
  EXPECT_EQ(build_reduced_order_robot(robot, {}), robot);
  EXPECT_TRUE(capture.records().empty());
}

TEST(BuildReducedOrderRobot, UnknownNamesAreSkippedWithWarnings) {
  auto robot = slider_arm();
  ScopedLogCapture capture;
  // Unknown names, including a case-mismatched "Elbow", are skipped with one warning each; a new
  // wrapper is still built, with all four coordinates.
  auto reduced = build_reduced_order_robot(robot, {"thumb", "Elbow"});
  EXPECT_NE(reduced, robot);
  EXPECT_EQ(reduced->nq(), 4);
  EXPECT_THAT(capture.messages(), ElementsAre("Warning: joint thumb does not belong to the model!",
                                              "Warning: joint Elbow does not belong to the model!"));
}

TEST(BuildReducedOrderRobot, LockedJointsKeepTheirFramesAtTheReference) {
  auto robot = slider_arm();
  const Eigen::VectorXd reference = q_of(0.1, 0.4, -0.3);
  // The duplicate elbow counts once; locking elbow and pin at the reference leaves slide and
  // wrist, so the reduced configuration (0.1, -0.3) reproduces the full reference's frame poses.
  auto reduced = build_reduced_order_robot(robot, {"elbow", "pin", "elbow"}, reference);
  ASSERT_NE(reduced, robot);
  EXPECT_EQ(reduced->nq(), 2);
  EXPECT_EQ(reduced->urdf_path, robot->urdf_path);
  EXPECT_EQ(reduced->srdf_path, robot->srdf_path);
  // The reduced wrapper has its own data and geometry model but carries over both file paths.
  EXPECT_NE(reduced->data, robot->data);
  EXPECT_NE(reduced->collision_model, robot->collision_model);
  EXPECT_EQ(robot->nq(), 4);  // source unchanged

  const std::vector<std::string> frames = {"ee", "hand", "elbow"};
  auto full_poses = fk::compute_fk(*robot, reference, frames, false);
  auto reduced_poses = fk::compute_fk(*reduced, Eigen::Vector2d(0.1, -0.3), frames, false);
  for (const auto& name : frames) EXPECT_TRUE(full_poses.at(name).is_approx(reduced_poses.at(name), 1e-12)) << name;

  // without a reference the locked joints sit at the neutral configuration
  auto at_neutral = build_reduced_order_robot(robot, {"elbow"});
  // Remaining joints here are slide, wrist and pin; elbow sits at 0, so the full robot is compared
  // at q_of(0.1, 0.0, -0.3).
  auto neutral_poses = fk::compute_fk(*at_neutral, Eigen::Vector3d(0.1, -0.3, 0.25), {"ee"}, false);
  EXPECT_TRUE(neutral_poses.at("ee").is_approx(fk::compute_fk(*robot, q_of(0.1, 0.0, -0.3), {"ee"}, false).at("ee")));
}

TEST(BuildReducedRobot, AcceptsNamesAndIdsMixed) {
  auto robot = slider_arm();
  const rigid::JointIndex wrist = robot->model->get_joint_id("wrist");
  // Joint names and ids can be mixed; locking slide and wrist leaves universe, elbow and pin, with
  // a zero q0 of size 2 and all four geometries kept.
  auto reduced = robot->buildReducedRobot({std::string("slide"), wrist});
  EXPECT_THAT(reduced->model->names, ElementsAre("universe", "elbow", "pin"));
  EXPECT_EQ(reduced->q0, Eigen::VectorXd::Zero(2));
  EXPECT_EQ(reduced->collision_model->ngeoms(), 4u);
  // An id not in the model throws std::invalid_argument.
  EXPECT_THROW(robot->buildReducedRobot({rigid::JointIndex{99}}), std::invalid_argument);
}

}  // namespace
}  // namespace plenix::utils
