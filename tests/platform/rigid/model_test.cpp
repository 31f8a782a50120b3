/*
 * Checks how a rigid model is built from URDF and how forward kinematics runs on it. The model's
 * joint order, limits, frame table and name lookups are compared with literal tables for the
 * rigid_tree.urdf fixture, whose hand-composed world placements come from closed_form. The tests
 * also cover models that must be refused: unsupported joint types, a zero axis, a missing file,
 * and offsets that sum past the largest double. Forward kinematics is checked against closed_form
 * at random configurations, against near-unit axes, and for leaving its output untouched when the
 * input is bad.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;
using rigid::FrameType;
using rigid_test::fixture;
using rigid_test::pose;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Builds a fresh model from the fixture on each call, so no test sees another test's model.
rigid::Model tree() { return rigid::build_model_from_urdf(fixture("rigid_tree.urdf")); }

// Closed-form world placements of the fixture's frames at q = (j1, j2, slide, z_joint, a_joint).
struct Expected {
  // Frames that coincide share one field: frame j2 is checked against link2, and frame ee_joint
  // against ee.
  rigid::SE3 link1, link2, slider, ee, z_link, a_link, a_tip, camera;
};

// Each moving link is its parent's placement, then the joint's fixed origin, then the joint
// motion: a turn by q(i) about its axis or, for slide, a shift of q(2) along y. ee and camera have
// no motion, so camera is the same for every q.
Expected closed_form(const Eigen::VectorXd& q) {
  using rigid_test::shift;
  using rigid_test::turn;
  Expected e;
  e.link1 = pose(0, 0, 0.1, 0, 0, 0.3) * turn(Eigen::Vector3d::UnitZ(), q(0));
  e.link2 = e.link1 * pose(0.2, 0, 0, 0.1, -0.2, 0.3) * turn(Eigen::Vector3d(1, 1, 0), q(1));
  e.slider = e.link2 * pose(0, 0.1, 0, 0.2, 0, 0) * shift(Eigen::Vector3d(0, q(2), 0));
  e.ee = e.link2 * pose(0.25, 0, 0.05, 0, M_PI_2, 0);
  e.z_link = pose(0, 0.3, 0) * turn(Eigen::Vector3d::UnitY(), q(3));
  e.a_link = pose(0, -0.3, 0) * turn(Eigen::Vector3d::UnitY(), q(4));
  // a_tip composes the fixed placements of a_tool_fixed and then a_tip_fixed on top of a_link.
  e.a_tip = e.a_link * pose(0, 0, -0.2, 0, 0, 0.5) * pose(0.05, 0, 0, 0.4, 0, 0);
  e.camera = pose(0.1, 0, 0.2, 0, 0.5, 0);
  return e;
}

}  // namespace

TEST(Model, JointsDepthFirstInDocumentOrder) {
  const rigid::Model model = tree();
  // Depth-first order puts j2 and slide, the subtree under link1, before the root's other children
  // z_joint and a_joint. So slide's parent is 2 and j2's parent is 1.
  EXPECT_THAT(model.names, ElementsAre("universe", "j1", "j2", "slide", "z_joint", "a_joint"));
  EXPECT_EQ(model.nq(), 5);
  EXPECT_EQ(model.nv(), 5);
  EXPECT_THAT(model.parents, ElementsAre(0, 0, 1, 2, 0, 0));
  // Each of the five movable joints has exactly one coordinate, so joint j starts at q index j-1.
  for (rigid::JointIndex j = 1; j < model.njoints(); ++j) EXPECT_EQ(model.joints[j].idx_q, int(j) - 1);
  EXPECT_EQ(model.joints[3].type, rigid::JointType::PRISMATIC);
  EXPECT_TRUE(model.joints[2].axis.isApprox(Eigen::Vector3d(1, 1, 0).normalized()));
  EXPECT_EQ(model.get_joint_id("slide"), 3u);
  // A name that is not a joint returns njoints() as "not found". ee_joint is fixed, so it exists
  // only as a frame.
  EXPECT_EQ(model.get_joint_id("ee_joint"), model.njoints());  // fixed joints are frames
  EXPECT_EQ(model.neutral(), Eigen::VectorXd::Zero(5));
}

TEST(Model, LimitsFromUrdf) {
  const rigid::Model model = tree();
  EXPECT_EQ(model.lower_position_limit, (Eigen::VectorXd(5) << -2.0, -1.5, -0.1, -1, -1).finished());
  EXPECT_EQ(model.upper_position_limit, (Eigen::VectorXd(5) << 2.0, 1.5, 0.1, 1, 1).finished());
  EXPECT_EQ(model.velocity_limit, (Eigen::VectorXd(5) << 1.5, 3, 0.5, 2, 2).finished());
  EXPECT_EQ(model.effort_limit, (Eigen::VectorXd(5) << 10, 10, 100, 5, 5).finished());

  // Leaving out limits gives open bounds: the revolute joint with no limit tag gets -max..max and
  // velocity max. The prismatic joint with only upper=0.5 gets lower 0.0, not -max.
  const rigid::Model open = rigid::build_model(plenix::platform::urdf::parse_urdf_string(R"(<robot name="r">
    <link name="a"/><link name="b"/><link name="c"/>
    <joint name="free" type="revolute"><parent link="a"/><child link="b"/></joint>
    <joint name="half" type="prismatic"><parent link="b"/><child link="c"/><limit upper="0.5"/></joint>
    </robot>)"));
  const double max = std::numeric_limits<double>::max();
  EXPECT_EQ(open.lower_position_limit, Eigen::Vector2d(-max, 0.0));
  EXPECT_EQ(open.upper_position_limit, Eigen::Vector2d(max, 0.5));
  EXPECT_EQ(open.velocity_limit, Eigen::Vector2d(max, max));
}

TEST(Model, FrameTable) {
  const rigid::Model model = tree();
  struct Row {
    std::string name;
    FrameType type;
    rigid::JointIndex joint;
    rigid::FrameIndex parent_frame;
  };
  // Each joint frame is followed by its child body, and parent_frame indexes this same table. For
  // example, ee_joint hangs off link2 (frame 5) but moves with joint 2, because fixed joints
  // attach to the nearest moving joint.
  const std::vector<Row> expected = {
      {"universe", FrameType::FIXED_JOINT, 0, 0}, {"base", FrameType::BODY, 0, 0},
      {"j1", FrameType::JOINT, 1, 1},              {"link1", FrameType::BODY, 1, 2},
      {"j2", FrameType::JOINT, 2, 3},              {"link2", FrameType::BODY, 2, 4},
      {"slide", FrameType::JOINT, 3, 5},           {"slider", FrameType::BODY, 3, 6},
      {"ee_joint", FrameType::FIXED_JOINT, 2, 5},  {"ee", FrameType::BODY, 2, 8},
      {"z_joint", FrameType::JOINT, 4, 1},         {"z_link", FrameType::BODY, 4, 10},
      {"a_joint", FrameType::JOINT, 5, 1},         {"a_link", FrameType::BODY, 5, 12},
      {"a_tool_fixed", FrameType::FIXED_JOINT, 5, 13}, {"a_tool", FrameType::BODY, 5, 14},
      {"a_tip_fixed", FrameType::FIXED_JOINT, 5, 15},  {"a_tip", FrameType::BODY, 5, 16},
      {"base_camera", FrameType::FIXED_JOINT, 0, 1},   {"camera", FrameType::BODY, 0, 18},
  };
  ASSERT_EQ(model.nframes(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const rigid::Frame& f = model.frames[i];
    EXPECT_EQ(f.name, expected[i].name) << i;
    EXPECT_EQ(f.type, expected[i].type) << f.name;
    EXPECT_EQ(f.parent_joint, expected[i].joint) << f.name;
    EXPECT_EQ(f.parent_frame, expected[i].parent_frame) << f.name;
    EXPECT_EQ(model.get_frame_id(f.name), i);
  }
  // Fixed frames carry the composed placement; the fixed joint and its child link coincide.
  EXPECT_TRUE(model.frames[17].placement.is_approx(pose(0, 0, -0.2, 0, 0, 0.5) * pose(0.05, 0, 0, 0.4, 0, 0)));
  // frames[16] is a_tip_fixed and frames[17] is a_tip. Both store the placement composed back to
  // joint 5, not one relative to their parent frame.
  EXPECT_TRUE(model.frames[16].placement.is_approx(model.frames[17].placement));
  // A lookup miss returns nframes(). With a type filter, link2 is missed too because it exists
  // only as a BODY.
  EXPECT_EQ(model.get_frame_id("nope"), model.nframes());
  EXPECT_EQ(model.get_frame_id("link2", FrameType::JOINT), model.nframes());
}

TEST(Model, DuplicateFrameNameLookupIsAnError) {
  // A joint and a link may share a name in a URDF; looking the name up without a type is ambiguous.
  const rigid::Model model = rigid::build_model(plenix::platform::urdf::parse_urdf_string(R"(<robot name="r">
    <link name="a"/><link name="b"/>
    <joint name="b" type="revolute"><parent link="a"/><child link="b"/></joint></robot>)"));
  // Index 3: frames are universe, a, joint b, then link b.
  EXPECT_EQ(model.get_frame_id("b", FrameType::BODY), 3u);
  try {
    model.get_frame_id("b");
    FAIL() << "no error";
  } catch (const rigid::InvalidArgumentError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'b'"));
  }
}

TEST(Model, RejectsUnsupportedJoints) {
  // Each of these types is refused by name in the error, instead of being mapped to a supported
  // type.
  for (const std::string type : {"continuous", "floating", "planar"}) {
    const auto robot = plenix::platform::urdf::parse_urdf_string(
        "<robot name='r'><link name='a'/><link name='b'/><joint name='wheel' type='" + type +
        "'><parent link='a'/><child link='b'/></joint></robot>");
    try {
      rigid::build_model(robot);
      FAIL() << type;
    } catch (const rigid::InvalidArgumentError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Joint 'wheel' has unsupported type '" + type + "'"));
    }
  }
  const auto zero_axis = plenix::platform::urdf::parse_urdf_string(
      "<robot name='r'><link name='a'/><link name='b'/><joint name='j' type='revolute'><parent link='a'/>"
      "<child link='b'/><axis xyz='0 0 0'/></joint></robot>");
  // An all-zero axis cannot be normalized, so the joint has no direction and is refused.
  EXPECT_THROW(rigid::build_model(zero_axis), rigid::InvalidArgumentError);
  // A missing file raises FileNotFoundError, which is distinct from the InvalidArgumentError
  // raised for bad content.
  EXPECT_THROW(rigid::build_model_from_urdf("/nonexistent.urdf"), rigid::FileNotFoundError);
}

// Offsets that add up beyond the largest double would place a frame or a collision shape at
// an infinite position, where distances are NaN: such a model is refused when it is built.
TEST(Model, PlacementsThatOverflowAreRefused) {
  // j1 always sits 1e308 along x. j2's origin is added on top of it, so two 1e308 offsets along
  // one axis give 2e308, which is past the double maximum of about 1.8e308.
  const auto urdf = [](const std::string& first_type, const std::string& second_type, const std::string& second_xyz) {
    return plenix::platform::urdf::parse_urdf_string(
        "<robot name='r'><link name='a'/><link name='b'/><link name='c'/>"
        "<joint name='j1' type='" + first_type + "'><parent link='a'/><child link='b'/>"
        "<origin xyz='1e308 0 0'/><limit lower='-2' upper='2'/></joint>"
        "<joint name='j2' type='" + second_type + "'><parent link='b'/><child link='c'/>"
        "<origin xyz='" + second_xyz + "'/><limit lower='-2' upper='2'/></joint></robot>");
  };
  struct Case {
    const char* what;
    plenix::platform::urdf::Robot robot;
  };
  // The revolute case shows that a y offset counts as well, since turning j1 can bring it onto x.
  // The prismatic case is refused even though 1e308 + (-1e308) would cancel to 0.
  const std::vector<Case> cases = {
      {"two fixed offsets along one axis", urdf("fixed", "fixed", "1e308 0 0")},
      {"a revolute joint beyond a fixed offset", urdf("fixed", "revolute", "1e308 0 0")},
      {"an offset that a revolute joint can turn onto the first", urdf("revolute", "fixed", "0 1e308 0")},
      {"an offset beyond a prismatic joint", urdf("prismatic", "fixed", "-1e308 0 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      rigid::build_model(c.robot);
      ADD_FAILURE() << "no error";
    } catch (const rigid::InvalidArgumentError& e) {
      EXPECT_THAT(e.what(), HasSubstr("Frame 'j2' lies too far from the root"));
    }
  }
  // Fixed offsets whose sum stays finite are kept; a collision shape placed beyond is refused.
  const auto far = plenix::platform::urdf::parse_urdf_string(
      "<robot name='r'><link name='a'/><link name='b'><collision><origin xyz='1e308 0 0'/><geometry>"
      "<sphere radius='0.1'/></geometry></collision></link><joint name='j' type='fixed'><parent link='a'/>"
      "<child link='b'/><origin xyz='1e308 0 0'/></joint></robot>");
  // The offsets are 1e308 along x and then along y. Both are fixed, so their distance
  // sqrt(2)*1e308 ≈ 1.41e308 stays finite and the model is kept.
  EXPECT_NO_THROW(rigid::build_model(urdf("fixed", "fixed", "0 1e308 0")));
  // The joint offset alone is finite, so the model builds. The collision origin adds another 1e308
  // along x, so only the geometry build is refused.
  const rigid::Model model = rigid::build_model(far);
  try {
    rigid::build_geometry_model(model, far, {}, ".");
    ADD_FAILURE() << "no error";
  } catch (const rigid::InvalidArgumentError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Link 'b': collision 0 lies too far from the root"));
  }
}

TEST(ForwardKinematics, MatchesClosedForm) {
  const rigid::Model model = tree();
  rigid::Data data(model);
  // Eigen's Random draws from std::rand, so seeding it makes the 20 configurations the same on
  // every run.
  std::srand(7);
  for (int trial = 0; trial < 20; ++trial) {
    // The values lie in [-2, 2], beyond the limits of j2 and slide. The match with closed_form
    // shows that forward kinematics applies no position limits.
    const Eigen::VectorXd q = Eigen::VectorXd::Random(5) * 2.0;
    rigid::frames_forward_kinematics(model, data, q);
    const Expected e = closed_form(q);
    const std::vector<std::pair<std::string, rigid::SE3>> checks = {
        {"link1", e.link1}, {"j2", e.link2},      {"link2", e.link2}, {"slider", e.slider}, {"ee", e.ee},
        {"ee_joint", e.ee}, {"z_link", e.z_link}, {"a_link", e.a_link}, {"a_tip", e.a_tip}, {"camera", e.camera},
        {"base", rigid::SE3()}, {"universe", rigid::SE3()}};
    for (const auto& [name, expected] : checks) {
      EXPECT_TRUE(data.oMf[model.get_frame_id(name)].is_approx(expected, 1e-12)) << name;
    }
    // Joint 3 is slide, so its placement oMi[3] equals the slider body's placement.
    EXPECT_TRUE(data.oMi[3].is_approx(e.slider, 1e-12));
    const rigid::FrameIndex ee = model.get_frame_id("ee");
    rigid::Data single(model);
    rigid::forward_kinematics(model, single, q);
    // forward_kinematics alone leaves frames to be computed one at a time. update_frame_placement
    // fills in the single frame asked for and returns it.
    EXPECT_TRUE(rigid::update_frame_placement(model, single, ee).is_approx(e.ee, 1e-12));
  }
}

TEST(ForwardKinematics, RevoluteAxesNearACoordinateAxisUseTheirOwnDirection) {
  // Exported URDFs carry axes like (6.123e-17, 0, 1); a component of exactly +-1 is no unit axis.
  const std::vector<Eigen::Vector3d> axes = {{6.123e-17, 0.0, 1.0}, {0.0, 1.0, 1e-9},  {-1.0, 0.0, 1e-300},
                                             {0.0, 0.0, -1.0},      {1.0, 0.0, 0.0},   {0.6, 0.0, 0.8}};
  const rigid::SE3 placement(Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix(),
                             Eigen::Vector3d(0.1, -0.2, 0.3));
  const rigid::SE3 tip(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.0, 0.0, 0.5));
  for (const Eigen::Vector3d& axis : axes) {
    SCOPED_TRACE(axis.transpose());
    rigid::Model model;
    const auto joint = model.add_joint(0, rigid::JointType::REVOLUTE, axis, placement, "j", -4, 4, 1, 1);
    model.add_frame({"tip", joint, 0, tip, FrameType::OP_FRAME});
    rigid::Data data(model);
    const double angle = 2.5;
    rigid::frames_forward_kinematics(model, data, Eigen::VectorXd::Constant(1, angle));
    // The expected motion turns about the normalized axis. Whether a component is near 1, tiny or
    // exactly ±1, it must give the same result within 1e-12.
    const rigid::SE3 motion(Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix(), Eigen::Vector3d::Zero());
    EXPECT_TRUE(data.oMi[joint].is_approx(placement * motion, 1e-12));
    EXPECT_TRUE(data.oMf[model.get_frame_id("tip")].is_approx(placement * motion * tip, 1e-12));
  }
}

TEST(ForwardKinematics, BadInputWritesNothing) {
  const rigid::Model model = tree();
  rigid::Data data(model);
  const Eigen::VectorXd q = Eigen::VectorXd::Constant(5, 0.3);
  rigid::frames_forward_kinematics(model, data, q);
  // Holds a copy of the results so the test can show that the refused call wrote nothing.
  const rigid::Data before = data;
  try {
    rigid::forward_kinematics(model, data, Eigen::VectorXd::Zero(4));
    FAIL() << "no error";
  } catch (const rigid::InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "The configuration vector is not of right size");
  }
  EXPECT_EQ(data.oMi, before.oMi);
  // nframes() is one past the last frame, so it is an out-of-range index.
  EXPECT_THROW(rigid::update_frame_placement(model, data, model.nframes()), rigid::InvalidArgumentError);
  // Data sized for another model, here an empty one, is rejected before any work is done.
  rigid::Data foreign(rigid::Model{});
  EXPECT_THROW(rigid::forward_kinematics(model, foreign, q), rigid::InvalidArgumentError);
  // For these revolute and prismatic joints, integrate is plain addition (q + q = 2q), and
  // difference subtracts (3q - q = 2q).
  EXPECT_EQ(rigid::integrate(model, q, q), 2 * q);
  EXPECT_TRUE(rigid::difference(model, q, 3 * q).isApprox(2 * q));
  EXPECT_THROW(rigid::integrate(model, q, Eigen::VectorXd::Zero(3)), rigid::InvalidArgumentError);
}
