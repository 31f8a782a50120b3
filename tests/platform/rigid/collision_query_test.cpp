#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/collision_query.hpp"
#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;

namespace {

// Uniform draws within the limits, and configurations a little apart along short motions,
// as a search tests them.
std::vector<Eigen::VectorXd> sample(const rigid::Model& model, std::uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<Eigen::VectorXd> out;
  Eigen::VectorXd q(model.nq());
  while (static_cast<int>(out.size()) < count) {
    for (Eigen::Index i = 0; i < q.size(); ++i) {
      q[i] = std::uniform_real_distribution<double>(model.lower_position_limit[i], model.upper_position_limit[i])(rng);
    }
    Eigen::VectorXd step = Eigen::VectorXd::NullaryExpr(q.size(), [&] { return std::normal_distribution<double>()(rng); });
    step *= 0.02 / step.norm();
    for (int k = 0; k < 4; ++k) out.push_back(q + k * step);
  }
  return out;
}

struct AgreementCase {
  const char* urdf;
  const char* srdf;  // nullptr: every pair but those touching at the zero configuration
  double margin;
};

}  // namespace

// The prepared query answers what compute_collisions answers with the same margin, first
// hit or not, on robots of spheres only and of mixed shapes, with one pair switched off.
TEST(CollisionQuery, AgreesWithComputeCollisions) {
  const AgreementCase cases[] = {
      {"two_arm_torso.urdf", "two_arm_torso.srdf", 0.0},
      {"two_arm_torso.urdf", "two_arm_torso.srdf", 0.02},
      {"two_arm_torso.urdf", "two_arm_torso.srdf", -0.01},
      {"rigid_tree.urdf", nullptr, 0.0},
      {"rigid_tree.urdf", nullptr, 0.01},
  };
  for (const AgreementCase& c : cases) {
    SCOPED_TRACE(std::string(c.urdf) + " margin " + std::to_string(c.margin));
    rigid::Models m = rigid::build_models_from_urdf(rigid_test::fixture(c.urdf));
    m.geometry_model.add_all_collision_pairs();
    rigid::Data data(m.model);
    if (c.srdf) {
      rigid::remove_collision_pairs(m.model, m.geometry_model, rigid_test::fixture(c.srdf));
    } else {
      rigid::GeometryData zero(m.geometry_model);
      rigid::compute_collisions(m.model, data, m.geometry_model, zero, Eigen::VectorXd::Zero(m.model.nq()), false);
      for (std::size_t p = m.geometry_model.npairs(); p-- > 0;) {
        if (zero.collision_results[p].is_collision()) m.geometry_model.remove_collision_pair(m.geometry_model.collision_pairs[p]);
      }
    }
    rigid::GeometryData gd(m.geometry_model);
    gd.set_security_margins(c.margin);
    gd.active_collision_pairs[1] = false;
    rigid::CollisionQuery query(m.model, m.geometry_model, gd, c.margin);
    int hits = 0, misses = 0;
    for (const Eigen::VectorXd& q : sample(m.model, 7, 400)) {
      const bool expected = rigid::compute_collisions(m.model, data, m.geometry_model, gd, q, true);
      ASSERT_EQ(query.collides(q), expected) << q.transpose();
      ++(expected ? hits : misses);
    }
    // Both answers occur, so the comparison covers both.
    EXPECT_GT(hits, 10);
    EXPECT_GT(misses, 10);
  }
}

// Two spheres on different joints that just touch (or come within the margin) collide, as
// they do for compute_collisions, whatever the order of the queries before.
TEST(CollisionQuery, TouchingSpheresOnDifferentJointsCollide) {
  rigid::Models m = rigid::build_models_from_urdf(rigid_test::fixture("sphere_pairs.urdf"));
  m.geometry_model.add_all_collision_pairs();  // (base, a), (base, b), (a, b)
  const rigid::GeometryData gd(m.geometry_model);
  struct Case {
    double slide_a, slide_b, margin;
    bool collides;
  } cases[] = {
      {-0.1, 0.5, 0.0, true},     // a touches base: centres 0.2 apart
      {-0.099, 0.5, 0.0, false},  // 0.001 apart
      {-0.099, 0.5, 0.002, true},
      {0.5, 0.5, 0.0, false},
      {0.5, 0.5, 0.65, true},  // a 0.6 from base
      {0.5, -0.1, 0.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slide_a) + " " + std::to_string(c.slide_b) + " " + std::to_string(c.margin));
    rigid::CollisionQuery query(m.model, m.geometry_model, gd, c.margin);
    EXPECT_FALSE(query.collides(Eigen::Vector2d(0.9, 0.9)));
    EXPECT_EQ(query.collides(Eigen::Vector2d(c.slide_a, c.slide_b)), c.collides);
    EXPECT_EQ(query.collides(Eigen::Vector2d(c.slide_a, c.slide_b)), c.collides);  // after a hit, too
  }
  // A pair switched off in the buffer is not tested.
  rigid::GeometryData without_base_a(m.geometry_model);
  without_base_a.active_collision_pairs[0] = false;
  rigid::CollisionQuery query(m.model, m.geometry_model, without_base_a, 0.0);
  EXPECT_FALSE(query.collides(Eigen::Vector2d(-0.1, 0.5)));
  EXPECT_TRUE(query.collides(Eigen::Vector2d(0.5, -0.1)));
}

TEST(CollisionQuery, RefusesWhatItCannotAnswer) {
  rigid::Models m = rigid::build_models_from_urdf(rigid_test::fixture("sphere_pairs.urdf"));
  m.geometry_model.add_all_collision_pairs();
  const rigid::GeometryData gd(m.geometry_model);
  for (const double margin : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(rigid::CollisionQuery(m.model, m.geometry_model, gd, margin), rigid::InvalidArgumentError) << margin;
  }
  rigid::CollisionQuery query(m.model, m.geometry_model, gd, 0.0);
  EXPECT_THROW(query.collides(Eigen::Vector3d::Zero()), rigid::InvalidArgumentError);
  m.geometry_model.remove_collision_pair({0, 1});  // the buffer no longer fits the model
  EXPECT_THROW(rigid::CollisionQuery(m.model, m.geometry_model, gd, 0.0), rigid::InvalidArgumentError);
}
