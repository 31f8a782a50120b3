/*
 * Tests the request methods of MotionManager other than planning. ik and global_ik build temporary
 * solvers from custom records or for a mismatched kind, and each solver is put back afterwards.
 * smooth_trajectory picks its method automatically and wraps its errors. The tests also cover
 * visualize and visualize_motion_plan. ScopedLogCapture records which solver was installed and
 * restored, and error_of turns a thrown exception into its message. The viewing tests share a
 * fixture that holds a QuietViewer and a manager built with the visualizer and with initial values
 * for one locked and one active joint.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/smooth_trajectory/trajectory_registry.hpp"
#include "plenix/visualizer/visualizer.hpp"
#include "request_test_support.hpp"

namespace plenix {
namespace {

using Eigen::MatrixXd;
using Eigen::Vector3d;
using Eigen::VectorXd;
using manager::testing::error_of;
using manager::testing::spine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

MotionManagerOptions with_local_ik() {
  MotionManagerOptions options = spine();
  options.init_local_ik = true;
  return options;
}

// The message of the exception nested inside `e`, or "<none>".
std::string nested_message(const std::exception& e) {
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    return inner.what();
  }
  return "<none>";
}

// Keeps only the log lines announcing that a saved solver was put back, so a test can count
// restores.
std::vector<std::string> restore_lines(const ScopedLogCapture& capture) {
  std::vector<std::string> lines;
  for (const std::string& message : capture.messages())
    if (message.starts_with("Restored original")) lines.push_back(message);
  return lines;
}

// ---------------------------------------------------------------------------
// IK requests on the local side.

using manager::testing::step_towards;
// Hand offsets used as targets by several tests below.
const ik::TargetPositionMap& kHandOffsets = manager::testing::hand_offsets();

TEST(IkRequest, RelativeStepsReachTheTargetWithoutMovingTheRobot) {
  MotionManager mm(with_local_ik());
  const VectorXd start = mm.get_joint_pos();
  // A single relative solve returns joint positions that differ from the stored ones.
  const ik::IKResult first = mm.ik({.target_pos = kHandOffsets, .relative = true, .type = "pink"});
  ASSERT_TRUE(first.joint_positions);
  EXPECT_FALSE(first.joint_positions->values() == mm.get_joint_pos_dict().values());
  EXPECT_TRUE(mm.get_joint_pos().isApprox(start)) << "ik commits nothing";
  // Repeated steps through the helper, 100 of them, must bring the remaining error below 1e-3.
  EXPECT_LT(step_towards(mm, kHandOffsets, 100), 1e-3);
}

TEST(IkRequest, FailuresPutTheSavedSolversBack) {
  MotionManager mm(with_local_ik());
  const std::shared_ptr<ik::BaseIKSolver> installed = mm.local_ik_solver();
  const ik::TargetPositionMap& nudge = kHandOffsets;
  // Builds a fresh local pink record naming only the given frames.
  auto record = [](std::vector<std::string> frames) {
    auto config = std::make_shared<configs::LocalPinkIKConfig>();
    config->target_frames = std::move(frames);
    return config;
  };
  // local_pink names a registry record but is not an accepted request kind, so it yields this
  // message.
  const std::string unknown =
      "Unknown IK solver type: local_pink. Available types: auto, pink, pink_ext, placo, global_hybrid, global_pink, "
      "global_casadi, global_closed_loop";
  struct Case {
    std::string step;
    IKRequest request;
    std::string error;
    bool restored;  // a temporary solver was installed and is replaced by the saved one
  };
  // Cases run in order on the same manager. C fails after a temporary solver is installed. D is
  // refused before any solver is built. In E the pose target names R_ee while the record holds
  // only L_ee.
  const std::vector<Case> cases = {
      {"C: a frame the model lacks",
       {.target_pos = nudge, .relative = true, .type = "pink", .custom_config = record({"L_ee", "no_such_frame"})},
       "Invalid frame name: no_such_frame", true},
      {"D: no kind of ik", {.target_pos = nudge, .relative = true, .type = "local_pink", .custom_config = record({"L_ee"})},
       unknown, false},
      {"E: the solver rejects the targets",
       {.target_pose = ik::TargetPoseMap{{"R_ee", MatrixXd::Identity(4, 4)}}, .type = "pink", .custom_config = record({"L_ee"})},
       "", true},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    const std::string message = error_of([&] { mm.ik(c.request); });
    // An empty expected error means only that some error occurred; its text is not checked.
    if (!c.error.empty()) {
      EXPECT_EQ(message, c.error) << c.step;
    }
    // Every case must throw.
    EXPECT_NE(message, "<no error>") << c.step;
    // Whatever the failure, the solver installed at construction is back in place, and a restore
    // is logged only in the cases that built a temporary solver.
    EXPECT_EQ(mm.local_ik_solver(), installed) << c.step;
    EXPECT_EQ(restore_lines(capture).size(), c.restored ? 1u : 0u) << c.step;
  }
  // The custom record's frames replaced the manager's for good.
  EXPECT_EQ(mm.target_frames(), (std::vector<std::string>{"L_ee"}));
}

TEST(IkRequest, CustomRecordBuildsATemporarySolverThatIsPutBack) {
  MotionManager mm(with_local_ik());
  const std::shared_ptr<ik::BaseIKSolver> installed = mm.local_ik_solver();
  auto record = std::make_shared<configs::LocalPinkIKConfig>();
  record->dt = 0.01;
  ScopedLogCapture capture;
  // No type is given; the custom record's dt of 0.01 appears in the first log line, which prints
  // the record.
  const ik::IKResult result = mm.ik({.target_pos = kHandOffsets, .relative = true, .custom_config = record});
  EXPECT_TRUE(result.joint_positions);
  EXPECT_EQ(mm.local_ik_solver(), installed);
  const std::vector<std::string> lines = capture.messages();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines.front(), HasSubstr("Using custom IK configuration: LocalPinkIKConfig(solver_name='local_pink', "
                                       "target_frames=['L_ee', 'R_ee'], dt=0.01,"));
  EXPECT_THAT(lines, ::testing::Contains("Reinitialised local IK solver with custom config"));
  // The restore is the last thing logged, after the temporary solver has been used.
  EXPECT_EQ(lines.back(), "Restored original local IK solver configuration");
}

TEST(IkRequest, GlobalKindMismatchUsesATemporarySolver) {
  MotionManagerOptions options = with_local_ik();
  options.init_global_ik = true;
  MotionManager mm(options);
  const std::shared_ptr<ik::BaseIKSolver> hybrid = mm.global_ik_solver();
  const std::shared_ptr<ik::BaseIKSolver> local = mm.local_ik_solver();
  ik::TargetPoseMap here;
  // Targets are the current hand poses as 4x4 matrices.
  for (const auto& [frame, pose] : mm.fk({"L_ee", "R_ee"}, std::nullopt, false))
    here.insert_or_assign(frame, pose.to_homogeneous());

  ScopedLogCapture capture;
  // The installed global solver is global_hybrid, so asking for global_pink builds a default
  // solver for this call only.
  const ik::IKResult result = mm.ik({.target_pose = here, .type = "global_pink"});
  EXPECT_TRUE(result.joint_positions);
  EXPECT_EQ(mm.global_ik_solver(), hybrid);
  EXPECT_EQ(mm.local_ik_solver(), local);
  std::vector<std::string> lines;
  for (const std::string& line : capture.messages())
    if (line.starts_with("Solver type") || line.starts_with("Auto-configuring") || line.starts_with("Reinitialised") ||
        line.starts_with("Restored"))
      lines.push_back(line);
  // The filtered log shows the order: mismatch detected, solver configured for the requested kind,
  // reinitialised, then the original restored.
  EXPECT_THAT(lines, ElementsAre("Solver type mismatch: current=global_hybrid, requested=global_pink. Reinitializing...",
                                 "Auto-configuring solver for type: global_pink",
                                 "Reinitialised global IK solver with default config",
                                 "Restored original global IK solver configuration"));

  // global_ik maps its short names; "auto" follows the installed class.
  EXPECT_EQ(error_of([&] { mm.global_ik({.target_pose = here, .type = "spline"}); }),
            "Unknown IK solver type: global_spline. Available types: auto, pink, pink_ext, placo, global_hybrid, "
            "global_pink, global_casadi, global_closed_loop");
  // With no type, the installed hybrid solver is used and stays installed.
  EXPECT_TRUE(mm.global_ik({.target_pose = here}).joint_positions);
  EXPECT_EQ(mm.global_ik_solver(), hybrid);

  // Without a global solver the temporary one stays.
  MotionManager local_only(with_local_ik());
  // local_only has no global solver to restore, so the one built for 'hybrid' stays installed
  // afterwards.
  local_only.ik({.target_pose = here, .type = "hybrid"});
  ASSERT_TRUE(local_only.global_ik_solver());
  EXPECT_EQ(local_only.global_ik_solver()->class_name(), "GlobalHybridIKSolver");
}

TEST(IkRequest, WithoutSolvers) {
  MotionManager mm(spine());
  const ik::TargetPositionMap nudge{{"L_ee", VectorXd(Vector3d(0.0, 0.0, 0.01))}};
  // Without solvers the missing-solver check comes first: global_ik reports it before looking at
  // the invalid type.
  EXPECT_EQ(error_of([&] { mm.ik({.target_pos = nudge, .relative = true}); }), "No IK solver initialized");
  EXPECT_EQ(error_of([&] { mm.global_ik({.target_pos = nudge, .relative = true, .type = "nonsense"}); }),
            "No global IK solver initialized. Set init_global_ik=True when creating MotionManager.");
  EXPECT_EQ(error_of([&] { mm.solve_ik(); }), "No IK solver initialized");
}

// ---------------------------------------------------------------------------
// Trajectory requests.

MatrixXd ramp(int rows, int dof) {
  // Row i has every joint at 0.05*i; for rows=4 the rows are 0, 0.05, 0.10 and 0.15.
  MatrixXd waypoints(rows, dof);
  for (int i = 0; i < rows; ++i) waypoints.row(i).setConstant(0.05 * i);
  return waypoints;
}

TEST(SmoothTrajectory, AutoFollowsTheStagesAndErrorsAreTranslated) {
  MotionManager mm(spine());
  const MatrixXd waypoints = ramp(4, 14);
  // With no method named, the choice is gaussian while no processor is built, ruckig once the
  // smoother exists and toppra once the generator exists too; an explicit name overrides it.
  EXPECT_EQ(mm.smooth_trajectory(waypoints).method, "gaussian");
  mm.initialize_trajectory_smoother();
  EXPECT_EQ(mm.smooth_trajectory(waypoints).method, "ruckig");
  mm.initialize_trajectory_generator();
  EXPECT_EQ(mm.smooth_trajectory(waypoints).method, "toppra");
  EXPECT_EQ(mm.smooth_trajectory(waypoints, "gaussian").method, "gaussian");

  struct Case {
    std::string name;
    std::function<void()> call;
    std::string message, cause;
  };
  MotionManagerOptions no_robot = spine();
  no_robot.init_robot = false;
  MotionManager bare(no_robot);
  // Each error is wrapped: the outer message names the method or says generation failed, and the
  // original exception is nested inside as its cause.
  for (const Case& c : std::vector<Case>{
           {"unknown method", [&] { mm.smooth_trajectory(waypoints, "spline"); },
            "Trajectory method 'spline' is not available: Trajectory processor 'spline' is not registered. Available "
            "options: ['toppra', 'ruckig', 'gaussian']",
            "Trajectory processor 'spline' is not registered. Available options: ['toppra', 'ruckig', 'gaussian']"},
           {"waypoints of another width", [&] { mm.smooth_trajectory(ramp(3, 5), "ruckig"); },
            "Trajectory method 'ruckig' is not available: Waypoints have 5 DOF, expected 14",
            "Waypoints have 5 DOF, expected 14"},
           {"no robot", [&] { bare.smooth_trajectory(waypoints, "gaussian"); },
            "Trajectory generation failed: Robot is not initialized", "Robot is not initialized"},
       }) {
    // Reaching ADD_FAILURE means the call did not throw.
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      EXPECT_EQ(nested_message(e), c.cause) << c.name;
    }
  }
  // The wrapper types differ: the no-robot failure is a RuntimeError and the unknown method an
  // InvalidArgumentError.
  EXPECT_THROW(bare.smooth_trajectory(waypoints, "gaussian"), RuntimeError);
  EXPECT_THROW(mm.smooth_trajectory(waypoints, "spline"), InvalidArgumentError);
  // Fewer than two rows is checked first and not translated.
  EXPECT_EQ(error_of([&] { bare.smooth_trajectory(ramp(1, 14), "spline"); }),
            "At least 2 waypoints are required for trajectory generation");
}

// ---------------------------------------------------------------------------
// Viewing requests.

class ViewingRequests : public ::testing::Test {
 protected:
  // With these options head_j1 is locked and L_arm_j4 active, so giving both initial values lets
  // the tests tell locked and active joints apart in the viewer.
  static MotionManagerOptions options() {
    MotionManagerOptions o = spine();
    o.init_visualizer = true;
    o.initial_joint_configuration_dict = JointMap{{"head_j1", 0.3}, {"L_arm_j4", -0.5}};
    return o;
  }
  // The value the viewer shows for a joint, looked up by its position in the viewer's joint list,
  // which includes locked joints.
  double shown(const std::string& joint) const {
    const auto& names = viewer().joint_names();
    const auto index = std::find(names.begin(), names.end(), joint) - names.begin();
    return viewer().urdf().configuration()(index);
  }
  visualizer::RobotVisualizer& viewer() const { return *mm_.visualizer(); }

  // Declared before mm_, so it is constructed before the manager and destroyed after it.
  manager::testing::QuietViewer quiet_;
  MotionManager mm_{options()};
};

TEST_F(ViewingRequests, VisualizeShowsLockedJointsAtTheirLockedValues) {
  const VectorXd full_zero = VectorXd::Zero(static_cast<Eigen::Index>(viewer().joint_names().size()));
  const VectorXd state = mm_.get_joint_pos();
  // The viewer is zeroed first, so the values seen afterwards must come from visualize.
  viewer().set_joint_pos(full_zero);
  mm_.visualize();
  // The locked joint shows its locked value although visualize got only the active state.
  EXPECT_EQ(shown("head_j1"), 0.3);
  EXPECT_EQ(shown("L_arm_j4"), -0.5);

  VectorXd active = state;
  // Index into the 14-entry active vector through the manager's name-to-index map.
  active(mm_.joint_name_to_q_idx_dict()->at("L_arm_j4")) = 1.0;
  mm_.visualize(active);
  EXPECT_EQ(shown("L_arm_j4"), 1.0);
  EXPECT_EQ(shown("head_j1"), 0.3);
  EXPECT_TRUE(mm_.get_joint_pos().isApprox(state)) << "only shown, not set";

  // Given both a vector and a mapping, the vector is shown; head_j1 goes to 0 because the
  // full-length zero vector also covers the locked joints.
  mm_.visualize(full_zero, mm_.get_all_qpos_dict());  // the vector wins
  EXPECT_EQ(shown("head_j1"), 0.0);
  mm_.visualize(std::nullopt, mm_.get_all_qpos_dict());
  EXPECT_EQ(shown("head_j1"), 0.3);

  // A vector matching neither the active nor the full length is rejected, and what is shown does
  // not change.
  EXPECT_THAT(error_of([&] { mm_.visualize(VectorXd::Zero(5)); }), HasSubstr("Joint position vector has 5 entries"));
  EXPECT_THROW(mm_.visualize(VectorXd::Zero(5)), InvalidArgumentError);
  EXPECT_EQ(shown("head_j1"), 0.3);
}

TEST_F(ViewingRequests, MotionPlansStartPlayback) {
  JointMap first = mm_.get_joint_pos_dict(), second = first;
  second.at("R_arm_j2") = -0.4;
  // Three mapping waypoints over 2 seconds become a 3-row plan over the manager's active joints,
  // and playback starts.
  mm_.visualize_motion_plan(std::vector<JointMap>{first, second, first}, 2.0);
  EXPECT_TRUE(viewer().animation_running());
  ASSERT_TRUE(viewer().current_motion_plan());
  EXPECT_EQ(viewer().current_motion_plan()->rows(), 3);
  EXPECT_EQ(viewer().motion_plan_joint_names(), utils::get_joint_names(*mm_.pin_robot()));
  EXPECT_EQ(viewer().motion_plan_duration(), 2.0);

  mm_.visualize_motion_plan(std::vector<VectorXd>{mm_.get_joint_pos(), mm_.get_joint_pos()});
  EXPECT_EQ(viewer().current_motion_plan()->rows(), 2);
  mm_.visualize_motion_plan(MatrixXd::Zero(4, 14), 3.0);
  EXPECT_EQ(viewer().current_motion_plan()->rows(), 4);

  // Empty input is refused in both waypoint forms.
  EXPECT_EQ(error_of([&] { mm_.visualize_motion_plan(std::vector<JointMap>{}); }), "Waypoints cannot be None or empty");
  EXPECT_EQ(error_of([&] { mm_.visualize_motion_plan(MatrixXd(0, 14)); }), "Waypoints cannot be None or empty");
  // Mappings with the locked joints do not name exactly the model's joints.
  EXPECT_THROW(mm_.visualize_motion_plan(std::vector<JointMap>{mm_.get_all_qpos_dict()}), FailedPreconditionError);
  // cleanup stops the playback started above.
  mm_.cleanup();
}

TEST(ViewingRequestsWithoutViewer, NeedTheViewerFirst) {
  MotionManager mm(spine());
  EXPECT_EQ(error_of([&] { mm.visualize(); }), "Visualizer not initialized");
  EXPECT_EQ(error_of([&] { mm.visualize_motion_plan(std::vector<JointMap>{}); }), "Visualizer not initialized");
}

}  // namespace
}  // namespace plenix
