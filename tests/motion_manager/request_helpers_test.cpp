/*
 * Checks the request helpers behind the motion manager against a fixture robot. It covers the
 * tables that map request kinds to solver names, the choice of an IK solver from a request type
 * and the installed local and global solvers, and the building of IK target poses and plan goal
 * poses from position and rotation maps, absolute or relative. It also covers the turning of joint
 * mappings or vectors into plan rows. The PoseRequests fixture holds the robot at a current state
 * that differs from its planning start, so each helper shows which of the two it reads through the
 * pose callback it is given.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/manager/goal_conversion.hpp"
#include "plenix/manager/ik_targets.hpp"
#include "plenix/manager/plan_input.hpp"
#include "plenix/manager/solver_kinds.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/poses.hpp"
#include "request_test_support.hpp"

namespace plenix::manager {
namespace {

using Eigen::Matrix3d;
using Eigen::Matrix4d;
using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;
using testing::error_of;
using testing::NamedSolver;

// ---------------------------------------------------------------------------
// Kind tables

TEST(SolverKinds, ShortKindMapsTreatOtherNamesDifferently) {
  // One row per kind, with the name each of the three maps must return for it.
  struct Case {
    std::string kind, constructor, interpolation, ompl;
  };
  // The maps disagree by design: "hybrid" builds a local_pink solver but keeps "hybrid" for
  // interpolation, "pink" plans with global_pink while "global_pink" plans with global_hybrid, and
  // an unlisted name such as "Pink" (matching is case-sensitive) falls back to local_pink and
  // global_hybrid and passes through unchanged for interpolation.
  for (const Case& c : {
           Case{"pink", "local_pink", "local_pink", "global_pink"},
           Case{"pink_ext", "local_pink_ext", "local_pink_ext", "global_hybrid"},
           Case{"placo", "local_placo", "local_placo", "global_hybrid"},
           Case{"hybrid", "local_pink", "hybrid", "global_hybrid"},
           Case{"casadi", "local_pink", "casadi", "global_casadi_joint"},
           Case{"closed_loop", "local_pink", "closed_loop", "global_closed_loop"},
           Case{"global_pink", "local_pink", "global_pink", "global_hybrid"},
           Case{"Pink", "local_pink", "Pink", "global_hybrid"},
       }) {
    // Streaming the kind names the failing row, since one loop runs every case.
    EXPECT_EQ(constructor_local_solver_name(c.kind), c.constructor) << c.kind;
    EXPECT_EQ(interpolation_solver_name(c.kind), c.interpolation) << c.kind;
    EXPECT_EQ(ompl_global_solver_name(c.kind), c.ompl) << c.kind;
  }
}

// With "auto", the kind follows the installed global solver's class, and an unrecognised class
// gives global_hybrid. An explicit type gets a "global_" prefix unless it already has one, even
// for a name no solver uses, such as "spline". The CasADi class gives "global_casadi" here but
// "global_casadi_joint" as the current solver name.
TEST(SolverKinds, GlobalRequestKindsFollowTheInstalledClass) {
  struct Case {
    std::string type, installed_class, kind;
  };
  for (const Case& c : {
           Case{"auto", "GlobalHybridIKSolver", "global_hybrid"},
           Case{"auto", "GlobalPinkIKSolver", "global_pink"},
           Case{"auto", "GlobalCasadiJointIKSolver", "global_casadi"},
           Case{"auto", "GlobalClosedLoopIKSolver", "global_closed_loop"},
           Case{"auto", "SomeSolver", "global_hybrid"},
           Case{"pink", "GlobalHybridIKSolver", "global_pink"},
           Case{"casadi", "GlobalHybridIKSolver", "global_casadi"},
           Case{"global_anything", "GlobalHybridIKSolver", "global_anything"},
           Case{"spline", "GlobalHybridIKSolver", "global_spline"},
       }) {
    // NamedSolver overrides only class_name, so the class name is all that differs between the
    // installed solvers in these cases.
    const NamedSolver installed(c.installed_class);
    EXPECT_EQ(global_request_kind(c.type, installed), c.kind) << c.type << " on " << c.installed_class;
  }
  // A missing solver and an unrecognised class both give no name rather than a default.
  EXPECT_EQ(current_global_solver_name(nullptr), std::nullopt);
  const NamedSolver odd("OddSolver"), casadi("GlobalCasadiJointIKSolver");
  EXPECT_EQ(current_global_solver_name(&odd), std::nullopt);
  EXPECT_EQ(current_global_solver_name(&casadi), "global_casadi_joint");
}

TEST(SolverKinds, StepDChoosesBySideAndClassName) {
  const auto pink = std::make_shared<NamedSolver>("LocalPinkIKSolver");
  const auto placo = std::make_shared<NamedSolver>("LocalPlacoIKSolver");
  const auto hybrid = std::make_shared<NamedSolver>("GlobalHybridIKSolver");
  const auto global_pink = std::make_shared<NamedSolver>("GlobalPinkIKSolver");
  // An empty pointer stands for a solver that is not installed, and in the chosen column for a row
  // that must throw.
  const std::shared_ptr<ik::BaseIKSolver> none;
  struct Case {
    std::string type;
    std::shared_ptr<ik::BaseIKSolver> local, global;
    std::shared_ptr<ik::BaseIKSolver> chosen;  // empty: the error below
    std::string error;
  };
  // "auto" prefers the local solver over the global one. "pink" accepts any local solver, a Placo
  // one included, while "placo" demands a Placo-class local. Each global type demands its own
  // class, so a GlobalPink solver does not satisfy "global_hybrid", and "global_pink_ik" is
  // accepted as another name for global pink.
  for (const Case& c : {
           Case{"auto", pink, hybrid, pink, ""},
           Case{"auto", none, hybrid, hybrid, ""},
           Case{"auto", none, none, none, "No IK solver initialized"},
           Case{"pink", placo, none, placo, ""},
           Case{"pink", none, hybrid, none, "Pink IK solver not available"},
           Case{"pink_ext", pink, none, pink, ""},
           Case{"pink_ext", none, none, none, "Pink Ext IK solver not available"},
           Case{"placo", placo, none, placo, ""},
           Case{"placo", pink, hybrid, none, "Placo IK solver not available"},
           Case{"hybrid", pink, hybrid, hybrid, ""},
           Case{"global_hybrid", pink, global_pink, none, "Global Hybrid IK solver not available"},
           Case{"global_pink_ik", pink, global_pink, global_pink, ""},
           Case{"global_pink", pink, hybrid, none, "Global Pink IK solver not available"},
           Case{"global_casadi", pink, hybrid, none, "Global CasADi IK solver not available"},
           Case{"global_closed_loop", pink, hybrid, none, "Global Closed Loop IK solver not available"},
           Case{"local_pink", pink, hybrid, none, "Unknown IK solver type: local_pink"},
       }) {
    // A non-empty chosen solver marks a row that must succeed; rows without one must throw.
    if (c.chosen) {
      EXPECT_EQ(choose_ik_solver(c.type, c.local, c.global), c.chosen) << c.type;
    } else {
      const std::string message = error_of([&] { choose_ik_solver(c.type, c.local, c.global); });
      // Only the start of the message is compared, because some messages carry more after it, as
      // the unknown-type check below shows.
      EXPECT_EQ(message.substr(0, c.error.size()), c.error) << c.type;
    }
  }
  // An unknown type throws InvalidArgumentError, while a known type whose solver is missing throws
  // RuntimeError.
  EXPECT_THROW(choose_ik_solver("local_pink", pink, hybrid), InvalidArgumentError);
  // Type names are case-sensitive: "Auto" is unknown, and the message lists every accepted type.
  EXPECT_EQ(error_of([&] { choose_ik_solver("Auto", pink, hybrid); }),
            "Unknown IK solver type: Auto. Available types: auto, pink, pink_ext, placo, global_hybrid, global_pink, "
            "global_casadi, global_closed_loop");
  EXPECT_THROW(choose_ik_solver("placo", pink, hybrid), RuntimeError);
}

// ---------------------------------------------------------------------------
// Target poses of ik (step A) and goal poses of plan, against FK and the pose helpers.

class PoseRequests : public ::testing::Test {
 protected:
  // Every joint is set to 0.3 as the current state, and every joint of the start is set to -0.2,
  // so current and start poses differ.
  PoseRequests() : mm_(testing::spine()) {
    VectorXd q = mm_.get_joint_pos();
    q.setConstant(0.3);
    mm_.set_joint_pos(q);
    start_ = mm_.get_joint_pos_dict();
    // A start that differs from the current state, for the planning conversion.
    for (auto& [joint, value] : start_) value = -0.2;
  }

  // The callback form of FK at the current state, as build_ik_targets takes it.
  CurrentPoses current() {
    return [this](const std::vector<std::string>& frames) { return mm_.fk(frames, std::nullopt, false); };
  }
  // Converts the start mapping to a configuration vector of the robot before running FK, so the
  // poses come from the start rather than from the current state.
  CurrentPoses at_start() {
    return [this](const std::vector<std::string>& frames) {
      return mm_.fk(frames, utils::get_qpos_from_joint_dict(*mm_.pin_robot(), start_), false);
    };
  }
  // Both helpers return the 4x4 homogeneous pose of a single frame.
  Matrix4d now(const std::string& frame) { return mm_.fk({frame}, std::nullopt, false).at(frame).to_homogeneous(); }
  Matrix4d start(const std::string& frame) {
    return at_start()({frame}).at(frame).to_homogeneous();
  }

  MotionManager mm_;
  JointMap start_;
};

// Copies a pose and replaces only the parts given, as a target that leaves one part to the current
// pose would.
Matrix4d with(const Matrix4d& pose, const std::optional<Vector3d>& position, const std::optional<Matrix3d>& rotation) {
  Matrix4d out = pose;
  if (position) out.topRightCorner<3, 1>() = *position;
  if (rotation) out.topLeftCorner<3, 3>() = *rotation;
  return out;
}

TEST_F(PoseRequests, IkTargetsAbsoluteAndRelative) {
  const Vector3d p(0.3, 0.2, 0.9), d(0.01, -0.02, 0.03), rpy(0.1, -0.2, 0.3);
  // The rotation matrix of the roll-pitch-yaw angles, taken from a pose built at the origin.
  const Matrix3d r = utils::pose_from_position_rotation(VectorXd(Vector3d::Zero()), rpy).topLeftCorner<3, 3>();
  const ik::TargetPositionMap pos{{"L_ee", VectorXd(p)}};
  const ik::TargetPositionMap offset{{"L_ee", VectorXd(d)}};
  const ik::TargetRotationMap rot{{"R_ee", rpy}, {"L_ee", rpy}};
  const ik::TargetRotationMap rot_l{{"L_ee", rpy}};
  // Absolute targets keep any part they do not give from these current poses.
  const Matrix4d l = now("L_ee"), rr = now("R_ee");
  struct Case {
    std::string name;
    std::optional<ik::TargetPositionMap> pos;
    std::optional<ik::TargetRotationMap> rot;
    bool relative;
    std::vector<std::pair<std::string, Matrix4d>> expected;
  };
  // Relative positions add the offset in the world frame (current translation plus d), while
  // relative rotations multiply on the right (current rotation times r). R_ee, which appears only
  // in the rotation map, still gets a target, with its current position.
  const std::vector<Case> cases = {
      {"absolute position", pos, std::nullopt, false, {{"L_ee", with(l, p, std::nullopt)}}},
      {"absolute rotation", std::nullopt, rot_l, false, {{"L_ee", with(l, std::nullopt, r)}}},
      {"absolute both", pos, rot, false, {{"L_ee", with(l, p, r)}, {"R_ee", with(rr, std::nullopt, r)}}},
      {"relative position", offset, std::nullopt, true, {{"L_ee", with(l, Vector3d(l.topRightCorner<3, 1>() + d), std::nullopt)}}},
      {"relative rotation", std::nullopt, rot_l, true, {{"L_ee", with(l, std::nullopt, Matrix3d(l.topLeftCorner<3, 3>() * r))}}},
      {"relative both", offset, rot, true,
       {{"L_ee", utils::apply_relative_pose(l, {.relative_position = MatrixXd(d), .relative_rotation = rpy})},
        {"R_ee", utils::apply_relative_pose(rr, {.relative_rotation = rpy})}}},
  };
  for (const Case& c : cases) {
    const ik::TargetPoseMap targets = build_ik_targets(std::nullopt, c.pos, c.rot, c.relative, current());
    ASSERT_EQ(targets.size(), c.expected.size()) << c.name;
    // The expected poses use the same arithmetic as the code under test, so a tolerance of 1e-12
    // is enough.
    for (const auto& [frame, pose] : c.expected) EXPECT_TRUE(targets.at(frame).isApprox(pose, 1e-12)) << c.name << frame;
  }
  // The frame set keeps first-seen order, positions first.
  EXPECT_EQ(build_ik_targets(std::nullopt, pos, rot, false, current()).keys(), (std::vector<std::string>{"L_ee", "R_ee"}));
  // A given target_pose wins over the rest, unchanged.
  const ik::TargetPoseMap given{{"R_ee", MatrixXd::Identity(4, 4)}};
  // A given target_pose is returned as it is, even with relative set and other maps present.
  EXPECT_EQ(build_ik_targets(given, pos, rot, true, current()), given);
}

TEST_F(PoseRequests, IkTargetErrors) {
  const ik::TargetPositionMap pos{{"L_ee", VectorXd(Vector3d(0.3, 0.2, 0.9))}};
  const ik::TargetRotationMap rot{{"L_ee", Vector3d(0.0, 0.0, 0.1)}};
  struct Case {
    std::string name, error;
    std::function<void()> call;
  };
  // Empty maps fail differently from absent ones, and an empty target_pose fails even when
  // positions are given. The robot callback is needed for relative targets or for any frame that
  // lacks a rotation. Position length is checked too.
  for (const Case& c : std::vector<Case>{
           {"nothing", "Must specify either target_pose or target_pos/target_rot",
            [&] { build_ik_targets(std::nullopt, std::nullopt, std::nullopt, false, current()); }},
           {"empty positions", "No target frames specified",
            [&] { build_ik_targets(std::nullopt, ik::TargetPositionMap{}, std::nullopt, false, current()); }},
           {"empty pose", "target_pose cannot be empty",
            [&] { build_ik_targets(ik::TargetPoseMap{}, pos, std::nullopt, false, current()); }},
           {"relative without robot", "Robot not initialized",
            [&] { build_ik_targets(std::nullopt, pos, std::nullopt, true, nullptr); }},
           {"missing rotation without robot", "Robot not initialized",
            [&] { build_ik_targets(std::nullopt, pos, std::nullopt, false, nullptr); }},
           {"short position", "Position must have 3 elements, got 2",
            [&] { build_ik_targets(std::nullopt, ik::TargetPositionMap{{"L_ee", VectorXd::Zero(2)}}, rot, false, current()); }},
       }) {
    // error_of returns the exception's message, or "<no error>" when nothing is thrown.
    EXPECT_EQ(error_of(c.call), c.error) << c.name;
  }
  // Both given for every frame: no robot needed.
  EXPECT_EQ(build_ik_targets(std::nullopt, pos, rot, false, nullptr).size(), 1u);
}

TEST_F(PoseRequests, GoalConversionCombinations) {
  // A yaw of about 90 degrees, so a wrong order of rotation composition shows clearly.
  const Vector3d p(0.3, 0.2, 0.9), d(0.1, 0.0, 0.1), rpy(0.0, 0.0, 1.57);
  const Matrix3d r = utils::pose_from_position_rotation(VectorXd(Vector3d::Zero()), rpy).topLeftCorner<3, 3>();
  // Goals come from the start configuration, not the current one, since the conversion is given
  // at_start().
  const Matrix4d l = start("L_ee"), rr = start("R_ee");
  const Vector3d lt = l.topRightCorner<3, 1>(), rt = rr.topRightCorner<3, 1>();
  const Matrix3d lr = l.topLeftCorner<3, 3>(), rrot = rr.topLeftCorner<3, 3>();
  const ik::TargetPositionMap pos_l{{"L_ee", VectorXd(p)}}, off_l{{"L_ee", VectorXd(d)}};
  const ik::TargetRotationMap rot_l{{"L_ee", rpy}}, rot_r{{"R_ee", rpy}};
  const ik::TargetRotationMap rot_both{{"L_ee", rpy}, {"R_ee", rpy}};
  struct Case {
    std::string name;
    std::optional<ik::TargetPositionMap> pos;
    std::optional<ik::TargetRotationMap> rot;
    bool relative;
    std::vector<std::tuple<std::string, Vector3d, Matrix3d>> expected;  // empty: `error`
    std::string error;
  };
  // Unlike the IK targets, absolute goals given with both maps need every frame in both; a frame
  // is filled from the start pose only when its other map is absent or the request is relative.
  const std::string orientation = "Orientation not specified for frame L_ee and cannot get current pose";
  const std::string position = "Position not specified for frame R_ee and cannot get current pose";
  for (const Case& c : std::vector<Case>{
           {"positions only", pos_l, std::nullopt, false, {{"L_ee", p, lr}}, ""},
           {"positions only, relative", off_l, std::nullopt, true, {{"L_ee", lt + d, lr}}, ""},
           {"rotations only", std::nullopt, rot_l, false, {{"L_ee", lt, r}}, ""},
           {"rotations only, relative", std::nullopt, rot_l, true, {{"L_ee", lt, lr * r}}, ""},
           {"both, frame in both", pos_l, rot_l, false, {{"L_ee", p, r}}, ""},
           {"both, frame in positions only", pos_l, rot_r, false, {}, orientation},
           {"both, frame in rotations only", pos_l, rot_both, false, {}, position},
           {"both, relative", off_l, rot_r, true, {{"L_ee", lt + d, lr}, {"R_ee", rt, rrot * r}}, ""},
       }) {
    // An empty expected list marks a row that must fail with its error text.
    if (c.expected.empty()) {
      EXPECT_EQ(error_of([&] { convert_pos_orient_to_poses(c.pos, c.rot, c.relative, at_start()); }), c.error)
          << c.name;
      continue;
    }
    const fk::FramePoses goals = convert_pos_orient_to_poses(c.pos, c.rot, c.relative, at_start());
    ASSERT_EQ(goals.size(), c.expected.size()) << c.name;
    for (const auto& [frame, t, rot] : c.expected) {
      EXPECT_TRUE(goals.at(frame).translation().isApprox(t, 1e-12)) << c.name << frame;
      EXPECT_TRUE(goals.at(frame).rotation().isApprox(rot, 1e-12)) << c.name << frame;
    }
  }
  // An empty position map fails with the same message as empty IK target positions.
  EXPECT_EQ(error_of([&] { convert_pos_orient_to_poses(ik::TargetPositionMap{}, std::nullopt, false, at_start()); }),
            "No target frames specified");
  // With both mappings for every frame and no relative offsets, the start is not needed.
  int calls = 0;
  // Counts how often the conversion asks for start poses.
  const CurrentPoses counting = [&](const std::vector<std::string>& frames) {
    ++calls;
    return at_start()(frames);
  };
  convert_pos_orient_to_poses(pos_l, rot_l, false, counting);
  // Zero calls shows that the start FK is skipped when no part has to be filled or offset.
  EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------
// Plans handed to the viewer.

TEST(PlanInput, MappingsAndVectorsBecomeRowsInModelOrder) {
  // A manager with only the robot stage, as spine() builds it.
  MotionManager mm(testing::spine());
  JointMap first = mm.get_joint_pos_dict(), second = first;
  // The two waypoints differ in a single joint, so the second row can be told apart.
  second.at("R_arm_j3") = 0.5;
  // Model order, whatever order the mapping has.
  JointMap reversed;
  const std::vector<std::string> names = first.keys();
  // The mapping is filled in reverse model order, yet plan_rows places values by joint name.
  for (auto it = names.rbegin(); it != names.rend(); ++it) reversed.insert_or_assign(*it, second.at(*it));
  // Each mapping becomes one row, with its columns in the model's configuration order.
  const MatrixXd rows = plan_rows(*mm.pin_robot(), {first, reversed});
  ASSERT_EQ(rows.rows(), 2);
  // The first row equals the current configuration, since that mapping came from it.
  EXPECT_TRUE(rows.row(0).transpose().isApprox(mm.get_joint_pos()));
  // The changed joint lands in its own configuration column, whatever order the mapping had.
  EXPECT_EQ(rows(1, mm.joint_name_to_q_idx_dict()->at("R_arm_j3")), 0.5);

  JointMap partial = first;
  partial.erase("L_arm_j1");
  // A waypoint that lacks a joint cannot be placed and throws FailedPreconditionError.
  EXPECT_THROW(plan_rows(*mm.pin_robot(), {first, partial}), FailedPreconditionError);
  // The vector form needs every waypoint to have the first one's length, and it names the first
  // waypoint that does not, here index 1.
  EXPECT_EQ(error_of([] { plan_rows({VectorXd::Zero(3), VectorXd::Zero(4)}); }),
            "Waypoint 1 has 4 values, but the first has 3");
}

}  // namespace
}  // namespace plenix::manager
