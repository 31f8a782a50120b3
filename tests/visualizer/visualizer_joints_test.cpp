/*
 * Checks how RobotVisualizer ties joint sliders, the robot model, end-effector traces and
 * coordinate frames together on a two-arm fixture. Joint values arrive three ways: a name-to-value
 * map, a vector of leading values and a GUI slider edit. The tests check that each path updates
 * sliders and the robot configuration consistently, and which paths record trace points. Frame
 * buttons show one axes node at a time, and that node follows later joint changes. Expected
 * positions come from the fixture geometry: at zero, L_ee sits at (0.6, 0.2, 0.9), and shoulder
 * joints rotate about z.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "plenix/core/errors.hpp"
#include "tests/visualizer/viewer_test_support.hpp"

namespace plenix::visualizer {
namespace {

using namespace testing_support;

class RobotVisualizerJoints : public ::testing::Test {
 protected:
  // Declared before gui_ so the viewer exists when the driver reads its server port.
  RobotVisualizer viewer_{fixture_urdf()};
  GuiDriver gui_{viewer_};

  Eigen::Vector3d node_position(const std::string& path) {
    // Assumes the node exists and carries a position array of three numbers.
    const Json p = viewer_.server().scene().node(path)->at("position");
    return Eigen::Vector3d(p[0].get<double>(), p[1].get<double>(), p[2].get<double>());
  }
  std::vector<std::string> frame_nodes() {
    std::vector<std::string> out;
    for (const std::string& path : viewer_.server().scene().node_paths()) {
      // Requires at least one character before _frame, so a bare _frame path is not counted.
      if (path.size() > 6 && path.ends_with("_frame")) out.push_back(path);
    }
    return out;
  }
};

TEST_F(RobotVisualizerJoints, SlidersFollowJointLimits) {
  struct Expected {
    std::string name;
    double min, max, initial;
  };
  // Each initial value is the middle of the joint's limits, e.g. torso_lift (-0.05 + 1.0) / 2 =
  // 0.475 and L_j2 (-1.0 + 0.1) / 2 = -0.45.
  const std::vector<Expected> expected{
      {"torso_lift", -0.05, 1.0, 0.475}, {"L_j1", -2.0, 2.0, 0.0},    {"L_j2", -1.0, 0.1, -0.45},
      {"R_j1", -0.1, 0.5, 0.2},          {"R_j2", -M_PI, 0.0, -M_PI / 2}, {"L_grip", 0.1, 0.8, 0.45},
      {"wheel_j", -M_PI, M_PI, 0.0}};
  EXPECT_EQ(gui_.find("Joint Control")->at("expanded"), false);
  const auto sliders = gui_.children("Joint Control");
  ASSERT_EQ(sliders.size(), expected.size());
  ASSERT_EQ(viewer_.slider_handles().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& s = sliders[i];
    EXPECT_EQ(s["id"], viewer_.slider_handles()[i]);
    EXPECT_EQ(s["kind"], "slider");
    EXPECT_EQ(s["label"], expected[i].name);
    EXPECT_DOUBLE_EQ(s["min"].get<double>(), expected[i].min) << expected[i].name;
    EXPECT_DOUBLE_EQ(s["max"].get<double>(), expected[i].max) << expected[i].name;
    EXPECT_DOUBLE_EQ(s["value"].get<double>(), expected[i].initial) << expected[i].name;
    EXPECT_EQ(s["step"], 0.001);
  }
  // The initial slider values are not applied to the robot.
  EXPECT_TRUE(viewer_.urdf().configuration().isZero());
}

TEST_F(RobotVisualizerJoints, JointMappingShowsViewerJointsOnly) {
  JointMap mapping;
  // Joint i gets 0.05 (i + 1), which runs from 0.05 to 0.35 and equals LinSpaced(7, 0.05, 0.35).
  // The unknown ghost entry is ignored.
  for (std::size_t i = 0; i < kFixtureJoints.size(); ++i) mapping[kFixtureJoints[i]] = 0.05 * double(i + 1);
  mapping["ghost"] = 3.0;
  viewer_.set_joint_positions(mapping);
  const Eigen::VectorXd expected = Eigen::VectorXd::LinSpaced(7, 0.05, 0.35);
  EXPECT_TRUE(slider_values(viewer_).isApprox(expected));
  EXPECT_TRUE(viewer_.urdf().configuration().isApprox(expected));
  EXPECT_EQ(viewer_.lee_positions().size(), 1u);

  Recorder recorder(viewer_);
  mapping.erase("wheel_j");
  mapping["L_j1"] = 1.5;
  // A map that lacks a viewer joint (wheel_j) is refused as a whole. Sliders, traces and the scene
  // stay as they were, even for the L_j1 value the map does hold.
  EXPECT_THROW(viewer_.set_joint_positions(mapping), KeyError);
  EXPECT_TRUE(slider_values(viewer_).isApprox(expected));
  EXPECT_EQ(viewer_.lee_positions().size(), 1u);
  EXPECT_TRUE(recorder.take().empty());
}

TEST_F(RobotVisualizerJoints, JointVectorUpdatesRobotSlidersAndTraces) {
  Recorder recorder(viewer_);
  const Eigen::VectorXd before = slider_values(viewer_);
  // A two-value vector sets only the first two joints, torso_lift and L_j1, and the rest keep
  // their slider values.
  viewer_.set_joint_pos(Eigen::Vector2d(0.3, 0.4));
  Eigen::VectorXd expected = before;
  expected.head(2) << 0.3, 0.4;
  EXPECT_TRUE(slider_values(viewer_).isApprox(expected));
  const auto messages = recorder.take();
  EXPECT_EQ(Recorder::count(messages, "poses"), 1u);
  ASSERT_EQ(viewer_.lee_positions().size(), 1u);
  ASSERT_EQ(viewer_.ree_positions().size(), 1u);
  // Lift 0.3, left shoulder turned 0.4 about z.
  EXPECT_TRUE(viewer_.lee_positions()[0].isApprox(Eigen::Vector3d(0.6 * std::cos(0.4), 0.2 + 0.6 * std::sin(0.4), 1.2)));
  // The right arm is untouched, so only the 0.3 lift moves it, raising z from 0.9 to 1.2.
  EXPECT_TRUE(viewer_.ree_positions()[0].isApprox(Eigen::Vector3d(0.6, -0.2, 1.2)));

  // With the second argument false, no trace point is added and the list stays at one.
  viewer_.set_joint_pos(Eigen::VectorXd::Constant(7, 0.05), false);
  EXPECT_TRUE(slider_values(viewer_).isApprox(Eigen::VectorXd::Constant(7, 0.05)));
  EXPECT_EQ(viewer_.lee_positions().size(), 1u);

  // Eight values exceed the seven joints and are refused without changing anything.
  EXPECT_THROW(viewer_.set_joint_pos(Eigen::VectorXd::Zero(8)), std::invalid_argument);
  EXPECT_TRUE(slider_values(viewer_).isApprox(Eigen::VectorXd::Constant(7, 0.05)));
  EXPECT_EQ(viewer_.lee_positions().size(), 1u);
}

TEST_F(RobotVisualizerJoints, MovingASliderPosesTheRobotFromAllSliders) {
  Recorder recorder(viewer_);
  // A GUI edit poses the robot from all seven slider values, so torso_lift keeps its initial 0.475
  // rather than zero. Such an edit records no trace point.
  ASSERT_EQ(gui_.set("L_j1", 0.7, "Joint Control"), 200);
  EXPECT_TRUE(viewer_.urdf().configuration().isApprox(slider_values(viewer_)));
  EXPECT_DOUBLE_EQ(viewer_.urdf().configuration()[1], 0.7);
  EXPECT_DOUBLE_EQ(viewer_.urdf().configuration()[0], 0.475);
  EXPECT_EQ(Recorder::count(recorder.take(), "poses"), 1u);
  EXPECT_TRUE(viewer_.lee_positions().empty());
}

TEST_F(RobotVisualizerJoints, ZeroPositionZeroesEverySlider) {
  // Zero Position sits in the Reset folder. It sets every slider to zero regardless of that
  // slider's range, poses the robot and records one trace point per arm.
  ASSERT_EQ(gui_.click("Zero Position", "Reset"), 200);
  EXPECT_TRUE(slider_values(viewer_).isZero());  // L_grip's range [0.1, 0.8] excludes zero
  EXPECT_TRUE(viewer_.urdf().configuration().isZero());
  EXPECT_EQ(viewer_.lee_positions().size(), 1u);
  EXPECT_EQ(viewer_.ree_positions().size(), 1u);
}

TEST_F(RobotVisualizerJoints, FrameButtonsOnePerLinkInLinkOrder) {
  EXPECT_EQ(gui_.find("Coordinate Frames")->at("expanded"), false);
  std::vector<std::string> labels;
  for (const Json& b : gui_.children("Coordinate Frames")) {
    EXPECT_EQ(b["kind"], "button");
    labels.push_back(b["label"]);
  }
  EXPECT_EQ(labels, viewer_.urdf().link_names());
}

TEST_F(RobotVisualizerJoints, FrameClicksReplaceTheShownFrame) {
  // Poses the robot at zero first, so the frame below appears at the fixture's rest position.
  viewer_.set_joint_pos(Eigen::VectorXd::Zero(7));
  EXPECT_TRUE(frame_nodes().empty());

  ASSERT_EQ(gui_.click("L_ee", "Coordinate Frames"), 200);
  EXPECT_EQ(frame_nodes(), (std::vector<std::string>{"/L_ee_frame"}));
  const Json frame = *viewer_.server().scene().node("/L_ee_frame");
  // At zero the left end effector is at (0.6, 0.2, 0.9) with identity orientation, w first.
  EXPECT_TRUE(node_position("/L_ee_frame").isApprox(Eigen::Vector3d(0.6, 0.2, 0.9)));
  EXPECT_EQ(frame["wxyz"], Json::array({1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(frame["axes_length"], 0.1);
  EXPECT_EQ(frame["axes_radius"], 0.005);
  EXPECT_EQ(viewer_.current_frame(), "L_ee");

  ASSERT_EQ(gui_.click("R_ee", "Coordinate Frames"), 200);
  // Clicking the shown frame again keeps it, and clicking another frame removes the old node, so
  // one frame node and one handle remain.
  ASSERT_EQ(gui_.click("R_ee", "Coordinate Frames"), 200);
  EXPECT_EQ(frame_nodes(), (std::vector<std::string>{"/R_ee_frame"}));
  EXPECT_EQ(viewer_.frame_handles().keys(), (std::vector<std::string>{"R_ee"}));
  EXPECT_EQ(viewer_.current_frame(), "R_ee");
}

TEST_F(RobotVisualizerJoints, ShownFrameFollowsJointUpdates) {
  ASSERT_EQ(gui_.click("R_ee", "Coordinate Frames"), 200);
  Eigen::VectorXd q = Eigen::VectorXd::Zero(7);
  q[3] = 0.5;
  viewer_.set_joint_pos(q);
  EXPECT_TRUE(node_position("/R_ee_frame").isApprox(Eigen::Vector3d(0.6 * std::cos(0.5), -0.2 + 0.6 * std::sin(0.5), 0.9)));
  const Json wxyz = viewer_.server().scene().node("/R_ee_frame")->at("wxyz");
  // A turn of 0.5 about z gives the quaternion (cos 0.25, 0, 0, sin 0.25), using half the angle.
  EXPECT_NEAR(wxyz[0].get<double>(), std::cos(0.25), 1e-12);
  EXPECT_NEAR(wxyz[3].get<double>(), std::sin(0.25), 1e-12);

  // A slider edit moves the shown frame too, without adding a second node.
  ASSERT_EQ(gui_.set("R_j1", 0.3, "Joint Control"), 200);
  EXPECT_TRUE(node_position("/R_ee_frame").isApprox(Eigen::Vector3d(0.6 * std::cos(0.3), -0.2 + 0.6 * std::sin(0.3), 0.9)));
  EXPECT_EQ(frame_nodes().size(), 1u);
}

TEST_F(RobotVisualizerJoints, TracesDrawOneSegmentPerConsecutivePair) {
  // Called before any position is recorded, this draws nothing.
  viewer_.set_ee_lines();
  viewer_.set_joint_pos(Eigen::VectorXd::Zero(7));
  viewer_.set_ee_lines();
  EXPECT_FALSE(viewer_.server().scene().node("/ee_line_L"));  // one position draws nothing

  Eigen::VectorXd q = Eigen::VectorXd::Zero(7);
  // Lifts of 0, then 0.1, then 0.2 record left positions at z 0.9, 1.0 and 1.1, giving two
  // segments between consecutive points.
  for (double lift : {0.1, 0.2}) {
    q[0] = lift;
    viewer_.set_joint_pos(q);
  }
  EXPECT_FALSE(viewer_.server().scene().node("/ee_line_L"));  // recorded, not yet drawn
  viewer_.set_ee_lines();
  const Json left = *viewer_.server().scene().node("/ee_line_L");
  const Json expected = Json::parse("[[[0.6,0.2,0.9],[0.6,0.2,1.0]],[[0.6,0.2,1.0],[0.6,0.2,1.1]]]");
  ASSERT_EQ(left["points"].size(), 2u);
  for (int segment = 0; segment < 2; ++segment) {
    for (int end = 0; end < 2; ++end) {
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(left["points"][segment][end][axis].get<double>(),
                    expected[segment][end][axis].get<double>(), 1e-12);
      }
    }
  }
  EXPECT_EQ(left["color"], Json::array({0, 0, 255}));
  EXPECT_EQ(left["line_width"], 3.0);
  EXPECT_EQ(viewer_.server().scene().node("/ee_line_R")->at("points").size(), 2u);
}

}  // namespace
}  // namespace plenix::visualizer
