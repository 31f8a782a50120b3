/*
 * Checks the URDF reader against a fixture file and against inline strings: the order of links and
 * joints, joint fields and their defaults, geometry and materials, and the messages for a missing
 * file and for malformed input. Failures are caught as ParseError through parse_error, which turns
 * them into text so each malformed case can be checked with HasSubstr. Optional limits, mimic and
 * material are compared with == against brace-built values, so absent fields must be nullopt, not
 * zero.
 */
#include "plenix/platform/urdf/urdf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace urdf = plenix::platform::urdf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The fixture parsed by several tests; each test parses it again rather than sharing a Robot.
const std::string kFixture = std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/rigid_tree.urdf";

// Collects the name field of each item in order, so a whole list can be matched with ElementsAre;
// T only needs a name member convertible to std::string.
template <typename T>
std::vector<std::string> names(const std::vector<T>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.name);
  return out;
}

// Returns the ParseError message, or "no error" when parsing succeeds, so an input that wrongly
// loads fails the substring checks instead of passing silently; exceptions of other types still
// propagate.
std::string parse_error(const std::string& xml) {
  try {
    urdf::parse_urdf_string(xml, "bad.urdf");
  } catch (const urdf::ParseError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

// ElementsAre demands both the same names and the same order, so any reordering of links or joints
// by the reader fails here.
TEST(UrdfReader, KeepsDocumentOrder) {
  const urdf::Robot robot = urdf::parse_urdf_file(kFixture);
  EXPECT_EQ(robot.name, "rigid_tree");
  EXPECT_EQ(robot.root_link, "base");
  EXPECT_THAT(names(robot.links), ElementsAre("base", "link1", "link2", "slider", "ee", "z_link", "a_link",
                                              "a_tool", "a_tip", "camera"));
  EXPECT_THAT(names(robot.joints), ElementsAre("j1", "z_joint", "a_joint", "j2", "slide", "ee_joint",
                                               "a_tool_fixed", "a_tip_fixed", "base_camera"));
}

TEST(UrdfReader, ReadsJoints) {
  const urdf::Robot robot = urdf::parse_urdf_file(kFixture);
  // find_joint returns a pointer that is nullptr for an unknown name, as the last check shows;
  // dereferencing here assumes the fixture defines "j2".
  const urdf::Joint& j2 = *robot.find_joint("j2");
  EXPECT_EQ(j2.type, urdf::JointType::Revolute);
  EXPECT_EQ(j2.parent, "link1");
  EXPECT_EQ(j2.child, "link2");
  EXPECT_EQ(j2.origin.xyz, Eigen::Vector3d(0.2, 0, 0));
  EXPECT_EQ(j2.origin.rpy, Eigen::Vector3d(0.1, -0.2, 0.3));
  // Compared exactly as (1, 1, 0), so the reader keeps the axis as written and does not normalise
  // it.
  EXPECT_EQ(j2.axis, Eigen::Vector3d(1, 1, 0));
  ASSERT_TRUE(j2.limits.has_value());
  // The third field holds effort, as the partial-limits test shows with effort="3".
  EXPECT_EQ(*j2.limits, (urdf::JointLimits{-1.5, 1.5, 10.0, 3.0}));
  EXPECT_FALSE(j2.mimic.has_value());

  const urdf::Joint& fixed = *robot.find_joint("ee_joint");
  EXPECT_EQ(fixed.type, urdf::JointType::Fixed);
  // A joint without <axis> gets the unit x axis.
  EXPECT_EQ(fixed.axis, Eigen::Vector3d::UnitX());  // default axis
  EXPECT_FALSE(fixed.limits.has_value());

  EXPECT_EQ(robot.find_joint("slide")->type, urdf::JointType::Prismatic);
  const urdf::Joint& mimic = *robot.find_joint("a_joint");
  ASSERT_TRUE(mimic.mimic.has_value());
  // With <mimic joint="k"/> alone the last two fields come back as 1.0 and 0.0, so here both were
  // read from attributes.
  EXPECT_EQ(*mimic.mimic, (urdf::Mimic{"z_joint", -1.0, 0.1}));
  EXPECT_EQ(robot.find_joint("nope"), nullptr);
}

TEST(UrdfReader, ReadsPartialLimitsAndMimicDefaults) {
  // Called with one argument, so the source name has a default.
  const urdf::Robot robot = urdf::parse_urdf_string(R"(<robot name="r">
    <link name="a"/><link name="b"/>
    <joint name="j" type="continuous"><parent link="a"/><child link="b"/>
      <limit effort="3"/><mimic joint="k"/></joint></robot>)");
  const urdf::Joint& j = robot.joints.at(0);
  EXPECT_EQ(j.type, urdf::JointType::Continuous);
  // Only effort is given; the other three limits stay nullopt, which keeps a missing limit
  // distinct from a limit of zero.
  EXPECT_EQ(*j.limits, (urdf::JointLimits{std::nullopt, std::nullopt, 3.0, std::nullopt}));
  EXPECT_EQ(*j.mimic, (urdf::Mimic{"k", 1.0, 0.0}));
  // A joint without <origin> gets a default Pose.
  EXPECT_EQ(j.origin, urdf::Pose{});
}

TEST(UrdfReader, ReadsGeometryAndMaterials) {
  const urdf::Robot robot = urdf::parse_urdf_file(kFixture);
  // Only "blue" is a top-level material; "red" on link1 comes from a definition inside the visual,
  // which still yields a name and rgba.
  ASSERT_EQ(robot.materials.size(), 1u);
  EXPECT_EQ(robot.materials[0].name, "blue");

  const urdf::Visual& base = robot.find_link("base")->visuals.at(0);
  EXPECT_EQ(base.geometry.type, urdf::GeometryType::Box);
  EXPECT_EQ(base.geometry.size, Eigen::Vector3d(0.4, 0.3, 0.1));
  EXPECT_EQ(base.origin.xyz, Eigen::Vector3d(0, 0, 0.05));
  ASSERT_TRUE(base.material.has_value());
  EXPECT_EQ(base.material->name, "blue");  // colour taken from the top-level definition
  EXPECT_EQ(*base.material->rgba, Eigen::Vector4d(0, 0, 1, 1));

  const urdf::Visual& link1 = robot.find_link("link1")->visuals.at(0);
  EXPECT_EQ(link1.geometry.type, urdf::GeometryType::Cylinder);
  EXPECT_EQ(link1.geometry.radius, 0.05);
  EXPECT_EQ(link1.geometry.length, 0.3);
  EXPECT_EQ(link1.material->name, "red");
  EXPECT_EQ(*link1.material->rgba, Eigen::Vector4d(1, 0, 0, 0.5));

  const urdf::Visual& mesh = robot.find_link("link2")->visuals.at(0);
  EXPECT_EQ(mesh.geometry.type, urdf::GeometryType::Mesh);
  EXPECT_EQ(mesh.geometry.filename, "package://rigid_tree/meshes/link2.stl");
  // The mesh scale is read per axis; all three axes must come back as 0.001.
  EXPECT_EQ(mesh.geometry.scale, Eigen::Vector3d::Constant(0.001));
  EXPECT_FALSE(mesh.material.has_value());

  // Collisions are kept in element order, so index 1 is the second <collision> of link1.
  const auto& collisions = robot.find_link("link1")->collisions;
  ASSERT_EQ(collisions.size(), 2u);
  EXPECT_EQ(collisions[1].geometry.type, urdf::GeometryType::Sphere);
  EXPECT_EQ(collisions[1].geometry.radius, 0.04);
  EXPECT_EQ(collisions[1].origin.xyz, Eigen::Vector3d(0.1, 0, 0.1));
  const urdf::Collision& capsule = robot.find_link("link2")->collisions.at(0);
  EXPECT_EQ(capsule.geometry.type, urdf::GeometryType::Capsule);
  EXPECT_EQ(capsule.geometry.length, 0.2);
  // A link without <collision> elements has an empty vector rather than an error.
  EXPECT_TRUE(robot.find_link("ee")->collisions.empty());
}

// The message is compared in full; FAIL runs only if parsing does not throw.
TEST(UrdfReader, MissingFile) {
  try {
    urdf::parse_urdf_file("/nonexistent/robot.urdf");
    FAIL() << "no error";
  } catch (const urdf::FileNotFoundError& e) {
    EXPECT_STREQ(e.what(), "File not found: /nonexistent/robot.urdf");
  }
}

// Every message must start with the source name handed to parse_urdf_string and then name the
// element and its line; checks over the whole tree (unknown link, roots, two parents, cycle) name
// the link or joint but give no line.
TEST(UrdfReader, MalformedInputNamesSourceAndElement) {
  struct Case {
    const char* xml;
    const char* expected;
  };
  // In the cycle case link "r" is a valid root, so the cycle between "a" and "b" is found even
  // though a root exists.
  const std::vector<Case> cases = {
      {"<robot><link name='a'>", "malformed XML"},
      {"<notrobot/>", "root element is not <robot>"},
      {"<robot name='r'/>", "no <link> element"},
      {"<robot><link/></robot>", "<link> (line 1): missing attribute 'name'"},
      {"<robot><link name='a'/><link name='a'/></robot>", "<link name=\"a\"> (line 1): duplicate link name"},
      {"<robot><link name='a'/><link name='b'/><joint name='j' type='hinge'><parent link='a'/>"
       "<child link='b'/></joint></robot>",
       "<joint name=\"j\"> (line 1): unknown joint type \"hinge\""},
      {"<robot><link name='a'/><link name='b'/><joint name='j' type='fixed'><child link='b'/></joint></robot>",
       "<joint name=\"j\"> (line 1): missing element <parent>"},
      {"<robot><link name='a'/><link name='b'/><joint name='j' type='fixed'><parent link='a'/>"
       "<child link='b'/><origin xyz='0 0 x'/></joint></robot>",
       "<origin> (line 1): attribute 'xyz' is not a number list: \"0 0 x\""},
      {"<robot><link name='a'/><link name='b'/><joint name='j' type='fixed'><parent link='a'/>"
       "<child link='b'/><origin xyz='nan 0 0'/></joint></robot>",
       "<origin> (line 1): attributes 'xyz' and 'rpy' must be finite"},
      {"<robot><link name='a'><collision><origin rpy='0 -inf 0'/><geometry><sphere radius='1'/></geometry>"
       "</collision></link></robot>",
       "<origin> (line 1): attributes 'xyz' and 'rpy' must be finite"},
      {"<robot><link name='a'/><link name='b'/><joint name='j' type='revolute'><parent link='a'/>"
       "<child link='b'/><axis xyz='0 1'/></joint></robot>",
       "<axis> (line 1): attribute 'xyz' must hold 3 numbers"},
      {"<robot><link name='a'><collision><geometry><cone radius='1'/></geometry></collision></link></robot>",
       "<cone> (line 1): unknown geometry type"},
      {"<robot><link name='a'><visual><geometry><sphere/></geometry></visual></link></robot>",
       "<sphere> (line 1): missing attribute 'radius'"},
      {"<robot><link name='a'/><joint name='j' type='fixed'><parent link='a'/><child link='c'/></joint></robot>",
       "joint \"j\" names unknown link \"c\""},
      {"<robot><link name='a'/><link name='b'/></robot>", "more than one root link (\"a\", \"b\")"},
      {"<robot><link name='a'/><link name='b'/><link name='c'/>"
       "<joint name='j' type='fixed'><parent link='a'/><child link='b'/></joint>"
       "<joint name='k' type='fixed'><parent link='c'/><child link='b'/></joint></robot>",
       "link \"b\" is the child of two joints"},
      {"<robot><link name='r'/><link name='a'/><link name='b'/>"
       "<joint name='j' type='fixed'><parent link='a'/><child link='b'/></joint>"
       "<joint name='k' type='fixed'><parent link='b'/><child link='a'/></joint></robot>",
       "the joints form a cycle"},
  };
  for (const Case& c : cases) {
    const std::string message = parse_error(c.xml);
    EXPECT_THAT(message, HasSubstr("Error in URDF 'bad.urdf': ")) << c.xml;
    EXPECT_THAT(message, HasSubstr(c.expected)) << c.xml;
  }
}

// to_string yields the lowercase name used in the type attribute.
TEST(UrdfReader, JointTypeNames) {
  EXPECT_STREQ(urdf::to_string(urdf::JointType::Revolute), "revolute");
  EXPECT_STREQ(urdf::to_string(urdf::JointType::Planar), "planar");
}
