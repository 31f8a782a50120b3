/*
 * Tests the rigid geometry layer: geometry models built from URDF fixtures, collision pair
 * bookkeeping, collision and distance results checked against closed-form sphere geometry, SRDF
 * pair removal, reduced models and use from several threads. A test builds a Model and
 * GeometryModel, adds pairs, then sizes a GeometryData buffer from the geometry model; that buffer
 * holds one request and one result per pair, in pair order. compute_collisions and
 * compute_distances place the geometry for a configuration and write those per-pair results. A
 * buffer must match the pair count of its model, and after the model changes it must be resized
 * before use. Threads may share the models as long as each has its own Data and GeometryData.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/collision_query.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/reduced_model.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "test_helpers.hpp"
#include "tests/support/scratch_directory.hpp"

namespace rigid = plenix::platform::rigid;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Keeps index order, so ElementsAre checks both the names and the order in which the objects were
// added.
std::vector<std::string> geometry_names(const rigid::GeometryModel& g) {
  std::vector<std::string> out;
  for (const auto& o : g.geometry_objects) out.push_back(o.name);
  return out;
}

// Turns pairs into std::pair so ElementsAre can match them against plain (first, second) values
// with their stored order.
std::vector<std::pair<std::size_t, std::size_t>> pair_list(const rigid::GeometryModel& g) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& p : g.collision_pairs) out.emplace_back(p.first, p.second);
  return out;
}

// Fields are initialised in declaration order: the references bind to `models` before `data` is
// built from `model`, so moving `data` above them would build from an unbound reference.
struct SpherePairs : ::testing::Test {
  rigid::Models models = rigid::build_models_from_urdf(rigid_test::fixture("sphere_pairs.urdf"));
  rigid::Model& model = models.model;
  rigid::GeometryModel& geometry = models.geometry_model;
  rigid::Data data{model};
  SpherePairs() { geometry.add_all_collision_pairs(); }  // (base, a), (base, b), (a, b)
};

// One verdict per pair, in pair index order, so index 0 is (base, a), 1 is (base, b) and 2 is (a,
// b).
std::vector<bool> verdicts(const rigid::GeometryData& gd) {
  std::vector<bool> out;
  for (const auto& r : gd.collision_results) out.push_back(r.is_collision());
  return out;
}

}  // namespace

TEST(GeometryModel, NamesParentsAndPairs) {
  const rigid::Models models = rigid::build_models_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  const rigid::GeometryModel& g = models.geometry_model;
  EXPECT_THAT(geometry_names(g), ElementsAre("base_0", "link1_0", "link1_1", "link2_0", "slider_0", "z_link_0",
                                             "a_link_0", "a_tip_0"));
  const rigid::GeometryObject& tip = g.geometry_objects[7];
  EXPECT_EQ(tip.parent_joint, 5u);
  EXPECT_EQ(tip.parent_frame, models.model.get_frame_id("a_tip"));
  EXPECT_TRUE(tip.placement.is_approx(models.model.frames[tip.parent_frame].placement));
  EXPECT_TRUE(g.geometry_objects[6].placement.is_approx(rigid_test::pose(0, 0, -0.1, 0.3, 0, 0)));
  EXPECT_EQ(std::string(rigid::shape_name(g.geometry_objects[3].shape())), "capsule");

  rigid::GeometryModel pairs = g;
  pairs.add_all_collision_pairs();
  // Eight objects give 8 * 7 / 2 = 28 unordered pairs; the two same-joint pairs, {1, 2} and {6,
  // 7}, are skipped, leaving 26.
  EXPECT_EQ(pairs.npairs(), 26u);  // 28 minus the two same-joint pairs
  EXPECT_FALSE(pairs.exist_collision_pair({1, 2}));
  EXPECT_FALSE(pairs.exist_collision_pair({6, 7}));
  EXPECT_EQ(pairs.collision_pairs.front(), (rigid::CollisionPair{0, 1}));
  EXPECT_EQ(pairs.collision_pairs.back(), (rigid::CollisionPair{5, 7}));
  // The lookup ignores order: {7, 5} finds the last pair, stored as {5, 7}, at index 25.
  EXPECT_EQ(pairs.find_collision_pair({7, 5}), 25u);

  rigid::GeometryModel one = g;
  // A new pair is stored in the order given, and its reverse counts as a duplicate, so it returns
  // false and adds nothing.
  EXPECT_TRUE(one.add_collision_pair({3, 0}));
  EXPECT_FALSE(one.add_collision_pair({0, 3}));
  EXPECT_THAT(pair_list(one), ElementsAre(std::pair<std::size_t, std::size_t>(3, 0)));
  // A pair of one object with itself, or an index past the eight objects, throws instead of being
  // stored.
  EXPECT_THROW(one.add_collision_pair({2, 2}), rigid::InvalidArgumentError);
  EXPECT_THROW(one.add_collision_pair({0, 8}), rigid::InvalidArgumentError);
  // Removal also matches the reversed pair, so {0, 3} removes the stored (3, 0).
  EXPECT_TRUE(one.remove_collision_pair({0, 3}));
  EXPECT_EQ(one.npairs(), 0u);
}

TEST_F(SpherePairs, TouchingMarginsAndPenetration) {
  rigid::GeometryData gd(geometry);
  // Fresh buffers: no collision, distances at the largest finite double.
  EXPECT_THAT(verdicts(gd), ElementsAre(false, false, false));
  EXPECT_EQ(gd.distance_results[0].min_distance, std::numeric_limits<double>::max());

  struct Case {
    double qa, qb, margin;
    std::vector<bool> expected;
  };
  // Sphere a touches base at qa = -0.1 and is 0.01 clear at -0.09, so a 0.02 margin turns that gap
  // into a hit. Both at -0.2 make all three pairs overlap.
  const std::vector<Case> cases = {
      {-0.1, 0.5, 0.0, {true, false, false}},    // exactly touching counts
      {-0.09, 0.5, 0.0, {false, false, false}},  // 0.01 apart
      {-0.09, 0.5, 0.02, {true, false, false}},  // ... within a 0.02 margin
      {-0.2, 0.5, 0.0, {true, false, false}},    // penetration
      {-0.2, -0.2, 0.0, {true, true, true}},
      {0.5, 0.5, 0.0, {false, false, false}},
  };
  for (const Case& c : cases) {
    gd.set_security_margins(c.margin);
    // With early stop off, every pair is evaluated, so each verdict comes from this configuration
    // and not from an earlier case.
    const bool any = rigid::compute_collisions(model, data, geometry, gd, Eigen::Vector2d(c.qa, c.qb), false);
    EXPECT_EQ(verdicts(gd), c.expected) << c.qa << " " << c.margin;
    EXPECT_EQ(any, c.expected[0] || c.expected[1] || c.expected[2]);
  }
  // Distances were never computed by the collision checks.
  EXPECT_EQ(gd.distance_results[0].min_distance, std::numeric_limits<double>::max());
  // The last case set the margin back to zero, so every request now carries 0.0.
  EXPECT_EQ(gd.collision_requests[2].security_margin, 0.0);

  // Signed distances: negative in penetration, witness points and normal.
  rigid::compute_distances(model, data, geometry, gd, Eigen::Vector2d(-0.25, 0.1));
  // At qa = -0.25 base and a overlap by 0.15. The normal points from the first object (base)
  // towards the second along +x, and nearest_points[1] - nearest_points[0] = (-0.15, 0, 0) =
  // distance times normal.
  const rigid::DistanceResult& ab = gd.distance_results[0];
  EXPECT_NEAR(ab.min_distance, -0.15, 1e-12);
  EXPECT_TRUE(ab.normal.isApprox(Eigen::Vector3d::UnitX()));
  EXPECT_TRUE(ab.nearest_points[0].isApprox(Eigen::Vector3d(0.1, 0, 0)));
  EXPECT_TRUE(ab.nearest_points[1].isApprox(Eigen::Vector3d(-0.05, 0, 0)));
  EXPECT_NEAR(gd.distance_results[1].min_distance, 0.2, 1e-12);
  // The centres of a and b differ by 0.05 and 0.4 on two axes, and each sphere has radius 0.1, so
  // 0.2 is taken off the gap between the centres.
  EXPECT_NEAR(gd.distance_results[2].min_distance, std::hypot(0.05, 0.4) - 0.2, 1e-12);
}

TEST_F(SpherePairs, EarlyStopLeavesLaterPairsCleared) {
  rigid::GeometryData gd(geometry);
  const Eigen::Vector2d both(-0.2, -0.2);
  rigid::compute_collisions(model, data, geometry, gd, both, false);
  EXPECT_THAT(verdicts(gd), ElementsAre(true, true, true));
  // With early stop, the check returns at the first hit and clears the later results: pairs 1 and
  // 2, true after the full pass, now read false instead of keeping stale verdicts.
  EXPECT_TRUE(rigid::compute_collisions(model, data, geometry, gd, both, true));
  EXPECT_THAT(verdicts(gd), ElementsAre(true, false, false));
  // Inactive pairs are skipped.
  gd.active_collision_pairs[0] = false;
  // With pair 0 switched off, the first active hit is pair 1. Pair 0 reads false although its
  // spheres overlap, because skipped pairs are cleared rather than evaluated.
  EXPECT_TRUE(rigid::compute_collisions(model, data, geometry, gd, both, true));
  EXPECT_THAT(verdicts(gd), ElementsAre(false, true, false));
}

TEST_F(SpherePairs, BadInputWritesNothing) {
  rigid::GeometryData gd(geometry);
  const Eigen::Vector2d q(-0.2, -0.2);
  // A configuration of the wrong size throws before any result is written, as the unchanged
  // verdicts show.
  EXPECT_THROW(rigid::compute_collisions(model, data, geometry, gd, Eigen::Vector3d::Zero(), false),
               rigid::InvalidArgumentError);
  EXPECT_THAT(verdicts(gd), ElementsAre(false, false, false));
  // Index 3 is one past the three pairs.
  EXPECT_THROW(rigid::compute_distance(geometry, gd, 3), rigid::InvalidArgumentError);

  // A model changed at run time makes older buffers stale until they are resized.
  rigid::compute_collisions(model, data, geometry, gd, q, false);
  gd.set_security_margins(0.05);
  // The box adds a fourth object and a fourth pair, so the three-entry buffer no longer fits. The
  // next check throws and leaves the earlier verdicts in place.
  const rigid::GeometryIndex box = geometry.add_geometry_object(
      rigid::GeometryObject("obstacle_0", 0, 0, rigid_test::pose(0, -0.3, 0), rigid::Box{Eigen::Vector3d(0.2, 0.2, 0.2)}));
  geometry.add_collision_pair({1, box});
  EXPECT_THROW(rigid::compute_collisions(model, data, geometry, gd, q, false), rigid::InvalidArgumentError);
  EXPECT_THAT(verdicts(gd), ElementsAre(true, true, true));
  // Resize keeps the margin and result of each existing pair and gives the new pair default
  // values.
  gd.resize(geometry);
  EXPECT_EQ(gd.collision_requests.size(), 4u);
  EXPECT_EQ(gd.collision_requests[0].security_margin, 0.05);  // kept
  EXPECT_EQ(gd.collision_requests[3].security_margin, 0.0);   // new pair
  EXPECT_TRUE(gd.collision_results[1].is_collision());        // kept
  rigid::compute_distances(model, data, geometry, gd, q);
  // Box sizes are full edge lengths: the 0.2 box reaches 0.1 from its centre, so with sphere
  // radius 0.1 and 0.3 between the centres the gap is 0.1.
  EXPECT_NEAR(gd.distance_results[3].min_distance, 0.3 - 0.1 - 0.1, 1e-6);
  EXPECT_THROW(geometry.add_geometry_object(rigid::GeometryObject("obstacle_0", 0, 0, rigid::SE3(), rigid::Sphere{1})),
               rigid::InvalidArgumentError);
  // A negative radius is refused when the object is built, before it could reach a model.
  EXPECT_THROW(rigid::GeometryObject("bad", 0, 0, rigid::SE3(), rigid::Sphere{-1}), rigid::InvalidArgumentError);
}

TEST(Distance, ShapesAgainstSpheresMatchClosedForm) {
  using rigid::GeometryObject;
  using rigid_test::pose;
  struct Case {
    const char* what;
    rigid::Shape shape;
    rigid::SE3 shape_pose;
    Eigen::Vector3d sphere_center;
    double expected;
  };
  const double r = 0.1;
  // Worked values: for "box face", 1 - 0.5 - 0.1 = 0.4. Cylinder and capsule take radius then
  // length, so the cap case gives 0.8 - 0.5 - 0.1 = 0.2. For the rim, the offsets 0.3 radially and
  // 0.4 axially give 0.5, less r. For the capsule end, the offsets 0.3 and 0.4 from the segment
  // end give 0.5, less 0.2 and r.
  const std::vector<Case> cases = {
      {"box face", rigid::Box{Eigen::Vector3d(1, 1, 1)}, rigid::SE3(), {1, 0, 0}, 0.4},
      {"box edge", rigid::Box{Eigen::Vector3d(1, 1, 1)}, pose(0, 0, 0, 0, 0, M_PI_4), {1, 0, 0}, 1 - std::sqrt(0.5) - r},
      {"box corner", rigid::Box{Eigen::Vector3d(1, 2, 3)}, pose(1, 1, 1), {2, 2.5, 3}, std::sqrt(0.75) - r},
      {"box penetration", rigid::Box{Eigen::Vector3d(1, 1, 1)}, rigid::SE3(), {0.55, 0, 0}, -0.05},
      {"cylinder side", rigid::Cylinder{0.2, 1.0}, pose(0, 0, 0, M_PI_2, 0, 0), {0.5, 0.3, 0}, 0.2},
      {"cylinder cap", rigid::Cylinder{0.2, 1.0}, rigid::SE3(), {0, 0, 0.8}, 0.2},
      {"cylinder rim", rigid::Cylinder{0.2, 1.0}, rigid::SE3(), {0.5, 0, 0.9}, 0.5 - r},
      {"capsule side", rigid::Capsule{0.2, 1.0}, pose(0, 0, 0, 0, M_PI_2, 0), {0.3, 0.5, 0}, 0.2},
      {"capsule end", rigid::Capsule{0.2, 1.0}, rigid::SE3(), {0, 0.3, 0.9}, 0.5 - 0.3},
      {"capsule penetration", rigid::Capsule{0.2, 1.0}, rigid::SE3(), {0.25, 0, 0.1}, -0.05},
  };
  for (const Case& c : cases) {
    // Each case runs in both pair orders, so the normal's direction and the order of the witness
    // points are checked against the pair order.
    for (const bool sphere_first : {false, true}) {
      const GeometryObject shape("shape", 0, 0, c.shape_pose, c.shape);
      const GeometryObject sphere("sphere", 1, 0, rigid::SE3(Eigen::Matrix3d::Identity(), c.sphere_center),
                                  rigid::Sphere{r});
      rigid::GeometryModel g;
      g.add_geometry_object(sphere_first ? sphere : shape);
      g.add_geometry_object(sphere_first ? shape : sphere);
      g.add_collision_pair({0, 1});
      rigid::GeometryData gd(g);
      // There are no joints here: placements are written straight into oMg, and the overloads
      // without a model use them as they stand.
      gd.oMg = {g.geometry_objects[0].placement, g.geometry_objects[1].placement};
      rigid::compute_distances(g, gd);
      const rigid::DistanceResult& d = gd.distance_results[0];
      EXPECT_NEAR(d.min_distance, c.expected, 2e-5) << c.what << " " << sphere_first;
      EXPECT_TRUE((d.nearest_points[1] - d.nearest_points[0]).isApprox(d.min_distance * d.normal, 1e-4)) << c.what;
      // The sphere's witness point lies on its surface; the normal points from the first object.
      EXPECT_NEAR((d.nearest_points[sphere_first ? 0 : 1] - c.sphere_center).norm(), r, 1e-4) << c.what;
      const Eigen::Vector3d outward = d.nearest_points[sphere_first ? 0 : 1] - c.sphere_center;
      EXPECT_GT((sphere_first ? 1.0 : -1.0) * outward.dot(d.normal), 0.0) << c.what;
      for (double margin : {0.0, 0.25}) {
        gd.set_security_margins(margin);
        rigid::compute_collisions(g, gd);
        // A pair collides when its distance minus the margin is at most zero. For example, "box
        // face" at 0.4 stays clear at margin 0.25, while "cylinder side" at 0.2 collides.
        EXPECT_EQ(gd.collision_results[0].is_collision(), c.expected - margin <= 0.0) << c.what << " " << margin;
      }
    }
  }
}

TEST(Srdf, RemovesDisabledPairs) {
  rigid::Models models = rigid::build_models_from_urdf(rigid_test::fixture("sphere_pairs.urdf"));
  models.geometry_model.add_all_collision_pairs();
  const auto entries = rigid::read_disabled_collisions(rigid_test::fixture("sphere_pairs.srdf"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (rigid::DisabledCollision{"b", "base", "Adjacent"}));
  // Only one of the three entries matches a present pair: ("b", "base") removes (base, b) even
  // though the order is reversed, which leaves (0, 1) and (1, 2).
  EXPECT_EQ(rigid::remove_collision_pairs(models.model, models.geometry_model, rigid_test::fixture("sphere_pairs.srdf")),
            1u);
  EXPECT_THAT(pair_list(models.geometry_model),
              ElementsAre(std::pair<std::size_t, std::size_t>(0, 1), std::pair<std::size_t, std::size_t>(1, 2)));
}

TEST(Srdf, BadFiles) {
  const rigid::Models models = rigid::build_models_from_urdf(rigid_test::fixture("sphere_pairs.urdf"));
  rigid::GeometryModel g = models.geometry_model;
  g.add_all_collision_pairs();
  try {
    // A file without the .srdf extension is refused by its name, before it is read.
    rigid::remove_collision_pairs(models.model, g, rigid_test::fixture("sphere_pairs.urdf"));
    FAIL() << "no error";
  } catch (const rigid::InvalidArgumentError& e) {
    EXPECT_THAT(e.what(), HasSubstr("the extension is not .srdf"));
  }
  try {
    rigid::read_disabled_collisions("/nonexistent/robot.srdf");
    FAIL() << "no error";
  } catch (const rigid::FileNotFoundError& e) {
    EXPECT_STREQ(e.what(), "File not found: /nonexistent/robot.srdf");
  }
  const plenix::test_support::ScratchDirectory scratch("plenix_rigid_srdf");
  const std::filesystem::path& dir = scratch.path();
  const std::string broken = (dir / "broken.srdf").string();
  std::ofstream(broken) << "<robot><disable_collisions link1='a'/></robot>";
  EXPECT_THROW(rigid::remove_collision_pairs(models.model, g, broken), rigid::ParseError);
  // Opening the ofstream again truncates the file, so this unclosed element replaces the first
  // content rather than adding to it.
  std::ofstream(broken) << "<robot><disable_collisions link1='a' link2='b'>";
  EXPECT_THROW(rigid::remove_collision_pairs(models.model, g, broken), rigid::ParseError);
  // Neither failed parse removed a pair, so each failure happens before any pair is removed.
  EXPECT_EQ(g.npairs(), 3u);  // unchanged
}

TEST(ReducedModel, GeometryFollowsItsJoints) {
  const rigid::Models full = rigid::build_models_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  // Eigen's Random draws from std::rand, so this seed makes the ten trials repeatable.
  std::srand(9);
  for (int trial = 0; trial < 10; ++trial) {
    const Eigen::VectorXd q = Eigen::VectorXd::Random(5);
    // Joints 2 and 5 are locked at their values in q. In the full model each joint j uses
    // coordinate j - 1, so the reduced configuration keeps q(0), q(2) and q(3).
    const rigid::Models reduced = rigid::build_reduced_model(full.model, full.geometry_model, {2, 5}, q);
    Eigen::VectorXd rq(3);
    rq << q(0), q(2), q(3);
    rigid::Data fd(full.model), rd(reduced.model);
    rigid::GeometryData fg(full.geometry_model), rg(reduced.geometry_model);
    rigid::update_geometry_placements(full.model, fd, full.geometry_model, fg, q);
    rigid::update_geometry_placements(reduced.model, rd, reduced.geometry_model, rg, rq);
    ASSERT_EQ(rg.oMg.size(), fg.oMg.size());
    for (std::size_t i = 0; i < fg.oMg.size(); ++i) {
      EXPECT_EQ(reduced.geometry_model.geometry_objects[i].name, full.geometry_model.geometry_objects[i].name);
      // Every placement in the reduced model must equal the full model's placement at the matching
      // configuration, object by object, with the same names in the same order.
      EXPECT_TRUE(rg.oMg[i].is_approx(fg.oMg[i], 1e-12)) << i;
    }
    EXPECT_EQ(reduced.geometry_model.geometry_objects[7].parent_joint, 0u);  // a_tip hung on the universe
  }
}

TEST(Threads, SharedModelsWithOwnBuffers) {
  // One immutable model pair shared by threads, each with its own Data and GeometryData.
  rigid::Models models = rigid::build_models_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  models.geometry_model.add_all_collision_pairs();
  const rigid::Models& shared = models;
  auto run = [&shared](int seed) {
    std::vector<double> out;
    rigid::Data data(shared.model);
    rigid::GeometryData gd(shared.geometry_model);
    for (int i = 0; i < 50; ++i) {
      // The configuration depends only on seed and step, so a serial run and a threaded run do the
      // same computations.
      const Eigen::VectorXd q = Eigen::VectorXd::Constant(shared.model.nq(), 0.01 * (seed * 50 + i));
      rigid::compute_distances(shared.model, data, shared.geometry_model, gd, q);
      for (const auto& d : gd.distance_results) out.push_back(d.min_distance);
    }
    return out;
  };
  std::vector<std::vector<double>> serial, parallel(4);
  for (int t = 0; t < 4; ++t) serial.push_back(run(t));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { parallel[t] = run(t); });
  for (auto& th : threads) th.join();
  // Exact equality holds only if the shared models are read and never written, since each thread's
  // buffers are its own.
  EXPECT_EQ(parallel, serial);
}

namespace {

// Real-time and pool threads are often given 64 KiB of stack. AddressSanitizer's redzones
// make every frame several times larger, so that build gets four times as much.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSmallStack = 256 * 1024;
#else
constexpr std::size_t kSmallStack = 64 * 1024;
#endif

// Runs `work` on a new thread with a stack of `bytes` and waits for it.
void run_with_stack(std::size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // Requests below PTHREAD_STACK_MIN would be refused, so the size is raised to that floor.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::max<std::size_t>(bytes, PTHREAD_STACK_MIN)), 0);
  pthread_t thread;
  // A captureless lambda converts to the function pointer that pthread_create takes. The
  // const_cast only fits the void* argument, and `work` outlives the thread because the join below
  // waits for it.
  const auto start = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  const int made = pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(made, 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace

TEST(Threads, OverlappingShapesOnASmallStack) {
  // A box, a cylinder and a hull on the three bodies, all at the origin: their depths (the
  // distances, collisions at a negative margin, the prepared query) answer on a thread with
  // a 64 KiB stack as on this one.
  rigid::Models m = rigid::build_models_from_urdf(rigid_test::fixture("sphere_pairs.urdf"));
  // The eight corners of a box, off-centre on each axis, are the hull's points. Convex holds them
  // through a shared_ptr.
  auto corners = std::make_shared<std::vector<Eigen::Vector3d>>();
  for (const double x : {-0.06, 0.07}) {
    for (const double y : {-0.05, 0.08}) {
      for (const double z : {-0.09, 0.04}) corners->emplace_back(x, y, z);
    }
  }
  m.geometry_model.add_geometry_object(rigid::GeometryObject("hull", 0, 0, rigid_test::pose(0, 0, 0.01, 0.3), rigid::Convex{corners}));
  m.geometry_model.add_geometry_object(rigid::GeometryObject("box", 1, 0, rigid_test::pose(0, 0, 0, 0, 0.4), rigid::Box{Eigen::Vector3d(0.2, 0.15, 0.1)}));
  m.geometry_model.add_geometry_object(rigid::GeometryObject("cylinder", 2, 0, rigid_test::pose(0.01, 0, 0, 0.2, 0, 0.5), rigid::Cylinder{0.08, 0.3}));
  m.geometry_model.add_all_collision_pairs();
  // Both slides at -0.3 put the centres of a and b on the base's origin, so every shape overlaps
  // every other.
  const Eigen::Vector2d q(-0.3, -0.3);  // a and b at the base's origin
  // With a negative margin, only pairs that overlap by more than 0.001 count as collisions, so the
  // answers go through the penetration depth and not just a yes or no.
  const double margin = -0.001;

  struct Answers {
    bool collides = false, query_collides = false;
    std::vector<double> distances;
    std::vector<Eigen::Vector3d> normals;
  };
  const auto answer = [&] {
    Answers out;
    rigid::Data data(m.model);
    rigid::GeometryData gd(m.geometry_model);
    gd.set_security_margins(margin);
    out.collides = rigid::compute_collisions(m.model, data, m.geometry_model, gd, q);
    rigid::compute_distances(m.model, data, m.geometry_model, gd, q);
    for (const rigid::DistanceResult& d : gd.distance_results) {
      out.distances.push_back(d.min_distance);
      out.normals.push_back(d.normal);
    }
    rigid::CollisionQuery query(m.model, m.geometry_model, gd, margin);
    out.query_collides = query.collides(q);
    return out;
  };
  const Answers here = answer();
  EXPECT_TRUE(here.collides);
  EXPECT_TRUE(here.query_collides);
  // Only pairs of the added shapes count: hull-box, hull-cylinder and box-cylinder. Each of these
  // joins different joints, and the expected three must each overlap by more than 0.01.
  int deep = 0;  // pairs of the added shapes, which take the depth path
  for (std::size_t p = 0; p < m.geometry_model.npairs(); ++p) {
    const rigid::CollisionPair& pair = m.geometry_model.collision_pairs[p];
    deep += !std::holds_alternative<rigid::Sphere>(m.geometry_model.geometry_objects[pair.first].shape()) &&
            !std::holds_alternative<rigid::Sphere>(m.geometry_model.geometry_objects[pair.second].shape()) &&
            here.distances[p] < -0.01;
  }
  EXPECT_EQ(deep, 3);

  Answers small;
  // The same work runs on a thread with the small stack, and its distances and normals must match
  // this thread's exactly.
  run_with_stack(kSmallStack, [&] { small = answer(); });
  EXPECT_EQ(small.collides, here.collides);
  EXPECT_EQ(small.query_collides, here.query_collides);
  EXPECT_EQ(small.distances, here.distances);
  EXPECT_EQ(small.normals, here.normals);
}
