/*
 * Tests the obstacle-aware Pink IK solver on an arms-only orun_1 robot. Every solver shares one
 * robot handle, and adding an obstacle grows that handle's collision model in place: each object
 * of the obstacle file becomes geometry named from the obstacle's prefix, paired with every robot
 * object but with no obstacle object, and the handle's obstacle table records the prefix. The
 * tests cover pair counts, exact prefix lookup, placement on moves, orientation forms,
 * all-or-nothing refusal of bad records and files, collision avoidance over repeated solve steps,
 * and solvers built earlier on the same handle (directly or through MotionManager) stepping with
 * pairs added later.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ext_ik.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "error_text.hpp"
#include "test_robots.hpp"

namespace plenix::ik {
namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Eigen::Vector4d;
using Eigen::VectorXd;
using ::testing::HasSubstr;
using testing::error_text;
namespace rigid = platform::rigid;

// box.urdf gives one collision object and two_objects.urdf gives two, as the geometry counts below
// show.
const std::string kBox = testing::fixture("obstacles/box.urdf");
const std::string kTwoObjects = testing::fixture("obstacles/two_objects.urdf");

// Flattens a JointMap in its iteration order; the tests compare the result with q vectors, which
// needs that order to match q's layout.
VectorXd values(const JointMap& map) {
  VectorXd q(static_cast<Eigen::Index>(map.size()));
  Eigen::Index i = 0;
  for (const auto& entry : map) q(i++) = entry.second;
  return q;
}

// Geometry names in index order, so two models can be compared object by object.
std::vector<std::string> names(const rigid::GeometryModel& g) {
  std::vector<std::string> out;
  for (const auto& o : g.geometry_objects) out.push_back(o.name);
  return out;
}

// orun_1 with only the arms free, elbows bent: hands in front of the body, apart.
class ExtTest : public ::testing::Test {
 protected:
  // robot_objects_ and robot_pairs_ are read before any solver exists, so they count only the
  // robot's own objects and pairs; every expected count after adding obstacles is built on these
  // baselines.
  ExtTest() : robot_(testing::arms_only("orun_1")), robot_objects_(robot_->collision_model->ngeoms()) {
    q0_ = VectorXd::Zero(robot_->nq());
    q0_(utils::get_q_idx_from_joint_name(*robot_, "L_arm_j4")) = -1.2;
    q0_(utils::get_q_idx_from_joint_name(*robot_, "R_arm_j4")) = -1.2;
    robot_pairs_ = robot_->collision_model->npairs();
  }

  // Each call builds a new solver on the shared robot_ handle; listed obstacles are loaded during
  // construction, so the model has already grown when this returns. An empty list keeps the
  // record's default.
  std::unique_ptr<LocalPinkExtIKSolver> solver(std::vector<configs::ObstacleDescription> obstacles = {}) {
    auto config = std::make_shared<configs::LocalPinkExtIKConfig>();
    if (!obstacles.empty()) config->external_obstacles = std::move(obstacles);
    return std::make_unique<LocalPinkExtIKSolver>(robot_, config, q0_);
  }

  // World placement of a geometry object found by name in the shared model; moves of obstacles
  // show up here directly.
  const rigid::SE3& placement(const std::string& name) const {
    return robot_->collision_model->geometry_objects[robot_->collision_model->get_geometry_id(name)].placement;
  }

  // Templated so it also works on the plain LocalPinkIKSolver used before any obstacle is added.
  template <typename Solver>
  Vector3d hand_of(const Solver& s, const std::string& frame) const {
    return s.configuration().frame_placement(s.configuration().frame_id(frame)).translation();
  }

  Vector3d hand(const LocalPinkExtIKSolver& s, const std::string& frame) const {
    return s.configuration().frame_placement(s.configuration().frame_id(frame)).translation();
  }

  // Shared with every solver a test builds; one test reassigns it per case to start again from a
  // fresh robot.
  std::shared_ptr<utils::RobotWrapper> robot_;
  std::size_t robot_objects_;
  std::size_t robot_pairs_ = 0;
  VectorXd q0_;
};

TEST_F(ExtTest, ObstaclesPairWithRobotObjectsOnly) {
  // No prefix is given, so the obstacle is named obstacle_0, as the geometry names below show.
  auto s = solver({{kTwoObjects, Vector3d(1.0, 0.0, 0.5), std::nullopt, std::nullopt}});
  EXPECT_EQ(s->class_name(), "LocalPinkExtIKSolver");
  const auto& g = *robot_->collision_model;
  EXPECT_EQ(g.ngeoms(), robot_objects_ + 2);
  // Pairs grow by one per robot object per obstacle object: with two objects that is 2 *
  // robot_objects_, e.g. 40 new pairs for 20 robot objects.
  EXPECT_EQ(g.npairs(), robot_pairs_ + 2 * robot_objects_);
  EXPECT_EQ(names(g)[robot_objects_], "obstacle_0_base_0");
  EXPECT_EQ(names(g)[robot_objects_ + 1], "obstacle_0_base_1");
  // The file's two objects are not paired with each other.
  EXPECT_FALSE(g.exist_collision_pair({robot_objects_, robot_objects_ + 1}));

  // A second obstacle pairs with the robot, not with the first obstacle.
  s->add_external_obstacle(kBox, Vector3d(1.0, 0.5, 0.5), std::nullopt, "box");
  // One more object adds exactly robot_objects_ pairs, so the box is paired with robot objects
  // only.
  EXPECT_EQ(g.npairs(), robot_pairs_ + 3 * robot_objects_);
  for (rigid::GeometryIndex i : {robot_objects_, robot_objects_ + 1}) {
    EXPECT_FALSE(g.exist_collision_pair({i, robot_objects_ + 2}));
  }
  // The handle's buffers, the solver's configuration and its barrier follow the new pairs.
  EXPECT_NO_THROW(robot_->collision_data->check(g));
  EXPECT_EQ(s->configuration().num_collision_pairs(), g.npairs());
  // The first barrier's dimension is the pair count, capped at 300.
  EXPECT_EQ(s->barriers().at(0)->dimension(s->configuration()),
            static_cast<Eigen::Index>(std::min<std::size_t>(300, g.npairs())));
  // "box" sorts before "obstacle_0", so this expected order shows the table keeps insertion order.
  EXPECT_EQ(robot_->obstacles.keys(), (std::vector<std::string>{"obstacle_0", "box"}));
}

// The prefixes nest as strings ("box" and "box_2", "obstacle" and "obstacle_0"), so a move must
// match the obstacle name exactly, not by the start of geometry names.
TEST_F(ExtTest, PrefixesThatNestAreDifferentObstacles) {
  auto s = solver();
  s->add_external_obstacle(kBox, Vector3d(1.0, 0.0, 0.5), std::nullopt, "box");
  s->add_external_obstacle(kBox, Vector3d(1.0, 0.3, 0.5), std::nullopt, "box_2");
  s->add_external_obstacle(kBox, Vector3d(1.0, 0.6, 0.5), std::nullopt, "obstacle_0");
  s->add_external_obstacle(kBox, Vector3d(1.0, 0.9, 0.5), std::nullopt, "obstacle");
  EXPECT_EQ(robot_->collision_model->ngeoms(), robot_objects_ + 4);
  EXPECT_EQ(robot_->collision_model->npairs(), robot_pairs_ + 4 * robot_objects_);

  // Moving "box" must touch box_box_0 only; box_2_box_0 also starts with "box_" and must stay at y
  // 0.3.
  ASSERT_TRUE(s->update_obstacle_position("box", Vector3d(2.0, 0.0, 0.5)));
  EXPECT_TRUE(placement("box_box_0").translation().isApprox(Vector3d(2.0, 0.0, 0.5)));
  EXPECT_TRUE(placement("box_2_box_0").translation().isApprox(Vector3d(1.0, 0.3, 0.5)));
  // "obstacle" must not match obstacle_0_box_0, whose name also begins with "obstacle_".
  ASSERT_TRUE(s->update_obstacle_position("obstacle", Vector3d(2.0, 0.9, 0.5)));
  EXPECT_TRUE(placement("obstacle_0_box_0").translation().isApprox(Vector3d(1.0, 0.6, 0.5)));

  // A name that exists already is refused before anything changes.
  const std::size_t before = robot_->collision_model->ngeoms();
  // With the table entry gone, only the existing geometry name can cause the refusal, so the name
  // check reads the collision model.
  robot_->obstacles.erase("box");  // forget the table entry, keep the objects
  EXPECT_THAT(error_text([&] { s->add_external_obstacle(kBox, Vector3d::Zero(), std::nullopt, "box"); }),
              HasSubstr("'box_box_0' already exists"));
  // Refused before any object was added.
  EXPECT_EQ(robot_->collision_model->ngeoms(), before);
}

TEST_F(ExtTest, MovesPlaceTheRootAndKeepEachObjectsOffset) {
  const Matrix3d turn = Eigen::AngleAxisd(0.7, Vector3d::UnitZ()).toRotationMatrix();
  auto s = solver();
  s->add_external_obstacle(kTwoObjects, Vector3d(1.0, 0.0, 0.5), Matrix3d(turn), "pair");
  const rigid::SE3 offset0(Eigen::AngleAxisd(0.5, Vector3d::UnitZ()).toRotationMatrix(), Vector3d(0.1, 0, 0));
  const rigid::SE3 offset1(Matrix3d::Identity(), Vector3d(0, 0.3, 0));
  const rigid::SE3 root(turn, Vector3d(1.0, 0.0, 0.5));
  EXPECT_TRUE(placement("pair_base_0").is_approx(root * offset0));
  EXPECT_TRUE(placement("pair_base_1").is_approx(root * offset1));

  // No orientation: the rotation the obstacle was added with.
  ASSERT_TRUE(s->update_obstacle_position("pair", Vector3d(0.8, 0.2, 0.4), Vector4d(1, 0, 0, 0)));
  ASSERT_TRUE(s->update_obstacle_position("pair", Vector3d(0.9, 0.1, 0.6)));
  const rigid::SE3 moved(turn, Vector3d(0.9, 0.1, 0.6));
  EXPECT_TRUE(placement("pair_base_0").is_approx(moved * offset0));
  EXPECT_TRUE(placement("pair_base_1").is_approx(moved * offset1));

  // A second solver re-adding the same record does not shift it; without an orientation of
  // its own it keeps the obstacle's current rotation.
  const std::size_t pairs = robot_->collision_model->npairs();
  // Same prefix from a new solver: the obstacle already stands on the handle, so no objects or
  // pairs are added, and with no orientation in the record the current rotation turn is kept
  // instead of identity.
  auto second = solver({{kTwoObjects, Vector3d(0.9, 0.1, 0.6), std::nullopt, "pair"}});
  EXPECT_TRUE(placement("pair_base_0").is_approx(moved * offset0));
  EXPECT_TRUE(placement("pair_base_1").is_approx(moved * offset1));
  EXPECT_EQ(robot_->collision_model->npairs(), pairs);
  // The second solver's configuration counts all pairs already on the handle.
  EXPECT_EQ(second->configuration().num_collision_pairs(), pairs);

  // Unknown to this solver: a warning and false.
  ScopedLogCapture log;
  EXPECT_FALSE(second->update_obstacle_position("nothing", Vector3d::Zero()));
  EXPECT_TRUE(log.contains("Obstacle 'nothing' not found or no URDF path stored"));
}

TEST_F(ExtTest, OrientationForms) {
  struct Case {
    const char* what;
    std::optional<utils::RotationInput> orientation;
    std::optional<Matrix3d> rotation;  // none: an error
    std::string message;
  };
  // sheared adds 1e-3 to one off-diagonal entry, so it is no longer orthonormal.
  const Matrix3d quarter = Eigen::AngleAxisd(M_PI_2, Vector3d::UnitZ()).toRotationMatrix();
  Matrix3d sheared = quarter;
  sheared(0, 1) += 1e-3;
  // Quaternion (2, 0, 0, 2) is normalised and read w first, giving a quarter turn about z; three
  // values, a zero quaternion and a non-rotation matrix are refused.
  const std::vector<Case> cases = {
      {"none", std::nullopt, Matrix3d::Identity(), ""},
      {"quaternion, normalised", Vector4d(2, 0, 0, 2), quarter, ""},
      {"matrix", Matrix3d(quarter), quarter, ""},
      {"three values", Vector3d(0, 0, 1), std::nullopt,
       "Invalid orientation shape: (3,). Expected (3,3) for rotation matrix or (4,) for quaternion"},
      {"zero quaternion", Vector4d(0, 0, 0, 0), std::nullopt, "Invalid orientation: a quaternion must be finite and non-zero"},
      {"not a rotation", Matrix3d(sheared), std::nullopt, "Invalid orientation: the 3x3 matrix is not a rotation"},
  };
  auto s = solver();
  const std::size_t objects = robot_->collision_model->ngeoms();
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh prefix o0, o1, … per case keeps successful adds apart; only the three valid forms
    // add objects, hence objects + 3 below.
    const std::string prefix = "o" + std::to_string(k++);
    const std::string error =
        error_text([&] { s->add_external_obstacle(kBox, Vector3d(1, 0, 0.5), c.orientation, prefix); });
    // A set rotation means the add must succeed and the placed rotation must match within 1e-12.
    if (c.rotation) {
      EXPECT_EQ(error, "<no error>");
      EXPECT_TRUE(placement(prefix + "_box_0").rotation().isApprox(*c.rotation, 1e-12));
    } else {
      EXPECT_EQ(error, c.message);
      // A refused add leaves the prefix in neither the handle's table nor the solver's path map.
      EXPECT_FALSE(robot_->obstacles.contains(prefix));
      EXPECT_FALSE(s->obstacle_urdf_paths().contains(prefix));
    }
  }
  EXPECT_EQ(robot_->collision_model->ngeoms(), objects + 3);
  // A move keeps the Part's shorter text and changes nothing.
  const rigid::SE3 before = placement("o0_box_0");
  EXPECT_EQ(error_text([&] { s->update_obstacle_position("o0", Vector3d::Zero(), Vector3d(0, 0, 1)); }),
            "Invalid orientation shape: (3,)");
  // A NaN position is refused on a move too.
  EXPECT_THAT(error_text([&] { s->update_obstacle_position("o0", Vector3d(NAN, 0, 0)); }),
              HasSubstr("Invalid obstacle position"));
  // Neither refused move changed o0's placement.
  EXPECT_TRUE(placement("o0_box_0").is_approx(before));
}

// Each list puts a valid record before a bad one at index 1, so loading "good" and failing
// afterwards would show as leftover geometry.
TEST_F(ExtTest, ABadRecordListChangesNothing) {
  const configs::ObstacleDescription good{kBox, Vector3d(1, 0, 0.5), std::nullopt, "good"};
  struct Case {
    const char* what;
    configs::ObstacleDescription bad;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no path", {std::nullopt, Vector3d(1, 0, 0.5), std::nullopt, std::nullopt},
       "Obstacle at index 1 missing required 'urdf_path' key"},
      {"no position", {kBox, std::nullopt, std::nullopt, std::nullopt},
       "Obstacle at index 1 missing required 'position' key"},
      {"missing file", {"/nonexistent/box.urdf", Vector3d::Zero(), std::nullopt, std::nullopt},
       "Obstacle URDF not found: /nonexistent/box.urdf"},
      {"bad orientation", {kBox, Vector3d::Zero(), Vector3d(0, 0, 1), std::nullopt},
       "Invalid orientation shape: (3,). Expected (3,3) for rotation matrix or (4,) for quaternion"},
      {"non-finite position", {kBox, Vector3d(0, NAN, 0), std::nullopt, std::nullopt}, "Invalid obstacle position"},
  };
  // Copy of the whole model before any solver exists, the reference for every case.
  const rigid::GeometryModel before = *robot_->collision_model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // solver() builds and drops the solver; only the thrown message matters, matched as a
    // substring.
    EXPECT_THAT(error_text([&] { solver({good, c.bad}); }), HasSubstr(c.message));
    EXPECT_EQ(names(*robot_->collision_model), names(before));
    EXPECT_EQ(robot_->collision_model->collision_pairs, before.collision_pairs);
    EXPECT_TRUE(robot_->obstacles.empty());
  }
}

// Each file must fail inside add_external_obstacle with the library's RuntimeError, its text
// naming the problem or the offending mesh file.
TEST_F(ExtTest, HostileObstacleFilesGiveLibraryErrorsAndChangeNothing) {
  struct Case {
    const char* what;
    std::string urdf;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"malformed XML", testing::fixture("hostile/latin1.yaml"), "malformed XML"},
      {"sphere of radius 1e200", testing::fixture("hostile/sphere_r1e200.urdf"), "is not a size in (0, 1000] m"},
      {"mesh scaled by 1e300", testing::fixture("hostile/mesh_scale_1e300.urdf"), "tetra.ply"},
      {"mesh of 500 km", testing::fixture("hostile/mesh_cube_500km.urdf"), "cube_500km.obj"},
      {"mesh that crashes its importer", testing::fixture("hostile/mesh_self_instance.urdf"), "self_instance.dae"},
  };
  auto s = solver();
  // Taken after the empty solver is built, so only obstacle objects could differ.
  const rigid::GeometryModel before = *robot_->collision_model;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      s->add_external_obstacle(c.urdf, Vector3d(1, 0, 0.5));
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // The engine's own error is kept as the cause.
      EXPECT_THROW(std::rethrow_if_nested(e), std::runtime_error);
    }
    EXPECT_EQ(names(*robot_->collision_model), names(before));
    EXPECT_TRUE(robot_->obstacles.empty());
    // Neither the handle nor the solver keeps any record of the failed file.
    EXPECT_TRUE(s->obstacle_urdf_paths().empty());
  }
  // The same files in a configured list fail the construction alike.
  EXPECT_THROW(solver({{testing::fixture("hostile/mesh_cube_500km.urdf"), Vector3d(1, 0, 0.5), std::nullopt, "big"}}),
               RuntimeError);
}

TEST_F(ExtTest, ThinPlateObstacleIsMeasuredWithoutFailing) {
  auto s = solver();
  s->add_target_frame("L_ee");
  s->add_target_frame("R_ee");
  const Vector3d left = hand(*s, "L_ee");
  // A 1000 m x 1000 m wall 1 mm thick, 15 cm in front of the hand (its thin axis along x).
  const Vector3d plate_at = left + Vector3d(0.15, 0.0, 0.0);
  // Quaternion (√½, 0, √½, 0), w first, is a quarter turn about y.
  s->add_external_obstacle(testing::fixture("hostile/mesh_thin_plate.urdf"), plate_at,
                           Vector4d(std::sqrt(0.5), 0.0, std::sqrt(0.5), 0.0), "plate");
  TargetPoseMap targets;
  for (const char* frame : {"L_ee", "R_ee"}) {
    targets.insert_or_assign(frame, s->configuration().frame_placement(s->configuration().frame_id(frame)).to_homogeneous());
  }
  // Only the left target moves, 0.1 past the plate; the right target stays at its current pose.
  targets.at("L_ee").topRightCorner<3, 1>() = plate_at + Vector3d(0.1, 0, 0);  // beyond the wall
  double farthest = left.x();
  // Thirty steps, each checked collision-free at zero margin; set_joint_pos feeds the result back
  // as the next start.
  for (int step = 0; step < 30; ++step) {
    const IKResult r = s->solve_ik({.target_pose_dict = targets});
    const VectorXd q = values(*r.joint_positions);
    ASSERT_FALSE(utils::check_collisions_at_state(*robot_, q, 0.0, false).is_collision_present) << "step " << step;
    s->set_joint_pos(q);
    farthest = std::max(farthest, hand(*s, "L_ee").x());
  }
  EXPECT_GT(farthest, left.x() + 0.01);  // it moved towards the wall
  EXPECT_LT(farthest, plate_at.x());     // and stayed in front of it

  // The wall moved through the hand: measured in penetration, the step is flagged.
  ASSERT_TRUE(s->update_obstacle_position("plate", hand(*s, "L_ee")));
  EXPECT_TRUE(s->solve_ik({.target_pose_dict = targets}).in_collision);
  const auto check = utils::check_collisions_at_state(*robot_, s->configuration().q(), 0.0, false);
  ASSERT_TRUE(check.is_collision_present);
  // Even against a 1000 m plate, distances must be finite negative penetrations shallower than
  // 0.2.
  for (const double d : check.colliding_distances) EXPECT_TRUE(std::isfinite(d) && d < 0.0 && d > -0.2) << d;
}

// With collision_margin 5.0 the obstacle-aware solver only logs a warning naming pair 0, while the
// plain Pink solver refuses the same start with InvalidArgumentError.
TEST_F(ExtTest, StartMarginCheckOnlyWarns) {
  auto config = std::make_shared<configs::LocalPinkExtIKConfig>();
  config->collision_margin = 5.0;  // every pair is closer than this
  ScopedLogCapture log;
  EXPECT_NO_THROW(LocalPinkExtIKSolver(robot_, config, q0_));
  EXPECT_TRUE(log.contains("Collision barrier d_min (5.0) is too large for collision pair 0. Links '"));
  auto pink = std::make_shared<configs::LocalPinkIKConfig>();
  pink->collision_margin = 5.0;
  EXPECT_THROW(LocalPinkIKSolver(robot_, pink, q0_), InvalidArgumentError);
}

TEST_F(ExtTest, HandDrivenIntoABoxNeverAcceptsACollision) {
  // Built before the box exists, to check later that it sees the box added through s.
  auto before_box = std::make_unique<LocalPinkIKSolver>(robot_, std::make_shared<configs::LocalPinkIKConfig>(), q0_);
  auto s = solver();
  s->add_target_frame("L_ee");
  s->add_target_frame("R_ee");
  const Vector3d left = hand(*s, "L_ee");
  const Vector3d box_at = left + Vector3d(0.12, 0.0, 0.0);
  s->add_external_obstacle(kBox, box_at, std::nullopt, "box");
  const std::size_t pairs = robot_->collision_model->npairs();
  // One box object adds one pair per robot object.
  ASSERT_EQ(pairs, robot_pairs_ + robot_objects_);

  TargetPoseMap targets;
  for (const char* frame : {"L_ee", "R_ee"}) {
    targets.insert_or_assign(frame, s->configuration().frame_placement(s->configuration().frame_id(frame)).to_homogeneous());
  }
  targets.at("L_ee").topRightCorner<3, 1>() = box_at;  // the box's centre
  // Starts at 0.12, the hand's first distance to the box centre.
  double closest = (left - box_at).norm();
  for (int step = 0; step < 60; ++step) {
    const IKResult r = s->solve_ik({.target_pose_dict = targets});
    const VectorXd q = values(*r.joint_positions);
    const auto check = utils::check_collisions_at_state(*robot_, q, 0.0, false);
    ASSERT_FALSE(check.is_collision_present) << "step " << step;
    s->set_joint_pos(q);
    closest = std::min(closest, (hand(*s, "L_ee") - box_at).norm());
  }
  EXPECT_LT(closest, 0.1);   // it got close
  EXPECT_GT(closest, 0.05);  // but not inside the 10 cm box

  // Moved away: the next step is accepted and the pair count is unchanged.
  ASSERT_TRUE(s->update_obstacle_position("box", Vector3d(3.0, 0.0, 0.0)));
  EXPECT_EQ(robot_->collision_model->npairs(), pairs);
  const VectorXd current = s->configuration().q();
  const IKResult r = s->solve_ik({.target_pose_dict = targets});
  EXPECT_FALSE(r.in_collision);
  // The accepted step must change the joints.
  EXPECT_FALSE(values(*r.joint_positions).isApprox(current));

  // Solvers built before and after the box see it where it stands.
  ASSERT_TRUE(s->update_obstacle_position("box", hand(*s, "R_ee")));
  // Self-collision avoidance is off, yet this solver still counts every pair, obstacle pairs
  // included, and reports the collision.
  auto after_box = std::make_unique<LocalPinkIKSolver>(
      robot_, [] { auto c = std::make_shared<configs::LocalPinkIKConfig>(); c->avoid_self_collisions = false; return c; }(),
      s->configuration().q());
  EXPECT_EQ(after_box->configuration().num_collision_pairs(), pairs);
  EXPECT_TRUE(after_box->solve_ik().in_collision);
  // Given s's q, the solver built before the box also reports collision, so it uses the pairs
  // added after it was built.
  before_box->set_joint_pos(s->configuration().q());
  EXPECT_EQ(before_box->configuration().num_collision_pairs(), pairs);
  EXPECT_TRUE(before_box->solve_ik().in_collision);
}

// Obstacles added through one solver grow the handle's collision model in place; a solver
// built earlier on the same handle must step with the new pairs, not past its old buffers.
TEST_F(ExtTest, SolversBuiltBeforeAnObstacleStepWithIt) {
  struct Case {
    const char* what;
    int boxes;
  };
  // One box keeps the pair count below the barrier's 300; forty take it past.
  for (const Case c : {Case{"one box", 1}, Case{"forty boxes", 40}}) {
    SCOPED_TRACE(c.what);
    // A fresh robot per case, so pair counts start again from robot_pairs_.
    robot_ = testing::arms_only("orun_1");
    auto earlier = std::make_unique<LocalPinkIKSolver>(robot_, std::make_shared<configs::LocalPinkIKConfig>(), q0_);
    earlier->add_target_frame("L_ee");
    earlier->add_target_frame("R_ee");
    TargetPoseMap targets;
    for (const char* frame : {"L_ee", "R_ee"}) {
      targets.insert_or_assign(
          frame, earlier->configuration().frame_placement(earlier->configuration().frame_id(frame)).to_homogeneous());
    }
    // The left target moves 5 cm along x; step_before is the joint change with no obstacles, the
    // reference for the step after.
    targets.at("L_ee")(0, 3) += 0.05;
    const VectorXd step_before = values(*earlier->solve_ik({.target_pose_dict = targets}).joint_positions) - q0_;
    ASSERT_GT(step_before.norm(), 0.01);

    // The boxes stand 0.4 m and more in front of the left hand: far from every step.
    const Vector3d left = hand_of(*earlier, "L_ee");
    std::vector<configs::ObstacleDescription> boxes;
    // i % 5 steps x by 0.15, i / 5 % 4 steps y and i / 20 steps z; 40 boxes fill a 5 × 4 × 2 grid,
    // e.g. i = 27 sits at (0.7, 0.15, 0.15) from the hand.
    for (int i = 0; i < c.boxes; ++i) {
      boxes.push_back({kBox, left + Vector3d(0.4 + 0.15 * (i % 5), 0.15 * (i / 5 % 4), 0.15 * (i / 20)), std::nullopt,
                       "box" + std::to_string(i)});
    }
    // The solver is dropped at once; only its growth of the shared model matters.
    solver(boxes);
    const std::size_t pairs = robot_->collision_model->npairs();
    ASSERT_EQ(pairs, robot_pairs_ + c.boxes * robot_objects_);

    ScopedLogCapture log;
    const IKResult result = earlier->solve_ik({.target_pose_dict = targets});
    EXPECT_FALSE(log.contains("Solver unable to solve for target(s)"));
    EXPECT_FALSE(result.in_collision);
    // Distant boxes must not change the step by more than 1e-3.
    EXPECT_TRUE((values(*result.joint_positions) - q0_).isApprox(step_before, 1e-3));
    EXPECT_TRUE(earlier->configuration().collision_data_current());
    // The earlier solver's distance buffers now hold one result per pair.
    EXPECT_EQ(earlier->configuration().collision_data().distance_results.size(), pairs);
    EXPECT_EQ(earlier->barriers().at(0)->dimension(earlier->configuration()),
              static_cast<Eigen::Index>(std::min<std::size_t>(300, pairs)));
  }
}

// The same through the manager alone: a "pink_ext" request with an obstacle record, then a
// "pink" request on the manager's own solver, which was built before the obstacle.
TEST(ExtManager, APinkRequestAfterAPinkExtRequestStillSteps) {
  // Only local IK is set up; all other components are off.
  MotionManager mm({.robot_type = "orun_1",
                    .init_global_ik = false,
                    .init_planner = false,
                    .init_trajectory_generator = false,
                    .init_trajectory_smoother = false,
                    .init_visualizer = false});
  TargetPositionMap offsets;
  offsets.insert_or_assign("L_ee", Vector3d(0.05, 0.0, 0.0));
  offsets.insert_or_assign("R_ee", Vector3d::Zero());
  const VectorXd start = mm.get_joint_pos();
  // Relative targets: the left hand moves 5 cm along x and the right stays put.
  const VectorXd step_before = values(*mm.ik({.target_pos = offsets, .relative = true, .type = "pink"}).joint_positions) - start;
  ASSERT_GT(step_before.norm(), 0.01);

  auto record = std::make_shared<configs::LocalPinkExtIKConfig>();
  const Vector3d left = mm.fk({"L_ee"}).at("L_ee").translation();
  record->external_obstacles = {{{kBox, left + Vector3d(0.4, 0.0, 0.0), std::nullopt, "box"}}};
  // The result is ignored; this request matters only because it loads the box, 0.4 ahead of the
  // left hand, onto the manager's robot.
  mm.ik({.target_pos = offsets, .relative = true, .type = "pink_ext", .custom_config = record});

  ScopedLogCapture log;
  const IKResult after = mm.ik({.target_pos = offsets, .relative = true, .type = "pink"});
  EXPECT_FALSE(log.contains("Solver unable to solve for target(s)"));
  // The box is far away, so the step must match the one from before it was added, within 1e-3.
  EXPECT_TRUE((values(*after.joint_positions) - start).isApprox(step_before, 1e-3));
}

}  // namespace
}  // namespace plenix::ik
