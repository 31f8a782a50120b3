// The nine robot types as the motion library uses them: loaded from the catalogue with
// the rigid engine, default joints locked at the initial configuration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/platform/rigid/reduced_model.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::platform {
namespace {

using Eigen::Vector3d;
using Eigen::VectorXd;
using JointValues = std::map<std::string, double>;

// Which hand a type carries; it decides the hand joints that are locked and whether the
// middle-finger tip frames must exist.
enum class Hand { None, Gripper, K7m2 };

// key names the type in the catalogue and in the test names; model is the body it is built on.
struct RobotType {
  std::string key;
  std::string model;
  Hand hand = Hand::None;
  // orun_1u locks a lift and torso flip instead of the torso and wheel joints the other models
  // lock.
  bool upper_body() const { return model == "orun_1u"; }
};

// The key becomes each instance's test-name suffix, and PrintTo makes failure messages show the
// key instead of raw bytes.
std::string name_of(const ::testing::TestParamInfo<RobotType>& info) { return info.param.key; }
void PrintTo(const RobotType& type, std::ostream* os) { *os << type.key; }

// Three models times three hand options gives the nine types.
const std::vector<RobotType> kTypes = {
    {"orun_1", "orun_1", Hand::None},
    {"orun_1_gripper", "orun_1", Hand::Gripper},
    {"orun_1_k7m2", "orun_1", Hand::K7m2},
    {"orun_1u", "orun_1u", Hand::None},
    {"orun_1u_gripper", "orun_1u", Hand::Gripper},
    {"orun_1u_k7m2", "orun_1u", Hand::K7m2},
    {"orun_1p", "orun_1p", Hand::None},
    {"orun_1p_gripper", "orun_1p", Hand::Gripper},
    {"orun_1p_k7m2", "orun_1p", Hand::K7m2},
};

// Left j1..j7, then right j1..j7; the locking test compares the reduced model's joint names with
// this list, so the order matters.
std::vector<std::string> arm_joints() {
  std::vector<std::string> out;
  for (const char* side : {"L", "R"}) {
    for (int i = 1; i <= 7; ++i) out.push_back(std::string(side) + "_arm_j" + std::to_string(i));
  }
  return out;
}

// What each type locks by default: head, torso and base (or lift and torso flip), hand joints.
std::vector<std::string> default_locked_joints(const RobotType& type) {
  std::vector<std::string> out = {"head_j1", "head_j2", "head_j3"};
  if (type.upper_body()) {
    out.insert(out.end(), {"Lift", "torso_flip"});
  } else {
    out.insert(out.end(), {"torso_j1", "torso_j2", "torso_j3", "B_wheel_j1", "R_wheel_j1", "L_wheel_j1", "B_wheel_j2",
                           "R_wheel_j2", "L_wheel_j2"});
  }
  // side is a std::string so that side + "_gripper_j1" concatenates; each side adds 2 gripper
  // joints or 11 hand joints.
  for (const std::string side : {"L", "R"}) {
    if (type.hand == Hand::Gripper) out.insert(out.end(), {side + "_gripper_j1", side + "_gripper_j2"});
    if (type.hand == Hand::K7m2) {
      for (const char* j :
           {"th_j0", "th_j1", "th_j2", "ff_j1", "ff_j2", "mf_j1", "mf_j2", "rf_j1", "rf_j2", "lf_j1", "lf_j2"}) {
        out.push_back(side + "_" + j);
      }
    }
  }
  return out;
}

// Both vectors must hold at least seven values; they are indexed unchecked.
JointValues arms(const std::vector<double>& left, const std::vector<double>& right) {
  JointValues out;
  for (int i = 0; i < 7; ++i) {
    out["L_arm_j" + std::to_string(i + 1)] = left[i];
    out["R_arm_j" + std::to_string(i + 1)] = right[i];
  }
  return out;
}

// map::insert keeps keys already present, so `more` only adds joints not yet in values and never
// overwrites one.
JointValues with(JointValues values, const JointValues& more) {
  values.insert(more.begin(), more.end());
  return values;
}

// Zero, initial and the three benchmark configurations of the type.
std::map<std::string, JointValues> named_configurations(const RobotType& type) {
  // initial moves only j1 of each arm, with opposite signs on the two sides (0.064 and -0.064).
  const JointValues zero = arms(std::vector<double>(7, 0.0), std::vector<double>(7, 0.0));
  const JointValues initial = arms({0.064, -0.0, 0, 0, 0, 0, 0}, {-0.064, 0, 0, 0, 0, 0, 0});
  const JointValues one = arms({0.2, 0.1, 0.0, -0.5, 0.0, 0.1, 0.0}, {-0.2, -0.1, 0.0, -0.5, 0.0, 0.1, 0.0});
  const JointValues two = arms({0.5, 0.3, 0.2, -1.0, 0.1, 0.2, 0.0}, {-0.5, -0.3, -0.2, -1.0, -0.1, 0.2, 0.0});
  // The upper-body model has no torso joints, so its configurations name arm joints only, and
  // benchmark 0 equals initial there; on the other models benchmark 0 is zero.
  if (type.upper_body()) {
    return {{"zero", zero}, {"initial", initial}, {"benchmark 0", initial}, {"benchmark 1", one}, {"benchmark 2", two}};
  }
  // Naming the torso joints keeps them out of the locked list in the limits-and-collision test, so
  // they stay active as when a caller unlocks the torso.
  const JointValues torso_zero = {{"torso_j1", 0.0}, {"torso_j2", 0.0}, {"torso_j3", 0.0}};
  return {{"zero", zero},
          {"initial", with(initial, torso_zero)},
          {"benchmark 0", with(zero, torso_zero)},
          {"benchmark 1", with(one, torso_zero)},
          {"benchmark 2", with(two, {{"torso_j1", 0.1}, {"torso_j2", 0.0}, {"torso_j3", 0.05}})}};
}

struct Loaded {
  rigid::Model model;
  rigid::GeometryModel geometry;
  std::string urdf_path;
  std::string srdf_path;
};

// The source tree's files: this program holds the catalogue itself, not the library that
// finds its installed data.
const descriptions::Entry& source_catalogue() {
  // Read once on first call and kept for the program's lifetime; initialising a function-local
  // static is thread-safe in C++11.
  static const descriptions::Entry catalogue = descriptions::read_robots_catalogue(PLENIX_SOURCE_DIR "/data");
  return catalogue;
}

Loaded load(const RobotType& type) {
  // The lookup path is humanoid/model/key, e.g. humanoid/orun_1/orun_1_gripper; the entry yields
  // the collision-sphere URDF and the SRDF.
  const auto& entry = source_catalogue()["humanoid"][type.model][type.key];
  const std::string urdf_path = entry["collision_spheres_urdf"].path().string();
  auto models = rigid::build_models_from_urdf(urdf_path);
  return Loaded{std::move(models.model), std::move(models.geometry_model), urdf_path, entry["srdf"].path().string()};
}

// Starts from the neutral configuration, so joints absent from values keep neutral values;
// get_joint_id returns njoints() for an unknown name, which becomes an exception. Each named joint
// sets the single coordinate at its idx_q.
VectorXd full_configuration(const rigid::Model& model, const JointValues& values) {
  VectorXd q = model.neutral();
  for (const auto& [name, value] : values) {
    const auto id = model.get_joint_id(name);
    if (id == model.njoints()) throw std::invalid_argument("no joint " + name);
    q[model.joints[id].idx_q] = value;
  }
  return q;
}

// The robot as the motion library sets it up: joints locked at `q`, all pairs of the
// reduced model less those the SRDF disables and those between two locked links.
struct Locked {
  rigid::Model model;
  rigid::GeometryModel geometry;
};

// Reduces the model, adds every geometry pair, drops those the SRDF disables, then drops pairs
// joining two locked links; the SRDF removal only makes sense after all pairs exist.
Locked lock_joints(const Loaded& full, const std::vector<std::string>& joints, const VectorXd& q) {
  std::vector<rigid::JointIndex> ids;
  for (const auto& name : joints) ids.push_back(full.model.get_joint_id(name));
  auto reduced = rigid::build_reduced_model(full.model, full.geometry, ids, q);
  Locked out{std::move(reduced.model), std::move(reduced.geometry_model)};
  out.geometry.add_all_collision_pairs();
  rigid::remove_collision_pairs(out.model, out.geometry, full.srdf_path);

  std::set<std::string> locked_links;
  // Frame 0 is skipped. A link counts as locked when its body frame hangs on a locked joint and is
  // not named after that joint.
  for (std::size_t f = 1; f < full.model.nframes(); ++f) {
    const auto& frame = full.model.frames[f];
    if (frame.type == rigid::FrameType::BODY && std::count(ids.begin(), ids.end(), frame.parent_joint) != 0 &&
        frame.name != full.model.names[frame.parent_joint]) {
      locked_links.insert(frame.name);
    }
  }
  // Geometry indices refer to the reduced geometry, so the link name comes from the reduced
  // model's frames and is then matched against names collected from the full model.
  auto link_of = [&](rigid::GeometryIndex g) {
    return out.model.frames[out.geometry.geometry_objects[g].parent_frame].name;
  };
  std::vector<rigid::CollisionPair> kept;
  for (const auto& pair : out.geometry.collision_pairs) {
    // A pair is kept when at least one of its links is not locked.
    if (locked_links.count(link_of(pair.first)) == 0 || locked_links.count(link_of(pair.second)) == 0) {
      kept.push_back(pair);
    }
  }
  out.geometry.collision_pairs = kept;
  return out;
}

// The locked joints are fixed at their values in the initial configuration; joints it does not
// name stay neutral.
Locked lock_defaults(const Loaded& full, const RobotType& type) {
  return lock_joints(full, default_locked_joints(type),
                     full_configuration(full.model, named_configurations(type)["initial"]));
}

// Colliding geometry pairs at q with a margin, as "a - b" texts.
std::vector<std::string> collisions(const Locked& robot, const VectorXd& q, double margin) {
  // The margin goes to every geometry; the named-configuration test uses 0.02 and the random and
  // reach checks 0.0.
  rigid::Data data(robot.model);
  rigid::GeometryData geometry_data(robot.geometry);
  geometry_data.set_security_margins(margin);
  rigid::compute_collisions(robot.model, data, robot.geometry, geometry_data, q, false);
  std::vector<std::string> out;
  for (std::size_t p = 0; p < robot.geometry.npairs(); ++p) {
    if (!geometry_data.collision_results[p].is_collision()) continue;
    const auto& pair = robot.geometry.collision_pairs[p];
    out.push_back(robot.geometry.geometry_objects[pair.first].name + " - " +
                  robot.geometry.geometry_objects[pair.second].name);
  }
  return out;
}

// Draws each coordinate uniformly between its limits; uniform_real_distribution needs lower <=
// upper, which the conventions test checks strictly.
VectorXd random_configuration(const rigid::Model& model, std::mt19937& rng) {
  VectorXd q(model.nq());
  for (int j = 0; j < model.nq(); ++j) {
    q[j] = std::uniform_real_distribution<double>(model.lower_position_limit[j], model.upper_position_limit[j])(rng);
  }
  return q;
}

// Frame placements are computed from the joint placements forward_kinematics leaves in data, so
// this order is needed; oMf is the frame's pose in the world.
rigid::SE3 frame_pose(const rigid::Model& model, const VectorXd& q, const std::string& frame) {
  rigid::Data data(model);
  rigid::forward_kinematics(model, data, q);
  rigid::update_frame_placements(model, data);
  return data.oMf[model.get_frame_id(frame)];
}

class RobotDescription : public ::testing::TestWithParam<RobotType> {};

// names[0] is skipped; the remaining names must be exactly the fourteen arm joints in arm_joints
// order, and the pair count must lie between 50 and 300.
TEST_P(RobotDescription, DefaultLockingLeavesTheFourteenArmJointsAndTheNamedFrames) {
  const RobotType& type = GetParam();
  const Loaded full = load(type);
  const Locked robot = lock_defaults(full, type);

  std::vector<std::string> active(robot.model.names.begin() + 1, robot.model.names.end());
  EXPECT_EQ(active, arm_joints());
  std::vector<std::string> frames = {"L_ee", "R_ee", "head_l1"};
  if (type.hand == Hand::K7m2) frames.insert(frames.end(), {"L_mf_tip", "R_mf_tip"});
  for (const auto& frame : frames) EXPECT_TRUE(robot.model.exist_frame(frame)) << frame;
  EXPECT_LT(robot.geometry.npairs(), 300u);
  EXPECT_GT(robot.geometry.npairs(), 50u);
}

TEST_P(RobotDescription, NamedConfigurationsAreWithinLimitsAndCollisionFreeWithMargin) {
  const RobotType& type = GetParam();
  const Loaded full = load(type);
  const auto defaults = default_locked_joints(type);
  // For each named configuration: the full q must lie within limits, the defaults it does not name
  // are locked at q, and the reduced robot must be clear of collision by 0.02.
  for (const auto& [name, values] : named_configurations(type)) {
    SCOPED_TRACE(name);
    const VectorXd q = full_configuration(full.model, values);
    EXPECT_TRUE((q.array() >= full.model.lower_position_limit.array()).all() &&
                (q.array() <= full.model.upper_position_limit.array()).all());
    // Joints the configuration names stay active, as when a caller unlocks the torso.
    std::vector<std::string> locked;
    for (const auto& j : defaults) {
      if (values.count(j) == 0) locked.push_back(j);
    }
    const Locked robot = lock_joints(full, locked, q);
    VectorXd reduced(robot.model.nq());
    // values.at throws when an active joint is not named, so each configuration must name every
    // joint it leaves active.
    for (std::size_t j = 1; j < robot.model.njoints(); ++j)
      reduced[robot.model.joints[j].idx_q] = values.at(robot.model.names[j]);
    const auto hits = collisions(robot, reduced, 0.02);
    EXPECT_TRUE(hits.empty()) << ::testing::PrintToString(hits);
  }
}

// Seed 7 makes the 400 samples repeatable; samples / 20 is 20, so between 21 and 379 of them must
// collide, neither almost none nor almost all.
TEST_P(RobotDescription, RandomArmConfigurationsBothCollideAndStayClear) {
  const RobotType& type = GetParam();
  const Locked robot = lock_defaults(load(type), type);
  std::mt19937 rng(7);
  int colliding = 0;
  const int samples = 400;
  for (int i = 0; i < samples; ++i)
    colliding += collisions(robot, random_configuration(robot.model, rng), 0.0).empty() ? 0 : 1;
  EXPECT_GT(colliding, samples / 20);
  EXPECT_LT(colliding, samples - samples / 20);
}

TEST_P(RobotDescription, EndEffectorsMirrorAtMirroredArmConfigurations) {
  const RobotType& type = GetParam();
  const Locked robot = lock_defaults(load(type), type);
  // Mirrors through the y = 0 plane: a position maps as M p, a rotation as M R M.
  const Eigen::Matrix3d mirror = Eigen::Vector3d(1.0, -1.0, 1.0).asDiagonal();
  const std::vector<double> sign = {-1, -1, -1, 1, -1, 1, -1};  // right value per left value, j1..j7
  std::mt19937 rng(11);
  for (int i = 0; i < 20; ++i) {
    VectorXd q = random_configuration(robot.model, rng);
    // The reduced q holds the left arm in coordinates 0..6 and the right in 7..13, the order the
    // locking test checks.
    for (int j = 0; j < 7; ++j) q[7 + j] = sign[j] * q[j];
    const rigid::SE3 left = frame_pose(robot.model, q, "L_ee");
    const rigid::SE3 right = frame_pose(robot.model, q, "R_ee");
    EXPECT_TRUE(right.translation().isApprox(mirror * left.translation(), 1e-9)) << q.transpose();
    EXPECT_TRUE(right.rotation().isApprox(mirror * left.rotation() * mirror, 1e-9)) << q.transpose();
  }
}

// Damped least squares on both end effectors from random collision-free starts.
bool reach(const Locked& robot, const Vector3d& left, const Vector3d& right, std::mt19937& rng) {
  const auto l = robot.model.get_frame_id("L_ee");
  const auto r = robot.model.get_frame_id("R_ee");
  rigid::Data data(robot.model);
  for (int attempt = 0; attempt < 30; ++attempt) {
    VectorXd q = attempt == 0 ? VectorXd::Zero(robot.model.nq()) : random_configuration(robot.model, rng);
    for (int it = 0; it < 200; ++it) {
      rigid::forward_kinematics(robot.model, data, q);
      rigid::update_frame_placements(robot.model, data);
      Eigen::Matrix<double, 12, 1> e;
      // log3(R^T) is the rotation taking the current orientation to identity.
      e << left - data.oMf[l].translation(), rigid::log3(data.oMf[l].rotation().transpose()),
          right - data.oMf[r].translation(), rigid::log3(data.oMf[r].rotation().transpose());
      // log3(R^T) is the rotation error in the frame's axes; express it in the world.
      e.segment<3>(3) = data.oMf[l].rotation() * e.segment<3>(3).eval();
      // Same conversion for the right end effector's rotation error.
      e.segment<3>(9) = data.oMf[r].rotation() * e.segment<3>(9).eval();
      if (e.segment<3>(0).norm() < 0.005 && e.segment<3>(6).norm() < 0.005 && e.segment<3>(3).norm() < 0.01 &&
          e.segment<3>(9).norm() < 0.01) {
        if (collisions(robot, q, 0.0).empty()) return true;
        break;
      }
      // LOCAL_WORLD_ALIGNED Jacobians give frame-origin velocity and angular velocity in world
      // axes, matching the world-expressed rows of e.
      Eigen::Matrix<double, 12, Eigen::Dynamic> jac(12, robot.model.nv());
      rigid::Matrix6Xd jl = rigid::Matrix6Xd::Zero(6, robot.model.nv());
      rigid::Matrix6Xd jr = rigid::Matrix6Xd::Zero(6, robot.model.nv());
      rigid::get_frame_jacobian(robot.model, data, l, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, jl);
      rigid::get_frame_jacobian(robot.model, data, r, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, jr);
      jac << jl, jr;
      // The 1e-4 damping keeps J J^T invertible near singular poses, so each step is q += J^T (J
      // J^T + 1e-4 I)^-1 e, then clamped to the limits.
      const Eigen::MatrixXd jjt = jac * jac.transpose() + 1e-4 * Eigen::MatrixXd::Identity(12, 12);
      q += jac.transpose() * jjt.ldlt().solve(e);
      q = q.cwiseMax(robot.model.lower_position_limit).cwiseMin(robot.model.upper_position_limit);
    }
  }
  return false;
}

TEST_P(RobotDescription, TaskTargetsWithIdentityOrientationAreReachableWithBentElbows) {
  const RobotType& type = GetParam();
  const Locked robot = lock_defaults(load(type), type);
  const VectorXd zero = VectorXd::Zero(robot.model.nq());
  // shoulder is the L_arm_j2 origin at zero, and stretch its distance to the L_arm_j6 origin, the
  // straight arm's reach to the wrist.
  const Vector3d shoulder = frame_pose(robot.model, zero, "L_arm_j2").translation();
  const double stretch = (frame_pose(robot.model, zero, "L_arm_j6").translation() - shoulder).norm();
  std::mt19937 rng(3);
  const std::vector<Vector3d> targets = {{0.4, 0.25, 1.0}, {0.5, 0.2, 1.0}, {0.5, 0.2, 1.1}, {0.5, 0.3, 1.0}};
  for (const Vector3d& left : targets) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<double>(left.data(), left.data() + 3)));
    const Vector3d right(left.x(), -left.y(), left.z());
    // With identity orientation the hand points forward: the wrist sits behind the target.
    const double to_wrist = (left - Vector3d(0.1, 0.0, 0.0) - shoulder).norm();
    // Requiring the wrist point within 90% of stretch means the targets can only be reached with
    // the elbow bent.
    EXPECT_LT(to_wrist, 0.9 * stretch);
    EXPECT_TRUE(reach(robot, left, right, rng));
  }
}

TEST_P(RobotDescription, FileFollowsTheDescriptionConventions) {
  const RobotType& type = GetParam();
  const Loaded full = load(type);
  const urdf::Robot robot = urdf::parse_urdf_file(full.urdf_path);

  std::set<std::string> names;
  // Links and joints share one set, so a link and a joint may not share a name either.
  for (const auto& link : robot.links) EXPECT_TRUE(names.insert(link.name).second) << link.name;
  for (const auto& joint : robot.joints) EXPECT_TRUE(names.insert(joint.name).second) << joint.name;

  for (const auto& link : robot.links) {
    if (!link.visuals.empty()) {
      EXPECT_FALSE(link.collisions.empty()) << link.name << " has no collision sphere";
    }
    for (const auto& visual : link.visuals) {
      // The colour must come from the robot-level material named by the visual.
      const auto* material = visual.material ? robot.find_material(visual.material->name) : nullptr;
      EXPECT_TRUE(material != nullptr && material->rgba) << link.name << " visual without colour";
    }
    for (const auto& collision : link.collisions) {
      EXPECT_EQ(collision.geometry.type, urdf::GeometryType::Sphere) << link.name;
    }
  }

  const auto arms = arm_joints();
  for (const auto& joint : robot.joints) {
    if (joint.type == urdf::JointType::Fixed) continue;
    SCOPED_TRACE(joint.name);
    ASSERT_TRUE(joint.type == urdf::JointType::Revolute || joint.type == urdf::JointType::Prismatic);
    // Each moving joint must give lower, upper and velocity.
    ASSERT_TRUE(joint.limits && joint.limits->lower && joint.limits->upper && joint.limits->velocity);
    const double lower = *joint.limits->lower, upper = *joint.limits->upper, velocity = *joint.limits->velocity;
    EXPECT_LE(lower, 0.0);
    EXPECT_GE(upper, 0.0);
    EXPECT_LT(lower, upper);
    // Limits must be multiples of 0.001 up to rounding, e.g. 1.571 passes and 1.5708 fails.
    for (double limit : {lower, upper}) EXPECT_NEAR(std::round(limit * 1000.0) / 1000.0, limit, 1e-12);
    // Arm joint velocities must lie in [1, 3]; other joints only need a positive one.
    if (std::count(arms.begin(), arms.end(), joint.name) != 0) {
      EXPECT_GE(velocity, 1.0);
      EXPECT_LE(velocity, 3.0);
    } else {
      EXPECT_GT(velocity, 0.0);
    }
  }

  std::ifstream in(full.srdf_path);
  const std::string srdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(srdf.size(), 9u);
  // "</robot>" is eight characters and find returns the first match, so this holds only when the
  // first closing tag is followed by exactly one character; the ASSERT above keeps size() - 9 from
  // wrapping.
  EXPECT_EQ(srdf.find("</robot>"), srdf.size() - 9) << "one closing tag, at the end";
  const auto disabled = rigid::read_disabled_collisions(full.srdf_path);
  // Each disabled pair must name two links present in the URDF.
  EXPECT_FALSE(disabled.empty());
  for (const auto& entry : disabled) {
    EXPECT_TRUE(robot.find_link(entry.link1) && robot.find_link(entry.link2)) << entry.link1 << " " << entry.link2;
  }
}

// Each TEST_P runs once per entry of kTypes.
INSTANTIATE_TEST_SUITE_P(NineTypes, RobotDescription, ::testing::ValuesIn(kTypes), name_of);

}  // namespace
}  // namespace plenix::platform
