/*
 * Tests building and setting up MotionManager for the supported robot types. It covers the split
 * into active and locked joints, record overrides and custom URDF and SRDF paths. It also covers
 * joint locking and its effect on collision pairs, and the set-up stages with their wrapped
 * failures. Helpers find each robot's data directory, list derived files a run could leave behind
 * and point TMPDIR at a private scratch directory. Another helper computes frame poses on the
 * full, unreduced model, so FK on the reduced model can be compared with it. Further tests cover
 * the joint state accessors, forward kinematics with and without committing, component accessors
 * and the factory functions.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "plenix/configs/ik/ik_registry.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/ik/pink_ik.hpp"
#include "plenix/manager/robot_type_selection.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/plan/ompl_planner.hpp"
#include "plenix/plan/plan.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "plenix/smooth_trajectory/ruckig_trajectory_smoothing.hpp"
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"
#include "plenix/utils/robot_utils.hpp"
#include "plenix/visualizer/visualizer.hpp"
#include "request_test_support.hpp"
#include "tests/support/scratch_directory.hpp"

namespace plenix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The model directory is the prefix up to the first '_' at index 5 or later: for orun_1_gripper
// that '_' is at 6, giving orun_1; orun_1u has none, so npos keeps the whole string.
std::string model_of(const std::string& robot_type) { return robot_type.substr(0, robot_type.find('_', 5)); }

// Built from PLENIX_SOURCE_DIR, so the tests read robot files from the source tree.
fs::path robot_dir(const std::string& robot_type) {
  return fs::path(PLENIX_SOURCE_DIR) / "data/robots/humanoid" / model_of(robot_type) / robot_type;
}

// The 14 arm joints in the order the manager reports them: L_arm_j1 to L_arm_j7, then R_arm_j1 to
// R_arm_j7.
std::vector<std::string> arm_joints() {
  std::vector<std::string> names;
  for (const char* side : {"L", "R"})
    for (int i = 1; i <= 7; ++i) names.push_back(std::string(side) + "_arm_j" + std::to_string(i));
  return names;
}

// Paths under dir whose file names contain _with_locked_joints; the tests expect none of these
// derived files to remain.
std::vector<std::string> derived_files_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().filename().string().find("_with_locked_joints") != std::string::npos)
      found.push_back(entry.path().string());
  return found;
}

// Points TMPDIR at a private directory, so tests can see everything the manager writes there.
class PrivateTmpDir {
 public:
  // Saves any existing TMPDIR before pointing it at the scratch directory, so the destructor can
  // restore it or unset it.
  PrivateTmpDir() {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateTmpDir() {
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  const fs::path& path() const { return path_; }
  // True when nothing was left in the directory.
  bool empty() const { return fs::is_empty(path_); }

 private:
  // Declared before path_ because path_ is initialised from it, and members are built in
  // declaration order.
  const test_support::ScratchDirectory scratch_{"mm-test"};
  const fs::path path_ = scratch_.path();
  std::optional<std::string> saved_;
};

using manager::testing::ScopedEnv;
using manager::testing::spine;

// The exception nested inside a wrapped set-up failure.
std::exception_ptr nested_cause(const std::exception& e) {
  // Wrapped set-up failures are expected to derive from std::nested_exception; a plain exception
  // gives a null pointer.
  const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
  return nested ? nested->nested_ptr() : nullptr;
}

// Passes only if build throws a RuntimeError whose message is 'MotionManager setup failed: '
// followed by inner, and whose nested cause is a Cause with exactly inner as its message.
template <typename Cause>
void expect_setup_failure(const std::function<void()>& build, const std::string& inner) {
  try {
    build();
    FAIL() << "expected a set-up failure: " << inner;
  } catch (const RuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), "MotionManager setup failed: " + inner);
    const std::exception_ptr cause = nested_cause(e);
    ASSERT_TRUE(cause);
    try {
      std::rethrow_exception(cause);
    } catch (const Cause& c) {
      EXPECT_EQ(std::string(c.what()), inner);
    } catch (...) {
      ADD_FAILURE() << "cause of another type";
    }
  }
}

// Checks the exact message of an exception of type Error; an exception of another type escapes and
// fails the test.
template <typename Error>
void expect_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    FAIL() << "expected: " << message;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// World placement of `frame` on the full model of `urdf` with the joints of `joints` set.
platform::rigid::SE3 full_model_pose(const fs::path& urdf, const JointMap& joints, const std::string& frame) {
  namespace rigid = platform::rigid;
  // Builds the full model from the URDF with no joints locked and starts at its neutral
  // configuration.
  const rigid::Model full = rigid::build_model_from_urdf(urdf.string());
  Eigen::VectorXd q = full.neutral();
  // Each named joint is written at its q index, and joints not named stay neutral.
  for (const auto& [joint, value] : joints) q(full.joints[full.get_joint_id(joint)].idx_q) = value;
  rigid::Data data(full);
  rigid::frames_forward_kinematics(full, data, q);
  return data.oMf[full.get_frame_id(frame)];
}

// ---------------------------------------------------------------------------
// The nine robot types with their default locks.

class NineRobotTypes : public ::testing::TestWithParam<std::string> {};

TEST_P(NineRobotTypes, BuildsWithArmJointsActiveAndLockedJointsReported) {
  const std::string robot_type = GetParam();
  PrivateTmpDir tmp;
  ScopedLogCapture capture;
  // The private TMPDIR and the log capture are in place before construction, so the checks below
  // see everything the manager writes.
  MotionManager mm(spine(robot_type));

  EXPECT_EQ(mm.robot_type(), robot_type);
  // With the default locks only the 14 arm joints stay active, so the reduced model has 14
  // coordinates.
  EXPECT_EQ(mm.joint_name_to_q_idx_dict()->keys(), arm_joints());
  EXPECT_EQ(mm.pin_robot()->nq(), 14);
  ASSERT_TRUE(mm.locked_joints_dict());
  // The locked set matches the record's list of joints to lock, in the same order.
  EXPECT_EQ(mm.locked_joints_dict()->keys(), mm.config().joints_to_lock.get_joints_to_lock());
  // Locked joints keep the value the initial configuration gave them.
  for (const auto& [joint, value] : *mm.locked_joints_dict())
    EXPECT_EQ(value, mm.initial_joint_configuration()->at(joint)) << joint;

  // The full mapping lists the active arm joints first, then the locked joints in locking order.
  const JointMap all = mm.get_all_qpos_dict();
  std::vector<std::string> expected_order = arm_joints();
  for (const auto& joint : mm.locked_joints_dict()->keys()) expected_order.push_back(joint);
  EXPECT_EQ(all.keys(), expected_order);

  // The joint table is logged, and no derived SRDF stays anywhere.
  EXPECT_TRUE(capture.contains("Current pos dict:\nJoint name   |      Value\nL_arm_j1     |"));
  // Both the temporary directory and the robot's data directory must be free of derived files
  // after construction.
  EXPECT_TRUE(tmp.empty());
  EXPECT_THAT(derived_files_in(robot_dir(robot_type)), ::testing::IsEmpty());

  // FK on the reduced model matches the full model at the same configuration.
  const fk::FramePoses poses = mm.fk({"L_ee", "R_ee"});
  // At tolerance 1e-12 the reduced model must reproduce the full model's hand poses at the same
  // joint values, up to rounding.
  for (const std::string frame : {"L_ee", "R_ee"})
    EXPECT_TRUE(poses.at(frame).is_approx(full_model_pose(mm.urdf_path(), all, frame), 1e-12)) << robot_type << frame;
}

// One instance per supported type: the same nine names that the unsupported-type message lists.
INSTANTIATE_TEST_SUITE_P(MotionManager, NineRobotTypes,
                         ::testing::Values("orun_1", "orun_1u", "orun_1p", "orun_1_gripper", "orun_1u_gripper",
                                           "orun_1p_gripper", "orun_1_k7m2", "orun_1u_k7m2", "orun_1p_k7m2"));

// ---------------------------------------------------------------------------
// Construction: robot type, record overrides, description files.

TEST(MotionManagerConstruction, RobotTypeFromEnvironmentAndFallback) {
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  // ROBOT_CONFIG is read only when no type is given; an unsupported value such as the upper-case
  // ORUN_1U falls back to orun_1, as an unset variable does.
  for (const Case& c : {Case{"orun_1u", "orun_1u"}, Case{"ORUN_1U", "orun_1"}, Case{std::nullopt, "orun_1"}}) {
    ScopedEnv env("ROBOT_CONFIG", c.env);
    // spine(std::nullopt) gives no robot type, so the environment decides.
    MotionManager mm(spine(std::nullopt));
    EXPECT_EQ(mm.robot_type(), c.expected);
  }
  // A type given by the caller is used as it is, and the environment is not read.
  ScopedEnv env("ROBOT_CONFIG", "orun_1u");
  ScopedLogCapture capture;
  // The explicit orun_2 is refused although ROBOT_CONFIG holds a valid type, and the log must not
  // mention the variable.
  expect_error<InvalidArgumentError>([] { MotionManager mm(spine("orun_2")); },
                                     "Unsupported robot type: orun_2. Must be one of: orun_1, orun_1u, orun_1p, "
                                     "orun_1_gripper, orun_1u_gripper, orun_1p_gripper, orun_1_k7m2, orun_1u_k7m2, "
                                     "orun_1p_k7m2");
  EXPECT_FALSE(capture.contains("ROBOT_CONFIG"));
  ASSERT_FALSE(capture.records().empty());
  // The failure is also logged at error level.
  EXPECT_EQ(capture.records().back().level, spdlog::level::err);
  EXPECT_THAT(capture.messages().back(), HasSubstr("Failed to create config for robot type orun_2: Unsupported"));
}

TEST(MotionManagerConstruction, TargetFramesStayOutOfTheRecord) {
  MotionManagerOptions options = spine();
  options.target_frames = std::vector<std::string>{"L_ee"};
  MotionManager mm(options);
  // The manager keeps the frames it was given, while its record still holds the default pair.
  EXPECT_EQ(mm.target_frames(), std::vector<std::string>{"L_ee"});
  EXPECT_EQ(mm.config().target_frames, (std::vector<std::string>{"L_ee", "R_ee"}));
}

TEST(MotionManagerConstruction, CustomDescriptionFiles) {
  PrivateTmpDir tmp;
  const fs::path copy = tmp.path() / "copy";
  fs::create_directories(copy);
  // Copies the orun_1 files into a directory the test owns, so derived files written next to them
  // can be detected.
  for (const auto& entry : fs::directory_iterator(robot_dir("orun_1"))) fs::copy(entry.path(), copy / entry.path().filename());
  const fs::path urdf = copy / "orun_1_collision_spheres.urdf";
  const fs::path srdf = copy / "orun_1.srdf";

  {
    ScopedLogCapture capture;
    MotionManagerOptions options = spine();
    options.custom_urdf_path = urdf;
    options.custom_srdf_path = srdf;
    MotionManager mm(options);
    EXPECT_EQ(mm.urdf_path(), urdf);
    EXPECT_EQ(mm.srdf_path(), srdf);
    EXPECT_EQ(mm.pin_robot()->srdf_path, srdf.string());
    // Both overrides are announced in the log.
    EXPECT_TRUE(capture.contains("Using custom URDF path: " + urdf.string()));
    EXPECT_TRUE(capture.contains("Using custom SRDF path: " + srdf.string()));
  }
  // After the manager is destroyed, nothing derived remains beside the copied files.
  EXPECT_THAT(derived_files_in(copy), ::testing::IsEmpty());

  // Missing files: not wrapped, URDF tested first.
  MotionManagerOptions missing = spine();
  missing.custom_urdf_path = copy / "none.urdf";
  missing.custom_srdf_path = copy / "none.srdf";
  // With both paths missing the URDF is reported, as a FileNotFoundError that is not wrapped.
  expect_error<FileNotFoundError>([&] { MotionManager mm(missing); }, "File not found: " + (copy / "none.urdf").string());
  // With the URDF override cleared the default URDF is used, and the missing SRDF is reported
  // next.
  missing.custom_urdf_path.reset();
  expect_error<FileNotFoundError>([&] { MotionManager mm(missing); }, "File not found: " + (copy / "none.srdf").string());

  // An empty SRDF path means no SRDF: fine without locking, an error with it.
  MotionManagerOptions no_srdf = spine();
  // An empty path counts as no SRDF at all rather than as a missing file.
  no_srdf.custom_srdf_path = fs::path();
  no_srdf.apply_locked_joints = false;
  MotionManager unlocked(no_srdf);
  EXPECT_FALSE(unlocked.srdf_path());
  no_srdf.apply_locked_joints = true;
  // Locking needs the SRDF, so the same options with locking on fail during set-up, wrapped.
  expect_setup_failure<InvalidArgumentError>([&] { MotionManager mm(no_srdf); }, "No SRDF file specified in config");
}

TEST(MotionManagerConstruction, CustomJointLocking) {
  {
    ScopedLogCapture capture;
    MotionManagerOptions options = spine();
    // One explicit joint plus two regions: Head matches the HEAD region despite its case, while
    // neck is unknown and only logged.
    options.joints_to_lock = std::vector<std::string>{"L_arm_j7"};
    options.joint_regions_to_lock = std::vector<std::string>{"Head", "neck"};
    MotionManager mm(options);
    // Locked order: explicit joints first, then the region's joints.
    EXPECT_EQ(mm.locked_joints_dict()->keys(), (std::vector<std::string>{"L_arm_j7", "head_j1", "head_j2", "head_j3"}));
    // These locks replace the defaults, so the torso stays active.
    EXPECT_TRUE(mm.joint_name_to_q_idx_dict()->contains("torso_j1"));
    EXPECT_FALSE(mm.joint_name_to_q_idx_dict()->contains("L_arm_j7"));
    EXPECT_TRUE(capture.contains("Unknown joint region: neck. Available regions: ['HEAD', 'LEFT_ARM'"));
  }
  {
    // orun_1u has no standard torso: the region is skipped with a warning.
    ScopedLogCapture capture;
    MotionManagerOptions options = spine("orun_1u");
    options.joint_regions_to_lock = std::vector<std::string>{"torso"};
    MotionManager mm(options);
    // The skipped region leaves only the record's additional joints locked.
    EXPECT_TRUE(capture.contains("Joint region TORSO is not available for this robot type. Skipping."));
    EXPECT_EQ(mm.locked_joints_dict()->keys(), mm.config().joints_to_lock.additional_joints);
  }
  {
    // An empty region list switches region locking off: every joint stays active.
    MotionManagerOptions options = spine();
    // An empty list, unlike an unset one, switches region locking off.
    options.joint_regions_to_lock = std::vector<std::string>{};
    MotionManager mm(options);
    EXPECT_TRUE(mm.locked_joints_dict()->empty());
    EXPECT_EQ(mm.joint_name_to_q_idx_dict()->size(), mm.initial_joint_configuration()->size());
  }
}

// Collision pairs left between the links `a` and `b` in the manager's model.
int pairs_between(const MotionManager& mm, const std::string& a, const std::string& b) {
  // Counts collision pairs whose two geometry objects hang from frames named a and b, in either
  // order.
  const auto& model = *mm.pin_robot()->model;
  const auto& geometry = *mm.pin_robot()->collision_model;
  int count = 0;
  for (const auto& pair : geometry.collision_pairs) {
    const std::string first = model.frames[geometry.geometry_objects[pair.first].parent_frame].name;
    const std::string second = model.frames[geometry.geometry_objects[pair.second].parent_frame].name;
    if ((first == a && second == b) || (first == b && second == a)) ++count;
  }
  return count;
}

TEST(MotionManagerConstruction, LockingDisablesOnlyPairsOfLinksThatBecomeOneBody) {
  // head_l3 and L_arm_l7 still move with head_j2 and L_arm_j6 after the reduction: they keep
  // their pairs although both are carried by locked joints.
  MotionManagerOptions options = spine();
  options.joints_to_lock = std::vector<std::string>{"head_j3", "L_arm_j7"};
  MotionManager arm_and_head(options);
  // The links still move relative to each other because their parents stay active, so their pairs
  // must survive.
  EXPECT_GT(pairs_between(arm_and_head, "head_l3", "L_arm_l7"), 0);

  // orun_1_k7m2 by default: the fingers are locked on moving wrists, torso and head on the base.
  options = spine("orun_1_k7m2");
  options.apply_locked_joints = false;
  MotionManager unlocked(options);
  // locked uses the type's default locks; unlocked is the same model with none.
  MotionManager locked(spine("orun_1_k7m2"));
  for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
           {"L_ff_l2", "torso_l2"}, {"R_mf_l1", "torso_l3"}, {"L_ff_l2", "head_l3"}}) {
    SCOPED_TRACE(a + " - " + b);
    // The pair must exist without locks for the comparison to mean anything.
    ASSERT_GT(pairs_between(unlocked, a, b), 0);
    EXPECT_EQ(pairs_between(locked, a, b), pairs_between(unlocked, a, b));
  }
  // Finger and thumb of one hand become one body with the wrist: their pair goes.
  ASSERT_GT(pairs_between(unlocked, "L_ff_l2", "L_th_l2"), 0);
  // Once the fingers are locked, both links are rigid on the same wrist body, so their pair is
  // dropped.
  EXPECT_EQ(pairs_between(locked, "L_ff_l2", "L_th_l2"), 0);
}

TEST(MotionManagerLocking, AFingerPressedIntoTheTorsoCollides) {
  MotionManager mm(spine("orun_1_k7m2"));
  Eigen::VectorXd q = mm.get_joint_pos();
  // head(7) is the left arm because L_arm_j1 is at index 0, which the next line checks.
  q.head(7) << -0.3047, 1.1061, -1.1164, -2.0962, -1.1787, -0.2442, 2.0927;  // left arm folded onto the torso
  ASSERT_EQ(mm.joint_name_to_q_idx_dict()->at("L_arm_j1"), 0);
  // Checked at this joint vector with a margin of 0.0.
  const utils::CollisionCheckResult result = utils::check_collisions_at_state(*mm.pin_robot(), q, 0.0, false);
  EXPECT_TRUE(result.is_collision_present);
  bool finger_in_torso = false;
  // Link names are matched by prefix, in either order of the pair.
  for (const auto& [a, b] : result.colliding_links)
    finger_in_torso |= (a.rfind("torso_l2", 0) == 0 && b.rfind("L_ff_l2", 0) == 0) ||
                       (b.rfind("torso_l2", 0) == 0 && a.rfind("L_ff_l2", 0) == 0);
  EXPECT_TRUE(finger_in_torso);
}

TEST(MotionManagerLocking, LocksAtTheCurrentPositions) {
  MotionManagerOptions options = spine();
  options.apply_locked_joints = false;
  MotionManager mm(options);
  const JointMap state = {{"L_arm_j2", 0.4}, {"L_arm_j4", -0.8}, {"torso_j1", 0.3}, {"torso_j2", -0.2}, {"head_j1", 0.5}};
  // The state is set while nothing is locked, so torso and head take values before locking.
  mm.set_joint_pos(state);
  // Locking afterwards takes each locked joint's value from the current state, not from the
  // initial configuration.
  mm.apply_locked_joints();

  EXPECT_EQ(mm.locked_joints_dict()->at("torso_j1"), 0.3);
  EXPECT_EQ(mm.locked_joints_dict()->at("head_j1"), 0.5);
  EXPECT_EQ(mm.get_joint_pos_dict().at("L_arm_j4"), -0.8);
  const JointMap all = mm.get_all_qpos_dict();
  // Both comparisons use the full model, once with the full mapping after locking and once with
  // the original state, so the reduction changed no value.
  EXPECT_TRUE(mm.fk({"L_ee"}).at("L_ee").is_approx(full_model_pose(mm.urdf_path(), all, "L_ee"), 1e-12));
  EXPECT_TRUE(mm.fk({"L_ee"}).at("L_ee").is_approx(full_model_pose(mm.urdf_path(), state, "L_ee"), 1e-12));
}

// ---------------------------------------------------------------------------
// Set-up sequence and failures.

TEST(MotionManagerSetup, StageFailuresAreWrappedWithTheirCause) {
  PrivateTmpDir tmp;
  auto unknown = std::make_shared<configs::LocalPinkIKConfig>();
  unknown->solver_name = "no_such_solver";
  MotionManagerOptions ik = spine();
  ik.init_local_ik = true;
  // A local record naming an unregistered solver makes the local IK stage fail.
  ik.custom_local_ik_config = unknown;
  ScopedLogCapture capture;
  try {
    MotionManager mm(ik);
    FAIL() << "the local IK stage cannot find its solver";
  } catch (const RuntimeError& e) {
    EXPECT_THAT(std::string(e.what()),
                HasSubstr("MotionManager setup failed: IK solver 'no_such_solver' is not registered."));
    ASSERT_TRUE(nested_cause(e));
    // The cause is an InvalidArgumentError, while the wrapper is a RuntimeError.
    EXPECT_THROW(std::rethrow_exception(nested_cause(e)), InvalidArgumentError);
  }
  // The failure is the last record logged, at error level.
  EXPECT_THAT(capture.messages().back(), HasSubstr("Failed to setup MotionManager: IK solver 'no_such_solver'"));
  EXPECT_EQ(capture.records().back().level, spdlog::level::err);

  MotionManagerOptions no_state = spine();
  // Skipping the initial-configuration stage leaves no joint state, so set-up fails.
  no_state.apply_initial_joint_configuration = false;
  expect_setup_failure<RuntimeError>([&] { MotionManager mm(no_state); }, "Current qpos is not initialized.");

  MotionManagerOptions bad_joint = spine();
  // An unknown joint in the initial mapping fails set-up, and the message names that joint.
  bad_joint.initial_joint_configuration_dict = JointMap{{"L_arm_j1", 0.1}, {"elbow", 0.2}};
  expect_setup_failure<InvalidArgumentError>([&] { MotionManager mm(bad_joint); },
                                             "Joint elbow not found in the robot model.");

  // A region named twice locks its joints twice: refused before anything changes.
  MotionManagerOptions twice = spine();
  // head_j1 is listed on its own and is also part of the base region, so it would be locked twice.
  twice.joints_to_lock = std::vector<std::string>{"head_j1"};
  twice.joint_regions_to_lock = std::vector<std::string>{"base"};
  expect_setup_failure<InvalidArgumentError>([&] { MotionManager mm(twice); },
                                             "Joint head_j1 is listed more than once in the joints to lock.");
  // No scratch files remain after any of these failures.
  EXPECT_TRUE(tmp.empty());
}

TEST(MotionManagerSetup, RobotStageFlagsAndInitialConfiguration) {
  MotionManagerOptions options = spine();
  options.init_robot = false;
  MotionManager bare(options);
  // With the robot stage off, the robot, the locks and the initial configuration all stay empty.
  EXPECT_FALSE(bare.pin_robot());
  EXPECT_FALSE(bare.locked_joints_dict());
  EXPECT_FALSE(bare.initial_joint_configuration());

  // An empty mapping sets every joint neutral; it is the initial configuration then.
  options = spine();
  // An empty mapping sets every joint to zero, and the initial configuration then names every
  // active joint.
  options.initial_joint_configuration_dict = JointMap{};
  options.apply_locked_joints = false;
  MotionManager neutral(options);
  EXPECT_TRUE(neutral.get_joint_pos().isZero());
  EXPECT_EQ(neutral.initial_joint_configuration()->keys(), neutral.joint_name_to_q_idx_dict()->keys());

  // The record's sections: L_arm_j1 at 0.064, R_arm_j1 at -0.064, unnamed joints neutral.
  options.initial_joint_configuration_dict.reset();
  MotionManager sections(options);
  EXPECT_EQ(sections.initial_joint_configuration()->at("L_arm_j1"), 0.064);
  EXPECT_EQ(sections.initial_joint_configuration()->at("R_arm_j1"), -0.064);
  EXPECT_EQ(sections.initial_joint_configuration()->at("head_j1"), 0.0);

  // A robot stage given another SRDF filters with it but keeps the manager's own SRDF.
  const fs::path other_srdf = robot_dir("orun_1_gripper") / "orun_1_gripper.srdf";
  sections.initialize_robot(other_srdf);
  EXPECT_EQ(sections.pin_robot()->srdf_path, other_srdf.string());
  EXPECT_EQ(sections.srdf_path(), robot_dir("orun_1") / "orun_1.srdf");

  // Running setup again with the robot stage off keeps the model and runs the other stages.
  const auto robot = sections.pin_robot();
  // The trajectory stages are not switched off in this request, so they are built; setup returns
  // the manager itself.
  MotionManager& same =
      sections.setup({.init_robot = false, .init_global_ik = false, .init_local_ik = false, .init_planner = false});
  EXPECT_EQ(&same, &sections);
  EXPECT_EQ(sections.pin_robot(), robot);
  EXPECT_TRUE(sections.trajectory_generator());
  EXPECT_TRUE(sections.trajectory_smoother());
}

TEST(MotionManagerSetup, TrajectoryStagesBuildOnTheReducedModel) {
  MotionManagerOptions options = spine("orun_1_k7m2");
  options.init_trajectory_generator = true;
  options.init_trajectory_smoother = true;
  MotionManager mm(options);
  // The casts confirm the stage kinds: a TOPP-RA generator and a Ruckig smoother.
  const auto generator = std::dynamic_pointer_cast<smooth_trajectory::TOPPRATrajectoryGenerator>(mm.trajectory_generator());
  const auto smoother = std::dynamic_pointer_cast<smooth_trajectory::RuckigTrajectorySmoothing>(mm.trajectory_smoother());
  ASSERT_TRUE(generator);
  ASSERT_TRUE(smoother);
  EXPECT_EQ(generator->robot(), mm.pin_robot());
  // Limits sized to the 14 active joints show that the processors use the reduced model.
  EXPECT_EQ(generator->joint_vel_limits().size(), 14);
  EXPECT_EQ(smoother->get_joint_names(), arm_joints());

  // Each run of a stage builds a new processor; without a robot it fails first.
  mm.initialize_trajectory_generator();
  // A rerun replaces the generator with a new object.
  EXPECT_NE(mm.trajectory_generator(), generator);
  MotionManagerOptions bare = spine();
  bare.init_robot = false;
  MotionManager no_robot(bare);
  // Both trajectory stages check the robot first.
  expect_error<RuntimeError>([&] { no_robot.initialize_trajectory_generator(); }, "Pinocchio robot is not initialized.");
  expect_error<RuntimeError>([&] { no_robot.initialize_trajectory_smoother(); }, "Pinocchio robot is not initialized.");
}

TEST(MotionManagerSetup, LocalIkStageFollowsTheJointState) {
  MotionManagerOptions options = spine();
  options.init_local_ik = true;
  ScopedLogCapture capture;
  MotionManager mm(options);
  const auto solver = std::dynamic_pointer_cast<ik::LocalPinkIKSolver>(mm.local_ik_solver());
  ASSERT_TRUE(solver);
  EXPECT_EQ(solver->robot(), mm.pin_robot());
  // The solver shares the manager's record object instead of holding a copy.
  EXPECT_EQ(solver->config(), mm.config().local_ik_config.shared());
  EXPECT_EQ(solver->get_target_frames().keys(), (std::vector<std::string>{"L_ee", "R_ee"}));
  const std::vector<std::string> messages = capture.messages();
  // The last three log lines are the local IK stage's steps, in order.
  const std::vector<std::string> stage_lines(messages.end() - 3, messages.end());
  EXPECT_EQ(stage_lines, (std::vector<std::string>{"Adding posture task to the local IK solver local_pink",
                                                   "Adding target frames to the local IK solver local_pink",
                                                   "Local IK solver local_pink initialized successfully"}));

  Eigen::VectorXd q = mm.get_joint_pos();
  q(mm.joint_name_to_q_idx_dict()->at("R_arm_j4")) = -0.9;
  mm.set_joint_pos(q);
  // set_joint_pos pushes the new vector into the solver's configuration.
  EXPECT_EQ(solver->configuration().q(), q);

  // A second run builds a new solver; a frame the model lacks leaves the previous one.
  mm.initialize_local_ik_solver();
  const auto second = mm.local_ik_solver();
  EXPECT_NE(second, solver);
  // The frames are not checked until the next stage run, which throws and leaves the second solver
  // installed.
  mm.set_target_frames({"L_ee", "no_frame"});
  expect_error<InvalidArgumentError>([&] { mm.initialize_local_ik_solver(); }, "Invalid frame name: no_frame");
  EXPECT_EQ(mm.local_ik_solver(), second);
}

TEST(MotionManagerSetup, GlobalIkStageUsesTheRegistryRecordOfTheName) {
  MotionManager mm(spine());
  // The global stage looks the name up in the registry; local_pink exists there, so the global
  // slot gets a solver with that record.
  mm.config().global_ik_config.solver_name = "local_pink";
  mm.set_target_frames({"R_ee"});
  mm.initialize_global_ik_solver();
  const auto& solver = mm.global_ik_solver();
  ASSERT_TRUE(solver);
  // The same record object as the registry's, not a copy.
  EXPECT_EQ(solver->config(), configs::get_ik_config("local_pink"));
  EXPECT_EQ(solver->get_target_frames().keys(), std::vector<std::string>{"R_ee"});
  // Seeded with the current joint vector.
  EXPECT_EQ(solver->initial_joint_configuration(), mm.get_joint_pos());

  mm.config().global_ik_config.solver_name = "no_such_solver";
  // An unknown name throws, and the previous global solver stays.
  EXPECT_THROW(mm.initialize_global_ik_solver(), InvalidArgumentError);
  EXPECT_EQ(mm.global_ik_solver(), solver);
}

TEST(MotionManagerSetup, PlannerStageKinds) {
  // Only the full stage names are accepted: kinds such as rrt, interpolation, ompl or auto fail as
  // a precondition.
  MotionManager mm(spine());
  for (const std::string kind : {"rrt", "interpolation", "ompl", "auto"})
    EXPECT_THROW(mm.initialize_planner(kind), FailedPreconditionError) << kind;
  // The interpolation planner needs a local IK solver, and this manager has none.
  expect_error<RuntimeError>([&] { mm.initialize_planner("interpolation_planner"); },
                             "Cannot initialize interpolation planner: Local IK solver is not initialized. Set "
                             "init_local_ik=True or use planner_type='ompl_planner' instead.");
  // "both" without a local solver builds the sampling planner only, with a solver of its own.
  mm.initialize_planner();
  EXPECT_FALSE(mm.interpolation_planner());
  ASSERT_TRUE(mm.ompl_planner());
  EXPECT_EQ(std::dynamic_pointer_cast<plan::OMPLPlanner>(mm.ompl_planner())->global_ik_solver()->class_name(),
            "GlobalHybridIKSolver");
  // A kind outside the sampling planner's map falls back to the hybrid solver.
  mm.config().ompl_planner_config.global_ik_type = "spline";
  mm.initialize_ompl_planner();
  EXPECT_EQ(std::dynamic_pointer_cast<plan::OMPLPlanner>(mm.ompl_planner())->global_ik_solver()->class_name(),
            "GlobalHybridIKSolver");
  // Set back, so later stage runs use the hybrid kind.
  mm.config().ompl_planner_config.global_ik_type = "hybrid";

  // Without OMPL: alone a missing component, with "both" a warning, and nothing stored.
  plan::testing::ScopedOMPLAbsence no_ompl;
  const std::shared_ptr<plan::BasePlanner> kept = mm.ompl_planner();
  // Asked for on its own, the absent sampling planner is a MissingComponentError.
  EXPECT_THROW(mm.initialize_planner("ompl_planner"), MissingComponentError);
  ScopedLogCapture capture;
  // With 'both' and no local solver nothing can be built, so the generic failure is thrown and the
  // OMPL error is only logged.
  expect_error<RuntimeError>([&] { mm.initialize_planner(); },
                             "Failed to initialize any motion planner. Please ensure dependencies are installed or "
                             "specify a specific planner type.");
  EXPECT_TRUE(capture.contains("Failed to initialize OMPL planner: OMPL is not available."));
  // The sampling planner built earlier is kept.
  EXPECT_EQ(mm.ompl_planner(), kept);
}

TEST(MotionManagerSetup, AnEmptyTargetFrameListIsNamedByTheInterpolationStage) {
  MotionManagerOptions options = spine();
  options.init_local_ik = true;
  // An empty list, unlike an unset one, is kept as the manager's frames.
  options.target_frames = std::vector<std::string>{};
  MotionManager mm(options);
  const std::string message =
      "The manager's target_frames list is empty: the interpolation planner needs at least one frame to plan for";
  // On its own the stage throws; under 'both' the same message is only logged, and the sampling
  // planner is built anyway.
  expect_error<InvalidArgumentError>([&] { mm.initialize_planner("interpolation_planner"); }, message);
  ScopedLogCapture capture;
  mm.initialize_planner("both");
  EXPECT_TRUE(capture.contains("Failed to initialize interpolation planner: " + message));
  EXPECT_FALSE(mm.interpolation_planner());
  EXPECT_TRUE(mm.ompl_planner());
}

TEST(MotionManagerSetup, BothPlannersWhenTheSamplingSolverFails) {
  MotionManagerOptions options = spine();
  options.init_local_ik = true;
  MotionManager mm(options);
  // The shared global pink record names a QP back-end that does not exist.
  auto record = std::dynamic_pointer_cast<configs::GlobalPinkIKConfig>(configs::get_ik_config("global_pink"));
  const std::string backend = record->local_pink_ik_config.qp_solver;
  // The registry record is shared, so this change reaches any solver later built from it; the
  // original backend is saved first.
  record->local_pink_ik_config.qp_solver = "no_such_backend";
  mm.config().ompl_planner_config.global_ik_type = "pink";
  // Under 'both' this failure is thrown, unlike the absent-OMPL case, which is only logged.
  EXPECT_THROW(mm.initialize_planner(), InvalidArgumentError);
  // Set back right after the call, before the assertions, so the shared record is whole again for
  // other tests.
  record->local_pink_ik_config.qp_solver = backend;
  // The interpolation planner built first is kept.
  ASSERT_TRUE(mm.interpolation_planner());
  EXPECT_FALSE(mm.ompl_planner());
}

TEST(MotionManagerSetup, ViewerShowsTheFullJointState) {
  ScopedEnv port("PLENIX_VIEWER_PORT", "0");
  ScopedEnv no_browser("PLENIX_NO_BROWSER", "1");
  MotionManagerOptions options = spine();
  options.init_visualizer = true;
  MotionManager mm(options);
  const auto& viewer = mm.visualizer();
  ASSERT_TRUE(viewer);
  // One end-effector position is recorded at construction, and each set_joint_pos appends another.
  ASSERT_EQ(viewer->lee_positions().size(), 1u);

  Eigen::VectorXd q = mm.get_joint_pos();
  q(mm.joint_name_to_q_idx_dict()->at("L_arm_j4")) = -1.0;
  mm.set_joint_pos(q);
  ASSERT_EQ(viewer->lee_positions().size(), 2u);
  // The new entry is the left hand's position at the new state.
  EXPECT_TRUE(viewer->lee_positions().back().isApprox(mm.fk({"L_ee"}).at("L_ee").translation(), 1e-9));

  Eigen::MatrixXd plan = Eigen::MatrixXd::Zero(3, 14);
  // An animation is started directly on the viewer, so cleanup has playback to stop.
  viewer->update_motion_plan(plan, arm_joints(), 10.0, false);
  EXPECT_TRUE(viewer->animation_running());
  mm.cleanup();
  EXPECT_FALSE(viewer->animation_running());
  // A second cleanup after the first must not throw.
  mm.cleanup();

  // The simulator viewer's error carries why the package could not be loaded.
  MotionManagerOptions sapien = spine();
  sapien.visualizer_type = "sapien";
  MotionManager without_viewer(sapien);
  try {
    // Construction succeeded because these options leave the visualizer stage off; the explicit
    // stage call fails, and the nested cause names plenix_viz.
    without_viewer.initialize_visualizer();
    ADD_FAILURE() << "a sapien viewer was built";
  } catch (const MissingComponentError& e) {
    EXPECT_THAT(std::string(e.what()), HasSubstr("Could not import RobotVisualizer. This feature requires the Sapien"));
    try {
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no cause";
    } catch (const MissingComponentError& cause) {
      EXPECT_THAT(std::string(cause.what()), HasSubstr("plenix_viz"));
    }
  }
  // The failed stage stores no viewer.
  EXPECT_FALSE(without_viewer.visualizer());

  for (const auto& [kind, message] : std::vector<std::pair<std::string, std::string>>{
           {"Viser", "Invalid visualizer type: Viser"}, {"sapien", "Could not import RobotVisualizer"}}) {
    // options has the visualizer stage on, so the stage runs during construction and its error is
    // wrapped; 'Viser' with a capital letter is not a valid type.
    options.visualizer_type = kind;
    try {
      MotionManager other(options);
      ADD_FAILURE() << kind;
    } catch (const RuntimeError& e) {
      EXPECT_THAT(std::string(e.what()), HasSubstr("MotionManager setup failed: " + message));
    }
  }
}

// ---------------------------------------------------------------------------
// Joint state.

TEST(MotionManagerJointState, ErrorsBeforeTheRobotAndTheState) {
  MotionManagerOptions options = spine();
  options.init_robot = false;
  MotionManager mm(options);
  // The setters need the robot, the getters need the joint state, and fk reports the missing robot
  // first.
  expect_error<RuntimeError>([&] { mm.set_joint_pos(JointMap{}); }, "Pinocchio robot is not initialized.");
  expect_error<RuntimeError>([&] { mm.set_joint_pos(Eigen::VectorXd::Zero(14)); }, "Pinocchio robot is not initialized.");
  expect_error<RuntimeError>([&] { mm.get_joint_pos(); }, "Current qpos is not initialized.");
  expect_error<RuntimeError>([&] { mm.get_joint_pos_dict(); }, "Current qpos is not initialized.");
  expect_error<RuntimeError>([&] { mm.get_all_qpos_dict(); }, "Current qpos is not initialized.");
  expect_error<RuntimeError>([&] { mm.fk({"L_ee"}); }, "Robot is not initialized");
  expect_error<RuntimeError>([&] { mm.apply_locked_joints(); }, "Pinocchio robot is not initialized.");

  // After the robot stage alone there is still no joint state, and no locks have been applied.
  mm.initialize_robot();
  expect_error<RuntimeError>([&] { mm.get_joint_pos(); }, "Current qpos is not initialized.");
  expect_error<RuntimeError>([&] { mm.fk({"L_ee"}); }, "Current qpos is not initialized.");
  expect_error<RuntimeError>([&] { mm.apply_locked_joints(); }, "Current qpos is not initialized.");
  EXPECT_FALSE(mm.locked_joints_dict());

  // The first set becomes the initial configuration; later sets leave it.
  mm.set_joint_pos(JointMap{{"head_j1", 0.3}});
  EXPECT_EQ(mm.initial_joint_configuration()->at("head_j1"), 0.3);
  mm.set_joint_pos(JointMap{{"head_j1", 0.4}});
  EXPECT_EQ(mm.initial_joint_configuration()->at("head_j1"), 0.3);
}

TEST(MotionManagerJointState, ANewRobotStageNeedsTheStateSetAgain) {
  MotionManager mm(spine());
  ASSERT_EQ(mm.get_joint_pos().size(), 14);
  mm.initialize_robot();  // the full model again: 26 joints, the stored vector still 14 long
  const std::string message = "Current qpos has 14 entries but the robot model has 26 joint coordinates; set the joint state again.";
  // Every reader of the state checks its length against the model's coordinates.
  expect_error<RuntimeError>([&] { mm.get_joint_pos(); }, message);
  expect_error<RuntimeError>([&] { mm.get_joint_pos_dict(); }, message);
  expect_error<RuntimeError>([&] { mm.get_all_qpos_dict(); }, message);
  expect_error<RuntimeError>([&] { mm.fk({"L_ee"}); }, message);
  expect_error<RuntimeError>([&] { mm.apply_locked_joints(); }, message);

  // The initial-configuration stage sets it afresh; joints active again show their own values.
  mm.apply_initial_joint_configuration(JointMap{{"torso_j1", 0.2}});
  EXPECT_EQ(mm.get_joint_pos().size(), 26);
  EXPECT_EQ(mm.get_all_qpos_dict().at("torso_j1"), 0.2);
  EXPECT_EQ(mm.get_all_qpos_dict().size(), 26u);
  mm.apply_locked_joints();
  EXPECT_EQ(mm.locked_joints_dict()->at("torso_j1"), 0.2);
  EXPECT_EQ(mm.get_joint_pos().size(), 14);
}

TEST(MotionManagerJointState, RejectedInputLeavesStateUnchanged) {
  MotionManager mm(spine());
  const Eigen::VectorXd before = mm.get_joint_pos();
  const JointMap initial = *mm.initial_joint_configuration();
  const fk::FramePoses poses_before = fk::get_frame_pose(*mm.pin_robot(), {"L_ee"});

  // torso_j1 is locked, so the mapping is refused as a whole and L_arm_j2 is not applied either.
  expect_error<InvalidArgumentError>([&] { mm.set_joint_pos(JointMap{{"L_arm_j2", 0.5}, {"torso_j1", 0.1}}); },
                                     "Joint torso_j1 not found in the robot model.");
  // The full mapping includes locked joints and is refused at the first of them.
  expect_error<InvalidArgumentError>([&] { mm.set_joint_pos(mm.get_all_qpos_dict()); },
                                     "Joint head_j1 not found in the robot model.");
  // Vectors must have exactly 14 entries: 15 and 0 are both refused.
  EXPECT_THROW(mm.set_joint_pos(Eigen::VectorXd::Zero(15)), InvalidArgumentError);
  EXPECT_THROW(mm.set_joint_pos(Eigen::VectorXd::Zero(0)), InvalidArgumentError);
  // Locking twice: the joints are no longer in the model.
  const auto robot = mm.pin_robot();
  const JointMap locked = *mm.locked_joints_dict();
  // The locked joints are gone from the reduced model, so locking again throws KeyError.
  EXPECT_THROW(mm.apply_locked_joints(), KeyError);

  // None of the rejected calls changed the state, the initial configuration, the model, the locks
  // or the robot's stored poses.
  EXPECT_EQ(mm.get_joint_pos(), before);
  EXPECT_EQ(*mm.initial_joint_configuration(), initial);
  EXPECT_EQ(mm.pin_robot(), robot);
  EXPECT_EQ(*mm.locked_joints_dict(), locked);
  EXPECT_TRUE(fk::get_frame_pose(*mm.pin_robot(), {"L_ee"}).at("L_ee").is_approx(poses_before.at("L_ee")));
}

TEST(MotionManagerJointState, MappingsVectorsAndCopies) {
  MotionManager mm(spine());
  mm.set_joint_pos(JointMap{{"R_arm_j4", -0.5}});
  Eigen::VectorXd expected = Eigen::VectorXd::Zero(14);
  expected(mm.joint_name_to_q_idx_dict()->at("R_arm_j4")) = -0.5;
  EXPECT_EQ(mm.get_joint_pos(), expected);

  Eigen::VectorXd copy = mm.get_joint_pos();
  // get_joint_pos returns a copy: writing to it leaves the state alone.
  copy(0) = 1.0;
  EXPECT_EQ(mm.get_joint_pos(), expected);

  // A round trip through the mapping leaves the vector unchanged.
  mm.set_joint_pos(mm.get_joint_pos_dict());
  EXPECT_EQ(mm.get_joint_pos(), expected);

  // Evenly spaced from -0.5 to 0.5, so each index holds a distinct value, and entry 0 maps to
  // L_arm_j1.
  Eigen::VectorXd q = Eigen::VectorXd::LinSpaced(14, -0.5, 0.5);
  mm.set_joint_pos(q);
  EXPECT_EQ(mm.get_joint_pos(), q);
  EXPECT_EQ(mm.get_joint_pos_dict().at("L_arm_j1"), q(0));
  // The robot's data follow the state.
  const fk::FramePoses stored = fk::get_frame_pose(*mm.pin_robot(), {"R_ee"});
  // The robot's stored frame poses match FK evaluated at the same vector without committing.
  EXPECT_TRUE(stored.at("R_ee").is_approx(mm.fk({"R_ee"}, q, false).at("R_ee")));
}

TEST(MotionManagerFk, DefaultStateAndScratchData) {
  MotionManager mm(spine());
  const fk::FramePoses at_state = mm.fk({"L_ee", "R_ee"});
  Eigen::VectorXd other = mm.get_joint_pos();
  other(mm.joint_name_to_q_idx_dict()->at("L_arm_j4")) += 0.7;

  // With the last argument false, the pose differs from the one at the state, and the robot's
  // stored poses stay unchanged.
  const fk::FramePoses scratch = mm.fk({"L_ee"}, other, false);
  EXPECT_FALSE(scratch.at("L_ee").is_approx(at_state.at("L_ee")));
  EXPECT_TRUE(fk::get_frame_pose(*mm.pin_robot(), {"L_ee"}).at("L_ee").is_approx(at_state.at("L_ee")));

  // With true the robot's stored poses move to the new vector, but the manager's joint state does
  // not.
  mm.fk({"L_ee"}, other, true);
  EXPECT_TRUE(fk::get_frame_pose(*mm.pin_robot(), {"L_ee"}).at("L_ee").is_approx(scratch.at("L_ee")));
  EXPECT_NE(mm.get_joint_pos(), other);
}

// ---------------------------------------------------------------------------
// Components and the factory.

TEST(MotionManagerComponents, AccessorsBuildNewComponentsOnTheManager) {
  MotionManager mm(spine("orun_1_gripper"));
  // Each accessor call builds a new component object, and every such object refers back to the
  // same manager.
  const auto first = mm.head();
  const auto second = mm.head();
  EXPECT_NE(&first, &second);
  EXPECT_EQ(&first.motion_manager, &second.motion_manager);
  EXPECT_EQ(mm.right_arm().frame_name, "R_ee");
  EXPECT_EQ(mm.left_hand().joint_names, mm.config().joints_to_lock.get_group(configs::JointRegion::LEFT_HAND)->joints);
  // The gripper robot type has a left hand.
  EXPECT_TRUE(mm.left_hand().has_hand());
  EXPECT_EQ(mm.torso().joint_names, (std::vector<std::string>{"torso_j1", "torso_j2", "torso_j3"}));
}

TEST(CreateMotionManager, PresetsAndOverrides) {
  // With no arguments every stage except the visualizer is on, and no robot type is set.
  const MotionManagerOptions defaults = motion_manager_options();
  EXPECT_FALSE(defaults.robot_type);
  EXPECT_TRUE(defaults.init_robot && defaults.init_global_ik && defaults.init_local_ik && defaults.init_planner &&
              defaults.init_trajectory_generator && defaults.init_trajectory_smoother);
  EXPECT_FALSE(defaults.init_visualizer);

  // The trailing overrides switch off the robot and smoother stages on top of the positional
  // settings.
  const MotionManagerOptions custom = motion_manager_options(
      "orun_1u", false, false, true, true, {.init_robot = false, .init_trajectory_smoother = false});
  EXPECT_EQ(custom.robot_type, "orun_1u");
  EXPECT_FALSE(custom.init_robot || custom.init_global_ik || custom.init_local_ik || custom.init_planner ||
               custom.init_trajectory_smoother);
  EXPECT_TRUE(custom.init_trajectory_generator && custom.init_visualizer && custom.apply_locked_joints);

  // The factory builds the manager directly; with the default locks its model has 14 coordinates.
  auto mm = create_motion_manager("orun_1p", false, false, false);
  EXPECT_EQ(mm->robot_type(), "orun_1p");
  EXPECT_EQ(mm->pin_robot()->nq(), 14);
}

}  // namespace
}  // namespace plenix
