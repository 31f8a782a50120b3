/*
 * Tests check_collisions_at_state, SelfCollisionQuery and print_collision_pairs on the slider_arm
 * fixture, whose configurations come from q_of. Expected distances follow from the fixture
 * geometry described by arm_1_gap. The tests cover which pairs are reported, with what signed
 * distances, under padding and early stop. They check that a non-finite padding or a wrong-sized
 * configuration is refused without touching the handle's requests. They check that the prepared
 * query agrees with the full check while leaving the handle's buffers and placements alone, and
 * the order of errors when the data, collision model or model is missing.
 */
#include "plenix/utils/collision_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/fk/fk.hpp"
#include "fixtures.hpp"

namespace plenix::utils {
namespace {

using ::testing::ElementsAre;
using testing::q_of;
using testing::slider_arm;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// With the arm slid by s, torso_0 and arm_0 are 0.1 + s apart, torso_0 and arm_1
// hypot(0.3 + s, 0.05) - 0.2 apart; the hand is always far away.
double arm_1_gap(double slide) { return std::hypot(0.3 + slide, 0.05) - 0.2; }

// colliding lists the expected pairs in the order the result reports them.
struct PaddingCase {
  double slide;
  double padding;
  bool stop_at_first;
  Pairs colliding;
};

TEST(CheckCollisions, ReportsCollidingPairsWithTheirSignedDistances) {
  const Pairs both = {{"torso_0", "arm_0"}, {"torso_0", "arm_1"}};
  // At slide −0.09 the arm_0 gap is 0.01 and the arm_1 gap is hypot(0.21, 0.05) − 0.2 ≈ 0.0159. A
  // padding of 0.02 exceeds both; 0.012 exceeds only the first. At −0.15 the gaps are −0.05 and ≈
  // −0.042, and early stop keeps only the first pair.
  const PaddingCase cases[] = {
      {0.2, 0.0, true, {}},
      {0.2, 0.0, false, {}},
      {-0.09, 0.0, false, {}},     // 0.01 apart
      {-0.09, 0.02, false, both},  // closer than the padding
      {-0.09, 0.012, false, {{"torso_0", "arm_0"}}},
      {-0.15, 0.0, false, both},  // overlapping
      {-0.15, 0.0, true, {{"torso_0", "arm_0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("slide " + std::to_string(c.slide) + " padding " + std::to_string(c.padding));
    auto robot = slider_arm();
    const CollisionCheckResult result = check_collisions_at_state(*robot, q_of(c.slide), c.padding, c.stop_at_first);
    EXPECT_EQ(result.is_collision_present, !c.colliding.empty());
    EXPECT_EQ(result.colliding_links, c.colliding);
    ASSERT_EQ(result.colliding_distances.size(), c.colliding.size());
    if (!c.colliding.empty()) {
      // The reported distance is the plain geometric one, not reduced by the padding: slide −0.09
      // with padding 0.02 still reports 0.01.
      EXPECT_NEAR(result.colliding_distances[0], 0.1 + c.slide, 1e-12);
    }
    if (c.colliding.size() > 1) {
      EXPECT_NEAR(result.colliding_distances[1], arm_1_gap(c.slide), 1e-12);
    }
    // After a call, the padding stays on every request as its security margin.
    for (const auto& request : robot->collision_data->collision_requests)
      EXPECT_EQ(request.security_margin, c.padding);
  }
}

// A negative padding lets geometries overlap by that much; a padding that is not a number
// or not finite is refused before anything changes (NaN used to answer "no collision").
TEST(CheckCollisions, PaddingMustBeFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto robot = slider_arm();
  // torso_0 and arm_0 overlap by 0.05 at slide -0.15.
  EXPECT_TRUE(check_collisions_at_state(*robot, q_of(-0.15), -0.04).is_collision_present);
  EXPECT_FALSE(check_collisions_at_state(*robot, q_of(-0.15), -0.06).is_collision_present);
  // Sets every margin to 0.01, so the loop can show that refused paddings left it unchanged.
  check_collisions_at_state(*robot, q_of(-0.15), 0.01, false);
  const struct {
    double padding;
    const char* message;
  } cases[] = {{nan, "distance_padding must be finite, got nan."},
               {-inf, "distance_padding must be finite, got -inf."},
               {inf, "distance_padding must be finite, got inf."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      check_collisions_at_state(*robot, q_of(-0.15), c.padding, false);
      ADD_FAILURE() << "no error";
    } catch (const InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The constructor refuses the same paddings.
    EXPECT_THROW(SelfCollisionQuery(*robot, c.padding), InvalidArgumentError);
    for (const auto& request : robot->collision_data->collision_requests) EXPECT_EQ(request.security_margin, 0.01);
  }
}

// The prepared query gives the flag of check_collisions_at_state and leaves the handle's
// buffers as they were.
TEST(SelfCollisionQuery, AnswersAsTheCollisionCheckWithoutTouchingTheHandle) {
  auto robot = slider_arm();
  // Leaves known results and margins on the handle, to compare against after the queries.
  check_collisions_at_state(*robot, q_of(-0.15), 0.01, false);
  auto verdicts = [&] {
    std::vector<bool> out;
    for (const auto& r : robot->collision_data->collision_results) out.push_back(r.is_collision());
    return out;
  };
  const std::vector<bool> results = verdicts();
  const auto joint_placement = robot->data->oMi[1];
  auto reference = slider_arm();  // the checks to compare with write into their own handle
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> slide(-0.3, 0.3), angle(-1.5, 1.5);
  // Three paddings, 200 random configurations each. Requiring between 10 and 190 hits ensures both
  // answers are compared. ASSERT stops at the first disagreement.
  for (const double padding : {0.0, 0.02, -0.01}) {
    SelfCollisionQuery query(*robot, padding);
    int hits = 0;
    for (int i = 0; i < 200; ++i) {
      const Eigen::VectorXd q = q_of(slide(rng), angle(rng), angle(rng));
      const bool collides = query.collides(q);
      hits += collides;
      ASSERT_EQ(collides, check_collisions_at_state(*reference, q, padding).is_collision_present) << q.transpose();
    }
    EXPECT_GT(hits, 10);
    EXPECT_LT(hits, 190);
  }
  // The handle's results, joint placement and margins are all as they were before the queries.
  EXPECT_EQ(verdicts(), results);
  EXPECT_TRUE(robot->data->oMi[1].is_approx(joint_placement));
  for (const auto& request : robot->collision_data->collision_requests) EXPECT_EQ(request.security_margin, 0.01);

  SelfCollisionQuery query(*robot, 0.0);
  // A NaN entry and a two-entry configuration are both refused.
  EXPECT_THROW(query.collides(q_of(std::numeric_limits<double>::quiet_NaN())), InvalidArgumentError);
  EXPECT_THROW(query.collides(Eigen::Vector2d::Zero()), InvalidArgumentError);
}

TEST(CheckCollisions, EarlyStopForgetsPairsFromEarlierCalls) {
  auto robot = slider_arm();
  check_collisions_at_state(*robot, q_of(-0.15), 0.0, false);
  // Early stop reports only the first pair, with nothing carried over from the full check just
  // before.
  const CollisionCheckResult result = check_collisions_at_state(*robot, q_of(-0.15), 0.0, true);
  EXPECT_EQ(result.colliding_links, (Pairs{{"torso_0", "arm_0"}}));

  ScopedLogCapture capture;
  // The model has three geometry pairs, but the colliding ones from the last check collapse to one
  // pair of link names.
  print_collision_pairs(*robot);
  EXPECT_THAT(capture.messages(), ElementsAre("Number of collision pairs: 3", "Unique collision pairs:",
                                              "  arm - torso"));
}

TEST(CheckCollisions, DistancesAreThoseOfTheCheckedConfiguration) {
  auto robot = slider_arm();
  check_collisions_at_state(*robot, q_of(-0.19), 0.0, false);
  const CollisionCheckResult later = check_collisions_at_state(*robot, q_of(-0.12), 0.0, false);
  ASSERT_EQ(later.colliding_distances.size(), 2u);
  // Distances come from the second configuration: 0.1 − 0.12 = −0.02, not the value at −0.19.
  EXPECT_NEAR(later.colliding_distances[0], -0.02, 1e-12);
  EXPECT_NEAR(later.colliding_distances[1], arm_1_gap(-0.12), 1e-12);
}

TEST(CheckCollisions, LeavesFramePlacementsAsTheyWere) {
  auto robot = slider_arm();
  // Frame poses at one configuration, then a check at another: the frame placements must be the
  // earlier ones.
  const auto poses = fk::compute_fk(*robot, q_of(0.3, 0.2), {"ee", "arm"});
  check_collisions_at_state(*robot, q_of(-0.15, -0.5), 0.0, false);
  EXPECT_EQ(fk::get_frame_pose(*robot, {"ee", "arm"}), poses);
  // the joint placements are those of the checked configuration
  EXPECT_NEAR(robot->data->oMi[1].translation().x(), 0.15, 1e-12);
}

TEST(CheckCollisions, NoPairsMeansNoCollision) {
  auto robot = slider_arm(false);
  // With no collision pairs, the result equals a default-constructed one.
  EXPECT_EQ(check_collisions_at_state(*robot, q_of(-0.2), 0.0, false), CollisionCheckResult{});
  ScopedLogCapture capture;
  print_collision_pairs(*robot);
  EXPECT_THAT(capture.messages(), ElementsAre("Number of collision pairs: 0", "No collision pairs found"));
}

TEST(CheckCollisions, WrongConfigurationSizeChangesNothing) {
  auto robot = slider_arm();
  check_collisions_at_state(*robot, q_of(-0.15), 0.01, false);
  // A wrong size throws std::invalid_argument and keeps the earlier margins and results.
  EXPECT_THROW(check_collisions_at_state(*robot, Eigen::Vector2d::Zero(), 0.5), std::invalid_argument);
  for (const auto& request : robot->collision_data->collision_requests) EXPECT_EQ(request.security_margin, 0.01);
  EXPECT_TRUE(robot->collision_data->collision_results[0].is_collision());
}

TEST(PrintCollisionPairs, FreshBufferReportsNoPairs) {
  auto robot = slider_arm();
  ScopedLogCapture capture;
  print_collision_pairs(*robot);
  // A fresh handle lists its three pairs but has no stored collisions to report.
  EXPECT_THAT(capture.messages(), ElementsAre("Number of collision pairs: 3", "No collision pairs found"));
}

TEST(CollisionParts, MissingPartsAreReportedInOrder) {
  struct Case {
    bool data, model, geometry;
    const char* message;
  };
  // The cases fix the order of checks: missing collision data is reported first, then a missing
  // collision model, then a missing model. Note that geometry resets collision_model and model
  // resets model.
  const Case cases[] = {
      {false, true, false, "Collision data is not initialized."},
      {false, false, false, "Collision data is not initialized."},
      {true, true, false, "Collision model is not initialized."},
      {true, false, false, "Collision model is not initialized."},
      {true, false, true, "Model is not initialized."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto robot = slider_arm();
    if (!c.data) robot->collision_data.reset();
    if (!c.geometry) robot->collision_model.reset();
    if (!c.model) robot->model.reset();
    // All three entry points must give the same message for each case.
    for (int call = 0; call < 3; ++call) {
      try {
        if (call == 0)
          check_collisions_at_state(*robot, q_of(0.0));
        else if (call == 1)
          print_collision_pairs(*robot);
        else
          SelfCollisionQuery(*robot, 0.0);
        FAIL();
      } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

}  // namespace
}  // namespace plenix::utils
