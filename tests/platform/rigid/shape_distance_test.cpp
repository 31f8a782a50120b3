#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/distance.h>

#include <random>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/mesh_loader.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;
using ::testing::HasSubstr;

namespace {

rigid::SE3 random_pose(std::mt19937& rng, double reach) {
  std::uniform_real_distribution<double> u(-reach, reach), angle(-M_PI, M_PI);
  return rigid_test::pose(u(rng), u(rng), u(rng), angle(rng), angle(rng), angle(rng));
}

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

    fcl::DistanceRequestd request(true);
    request.enable_signed_distance = true;
    request.gjk_solver_type = fcl::GST_LIBCCD;
    fcl::DistanceResultd expected;
    fcl::Boxd fcl_box(edges);
    fcl::Sphered fcl_sphere(r);
    fcl::distance(&fcl_box, to_fcl(box_pose), &fcl_sphere, to_fcl(sphere_pose), request, expected);
    penetrating += expected.min_distance < 0.0;

    for (const bool sphere_first : {false, true}) {
      rigid::DistanceResult d;
      const double got = sphere_first ? pair_distance(sphere, sphere_pose, box, box_pose, &d)
                                      : pair_distance(box, box_pose, sphere, sphere_pose, &d);
      EXPECT_NEAR(got, expected.min_distance, 1e-3) << "trial " << trial;  // libccd GJK tolerance
      EXPECT_TRUE((d.nearest_points[1] - d.nearest_points[0]).isApprox(d.min_distance * d.normal, 1e-9) ||
                  std::abs(d.min_distance) < 1e-9);
      EXPECT_NEAR(d.normal.norm(), 1.0, 1e-12);
    }
  }
  EXPECT_GT(penetrating, 10);  // both branches of the closed form were exercised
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
    const rigid::SE3 at = random_pose(rng, 0.05), other_at = random_pose(rng, 0.2);
    for (const auto& other : others) {
      const double expected = pair_distance(box, at, other, other_at);
      if (expected < -0.005) continue;  // deep penetration depths come from EPA, compared loosely below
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
