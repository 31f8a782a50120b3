/*
 * Tests SceneRobot against a SceneServer and the two-arm URDF fixture. The constructor must
 * publish a "/robot" node that lists every link with its geometry, honouring the visual and
 * collision switches and the collision colour override. A single update_cfg call must emit exactly
 * one "poses" message, and that message must agree with both the stored node and the model's own
 * transforms.
 */
#include "plenix/platform/scene/scene_robot.hpp"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <filesystem>

namespace plenix::platform::scene {
namespace {

const std::filesystem::path kFixture =
    std::filesystem::path(PLENIX_SOURCE_DIR) / "tests/fixtures/viewer/two_arm.urdf";

class SceneRobotTest : public ::testing::Test {
 protected:
  // Port 0 lets the OS pick a free port, so tests never collide; no asset directory is needed
  // because only the scene is inspected.
  SceneServer server_{SceneServerOptions{.port = 0, .asset_dir = {}}};
  std::shared_ptr<UrdfModel> model_ = std::make_shared<UrdfModel>(UrdfModel::load(kFixture, true));
};

TEST_F(SceneRobotTest, DescribesEveryLinkWithItsGeometry) {
  // collision_mesh_color overrides the colour of collision geometry only, so the torso's visual
  // box keeps its own colour while its collision sphere turns red at half alpha.
  SceneRobot robot(server_, model_, {.visual_meshes = true, .collision_meshes = true, .collision_mesh_color = Eigen::Vector4d(1, 0, 0, 0.5)});
  const Json node = *server_.scene().node("/robot");
  // One entry per model link in both "links" and "poses", including links without geometry.
  ASSERT_EQ(node["links"].size(), model_->link_names().size());
  EXPECT_EQ(node["poses"].size(), model_->link_names().size());

  const Json& torso = node["links"][1];
  EXPECT_EQ(torso["name"], "torso");
  ASSERT_EQ(torso["geometries"].size(), 2u);
  EXPECT_EQ(torso["geometries"][0]["geometry"], Json({{"type", "box"}, {"size", {0.2, 0.3, 0.8}}}));
  EXPECT_EQ(torso["geometries"][0]["position"], Json::array({0.0, 0.0, 0.5}));
  EXPECT_EQ(torso["geometries"][0]["color"], Json::array({0.2, 0.3, 0.8, 1.0}));
  EXPECT_EQ(torso["geometries"][1]["color"], Json::array({1.0, 0.0, 0.0, 0.5}));
  EXPECT_EQ(torso["geometries"][1]["collision"], true);

  const Json& head = node["links"][2]["geometries"][0]["geometry"];
  EXPECT_EQ(head["type"], "mesh");
  EXPECT_EQ(head["format"], "stl");
  // Mesh files are handed out through the server's file registration, so the first mesh registered
  // gets "/files/0".
  EXPECT_EQ(head["url"], "/files/0");
  EXPECT_TRUE(node["links"][5]["geometries"].empty());  // L_ee has no geometry
}

TEST_F(SceneRobotTest, WithoutVisualMeshesOnlyCollisionsAreShown) {
  SceneRobot robot(server_, model_,
                   {.visual_meshes = false, .collision_meshes = true, .collision_mesh_color = std::nullopt});
  // Counts every geometry that remains once visual meshes are off; each one must be flagged as
  // collision.
  std::size_t shown = 0;
  const Json node = *server_.scene().node("/robot");
  for (const Json& link : node["links"]) {
    for (const Json& geometry : link["geometries"]) {
      EXPECT_EQ(geometry["collision"], true);
      ++shown;
    }
  }
  EXPECT_EQ(shown, 1u);  // the torso's collision sphere
}

TEST_F(SceneRobotTest, OneConfigurationIsOnePosesMessage) {
  SceneRobot robot(server_, model_);
  EXPECT_EQ(robot.get_actuated_joint_limits(), model_->actuated_joint_limits());
  auto sub = server_.scene().subscribe();
  // Discards whatever subscribing and construction already queued, so only messages caused by
  // update_cfg are counted.
  sub->drain();

  Eigen::VectorXd q = Eigen::VectorXd::Zero(7);
  // Setting q[1] to π/2 moves L_ee to (0, 0.8, 0.9) with a quarter turn about Z. That gives qw =
  // cos(π/4) and qz = sin(π/4).
  q[1] = M_PI / 2;
  robot.update_cfg(q);
  const auto messages = sub->drain();
  ASSERT_EQ(messages.size(), 1u);
  const Json poses = Json::parse(messages[0]);
  EXPECT_EQ(poses["type"], "poses");
  EXPECT_EQ(poses["path"], "/robot");
  const Json& l_ee = poses["poses"][5];  // [x, y, z, qw, qx, qy, qz]
  EXPECT_NEAR(l_ee[0].get<double>(), 0.0, 1e-12);
  EXPECT_NEAR(l_ee[1].get<double>(), 0.8, 1e-12);
  EXPECT_NEAR(l_ee[2].get<double>(), 0.9, 1e-12);
  // Both signs are accepted, because q and −q describe the same rotation.
  EXPECT_NEAR(std::abs(l_ee[3].get<double>()), std::cos(M_PI / 4), 1e-12);
  EXPECT_NEAR(std::abs(l_ee[6].get<double>()), std::sin(M_PI / 4), 1e-12);
  // The stored node is updated to the same poses that were broadcast, so later snapshots match the
  // live stream.
  EXPECT_EQ(server_.scene().node("/robot")->at("poses"), poses["poses"]);
  // update_cfg also moves the shared model, so its own transform for L_ee agrees with the
  // published pose.
  const Eigen::Vector3d l_ee_position = model_->get_transform("L_ee").topRightCorner<3, 1>();
  EXPECT_TRUE(l_ee_position.isApprox(Eigen::Vector3d(0, 0.8, 0.9)));
}

}  // namespace
}  // namespace plenix::platform::scene
