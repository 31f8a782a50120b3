/*
 * Checks the signed distance and collision answers of rigid geometry objects. Sphere-box results
 * are compared with FCL's libccd signed distance on random placements. Sphere centres are put on
 * solid boundaries to within a few ulps, and coincident or shared centres are tested along with
 * exactly touching boxes. The file also covers the unit_or helper, non-finite placements, a scaled
 * mesh cube measured against a box, and URDF mesh path resolution. Most cases go through
 * pair_distance, which builds a model of two objects with one collision pair; every answer must
 * keep nearest_points[1] − nearest_points[0] = min_distance · normal with a unit normal.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/distance.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/convex_distance.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/mesh_loader.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "test_helpers.hpp"
#include "tests/support/shape_bounds.hpp"

namespace rigid = plenix::platform::rigid;
using ::testing::HasSubstr;

namespace {

// Translation coordinates are uniform in [−reach, reach] and the three angles uniform in [−pi,
// pi], all drawn from the shared engine, so the sequence depends on the call order.
rigid::SE3 random_pose(std::mt19937& rng, double reach) {
  std::uniform_real_distribution<double> u(-reach, reach), angle(-M_PI, M_PI);
  return rigid_test::pose(u(rng), u(rng), u(rng), angle(rng), angle(rng), angle(rng));
}

// Object a is index 0 and b index 1, so the single pair {0, 1} is pair 0 and oMg lists the
// placements in the same order. compute_distance hands back a reference, so the result is copied
// into out while g and gd are still alive.
double pair_distance(const rigid::GeometryObject& a, const rigid::SE3& pa, const rigid::GeometryObject& b,
                     const rigid::SE3& pb, rigid::DistanceResult* out = nullptr) {
  rigid::GeometryModel g;
  g.add_geometry_object(a);
  g.add_geometry_object(b);
  g.add_collision_pair({0, 1});
  rigid::GeometryData gd(g);
  gd.oMg = {pa, pb};
  const rigid::DistanceResult& r = rigid::compute_distance(g, gd, 0);
  if (out) *out = r;
  return r.min_distance;
}

// Copies the rotation and translation into an FCL isometry, starting from the identity so the
// bottom row is right.
fcl::Transform3d to_fcl(const rigid::SE3& m) {
  fcl::Transform3d t = fcl::Transform3d::Identity();
  t.linear() = m.rotation();
  t.translation() = m.translation();
  return t;
}

TEST(SphereBox, ClosedFormAgreesWithFclOnRandomPlacements) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> size(0.05, 0.4), radius(0.01, 0.15);
  int penetrating = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const Eigen::Vector3d edges(size(rng), size(rng), size(rng));
    const double r = radius(rng);
    const rigid::SE3 box_pose = random_pose(rng, 0.3), sphere_pose = random_pose(rng, 0.3);
    const rigid::GeometryObject box("box", 0, 0, rigid::SE3(), rigid::Box{edges});
    const rigid::GeometryObject sphere("sphere", 1, 0, rigid::SE3(), rigid::Sphere{r});

    // Passing true asks FCL for nearest points. With enable_signed_distance, overlaps come back as
    // negative depths instead of zero.
    fcl::DistanceRequestd request(true);
    request.enable_signed_distance = true;
    request.gjk_solver_type = fcl::GST_LIBCCD;
    fcl::DistanceResultd expected;
    fcl::Boxd fcl_box(edges);
    fcl::Sphered fcl_sphere(r);
    fcl::distance(&fcl_box, to_fcl(box_pose), &fcl_sphere, to_fcl(sphere_pose), request, expected);
    // Counts overlapping trials so the final check can prove that the penetration branch ran.
    penetrating += expected.min_distance < 0.0;

    // Both orders must give the same distance. The witness points and normal follow the order.
    for (const bool sphere_first : {false, true}) {
      rigid::DistanceResult d;
      const double got = sphere_first ? pair_distance(sphere, sphere_pose, box, box_pose, &d)
                                      : pair_distance(box, box_pose, sphere, sphere_pose, &d);
      EXPECT_NEAR(got, expected.min_distance, 1e-3) << "trial " << trial;  // libccd GJK tolerance
      // The witness gap must be the distance along the normal, except at a near-zero distance,
      // where both sides vanish.
      EXPECT_TRUE((d.nearest_points[1] - d.nearest_points[0]).isApprox(d.min_distance * d.normal, 1e-9) ||
                  std::abs(d.min_distance) < 1e-9);
      EXPECT_NEAR(d.normal.norm(), 1.0, 1e-12);
    }
  }
  EXPECT_GT(penetrating, 10);  // both branches of the closed form were exercised
}

// x moved `steps` representable doubles up (positive) or down.
double ulps(double x, int steps) {
  // Steps toward +inf or −inf. For example, ulps(0.1, −1) is the largest double below 0.1, and
  // ulps(x, 0) is x itself.
  const double towards = steps > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  for (int i = 0; i < std::abs(steps); ++i) x = std::nextafter(x, towards);
  return x;
}

// What every answer must be, however the shapes meet: finite, a unit normal and witness
// points apart by the distance along it.
void expect_sound(const rigid::DistanceResult& d, const std::string& label) {
  // ASSERT returns from this helper, so a NaN never reaches the comparisons below.
  ASSERT_TRUE(std::isfinite(d.min_distance)) << label;
  ASSERT_TRUE(d.normal.allFinite() && d.nearest_points[0].allFinite() && d.nearest_points[1].allFinite()) << label;
  EXPECT_NEAR(d.normal.norm(), 1.0, 1e-12) << label;
  // The 1e-14 bound leaves room for rounding only: the witness points must lie exactly one signed
  // distance apart along the normal.
  EXPECT_LE((d.nearest_points[1] - d.nearest_points[0] - d.min_distance * d.normal).norm(), 1e-14) << label;
}

TEST(BoundaryContact, SphereCentredOnASolidsBoundaryWithinUlps) {
  // Centres on a cylinder's side, caps (one on the axis) and rims and on a box's faces,
  // edges and corners, each coordinate exactly there or a few ulps either way, with the
  // solid at the origin and turned elsewhere. The distance is minus the radius; the normal
  // must not come from the centre less a nearest point that rounds onto it: the solid's
  // witness point is its farthest along the normal.
  const double r = 0.03, radius = 0.1, half = 0.1;
  const Eigen::Vector3d box_half(0.1, 0.2, 0.15);
  const double angle = 1.0;
  struct Case {
    const char* what;
    rigid::Shape solid;
    Eigen::Vector3d at;  // in the solid's frame
  };
  const std::vector<Case> cases = {
      {"cylinder side, as reported", rigid::Cylinder{radius, 2 * half},
       {0.054253972146193902, 0.084003014864706016, -0.063158218800308377}},
      {"cylinder side", rigid::Cylinder{radius, 2 * half}, {radius, 0.0, 0.03}},
      {"cylinder side, turned", rigid::Cylinder{radius, 2 * half}, {radius * std::cos(angle), radius * std::sin(angle), -0.05}},
      {"cylinder cap", rigid::Cylinder{radius, 2 * half}, {0.04, -0.02, half}},
      {"cylinder cap on the axis", rigid::Cylinder{radius, 2 * half}, {0.0, 0.0, -half}},
      {"cylinder rim", rigid::Cylinder{radius, 2 * half}, {0.0, -radius, half}},
      {"cylinder rim, turned", rigid::Cylinder{radius, 2 * half}, {radius * std::cos(angle), radius * std::sin(angle), -half}},
      {"box face", rigid::Box{2 * box_half}, {box_half.x(), 0.05, -0.1}},
      {"box edge", rigid::Box{2 * box_half}, {box_half.x(), -box_half.y(), 0.07}},
      {"box corner", rigid::Box{2 * box_half}, {-box_half.x(), box_half.y(), box_half.z()}},
  };
  // The identity placement keeps the boundary coordinates exact, and the turned one adds the
  // rounding of a general transform.
  const rigid::SE3 placements[] = {rigid::SE3(), rigid_test::pose(0.3, -0.2, 0.1, 0.4, -0.7, 1.1)};
  // Each coordinate moves 0, ±1 or ±4 ulps, giving 125 centres per case and placement, each tried
  // in both orders.
  const int nudges[] = {-4, -1, 0, 1, 4};
  for (const Case& c : cases) {
    for (const rigid::SE3& placement : placements) {
      const rigid::GeometryObject solid("solid", 0, 0, rigid::SE3(), c.solid);
      // The support value of the solid is worked out separately in shape_bounds, so the engine's
      // witness point is checked against an independent answer.
      shape_bounds::Shape reach;  // the solid's reach along a direction, worked out apart
      reach.rotation = placement.rotation();
      reach.center = placement.translation();
      if (const auto* box = std::get_if<rigid::Box>(&c.solid)) {
        reach.kind = shape_bounds::Kind::Box;
        // Box stores full edge lengths, and the reach uses half of them.
        reach.half = 0.5 * box->size;
      } else {
        reach.kind = shape_bounds::Kind::Cylinder;
        reach.radius = radius;
        reach.half_length = half;
      }
      const rigid::GeometryObject sphere("sphere", 1, 0, rigid::SE3(), rigid::Sphere{r});
      for (const int nx : nudges) {
        for (const int ny : nudges) {
          for (const int nz : nudges) {
            const Eigen::Vector3d local(ulps(c.at.x(), nx), ulps(c.at.y(), ny), ulps(c.at.z(), nz));
            // The sphere's turn is irrelevant, so only its centre is placed: local coordinates
            // taken into the world by the solid's placement.
            const rigid::SE3 centre(Eigen::Matrix3d::Identity(), placement.act(local));
            for (const bool sphere_first : {false, true}) {
              const std::string label = std::string(c.what) + " nudged " + std::to_string(nx) + " " + std::to_string(ny) +
                                        " " + std::to_string(nz) + (sphere_first ? ", sphere first" : "");
              rigid::DistanceResult d;
              sphere_first ? pair_distance(sphere, centre, solid, placement, &d)
                           : pair_distance(solid, placement, sphere, centre, &d);
              expect_sound(d, label);
              // A centre on the boundary makes the depth exactly the sphere's radius, so the
              // distance must be −r.
              EXPECT_NEAR(d.min_distance, -r, 1e-15) << label;
              // The witness relation ties the normal's sign to which object is first, so negating
              // it when the sphere leads gives the same direction in both orders.
              const Eigen::Vector3d outward = sphere_first ? Eigen::Vector3d(-d.normal) : d.normal;
              const Eigen::Vector3d& on_solid = d.nearest_points[sphere_first ? 1 : 0];
              // The solid's witness point must be its farthest point along that direction, which
              // is the support value reach gives.
              EXPECT_NEAR(outward.dot(on_solid), reach.reach(outward), 1e-15) << label;
            }
          }
        }
      }
    }
  }
}

TEST(BoundaryContact, BallsWithCentresOnEachOtherOrOnTheSegment) {
  // Coincident centres (any normal will do, but a unit one), and a sphere centred on a
  // capsule's segment or its ends, exactly and a few ulps off.
  const rigid::GeometryObject small("small", 0, 0, rigid::SE3(), rigid::Sphere{0.02});
  const rigid::GeometryObject ball("ball", 1, 0, rigid::SE3(), rigid::Sphere{0.05});
  const rigid::GeometryObject capsule("capsule", 1, 0, rigid::SE3(), rigid::Capsule{0.05, 0.3});
  const rigid::SE3 placement = rigid_test::pose(0.2, 0.1, -0.3, 0.3, 0.2, -0.6);
  // Points on the capsule's local z axis: its centre, inside the segment, and 0.15, half of 0.3,
  // at its end.
  for (const double along : {0.0, 0.1, 0.15}) {
    const Eigen::Vector3d on = placement.act(Eigen::Vector3d(0.0, 0.0, along));
    for (const int nudge : {-3, 0, 2}) {
      // x and y are nudged in opposite directions and z is kept, so the centre sits just off the
      // segment or the other ball's centre.
      const Eigen::Vector3d at(ulps(on.x(), nudge), ulps(on.y(), -nudge), on.z());
      const rigid::SE3 centre(Eigen::Matrix3d::Identity(), at);
      const std::string label = "at " + std::to_string(along) + " nudged " + std::to_string(nudge);
      rigid::DistanceResult d;
      // Centres on the segment or on each other give a depth equal to the sum of the radii, 0.02 +
      // 0.05, so the distance is −0.07.
      EXPECT_NEAR(pair_distance(small, centre, capsule, placement, &d), -0.07, 1e-15) << label;
      expect_sound(d, "capsule, " + label);
      EXPECT_NEAR(pair_distance(small, centre, ball, rigid::SE3(Eigen::Matrix3d::Identity(), on), &d), -0.07, 1e-15);
      expect_sound(d, "ball, " + label);
    }
  }
}

TEST(BoundaryContact, ConvexPairsSharingACentreOrTouching) {
  // Shapes on one centre (the difference symmetric about the origin) and faces touching
  // exactly, through the support-function distance.
  auto points = std::make_shared<std::vector<Eigen::Vector3d>>();
  // The eight corners of a box with half extents (0.1, 0.05, 0.08), the same solid as the Box
  // below, but taken through the point-cloud path.
  for (const double x : {-0.1, 0.1}) {
    for (const double y : {-0.05, 0.05}) {
      for (const double z : {-0.08, 0.08}) points->emplace_back(x, y, z);
    }
  }
  const std::vector<rigid::Shape> shapes = {rigid::Box{Eigen::Vector3d(0.2, 0.1, 0.16)}, rigid::Cylinder{0.1, 0.2},
                                            rigid::Capsule{0.05, 0.2}, rigid::Convex{points}};
  const rigid::SE3 turned = rigid_test::pose(0, 0, 0, 0.0, 0.0, M_PI_2);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (std::size_t j = 0; j < shapes.size(); ++j) {
      const rigid::GeometryObject a("a", 0, 0, rigid::SE3(), shapes[i]), b("b", 1, 0, rigid::SE3(), shapes[j]);
      const std::string label = std::string(rigid::shape_name(shapes[i])) + "-" + rigid::shape_name(shapes[j]);
      // Every pair shares the origin as its centre, so all 16 ordered pairs overlap in both
      // placements and the distance must be negative.
      for (const rigid::SE3& placement : {rigid::SE3(), turned}) {
        rigid::DistanceResult d;
        EXPECT_LT(pair_distance(a, rigid::SE3(), b, placement, &d), 0.0) << label;
        expect_sound(d, label + " on one centre");
      }
    }
  }
  // Two boxes face to face, touching exactly.
  const rigid::GeometryObject box("box", 0, 0, rigid::SE3(), rigid::Box{Eigen::Vector3d(0.2, 0.2, 0.2)});
  const rigid::GeometryObject other("other", 1, 0, rigid::SE3(), rigid::Box{Eigen::Vector3d(0.2, 0.2, 0.2)});
  rigid::DistanceResult d;
  // Half edges of 0.1 put the faces at x = 0.1 on both boxes. The 0.05 shift in y keeps the faces
  // partly overlapping, so the distance is exactly zero.
  EXPECT_NEAR(pair_distance(box, rigid::SE3(), other, rigid_test::pose(0.2, 0.05, 0.0), &d), 0.0, 1e-12);
  expect_sound(d, "boxes touching");
}

TEST(UnitVectors, ZeroTakesTheFallbackAndNonFiniteNever) {
  namespace detail = rigid::detail;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Eigen::Vector3d fallback = Eigen::Vector3d::UnitY();
  struct Case {
    Eigen::Vector3d v;
    Eigen::Vector3d unit;  // NaN: not a direction
    double norm;
  };
  // Zeros of either sign take the fallback with norm 0. The 1e-200 and 1e200 entries must scale
  // without their squares underflowing or overflowing, giving (0.6, 0.8) directions with norm 5.
  // Any NaN or infinity gives NaN for both the unit vector and the norm.
  const std::vector<Case> cases = {
      {{0.0, 0.0, 0.0}, fallback, 0.0},
      {{-0.0, 0.0, -0.0}, fallback, 0.0},
      {{3.0, 0.0, -4.0}, {0.6, 0.0, -0.8}, 5.0},
      {{0.0, 3e-200, 4e-200}, {0.0, 0.6, 0.8}, 5e-200},
      {{0.0, -3e200, 4e200}, {0.0, -0.6, 0.8}, 5e200},
      {{nan, 0.0, 0.0}, Eigen::Vector3d::Constant(nan), nan},
      {{0.0, 1e-300, nan}, Eigen::Vector3d::Constant(nan), nan},
      {{1.0, nan, 2.0}, Eigen::Vector3d::Constant(nan), nan},
      {{inf, 0.0, 0.0}, Eigen::Vector3d::Constant(nan), nan},
      {{-inf, 1.0, inf}, Eigen::Vector3d::Constant(nan), nan},
      {{inf, nan, 0.0}, Eigen::Vector3d::Constant(nan), nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v.transpose());
    // Starting at −1 makes a norm that is never written fail every expectation.
    double norm = -1.0;
    const Eigen::Vector3d unit = detail::unit_or(c.v, fallback, norm);
    if (std::isnan(c.norm)) {
      EXPECT_TRUE(std::isnan(norm));
      EXPECT_TRUE(unit.array().isNaN().all()) << unit.transpose();
      continue;
    }
    EXPECT_DOUBLE_EQ(norm, c.norm);
    EXPECT_TRUE(unit.isApprox(c.unit, 1e-15)) << unit.transpose();
  }
}

TEST(UnitVectors, ANonFinitePlacementIsNoContact) {
  // A sphere whose centre has a NaN or infinite coordinate, against each solid, and every
  // solid so placed against a box: neither a collision nor a distance that reads as one.
  auto points = std::make_shared<std::vector<Eigen::Vector3d>>(
      std::vector<Eigen::Vector3d>{{0.1, 0.1, 0.1}, {-0.1, 0.1, -0.1}, {0.1, -0.1, -0.1}, {-0.1, -0.1, 0.1}});
  const std::vector<rigid::Shape> shapes = {rigid::Sphere{0.1}, rigid::Capsule{0.05, 0.2}, rigid::Cylinder{0.1, 0.2},
                                            rigid::Box{Eigen::Vector3d(0.2, 0.1, 0.3)}, rigid::Convex{points}};
  const rigid::GeometryObject box("box", 0, 0, rigid::SE3(), rigid::Box{Eigen::Vector3d(0.3, 0.3, 0.3)});
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const rigid::Shape& shape : shapes) {
    const rigid::GeometryObject object("object", 1, 0, rigid::SE3(), shape);
    for (const double bad : {nan, inf, -inf}) {
      for (int axis = 0; axis < 3; ++axis) {
        Eigen::Vector3d at(0.01, 0.02, -0.01);
        // Each axis in turn gets NaN, +inf or −inf, and the other two stay finite and near the
        // box's centre.
        at(axis) = bad;
        const std::string label = std::string(rigid::shape_name(shape)) + " with " + std::to_string(bad) + " on axis " +
                                  std::to_string(axis);
        for (const bool object_first : {false, true}) {
          rigid::GeometryModel g;
          g.add_geometry_object(object_first ? object : box);
          g.add_geometry_object(object_first ? box : object);
          g.add_collision_pair({0, 1});
          rigid::GeometryData gd(g);
          const rigid::SE3 placed(Eigen::Matrix3d::Identity(), at);
          gd.oMg = object_first ? std::vector<rigid::SE3>{placed, rigid::SE3()} : std::vector<rigid::SE3>{rigid::SE3(), placed};
          EXPECT_FALSE(rigid::compute_collision(g, gd, 0)) << label;
          // A NaN distance passes because any comparison with NaN is false. Only a finite or
          // infinite value that is zero or below fails.
          EXPECT_FALSE(rigid::compute_distance(g, gd, 0).min_distance <= 0.0) << label;
        }
      }
    }
  }
}

TEST(MeshGeometry, ScaledMeshCubeMeasuresLikeTheBox) {
  const rigid::Convex cube =
      rigid::load_convex_mesh(rigid_test::fixture("obstacles/meshes/cube.obj"), Eigen::Vector3d::Constant(0.1));
  EXPECT_EQ(cube.vertices->size(), 8u);
  const rigid::GeometryObject mesh("mesh", 0, 0, rigid::SE3(), cube);
  const rigid::GeometryObject box("box", 0, 0, rigid::SE3(), rigid::Box{Eigen::Vector3d::Constant(0.1)});
  const std::vector<rigid::GeometryObject> others = {
      rigid::GeometryObject("sphere", 1, 0, rigid::SE3(), rigid::Sphere{0.05}),
      rigid::GeometryObject("capsule", 1, 0, rigid::SE3(), rigid::Capsule{0.03, 0.2}),
      rigid::GeometryObject("cylinder", 1, 0, rigid::SE3(), rigid::Cylinder{0.04, 0.1}),
  };
  std::mt19937 rng(3);
  for (int trial = 0; trial < 60; ++trial) {
    // The cube stays within 0.05 of the origin, and the other shape ranges over 0.2 so that it
    // misses, touches and overlaps.
    const rigid::SE3 at = random_pose(rng, 0.05), other_at = random_pose(rng, 0.2);
    for (const auto& other : others) {
      const double expected = pair_distance(box, at, other, other_at);
      if (expected < -0.005) continue;  // deep penetration depths come from EPA, compared loosely below
      // Agreement within 2e-4 for distances and shallow overlaps.
      EXPECT_NEAR(pair_distance(mesh, at, other, other_at), expected, 2e-4) << other.name << " trial " << trial;
    }
  }
  // Deep inside: both report penetration.
  EXPECT_LT(pair_distance(mesh, rigid::SE3(), others[0], rigid_test::pose(0.01, 0, 0)), -0.05);
}

TEST(MeshGeometry, UrdfMeshesResolveThroughPackageDirsAndMissingFilesNameTheLink) {
  const std::string dir = rigid_test::fixture("obstacles");
  const rigid::Models models = rigid::build_models_from_urdf(dir + "/mesh_box.urdf", {dir});
  ASSERT_EQ(models.geometry_model.ngeoms(), 1u);
  EXPECT_STREQ(rigid::shape_name(models.geometry_model.geometry_objects[0].shape()), "convex");
  // Without the package directory the package:// reference cannot be found.
  try {
    // With no package directories, resolution fails with FileNotFoundError, whose message names
    // the link and the unresolved reference.
    rigid::build_models_from_urdf(dir + "/mesh_box.urdf");
    FAIL() << "no error";
  } catch (const rigid::FileNotFoundError& e) {
    EXPECT_THAT(e.what(), HasSubstr("'box'"));
    EXPECT_THAT(e.what(), HasSubstr("package://obstacles/meshes/cube.obj"));
  }
  // A relative name is taken from the URDF's directory.
  EXPECT_EQ(rigid::resolve_mesh_path("meshes/cube.obj", {}, dir), dir + "/meshes/cube.obj");
  EXPECT_EQ(rigid::resolve_mesh_path("meshes/none.obj", {dir}, dir), std::nullopt);
}

}  // namespace
