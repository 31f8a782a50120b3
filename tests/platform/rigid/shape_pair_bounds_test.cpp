// Signed distance, collision verdict and witness points of every ordered pair of shape kinds
// against bounds worked out without the engine (tests/support/shape_bounds.hpp), and pairs
// with a closed form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plenix/platform/rigid/convex_distance.hpp"
#include "test_helpers.hpp"
#include "tests/support/shape_bounds.hpp"

namespace sb = shape_bounds;
namespace rigid = plenix::platform::rigid;
using Eigen::Vector3d;

namespace {

TEST(ShapePairBounds, TheBoundsHoldTheClosedFormOfSpherePairs) {
  // The bounds themselves: sphere against sphere and against a box's face are closed form,
  // and the search must come within a nanometre of them from both sides.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    sb::Shape a = sb::random_shape(sb::Kind::Sphere, rng, sb::Size::Normal);
    sb::Shape b = sb::random_shape(trial % 2 ? sb::Kind::Sphere : sb::Kind::Box, rng, sb::Size::Normal);
    a.center = 0.3 * Vector3d(u(rng), u(rng), u(rng));
    double exact = 0.0;
    if (b.kind == sb::Kind::Sphere) {
      exact = (b.center - a.center).norm() - a.radius - b.radius;
    } else {
      // The sphere's centre straight out of the box's +x face.
      a.center = b.center + b.rotation * Vector3d(b.half.x() + 0.1 * (u(rng) + 1.0), b.half.y() * u(rng), b.half.z() * u(rng));
      exact = (b.rotation.transpose() * (a.center - b.center)).x() - b.half.x() - a.radius;
    }
    const sb::Bounds bounds = sb::bounds(a, b);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", exact " << exact);
    EXPECT_LE(bounds.lower, exact + 1e-12);
    EXPECT_GE(bounds.upper, exact - 1e-12);
    EXPECT_NEAR(bounds.lower, exact, 1e-9);
    EXPECT_NEAR(bounds.upper, exact, 1e-9);
  }
}

TEST(ShapePairBounds, EveryOrderedPairOfKindsStaysWithinTheBounds) {
  // Distance, witness points and the collision verdict at security margins the bounds
  // decide, of every ordered pair of kinds at a few placements of every family, in both
  // orders.
  constexpr int kPerFamily = 4;
  std::mt19937 rng(20240611);
  std::vector<std::string> problems;
  int apart = 0, overlapping = 0;
  for (const sb::Kind ka : sb::kKinds) {
    for (const sb::Kind kb : sb::kKinds) {
      for (const sb::Family family : sb::kFamilies) {
        for (int i = 0; i < kPerFamily; ++i) {
          const auto [a, b] = sb::placement(ka, kb, family, rng);
          const sb::Bounds bounds = sb::bounds(a, b);
          apart += bounds.lower > 0.0;
          overlapping += bounds.upper < 0.0;
          const std::string label = std::string(sb::kind_name(ka)) + "-" + sb::kind_name(kb) + " " +
                                    sb::family_name(family) + " #" + std::to_string(i);
          for (const std::string& problem : sb::check_both_orders(a, b, bounds, label)) problems.push_back(problem);
        }
      }
    }
  }
  EXPECT_GT(apart, 200);
  EXPECT_GT(overlapping, 200);
  EXPECT_EQ(problems.size(), 0u) << "answers outside the bounds";
  for (std::size_t i = 0; i < std::min<std::size_t>(problems.size(), 10); ++i) ADD_FAILURE() << problems[i];
}

// A shape turned by a unit quaternion, taken as it stands or normalised once more (the
// faulty answer hung on the last bits of the rotation).
sb::Shape shape_at(sb::Kind kind, const Vector3d& at, const Eigen::Quaterniond& turn, bool renormalise) {
  sb::Shape s;
  s.kind = kind;
  s.center = at;
  s.rotation = (renormalise ? turn.normalized() : turn).toRotationMatrix();
  return s;
}

TEST(ShapePairBounds, PlacementsOnceMisread) {
  struct Case {
    std::string label;
    sb::Shape a, b;
    double at_least;  // the signed distance is no less
  };
  std::vector<Case> cases;
  for (const bool renormalise : {false, true}) {
    // Rim points of the cylinder made a flat tetrahedron that was taken to hold the origin.
    sb::Shape cube = shape_at(sb::Kind::Box, {0.0047720568566635979, 0.19627507534229927, 0.06577343772765426},
                              {-0.71443694175734052, 0.43637111185856897, 0.44680505741334953, 0.3154763852613825},
                              renormalise);
    cube.half = Vector3d::Constant(0.1);
    sb::Shape cylinder =
        shape_at(sb::Kind::Cylinder, {-0.13430275249873752, 0.34719638641514883, -0.15032008975406824},
                 {-0.2410203070341482, 0.17263347523586128, 0.95483227377952473, 0.020055517300154369}, renormalise);
    cylinder.radius = 0.05;
    cylinder.half_length = 0.1;
    cases.push_back({std::string("cube beside a cylinder") + (renormalise ? ", renormalised" : ""), cube, cylinder,
                     0.0639});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool swap : {false, true}) {
      const sb::EngineAnswer answer = swap ? sb::ask_engine(c.b, c.a) : sb::ask_engine(c.a, c.b);
      EXPECT_FALSE(answer.collides());
      EXPECT_GE(answer.distance.min_distance, c.at_least);
    }
    for (const std::string& problem : sb::check_both_orders(c.a, c.b, sb::bounds(c.a, c.b), c.label)) {
      ADD_FAILURE() << problem;
    }
  }
}

sb::Shape cylinder_at(double radius, double half_length, const Vector3d& at, const Eigen::Quaterniond& turn) {
  sb::Shape s = shape_at(sb::Kind::Cylinder, at, turn, false);
  s.radius = radius;
  s.half_length = half_length;
  return s;
}

TEST(ShapePairBounds, NearACylindersAxisTheLeastDepth) {
  // Deep overlaps with a shape close to a cylinder's axis, where every side direction is
  // almost as deep: the least depth lies on a narrow flat strip of the difference's side,
  // often one of two facing ways, and the polytope's steps ran out far from it (reporting up
  // to 2e-5 m more depth than there is on a 0.3 m cylinder).
  struct Case {
    std::string label;
    sb::Shape a, b;
  };
  std::vector<Case> cases;
  {
    sb::Shape cylinder = cylinder_at(0.14047940432571904, 0.5 * 0.28681641711163275, Vector3d::Zero(),
                                     Eigen::Quaterniond::Identity());
    const rigid::SE3 at = rigid_test::pose(1.0264378822960941e-05, -4.5986420795113912e-07, -6.4871836122601439e-06,
                                           -2.6951146205706222, 0.65006616132520456, 1.6586940398149388);
    sb::Shape capsule;
    capsule.kind = sb::Kind::Capsule;
    capsule.radius = 4.3277014904539272e-05;
    capsule.half_length = 0.5 * 9.1425626014384427e-05;
    capsule.rotation = at.rotation();
    capsule.center = at.translation();
    cases.push_back({"a small capsule", cylinder, capsule});
  }
  cases.push_back({"a small cylinder",
                   cylinder_at(0.089255637981949312, 0.15406199888249522,
                               {-0.037724241664374519, 0.090485702976943319, -0.019875147882761481},
                               {-0.042910771790696439, 0.73265469441374054, -0.21927478340164688, 0.64287971952924128}),
                   cylinder_at(0.00010230675268329046, 3.2950172438163284e-05,
                               {-0.040140470245403029, 0.091036137658230515, -0.019447957115836498},
                               {-0.26450204831832114, 0.6484268978480916, -0.53844030724831571, -0.46868247258976148})});
  {
    sb::Shape box = shape_at(sb::Kind::Box, {-0.027967188021770215, -0.092130471547834603, -0.091081281492491423},
                             {0.65979468377722672, -0.51641188348296696, -0.15301349784741214, 0.52400058333305677}, false);
    box.half = Vector3d(1.4264516974994195e-05, 1.8029106445845e-05, 1.5009270475471909e-05);
    cases.push_back({"a small box",
                     cylinder_at(0.033759467321397486, 0.12422033348063381,
                                 {-0.016534730149307765, -0.0819756867124007, -0.097585178917336424},
                                 {0.39975232941837552, -0.1864032450198394, -0.51918310948848678, 0.73205246000032143}),
                     box});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const sb::Bounds bounds = sb::bounds(c.a, c.b);
    ASSERT_LT(bounds.upper, -0.03);
    for (const std::string& problem : sb::check_both_orders(c.a, c.b, bounds, c.label)) ADD_FAILURE() << problem;
  }
  EXPECT_NEAR(sb::ask_engine(cases[0].a, cases[0].b).distance.min_distance, -0.1405138504, 1e-10);

  // And seeded: shapes of every kind near a cylinder's axis.
  std::mt19937 rng(4242);
  std::vector<std::string> problems;
  for (const sb::Kind kind : sb::kKinds) {
    for (int i = 0; i < 40; ++i) {
      const auto [a, b] = sb::placement(sb::Kind::Cylinder, kind, sb::Family::NearAxis, rng);
      const std::string label = std::string("cylinder-") + sb::kind_name(kind) + " #" + std::to_string(i);
      for (const std::string& problem : sb::check_both_orders(a, b, sb::bounds(a, b), label)) problems.push_back(problem);
    }
  }
  EXPECT_EQ(problems.size(), 0u) << "answers outside the bounds";
  for (std::size_t i = 0; i < std::min<std::size_t>(problems.size(), 10); ++i) ADD_FAILURE() << problems[i];
}

TEST(ShapePairBounds, AMicrometreCylinderOnACylindersAxisKeepsItsExactDepth) {
  // Along the axis and just off it, where the polytope runs out of steps: the depth comes
  // from outside along the least reach, whose nearest point GJK found a little beyond the
  // difference's curved side; that was rejected and the polytope's nearest face, up to
  // 5e-5 m short, reported instead.
  std::mt19937 rng(5);
  std::vector<std::string> problems;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 300; ++i) {
    const sb::Coaxial c = sb::coaxial_placement(rng);
    for (const bool swap : {false, true}) {
      const sb::Shape& first = swap ? c.small : c.large;
      const sb::Shape& second = swap ? c.large : c.small;
      const sb::EngineAnswer answer = sb::ask_engine(first, second);
      const double error = answer.distance.min_distance - c.exact;
      // The normal and witness points only: the distance is held to its exact value.
      const std::string problem = sb::check(first, second, {-kInfinity, kInfinity}, answer, sb::tolerance(first, second));
      if (std::abs(error) > 1e-9 || !problem.empty()) {
        problems.push_back((testing::Message() << "#" << i << (swap ? " small first" : " large first")
                                                << ": distance off by " << error << " " << problem)
                               .GetString());
      }
    }
  }
  EXPECT_EQ(problems.size(), 0u);
  for (std::size_t i = 0; i < std::min<std::size_t>(problems.size(), 10); ++i) ADD_FAILURE() << problems[i];
}

// A ball's hull of `rings` circles of latitude with `around` corners each (a point cloud
// with planar facets: the two polar polygons and the trapezoids between rings), facets
// and edges with it.
sb::Shape latitude_ball(int rings, int around, double radius) {
  sb::Shape s;
  s.kind = sb::Kind::Hull;
  s.points = std::make_shared<std::vector<Vector3d>>();
  const auto at = [&](int ring, int j) { return ring * around + (j % around); };
  for (int ring = 0; ring < rings; ++ring) {
    const double polar = M_PI * (ring + 0.5) / rings;
    for (int j = 0; j < around; ++j) {
      const double angle = 2.0 * M_PI * j / around;
      s.points->push_back(radius * Vector3d(std::sin(polar) * std::cos(angle), std::sin(polar) * std::sin(angle),
                                            std::cos(polar)));
    }
  }
  const auto facet = [&](const Vector3d& normal, const Vector3d& on) {
    s.normals.push_back(normal.dot(on) < 0.0 ? Vector3d(-normal) : normal);
    s.offsets.push_back(std::abs(normal.dot(on)));
  };
  facet(Vector3d::UnitZ(), (*s.points)[0]);
  facet(-Vector3d::UnitZ(), (*s.points)[at(rings - 1, 0)]);
  for (int ring = 0; ring < rings; ++ring) {
    for (int j = 0; j < around; ++j) {
      s.edges.emplace_back(at(ring, j), at(ring, j + 1));
      if (ring + 1 == rings) continue;
      s.edges.emplace_back(at(ring, j), at(ring + 1, j));
      const Vector3d& p = (*s.points)[at(ring, j)];
      facet(((*s.points)[at(ring, j + 1)] - p).cross((*s.points)[at(ring + 1, j)] - p).normalized(), p);
    }
  }
  return s;
}

TEST(ShapePairBounds, AMicrometreHullOfManyPointsOnACylindersAxisKeepsItsDepth) {
  // A ball's hull of 2,000 points, 2.3e-6 m across, on the axis of the cylinder and just off
  // it: the search after the polytope is cut short by its share of the work. The depth lies
  // between R - offset plus the hull's least facet offset (the ball it holds) and R - offset
  // plus its reach along the offset, about 1e-8 m apart; the search may stop in a local least
  // reach a little above the latter.
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double radius = 0.125;
  const sb::Shape ball = latitude_ball(40, 50, 2.3e-6);
  const double held = *std::min_element(ball.offsets.begin(), ball.offsets.end());
  std::vector<std::string> problems;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 20; ++i) {
    const sb::Shape cylinder = cylinder_at(radius, 0.25, Vector3d::Zero(), Eigen::Quaterniond(sb::random_rotation(rng)));
    sb::Shape hull = ball;
    hull.rotation = sb::random_rotation(rng);
    const double off = std::pow(10.0, -10.0 + 4.0 * u(rng)), angle = 2.0 * M_PI * u(rng);
    const Vector3d radial = cylinder.rotation * Vector3d(std::cos(angle), std::sin(angle), 0.0);
    hull.center = off * radial + 0.1 * (2.0 * u(rng) - 1.0) * cylinder.rotation.col(2);
    const double least = radius - off + held, most = radius - off + hull.reach(radial) - hull.center.dot(radial);
    for (const bool swap : {false, true}) {
      const sb::Shape& first = swap ? hull : cylinder;
      const sb::Shape& second = swap ? cylinder : hull;
      const sb::EngineAnswer answer = sb::ask_engine(first, second);
      const double depth = -answer.distance.min_distance;
      const std::string problem = sb::check(first, second, {-kInfinity, kInfinity}, answer, sb::tolerance(first, second));
      if (depth < least - 1e-9 || depth > most + 1e-9 || !problem.empty()) {
        problems.push_back((testing::Message() << "#" << i << (swap ? " hull first" : " cylinder first") << ": depth "
                                                << depth - least << " beyond the least, " << depth - most << " beyond the most " << problem)
                               .GetString());
      }
    }
  }
  EXPECT_EQ(problems.size(), 0u);
  for (std::size_t i = 0; i < std::min<std::size_t>(problems.size(), 10); ++i) ADD_FAILURE() << problems[i];
}

// Exact signed distance of a sphere to a cylinder.
double sphere_cylinder(const sb::Shape& sphere, const sb::Shape& cylinder) {
  const Vector3d q = cylinder.rotation.transpose() * (sphere.center - cylinder.center);
  const double radial = std::hypot(q.x(), q.y()), axial = std::abs(q.z());
  if (radial <= cylinder.radius && axial <= cylinder.half_length) {
    return -std::min(cylinder.radius - radial, cylinder.half_length - axial) - sphere.radius;
  }
  return std::hypot(std::max(radial - cylinder.radius, 0.0), std::max(axial - cylinder.half_length, 0.0)) -
         sphere.radius;
}

// The engine's cores for a sphere and a cylinder.
rigid::detail::ConvexCore sphere_core(const sb::Shape& sphere) {
  rigid::detail::ConvexCore core;
  core.placement = sphere.placement();
  core.inflation = sphere.radius;
  return core;
}
rigid::detail::ConvexCore cylinder_core(const sb::Shape& cylinder) {
  rigid::detail::ConvexCore core;
  core.kind = rigid::detail::ConvexCore::Kind::Cylinder;
  core.placement = cylinder.placement();
  core.radius = cylinder.radius;
  core.half_size.z() = cylinder.half_length;
  return core;
}

TEST(ShapePairBounds, SphereAgainstCylinderKeepsItsExactDepth) {
  // Link-sized cylinders and spheres about them, most overlapping, some with the centre
  // inside, through the public distance (closed form) and through the support-function
  // engine itself, also near the axis, where every side direction is almost as deep.
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int overlapping = 0, centre_inside = 0;
  for (int trial = 0; trial < 400; ++trial) {
    sb::Shape cylinder;
    cylinder.kind = sb::Kind::Cylinder;
    cylinder.radius = 0.03 + 0.05 * u(rng);
    cylinder.half_length = 0.05 + 0.15 * u(rng);
    cylinder.rotation = sb::random_rotation(rng);
    cylinder.center = Vector3d(u(rng), u(rng), u(rng)) * 0.5;
    sb::Shape sphere;
    sphere.kind = sb::Kind::Sphere;
    sphere.radius = 0.02 + 0.06 * u(rng);
    const double angle = 2.0 * M_PI * u(rng);
    const double radial = (cylinder.radius + sphere.radius) * u(rng);
    const double axial = (cylinder.half_length + sphere.radius) * (2.0 * u(rng) - 1.0);
    sphere.center = cylinder.center + cylinder.rotation * Vector3d(radial * std::cos(angle), radial * std::sin(angle), axial);
    const double exact = sphere_cylinder(sphere, cylinder);
    overlapping += exact < 0.0;
    centre_inside += radial < cylinder.radius && std::abs(axial) < cylinder.half_length;
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", exact " << exact);
    for (const bool swap : {false, true}) {
      SCOPED_TRACE(swap ? "cylinder first" : "sphere first");
      const sb::EngineAnswer answer = swap ? sb::ask_engine(cylinder, sphere) : sb::ask_engine(sphere, cylinder);
      const rigid::DistanceResult& d = answer.distance;
      EXPECT_NEAR(d.min_distance, exact, 1e-9);
      EXPECT_EQ(answer.collides(), exact <= 0.0);
      EXPECT_LE((d.nearest_points[1] - d.nearest_points[0] - d.min_distance * d.normal).norm(), 1e-12);

      const rigid::detail::ConvexDistance e = swap ? rigid::detail::convex_distance(cylinder_core(cylinder), sphere_core(sphere))
                                                   : rigid::detail::convex_distance(sphere_core(sphere), cylinder_core(cylinder));
      EXPECT_NEAR(e.distance, exact, 1e-9) << "engine";
      EXPECT_LE((e.point_b - e.point_a - e.distance * e.normal).norm(), 1e-12) << "engine";
    }
  }
  EXPECT_GT(overlapping, 250);
  EXPECT_GT(centre_inside, 50);
}

}  // namespace
