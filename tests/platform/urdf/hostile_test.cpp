// Hostile URDF inputs: each gets a clear error naming the link, or loads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plenix/platform/urdf/urdf.hpp"

namespace urdf = plenix::platform::urdf;
using ::testing::HasSubstr;

namespace {

// Joins the build-time PLENIX_SOURCE_DIR with the hostile fixture directory, so the test finds its
// files wherever the build runs.
std::string fixture(const std::string& name) {
  return std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/hostile/" + name;
}

// Wraps one geometry element in a one-link robot whose link is 'arm', inside <collision> unless
// element says "visual"; e.g. robot_with("<sphere radius='1'/>") yields <robot name='r'><link
// name='arm'><collision><geometry><sphere radius='1'/></geometry></collision></link></robot>.
std::string robot_with(const std::string& geometry, const char* element = "collision") {
  return "<robot name='r'><link name='arm'><" + std::string(element) + "><geometry>" + geometry +
         "</geometry></" + element + "></link></robot>";
}

// One hostile input: inline XML, or a fixture name when file is non-empty, plus the message text
// it must produce.
struct Case {
  std::string label;
  std::string xml;     // parsed as text unless `file` is set
  std::string file;
  std::string error;   // part of the message; empty when the robot loads
};

// Radii are accepted in (0, 1000] m, while a capsule length is accepted in [0, 1000] m, so length
// 0 loads and 1001 fails.
TEST(HostileUrdf, SizesAreFinitePositiveAndSane) {
  const std::vector<Case> cases = {
      {"capsule of radius 1000", "", "capsule_r1000.urdf", ""},
      {"cylinder of radius 1e6", "", "cylinder_r1e6.urdf", "link \"big\": radius 1e+06 is not a size in (0, 1000] m"},
      {"sphere of radius 1e200", "", "sphere_r1e200.urdf", "link \"big\": radius 1e+200 is not a size in (0, 1000] m"},
      {"NaN radius", robot_with("<sphere radius='nan'/>"), "", "link \"arm\": radius nan"},
      {"infinite box edge", robot_with("<box size='1 inf 1'/>"), "", "link \"arm\": size inf"},
      {"zero box edge", robot_with("<box size='1 0 1'/>"), "", "link \"arm\": size 0"},
      {"negative radius", robot_with("<cylinder radius='-0.1' length='1'/>"), "", "link \"arm\": radius -0.1"},
      {"zero cylinder length", robot_with("<cylinder radius='0.1' length='0'/>"), "", "link \"arm\": length 0"},
      {"capsule of length 1001", robot_with("<capsule radius='0.1' length='1001'/>"), "", "length 1001 is not a size in [0, 1000] m"},
      {"capsule of length 0 (a sphere)", robot_with("<capsule radius='0.1' length='0'/>"), "", ""},
      {"huge visual", robot_with("<sphere radius='1e9'/>", "visual"), "", "link \"arm\": radius 1e+09"},
      {"non-finite mesh scale", robot_with("<mesh filename='m.stl' scale='1 nan 1'/>", "visual"), "",
       "link \"arm\": scale is not finite"},
  };
  // A case with an empty error must load with at least one link; any other case must throw
  // ParseError containing that text, and any other exception type fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      const urdf::Robot robot =
          c.file.empty() ? urdf::parse_urdf_string(c.xml, "hostile.urdf") : urdf::parse_urdf_file(fixture(c.file));
      EXPECT_EQ(c.error, "") << "loaded";
      EXPECT_FALSE(robot.links.empty());
    } catch (const urdf::ParseError& e) {
      EXPECT_NE(c.error, "") << e.what();
      EXPECT_THAT(e.what(), HasSubstr(c.error));
    }
  }
}

}  // namespace
