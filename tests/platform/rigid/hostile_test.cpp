// Hostile inputs to the rigid engine: shapes of very different sizes in the distance
// code, and very large URDFs in the model builder.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/reduced_model.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "plenix/platform/urdf/urdf.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;
namespace urdf = plenix::platform::urdf;

namespace {

// A shape at `placement` and a 0.1 m cube at the origin, as one pair.
struct Pair {
  // Object 0 is the shape and object 1 the cube, so collision pair 0 below is always {shape,
  // cube}.
  rigid::GeometryModel model;
  rigid::GeometryData data;
  Pair(const rigid::Shape& shape, const rigid::SE3& placement) {
    model.add_geometry_object(rigid::GeometryObject("shape", 0, 0, placement, shape));
    model.add_geometry_object(rigid::GeometryObject("cube", 0, 0, rigid::SE3(), rigid::Box{Eigen::Vector3d::Constant(0.1)}));
    model.add_collision_pair({0, 1});
    // Built only after both objects and the pair are added, so it is made from the finished model.
    data = rigid::GeometryData(model);
    // No kinematics run here, so the world placements are written directly in object order: the
    // shape first, then the cube at identity.
    data.oMg = {placement, rigid::SE3()};
  }
};

// One row of the table below: a shape centred at (x, 0, 0) beside the 0.1 m cube, whose faces lie
// at ±0.05.
struct DistanceCase {
  std::string label;
  rigid::Shape shape;
  double x;          // the shape's centre on the x axis
  double expected;   // signed distance to the cube
  // Absolute bound on the distance error. The 1e200 sphere uses 1e188, a relative error of 1e-12,
  // because at that size the shift of 1e3 and the cube vanish.
  double tolerance;
};

TEST(HostileShapes, LargeShapesBesideASmallBoxGetTheirSignedDistance) {
  // Each expected value follows from the cube's half edge of 0.05. A capsule of radius 1000 at x =
  // 1001 leaves 1001 - 1000 - 0.05 = 0.95; centred on the box it must move 1000 + 0.05, so
  // -1000.05. The cylinder around the box gets clear fastest along its axis, 0.05 + 0.05 = 0.1
  // deep. The small capsule at 0.02 spans x 0.01 to 0.03 and must shift 0.04 for its near side to
  // pass the face at 0.05.
  const std::vector<DistanceCase> cases = {
      {"capsule r=1000 around the box", rigid::Capsule{1000, 0.1}, 0.0, -1000.05, 1e-9},
      {"capsule r=1000 half over the box", rigid::Capsule{1000, 0.1}, 500.0, -500.05, 1e-9},
      {"capsule r=1000 just apart", rigid::Capsule{1000, 0.1}, 1001.0, 0.95, 1e-9},
      {"cylinder r=1e6 over the box's edge", rigid::Cylinder{1e6, 0.1}, 1e6, -0.05, 1e-3},
      {"cylinder r=1e6 apart", rigid::Cylinder{1e6, 0.1}, 1e6 + 1.0, 0.95, 1e-3},
      {"cylinder r=1e6 around the box", rigid::Cylinder{1e6, 0.1}, 0.0, -0.1, 1e-3},
      {"sphere r=1e200 around the box", rigid::Sphere{1e200}, 0.0, -1e200, 1e188},
      {"sphere r=1e200 off centre", rigid::Sphere{1e200}, 1e3, -1e200, 1e188},
      {"small capsule through the box", rigid::Capsule{0.01, 1.0}, 0.02, -0.04, 1e-9},
      {"small cylinder beside the box", rigid::Cylinder{0.01, 1.0}, 0.1, 0.04, 1e-9},
  };
  for (const DistanceCase& c : cases) {
    SCOPED_TRACE(c.label);
    Pair pair(c.shape, rigid_test::shift(Eigen::Vector3d(c.x, 0, 0)));
    const rigid::DistanceResult& result = rigid::compute_distance(pair.model, pair.data, 0);
    EXPECT_NEAR(result.min_distance, c.expected, c.tolerance);
    // The normal must stay a unit vector even when one shape is 1e200 across or the two overlap.
    EXPECT_NEAR(result.normal.norm(), 1.0, 1e-9);
    // A distance of exactly zero counts as a collision, so touching shapes collide.
    EXPECT_EQ(rigid::compute_collision(pair.model, pair.data, 0), c.expected <= 0.0);
  }
}

// The eight corners of a box, as a hull.
rigid::Convex box_hull(const Eigen::Vector3d& size) {
  auto corners = std::make_shared<std::vector<Eigen::Vector3d>>();
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the sign on x, y and z, so the 8 values of i give each corner
    // once; i = 5 (binary 101) gives (+x, -y, +z). Halving makes the hull span the full size, like
    // Box{size}.
    corners->push_back(0.5 * Eigen::Vector3d((i & 1 ? 1 : -1) * size.x(), (i & 2 ? 1 : -1) * size.y(),
                                             (i & 4 ? 1 : -1) * size.z()));
  }
  return rigid::Convex{corners};
}

TEST(HostileShapes, ThinAndHugeHullsMeasureLikeTheirBoxes) {
  // A plate 1 mm thin, a cube 1000 m across, and a slab 1 mm thin but 1000 m wide.
  const std::vector<Eigen::Vector3d> sizes = {{2.0, 2.0, 0.001}, {1000.0, 1000.0, 1000.0}, {1000.0, 0.001, 1000.0}};
  const std::vector<rigid::Shape> others = {rigid::Sphere{0.05}, rigid::Capsule{0.03, 0.2}, rigid::Cylinder{0.04, 0.1},
                                            rigid::Box{Eigen::Vector3d(0.1, 0.2, 0.05)}};
  // Fixed seed: the 40 trials per shape are the same on every run, so a failing trial number can
  // be replayed.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(-M_PI, M_PI);
  for (const Eigen::Vector3d& size : sizes) {
    const rigid::GeometryObject hull("hull", 0, 0, rigid::SE3(), box_hull(size));
    const rigid::GeometryObject box("box", 0, 0, rigid::SE3(), rigid::Box{size});
    for (const rigid::Shape& shape : others) {
      const rigid::GeometryObject other("other", 1, 0, rigid::SE3(), shape);
      for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << "size " << size.transpose() << ", " << rigid::shape_name(shape) << ", trial "
                                        << trial);
        // Near the surface: within 0.2 m of a face, on either side.
        Eigen::Vector3d at(unit(rng) * 0.5 * size.x(), unit(rng) * 0.5 * size.y(), unit(rng) * 0.5 * size.z());
        // axis = trial % 3 with the sign from trial % 2 walks through all six faces every six
        // trials; trial 4, for example, lands on the -y face (4 % 3 = 1, 4 even).
        const int axis = trial % 3;
        // The chosen coordinate becomes the face's offset plus up to ±0.2, so the centre lands
        // within 0.2 m of that face, inside or outside.
        at(axis) = (trial % 2 ? 1.0 : -1.0) * (0.5 * size(axis) + 0.2 * unit(rng));
        const rigid::SE3 placement = rigid_test::pose(at.x(), at.y(), at.z(), angle(rng), angle(rng), angle(rng));
        rigid::GeometryModel g;
        g.add_geometry_object(hull);
        g.add_geometry_object(box);
        g.add_geometry_object(other);
        // Pair 0 measures the hull and pair 1 the box against the same shape, so the two distances
        // must agree.
        g.add_collision_pair({0, 2});
        g.add_collision_pair({1, 2});
        rigid::GeometryData gd(g);
        // Hull and box both sit at the origin; only the third object moves.
        gd.oMg = {rigid::SE3(), rigid::SE3(), placement};
        const double from_hull = rigid::compute_distance(g, gd, 0).min_distance;
        const double from_box = rigid::compute_distance(g, gd, 1).min_distance;
        // The tolerance grows with the hull: 1e-6 for the 2 m plate, 1e-3 for the 1000 m shapes.
        EXPECT_NEAR(from_hull, from_box, 1e-6 * std::max(1.0, size.maxCoeff()));
        // distance_results[0] holds the result the call for pair 0 just filled.
        EXPECT_NEAR(gd.distance_results[0].normal.norm(), 1.0, 1e-9);
        EXPECT_EQ(rigid::compute_collision(g, gd, 0), rigid::compute_collision(g, gd, 1));
      }
    }
  }
}

TEST(HostileShapes, ShapesFarBeyondSquaringAreApart) {
  const std::vector<rigid::Shape> shapes = {rigid::Box{Eigen::Vector3d(0.1, 0.2, 0.3)}, rigid::Capsule{0.05, 0.3},
                                            rigid::Cylinder{0.05, 0.3}, box_hull(Eigen::Vector3d(1, 2, 3))};
  // Squaring 1e160, 1e200 or 1e300 overflows a double, whose largest value is about 1.8e308
  // (1e160² = 1e320), while 1e100 squares to 1e200 and does not. The distance must still come out
  // finite and right.
  for (const double far : {1e100, 1e160, 1e200, 1e300}) {
    for (const rigid::Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << rigid::shape_name(shape) << " at " << far);
      Pair pair(shape, rigid_test::shift(Eigen::Vector3d(far, -far, 0.5 * far)));
      const rigid::DistanceResult& result = rigid::compute_distance(pair.model, pair.data, 0);
      // The centre offset (far, -far, 0.5 far) has length far·√(1 + 1 + 0.25) = 1.5 far. The
      // shapes' sizes vanish beside it, so the ratio must be 1.
      EXPECT_NEAR(result.min_distance / (1.5 * far), 1.0, 1e-9);
      // (2, -2, 1)/3 is that offset's unit direction. The normal is its negation, pointing from
      // the shape toward the cube at the origin.
      EXPECT_TRUE(result.normal.isApprox(-Eigen::Vector3d(2, -2, 1) / 3.0, 1e-9));
      EXPECT_FALSE(rigid::compute_collision(pair.model, pair.data, 0));
    }
  }
}

TEST(HostileShapes, CapsuleOfRadius1000FromAUrdfSlidesPastABox) {
  rigid::Models m = rigid::build_models_from_urdf(rigid_test::fixture("hostile/capsule_r1000.urdf"));
  m.geometry_model.add_all_collision_pairs();
  // The fixture must give exactly one pair, since the checks below read only distance_results[0].
  ASSERT_EQ(m.geometry_model.npairs(), 1u);
  rigid::Data data(m.model);
  rigid::GeometryData gd(m.geometry_model);
  for (const double x : {0.0, 300.0, 999.0, 1000.5, 1500.0}) {
    SCOPED_TRACE(x);
    // The model has a single coordinate, set to x.
    const Eigen::VectorXd q = Eigen::VectorXd::Constant(1, x);
    rigid::compute_distances(m.model, data, m.geometry_model, gd, q);
    // Centred on the box (x = 0), the 1000 m capsule sits 1000.05 deep. Otherwise the gap is x
    // minus the box's half edge 0.05 and the radius 1000: x = 999 gives -1.05 and x = 1000.5 gives
    // 0.45.
    const double expected = x <= 0.05 ? -1000.05 : x - 0.05 - 1000.0;
    EXPECT_NEAR(gd.distance_results[0].min_distance, expected, 1e-9);
    EXPECT_EQ(rigid::compute_collisions(m.model, data, m.geometry_model, gd, q, false), expected <= 0.0);
  }
}

// A chain of `n` prismatic joints along x, each 1 mm beyond the last.
std::string chain_urdf(int n) {
  // Links l0..ln and joints j1..jn go into one string, joint i joining l(i-1) to li with travel
  // from -1 to 1.
  std::string xml = "<robot name='chain'><link name='l0'/>";
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    xml += "<link name='l" + k + "'/><joint name='j" + k + "' type='prismatic'><parent link='l" +
           std::to_string(i - 1) + "'/><child link='l" + k +
           "'/><origin xyz='0.001 0 0'/><axis xyz='1 0 0'/><limit lower='-1' upper='1' effort='1' velocity='1'/></joint>";
  }
  return xml + "</robot>";
}

TEST(LargeUrdf, LongChainBuildsWithoutRecursion) {
  const int n = 12000;
  const rigid::Model model = rigid::build_model(urdf::parse_urdf_string(chain_urdf(n)));
  // n + 1 joints: index 0, plus the n URDF joints at indices 1..n.
  ASSERT_EQ(model.njoints(), static_cast<std::size_t>(n + 1));
  // 2 + 2n frames: two before the first joint, then one for each joint and one for each link. The
  // last of them is l<n>.
  ASSERT_EQ(model.nframes(), static_cast<std::size_t>(2 + 2 * n));
  EXPECT_EQ(model.names[n], "j" + std::to_string(n));
  EXPECT_EQ(model.parents[n], static_cast<rigid::JointIndex>(n - 1));
  const rigid::FrameIndex tip = model.get_frame_id("l" + std::to_string(n));
  ASSERT_EQ(tip, model.nframes() - 1);

  rigid::Data data(model);
  // Each joint at 0.001, on top of its 0.001 origin offset, puts the tip at 12000 × 0.002 = 24 m.
  const Eigen::VectorXd q = Eigen::VectorXd::Constant(n, 0.001);
  rigid::frames_forward_kinematics(model, data, q);
  EXPECT_NEAR(data.oMf[tip].translation().x(), 2 * 0.001 * n, 1e-9);
  Eigen::MatrixXd J(6, model.nv());
  rigid::compute_frame_jacobian(model, data, q, tip, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, J);
  // Every joint slides along x, so in world-aligned axes each column is a unit x velocity and the
  // other five rows are zero.
  EXPECT_TRUE(J.row(0).isOnes());
  EXPECT_TRUE(J.bottomRows(5).isZero());

  // Locking every other joint keeps the chain's length.
  std::vector<rigid::JointIndex> locked;
  // Locks joints 2, 4, ..., 12000, which is 6000 joints, leaving 6000 free joints plus index 0.
  for (int i = 2; i <= n; i += 2) locked.push_back(static_cast<rigid::JointIndex>(i));
  const rigid::Model reduced = rigid::build_reduced_model(model, locked, q);
  ASSERT_EQ(reduced.njoints(), static_cast<std::size_t>(n / 2 + 1));
  rigid::Data reduced_data(reduced);
  // The 6000 free joints at 0.001, with the locked ones frozen at their 0.001 from q, must give
  // back the 24 m tip.
  rigid::frames_forward_kinematics(reduced, reduced_data, Eigen::VectorXd::Constant(n / 2, 0.001));
  EXPECT_NEAR(reduced_data.oMf[reduced.get_frame_id("l" + std::to_string(n))].translation().x(), 2 * 0.001 * n, 1e-9);
}

TEST(LargeUrdf, WideStarBuildsInDocumentOrder) {
  const int n = 100000;
  std::string xml = "<robot name='star'><link name='base'/>";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    xml += "<link name='l" + k + "'/><joint name='j" + k + "' type='revolute'><parent link='base'/><child link='l" + k +
           "'/><axis xyz='0 0 1'/><limit lower='-1' upper='1' effort='1' velocity='1'/></joint>";
  }
  xml += "</robot>";
  const rigid::Model model = rigid::build_model(urdf::parse_urdf_string(xml));
  ASSERT_EQ(model.njoints(), static_cast<std::size_t>(n + 1));
  for (const int i : {0, 1, 4242, n - 1}) {
    // Indices follow document order: joint j<i> is index i + 1 and link l<i> is frame 3 + 2i, so
    // l4242 is frame 8487.
    EXPECT_EQ(model.names[i + 1], "j" + std::to_string(i));
    EXPECT_EQ(model.get_joint_id("j" + std::to_string(i)), static_cast<rigid::JointIndex>(i + 1));
    EXPECT_EQ(model.get_frame_id("l" + std::to_string(i)), static_cast<rigid::FrameIndex>(3 + 2 * i));
  }
  // An unknown name gives nframes(), one past the last frame, rather than throwing.
  EXPECT_EQ(model.get_frame_id("missing"), model.nframes());
}

}  // namespace
