/*
 * Tests forward kinematics on the planar slider arm fixture against a closed form. compute_fk
 * returns the requested frames in first-occurrence order, and its update flag decides whether the
 * robot handle's stored data is overwritten. get_frame_pose reads poses from the handle's data or
 * from a given buffer. Bad input is rejected, leaving the stored poses as they were.
 */
#include "plenix/fk/fk.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/core/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "../utils/fixtures.hpp"

namespace plenix::fk {
namespace {

using ::testing::ElementsAre;
using platform::rigid::SE3;
using utils::testing::q_of;
using utils::testing::slider_arm;

/// The end effector of the planar slider arm in closed form.
SE3 ee_closed_form(double slide, double elbow, double wrist) {
  // The slider moves the base along x from 0.5, a 0.5 link turns by elbow, and a 0.2 link turns by
  // elbow plus wrist. For example, all zeros put ee at (1.2, 0, 0).
  const Eigen::Vector3d wrist_point(0.5 + slide + 0.5 * std::cos(elbow), 0.5 * std::sin(elbow), 0);
  const double angle = elbow + wrist;
  return SE3(Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix(),
             wrist_point + Eigen::Vector3d(0.2 * std::cos(angle), 0.2 * std::sin(angle), 0));
}

TEST(ComputeFk, MatchesClosedFormAndKeepsFirstOccurrenceOrder) {
  auto robot = slider_arm();
  // The duplicate ee collapses into one entry at its first position.
  const FramePoses poses = compute_fk(*robot, q_of(0.1, 0.5, -0.2), {"ee", "torso", "ee"});
  EXPECT_THAT(poses.keys(), ElementsAre("ee", "torso"));
  EXPECT_TRUE(poses.at("ee").is_approx(ee_closed_form(0.1, 0.5, -0.2), 1e-12)) << poses.at("ee");
  EXPECT_TRUE(poses.at("torso").is_identity());
  EXPECT_TRUE(compute_fk(*robot, q_of(0.0), {}).empty());
}

TEST(ComputeFk, UpdateFlagDecidesWhetherTheHandleBufferMoves) {
  auto robot = slider_arm();
  const std::vector<std::string> names = {"ee", "hand"};
  const Eigen::VectorXd q1 = q_of(0.1, 0.5, -0.2);
  const Eigen::VectorXd q2 = q_of(-0.1, -0.7, 0.9);

  const FramePoses stored = compute_fk(*robot, q1, names, true);
  // With update true, the handle's data holds q1's frames, so reading them back equals the
  // returned poses.
  EXPECT_EQ(get_frame_pose(*robot, names), stored);

  const FramePoses scratch = compute_fk(*robot, q2, names, false);
  EXPECT_TRUE(scratch.at("ee").is_approx(ee_closed_form(-0.1, -0.7, 0.9), 1e-12));
  EXPECT_EQ(get_frame_pose(*robot, names), stored);  // untouched by the scratch call

  utils::set_robot_qpos(*robot, q2);
  // Setting the robot to q2 refreshes the handle's data, which then matches the scratch result.
  EXPECT_EQ(get_frame_pose(*robot, names), scratch);
  // the robot utilities reach the same functions
  EXPECT_EQ(utils::compute_fk(*robot, q1, names, false), stored);

  // an empty request still moves the handle's buffer
  compute_fk(*robot, q1, {}, true);
  // The empty update call ran kinematics at q1, replacing the q2 frames written just before.
  EXPECT_EQ(get_frame_pose(*robot, names), stored);
}

TEST(GetFramePose, ReadsAGivenBuffer) {
  auto robot = slider_arm();
  // A second buffer for the same model is filled at another configuration, showing that
  // get_frame_pose reads whichever buffer it is given.
  utils::RobotWrapper::Data other(*robot->model);
  platform::rigid::frames_forward_kinematics(*robot->model, other, q_of(0.2, 0.3, 0.4));
  utils::set_robot_qpos(*robot, q_of(0.0));
  EXPECT_TRUE(get_frame_pose(*robot, {"ee"}, other).at("ee").is_approx(ee_closed_form(0.2, 0.3, 0.4), 1e-12));
  EXPECT_TRUE(get_frame_pose(*robot, {"ee"}).at("ee").is_approx(ee_closed_form(0.0, 0.0, 0.0), 1e-12));
}

TEST(ComputeFk, BadInputIsRejected) {
  auto robot = slider_arm();
  const FramePoses before = compute_fk(*robot, q_of(0.1), {"ee"});
  EXPECT_THROW(compute_fk(*robot, Eigen::Vector3d::Zero(), {"ee"}), std::invalid_argument);
  EXPECT_EQ(get_frame_pose(*robot, {"ee"}), before);
  EXPECT_THROW(compute_fk(*robot, q_of(0.0), {"ee", "nowhere"}, false), std::out_of_range);
  // Even in update mode, an unknown frame after a valid one throws, and the check below shows the
  // stored data was left as it was.
  EXPECT_THROW(compute_fk(*robot, q_of(0.3), {"ee", "nowhere"}, true), std::out_of_range);
  EXPECT_EQ(get_frame_pose(*robot, {"ee"}), before);
  EXPECT_THROW(get_frame_pose(*robot, {"nowhere"}), std::out_of_range);

  // With the handle's data dropped, the default update mode fails with this message.
  robot->data.reset();
  try {
    compute_fk(*robot, q_of(0.0), {"ee"});
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_STREQ(e.what(), "Data is not initialized.");
  }
  EXPECT_EQ(compute_fk(*robot, q_of(0.1), {"ee"}, false), before);  // scratch mode needs no buffer
}

}  // namespace
}  // namespace plenix::fk
