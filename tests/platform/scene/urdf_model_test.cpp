#include "plenix/platform/scene/urdf_model.hpp"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <filesystem>
#include <fstream>
#include "tests/support/scratch_directory.hpp"

namespace plenix::platform::scene {
namespace {

namespace fs = std::filesystem;

// PLENIX_SOURCE_DIR anchors the fixture path, so the test does not depend on the working
// directory.
const fs::path kFixture = fs::path(PLENIX_SOURCE_DIR) / "tests/fixtures/viewer/two_arm.urdf";

Eigen::Vector3d position(const UrdfModel& model, const std::string& link) {
  // The top-right 3x1 block of the 4x4 homogeneous transform is the link origin's translation.
  return model.get_transform(link).topRightCorner<3, 1>();
}

TEST(UrdfModel, ActuatedJointsInDocumentOrderWithOptionalLimits) {
  // Passing true makes load check that the mesh files exist, as the last test shows.
  const UrdfModel model = UrdfModel::load(kFixture, true);
  // The order follows the joints in the URDF. nullopt marks a missing bound; wheel_j has neither
  // bound and is later turned to 4.0 rad.
  const std::vector<JointLimit> expected{
      {"torso_lift", -0.05, 1.0}, {"L_j1", -2.0, 2.0},          {"L_j2", -1.0, 0.1},
      {"R_j1", -0.1, 0.5},        {"R_j2", std::nullopt, 0.0}, {"L_grip", 0.1, 0.8},
      {"wheel_j", std::nullopt, std::nullopt}};
  EXPECT_EQ(model.actuated_joint_limits(), expected);
  EXPECT_EQ(model.link_names().front(), "base");
  EXPECT_EQ(model.link_names().size(), 12u);
  EXPECT_EQ(model.link_names()[5], "L_ee");
}

TEST(UrdfModel, LinkTransformsFollowTheConfiguration) {
  // Before any update_cfg, the two end effectors sit mirrored at y = ±0.2.
  UrdfModel model = UrdfModel::load(kFixture, false);
  EXPECT_TRUE(position(model, "L_ee").isApprox(Eigen::Vector3d(0.6, 0.2, 0.9)));
  EXPECT_TRUE(position(model, "R_ee").isApprox(Eigen::Vector3d(0.6, -0.2, 0.9)));

  Eigen::VectorXd q = Eigen::VectorXd::Zero(7);
  // The seven values follow actuated-joint order: torso_lift 0.5, L_j1 π/2, L_j2 0.5, R_j1 0, R_j2
  // 0, L_grip 0.3, wheel_j 4.0.
  q << 0.5, M_PI / 2, 0.5, 0.0, 0.0, 0.3, 4.0;
  model.update_cfg(q);
  // The torso lift of 0.5 raises z from 0.9 to 1.4; the right arm's joints are zero, so R_ee moves
  // only by the lift, to (0.6, -0.2, 1.4).
  const Eigen::Vector3d expected_l(0.0, 0.5 + 0.3 * std::cos(0.5), 1.4 - 0.3 * std::sin(0.5));
  EXPECT_TRUE(position(model, "L_ee").isApprox(expected_l, 1e-12)) << position(model, "L_ee").transpose();
  EXPECT_TRUE(position(model, "R_ee").isApprox(Eigen::Vector3d(0.6, -0.2, 1.4)));

  // The mimic finger turns opposite to its leader; the continuous wheel takes any angle.
  const Eigen::Matrix3d ee = model.get_transform("L_ee").topLeftCorner<3, 3>();
  // Taken relative to L_ee, the fingers turn by +0.3 and -0.3 about z, the value given to L_grip.
  const Eigen::Matrix3d finger_a = ee.transpose() * model.get_transform("L_finger_a").topLeftCorner<3, 3>();
  const Eigen::Matrix3d finger_b = ee.transpose() * model.get_transform("L_finger_b").topLeftCorner<3, 3>();
  EXPECT_TRUE(finger_a.isApprox(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix()));
  EXPECT_TRUE(finger_b.isApprox(Eigen::AngleAxisd(-0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix()));
  const Eigen::Matrix3d wheel = Eigen::AngleAxisd(4.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
  const Eigen::Matrix3d wheel_rotation = model.get_transform("wheel").topLeftCorner<3, 3>();
  EXPECT_TRUE(wheel_rotation.isApprox(wheel));

  EXPECT_THROW(model.get_transform("nowhere"), std::out_of_range);
}

TEST(UrdfModel, PartialAndNamedConfigurations) {
  UrdfModel model = UrdfModel::load(kFixture, false);
  Eigen::VectorXd full = Eigen::VectorXd::Constant(7, 0.1);
  model.update_cfg(full);

  // A two-element vector sets only the first two actuated joints, torso_lift and L_j1; the others
  // keep 0.1.
  model.update_cfg(Eigen::Vector2d(0.2, 0.3));
  Eigen::VectorXd expected = full;
  expected.head(2) << 0.2, 0.3;
  EXPECT_EQ(model.configuration(), expected);

  // Eight values exceed the seven actuated joints, so this throws and the configuration stays
  // unchanged.
  EXPECT_THROW(model.update_cfg(Eigen::VectorXd::Zero(8)), std::invalid_argument);
  EXPECT_EQ(model.configuration(), expected);

  // Only R_j1, at index 3, changes; the other names leave the configuration as it was.
  model.update_cfg({{"R_j1", 0.4}, {"L_grip_mimic", 9.0}, {"head_joint", 9.0}, {"unknown", 9.0}});
  expected[3] = 0.4;
  EXPECT_EQ(model.configuration(), expected);
}

TEST(UrdfModel, MeshFilesAreResolvedAndCheckedOnlyWhenLoaded) {
  const UrdfModel model = UrdfModel::load(kFixture, true);
  const fs::path fixture_dir = kFixture.parent_path();
  // Both sides go through weakly_canonical, so only the file the path names matters, not how the
  // path is spelled.
  EXPECT_EQ(fs::weakly_canonical(model.resolve_mesh("package://viewer/meshes/head.stl")),
            fs::weakly_canonical(fixture_dir / "meshes/head.stl"));
  EXPECT_EQ(model.resolve_mesh("meshes/x.dae"), fixture_dir / "meshes/x.dae");
  EXPECT_EQ(model.resolve_mesh("file:///opt/x.obj"), fs::path("/opt/x.obj"));

  const test_support::ScratchDirectory scratch("urdf_model_missing_mesh");
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "robot.urdf") << R"(<robot name="r"><link name="a"><visual><geometry>
      <mesh filename="meshes/gone.stl"/></geometry></visual></link></robot>)";
  // Without mesh checking, the missing mesh is accepted.
  EXPECT_NO_THROW(UrdfModel::load(dir / "robot.urdf", false));
  try {
    UrdfModel::load(dir / "robot.urdf", true);
    ADD_FAILURE() << "missing mesh accepted";
  } catch (const urdf::FileNotFoundError& e) {
    // The error message names the resolved mesh path.
    EXPECT_EQ(std::string(e.what()), "File not found: " + (dir / "meshes/gone.stl").string());
  }
  try {
    // A missing URDF throws the same error type even when meshes are not checked.
    UrdfModel::load(dir / "absent.urdf", false);
    ADD_FAILURE() << "missing URDF accepted";
  } catch (const urdf::FileNotFoundError& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + (dir / "absent.urdf").string());
  }
}

}  // namespace
}  // namespace plenix::platform::scene
