/*
 * Checks the pose helpers: building a 4x4 homogeneous pose from a position and a rotation given as
 * roll-pitch-yaw, a w-first quaternion or a 3x3 matrix, applying a relative pose, and
 * interpolating between poses. The shape-chosen function picks the rotation form from the
 * argument's shape, while the fixed-form functions flatten theirs. rows and pose build expected
 * matrices. expect_error asserts both the InvalidArgumentError type and its exact message, which
 * also pins the order in which arguments are validated.
 */
#include "plenix/utils/poses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "plenix/core/errors.hpp"

namespace plenix::utils {
namespace {

using platform::rigid::SE3;

constexpr double kPi = 3.14159265358979323846;
// cos and sin of π/4: the w and z parts of a quarter-turn quaternion about z, and the offsets of
// the interpolation midpoint.
const double kHalfRoot = std::sqrt(0.5);

// Reads nine values row by row, so {0,-1,0,1,0,0,0,0,1} is a quarter turn about z.
Eigen::Matrix3d rows(std::initializer_list<double> values) {
  Eigen::Matrix3d m;
  auto it = values.begin();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m(r, c) = *it++;
  return m;
}

Eigen::Matrix4d pose(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& position) {
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.topLeftCorner<3, 3>() = rotation;
  m.topRightCorner<3, 1>() = position;
  return m;
}

// Fails if the call returns; only InvalidArgumentError is caught, so any other exception escapes
// and fails the test.
void expect_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    FAIL() << "expected: " << message;
  } catch (const InvalidArgumentError& e) {
    EXPECT_EQ(e.what(), message);
  }
}

struct RotationCase {
  const char* name;
  RotationInput rotation;
  Eigen::Matrix3d expected;
};

TEST(PoseFromPositionRotation, EachFormBuildsTheRotationAndPosition) {
  // Quaternions are read w first: (√0.5, 0, 0, √0.5) is a quarter turn about z, (0, 0, 0, 1) a
  // half turn, and (2, 0, 0, 0) is normalised to identity. A 3x3 that is not a rotation, 2I, is
  // placed unchanged, and a run-time vector of three is taken as RPY.
  const RotationCase cases[] = {
      {"yaw quarter turn", Eigen::Vector3d(0, 0, kPi / 2), rows({0, -1, 0, 1, 0, 0, 0, 0, 1})},
      // fixed axes x then y then z, so Rz * Rx here, not Rx * Rz
      {"roll and yaw", Eigen::Vector3d(kPi / 2, 0, kPi / 2), rows({0, 0, 1, 1, 0, 0, 0, 1, 0})},
      {"quaternion w first", Eigen::Vector4d(kHalfRoot, 0, 0, kHalfRoot), rows({0, -1, 0, 1, 0, 0, 0, 0, 1})},
      {"unnormalised quaternion", Eigen::Vector4d(2, 0, 0, 0), Eigen::Matrix3d::Identity()},
      {"half turn about z", Eigen::Vector4d(0, 0, 0, 1), rows({-1, 0, 0, 0, -1, 0, 0, 0, 1})},
      {"run-time 1-D rpy", Eigen::VectorXd(Eigen::Vector3d(0, 0, kPi / 2)), rows({0, -1, 0, 1, 0, 0, 0, 0, 1})},
      {"non-rotation matrix kept", Eigen::Matrix3d(2 * Eigen::Matrix3d::Identity()), 2 * Eigen::Matrix3d::Identity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Eigen::Matrix4d result = pose_from_position_rotation(Eigen::Vector3d(1, 2, 3), c.rotation);
    EXPECT_TRUE(result.isApprox(pose(c.expected, Eigen::Vector3d(1, 2, 3)), 1e-12)) << result;
    EXPECT_EQ(result.row(3), Eigen::RowVector4d(0, 0, 0, 1));
  }
}

// The fixed-form functions accept any shape with the right element count: a 1x3 row RPY, a 3x1
// dynamic position, and a 2x2 whose entries h,0,0,h read as the same quarter-turn quaternion in
// either storage order.
TEST(PoseFromPositionRotation, FixedFormFunctionsFlattenTheirArguments) {
  const Eigen::MatrixXd rpy_row = Eigen::RowVector3d(0, 0, kPi / 2);
  const Eigen::MatrixXd position_column = Eigen::Vector3d(1, 2, 3);
  const Eigen::Matrix4d expected = pose(rows({0, -1, 0, 1, 0, 0, 0, 0, 1}), Eigen::Vector3d(1, 2, 3));
  EXPECT_TRUE(pose_from_position_rpy(position_column, rpy_row).isApprox(expected, 1e-12));
  const Eigen::MatrixXd quaternion_square = (Eigen::Matrix2d() << kHalfRoot, 0, 0, kHalfRoot).finished();
  EXPECT_TRUE(pose_from_position_quaternion(position_column, quaternion_square).isApprox(expected, 1e-12));
  EXPECT_TRUE(pose_from_position_rotation(position_column, Eigen::Vector3d(0, 0, kPi / 2)).isApprox(expected, 1e-12));
}

// Position is validated before rotation, so a 2-element position is reported even when the
// rotation is also malformed. Unlike the fixed-form functions, the shape-chosen one rejects a 1x3
// row and a 4x1 dynamic matrix, and reports a dynamic vector's shape one-dimensionally as (2,).
TEST(PoseFromPositionRotation, RejectsBadShapesPositionFirst) {
  const Eigen::Vector2d two(1, 2);
  const Eigen::Vector3d three(1, 2, 3);
  expect_error([&] { pose_from_position_rotation(two, Eigen::Vector3d::Zero().eval()); },
               "Position must have 3 elements, got 2");
  expect_error([&] { pose_from_position_rotation(two, Eigen::MatrixXd(1, 3)); },
               "Position must have 3 elements, got 2");
  const char* shape_error = "Rotation must be 3 elements (RPY), 4 elements (quaternion), or 3x3 matrix, got shape ";
  expect_error([&] { pose_from_position_rotation(three, Eigen::MatrixXd(Eigen::RowVector3d(0, 0, 1))); },
               std::string(shape_error) + "(1, 3)");
  expect_error([&] { pose_from_position_rotation(three, Eigen::MatrixXd(Eigen::Vector4d(1, 0, 0, 0))); },
               std::string(shape_error) + "(4, 1)");
  expect_error([&] { pose_from_position_rotation(three, Eigen::VectorXd(2)); }, std::string(shape_error) + "(2,)");
  expect_error([&] { pose_from_position_rpy(three, Eigen::Vector4d::Zero()); }, "RPY must have 3 elements, got 4");
  expect_error([&] { pose_from_position_quaternion(Eigen::Vector4d::Zero(), Eigen::Vector2d::Zero()); },
               "Position must have 3 elements, got 4");
  expect_error([&] { pose_from_position_quaternion(three, Eigen::Vector3d::Zero()); },
               "Quaternion must have 4 elements, got 3");
  // A zero quaternion has the right count but no direction and is rejected; only the error type is
  // pinned.
  EXPECT_THROW(pose_from_position_quaternion(three, Eigen::Vector4d::Zero()), InvalidArgumentError);
}

// Current is a quarter turn about z at (1,0,0). The relative roll is post-multiplied, R·Rx(π/2),
// giving the roll-and-yaw matrix, while the offset (0,1,0) is added unrotated, ending at (1,1,0);
// rotating it by R first would have given (0,0,0).
TEST(ApplyRelativePose, RotatesAboutOwnAxesAndMovesInReferenceAxes) {
  const Eigen::Matrix4d current = pose(rows({0, -1, 0, 1, 0, 0, 0, 0, 1}), Eigen::Vector3d(1, 0, 0));
  const Eigen::Matrix4d result = apply_relative_pose(
      current, {.relative_position = Eigen::Vector3d(0, 1, 0), .relative_rotation = Eigen::Vector3d(kPi / 2, 0, 0)});
  EXPECT_TRUE(result.isApprox(pose(rows({0, 0, 1, 1, 0, 0, 0, 1, 0}), Eigen::Vector3d(1, 1, 0)), 1e-12)) << result;

  // the older argument forms agree with the shape-chosen one
  const Eigen::Matrix4d by_rotation = apply_relative_pose(current, {.relative_rotation = Eigen::Vector3d(0.1, 0, 0)});
  // The same 0.1 rad roll is given as explicit RPY and, next, as the half-angle quaternion (cos
  // 0.05, sin 0.05, 0, 0).
  const Eigen::Matrix4d by_rpy = apply_relative_pose(current, {.relative_rpy = Eigen::Vector3d(0.1, 0, 0)});
  const Eigen::Matrix4d by_quaternion = apply_relative_pose(
      current, {.relative_quaternion = Eigen::Vector4d(std::cos(0.05), std::sin(0.05), 0, 0)});
  EXPECT_TRUE(by_rpy.isApprox(by_rotation, 1e-12));
  EXPECT_TRUE(by_quaternion.isApprox(by_rotation, 1e-12));
  // Ensures the roll was applied, so the agreement above is not between unchanged poses.
  EXPECT_FALSE(by_rotation.isApprox(current, 1e-6));
}

// With no rotation argument the top-left block is copied bit for bit even when it is not a
// rotation, here 2I; position (1,2,3) plus (1,1,1) gives (2,3,4).
TEST(ApplyRelativePose, WithoutRotationKeepsTheBlockExactly) {
  Eigen::Matrix4d current = pose(2 * Eigen::Matrix3d::Identity(), Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(apply_relative_pose(current), current);
  Eigen::Matrix4d moved = apply_relative_pose(current, {.relative_position = Eigen::Vector3d(1, 1, 1)});
  EXPECT_EQ(Eigen::Matrix3d(moved.topLeftCorner<3, 3>()), Eigen::Matrix3d(current.topLeftCorner<3, 3>()));
  EXPECT_EQ(Eigen::Vector3d(moved.col(3).head(3)), Eigen::Vector3d(2, 3, 4));
}

// Any rotation argument, even a zero one, makes the result's block a proper rotation: 2I becomes
// I.
TEST(ApplyRelativePose, ZeroRotationBringsTheBlockToTheNearestRotation) {
  const Eigen::Matrix4d scaled = pose(2 * Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
  const Eigen::Matrix4d result = apply_relative_pose(scaled, {.relative_rotation = Eigen::Vector3d::Zero().eval()});
  EXPECT_TRUE((result.topLeftCorner<3, 3>().isApprox(Eigen::Matrix3d::Identity(), 1e-12)));
  // a 3x3 relative matrix far from orthonormal is read as its nearest rotation
  const Eigen::Matrix4d by_matrix =
      apply_relative_pose(Eigen::Matrix4d::Identity(), {.relative_rotation = Eigen::Matrix3d(3 * rows({0, -1, 0, 1, 0, 0, 0, 0, 1}))});
  EXPECT_TRUE((by_matrix.topLeftCorner<3, 3>().isApprox(rows({0, -1, 0, 1, 0, 0, 0, 0, 1}), 1e-12)));
}

TEST(ApplyRelativePose, ErrorsInOrder) {
  const Eigen::Matrix4d current = Eigen::Matrix4d::Identity();
  const char* one_rotation =
      "Can only specify one rotation parameter: relative_rotation, relative_quaternion, or relative_rpy";
  // the count of rotation arguments is tested before a malformed position
  expect_error([&] {
    apply_relative_pose(current, {.relative_position = Eigen::Vector2d(1, 2),
                                  .relative_quaternion = Eigen::Vector4d(1, 0, 0, 0),
                                  .relative_rpy = Eigen::Vector3d::Zero().eval()});
  }, one_rotation);
  expect_error([&] {
    // Both position and RPY have two elements; position is reported.
    apply_relative_pose(current, {.relative_position = Eigen::Vector2d(1, 2), .relative_rpy = Eigen::Vector2d(1, 2)});
  }, "Relative position must have 3 elements, got 2");
  const Eigen::MatrixXd square = (Eigen::Matrix2d() << 1, 0, 0, 0).finished();
  // The shape-chosen rotation rejects a 2x2, while the explicit quaternion argument on the next
  // line flattens the same matrix to (1,0,0,0), identity, so the pose is unchanged.
  expect_error([&] { apply_relative_pose(current, {.relative_rotation = square}); },
               "Relative rotation must be 3 elements (RPY),4 elements (quaternion), or 3x3 matrix, got shape (2, 2)");
  EXPECT_TRUE(apply_relative_pose(current, {.relative_quaternion = square}).isApprox(current, 1e-12));
  expect_error([&] { apply_relative_pose(current, {.relative_quaternion = Eigen::Vector3d::Zero().eval()}); },
               "Relative quaternion must have 4 elements, got 3");
  expect_error([&] { apply_relative_pose(current, {.relative_rpy = Eigen::Vector4d::Zero().eval()}); },
               "Relative RPY must have 3 elements, got 4");
}

// Goal is a quarter turn about z through the point (1,0,0), since (I−R)(1,0,0) = (1,−1,0). The
// midpoint turns 45° along that arc, moving the origin to (1−√0.5, −√0.5, 0) rather than the
// straight-line midpoint (0.5, −0.5, 0).
TEST(InterpolatePoses, FollowsTheScrewMotion) {
  const SE3 start;
  const SE3 goal(rows({0, -1, 0, 1, 0, 0, 0, 0, 1}), Eigen::Vector3d(1, -1, 0));
  const SE3 mid = interpolate_poses(start, goal, 0.5);
  EXPECT_TRUE(mid.rotation().isApprox(Eigen::Matrix3d(Eigen::AngleAxisd(kPi / 4, Eigen::Vector3d::UnitZ())), 1e-12));
  EXPECT_TRUE(mid.translation().isApprox(Eigen::Vector3d(1 - kHalfRoot, -kHalfRoot, 0), 1e-12)) << mid.translation();

  const SE3 a(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
  const SE3 b(Eigen::Matrix3d::Identity(), Eigen::Vector3d(2, 0, 0));
  // Pure translation interpolates linearly: a quarter of 2 is 0.5.
  EXPECT_TRUE(interpolate_poses(a, b, 0.25).translation().isApprox(Eigen::Vector3d(0.5, 0, 0), 1e-12));
  // Without a fraction the result is a tenth of the way, 0.2.
  EXPECT_TRUE(interpolate_poses(a, b).translation().isApprox(Eigen::Vector3d(0.2, 0, 0), 1e-12));
  // Fraction 0 returns the first pose and 1 the second, whichever is identity.
  EXPECT_TRUE(interpolate_poses(goal, a, 0.0).is_approx(goal, 1e-12));
  EXPECT_TRUE(interpolate_poses(a, goal, 1.0).is_approx(goal, 1e-12));
}

}  // namespace
}  // namespace plenix::utils
