/*
 * Tests motion-plan playback in RobotVisualizer with a FakeClock that the test moves by hand and
 * applies through update, so playback steps are deterministic. Loading a plan validates it, builds
 * the Motion Plan folder, optionally traces the end effectors through its rows and starts playing.
 * Each update then advances by whole steps of dt = duration / (rows - 1), poses the robot from the
 * plan columns that name viewer joints, and stops at the last row. GUI buttons and the timeline
 * change the step and the play state. The serve tests check that the blocking loops print their
 * shutdown line, stop the animation thread and put back the process's SIGINT and SIGTERM handlers.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "plenix/core/errors.hpp"
#include "tests/visualizer/viewer_test_support.hpp"

namespace plenix::visualizer {
namespace {

using namespace testing_support;

// Matches FakeClock's default start, so the times passed to at are offsets from it.
constexpr double kStart = 1000.0;

// Columns: L_j1, a joint the viewer does not have, torso_lift. Row i: (0.1 i, 9, 0.01 i).
Eigen::MatrixXd ramp_plan(int rows) {
  Eigen::MatrixXd plan(rows, 3);
  // No viewer joint takes the ghost column's 9, so that value must never reach a slider. Row 10
  // gives L_j1 1.0 and torso_lift 0.1.
  for (int i = 0; i < rows; ++i) plan.row(i) << 0.1 * i, 9.0, 0.01 * i;
  return plan;
}
const std::vector<std::string> kPlanJoints{"L_j1", "ghost", "torso_lift"};

class RobotVisualizerPlan : public ::testing::Test {
 protected:
  // Declared before viewer_ so the clock is built first and destroyed last, which keeps the
  // captured function valid for the viewer's whole life.
  FakeClock clock_{kStart};
  RobotVisualizer viewer_{fixture_urdf(), {.load_meshes = true,
                                           .load_collision_meshes = false,
                                           .dark_theme = true,
                                           .enable_motion_plan = true,
                                           .clock = clock_.function()}};
  GuiDriver gui_{viewer_};

  // Moves the fake time to kStart plus the offset, then runs one update at that time.
  void at(double seconds_after_start) {
    clock_.set(kStart + seconds_after_start);
    viewer_.update();
  }
  double slider(const std::string& joint) {
    // Looks the joint up in kFixtureJoints and relies on the slider order matching that list.
    const auto it = std::find(kFixtureJoints.begin(), kFixtureJoints.end(), joint);
    return slider_values(viewer_)[it - kFixtureJoints.begin()];
  }
  double timeline() { return viewer_.server().scene().number(*viewer_.timeline_slider()); }
  std::size_t plan_folders() {
    std::size_t n = 0;
    // Adds one for each widget labelled Motion Plan, to show that a reload replaces the folder
    // instead of adding another.
    for (const Json& w : viewer_.server().scene().widgets()) n += w["label"] == "Motion Plan";
    return n;
  }
};

TEST_F(RobotVisualizerPlan, LoadingBuildsControlsTracesAndStartsPlayback) {
  Recorder recorder(viewer_);
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);

  // dt is duration / (rows - 1), so 5.0 / 10 = 0.5, and the last row is reached at the full
  // duration.
  EXPECT_DOUBLE_EQ(viewer_.dt(), 0.5);
  EXPECT_EQ(viewer_.current_step(), 0);
  EXPECT_TRUE(viewer_.is_playing());
  EXPECT_FALSE(viewer_.motion_completed());
  EXPECT_EQ(viewer_.last_update_time(), kStart);
  EXPECT_TRUE(viewer_.animation_thread_alive());
  EXPECT_EQ(viewer_.motion_plan_joint_names(), kPlanJoints);

  // Loading traces every row: 11 points per arm, drawn as 10 segments. Row 10 has L_j1 1.0 and
  // lift 0.1, so z is 0.9 + 0.1.
  ASSERT_EQ(viewer_.lee_positions().size(), 11u);
  ASSERT_EQ(viewer_.ree_positions().size(), 11u);
  EXPECT_TRUE(viewer_.lee_positions()[10].isApprox(Eigen::Vector3d(0.6 * std::cos(1.0), 0.2 + 0.6 * std::sin(1.0), 1.0)));
  EXPECT_EQ(viewer_.server().scene().node("/ee_line_L")->at("points").size(), 10u);
  EXPECT_EQ(viewer_.server().scene().node("/ee_line_R")->at("points").size(), 10u);

  const auto widgets = gui_.children("Motion Plan");
  ASSERT_EQ(widgets.size(), 5u);
  EXPECT_EQ(gui_.find("Motion Plan")->at("expanded"), true);
  EXPECT_EQ(widgets[0]["label"], "Duration (seconds)");
  EXPECT_EQ(widgets[0]["value"], 5.0);
  EXPECT_EQ(widgets[0]["min"], 0.1);
  EXPECT_EQ(widgets[0]["max"], 100.0);
  EXPECT_EQ(widgets[0]["step"], 0.1);
  EXPECT_EQ(widgets[1]["label"], "Steps");
  EXPECT_EQ(widgets[1]["value"], "11");
  EXPECT_EQ(widgets[2]["label"], "Play/Pause");
  EXPECT_EQ(widgets[3]["label"], "Reset");
  EXPECT_EQ(widgets[4]["label"], "Timeline");
  // The timeline spans row indices 0 to rows - 1 in whole steps.
  EXPECT_EQ(widgets[4]["min"], 0.0);
  EXPECT_EQ(widgets[4]["max"], 10.0);
  EXPECT_EQ(widgets[4]["step"], 1.0);
  EXPECT_EQ(widgets[4]["value"], 0.0);

  // Loading does not move the displayed robot.
  EXPECT_EQ(Recorder::count(recorder.take(), "poses"), 0u);
}

TEST_F(RobotVisualizerPlan, PlaybackAdvancesByWholeStepsAndDropsTheRemainder) {
  // R_j1 is set first to show that joints absent from the plan keep their slider value during
  // playback.
  ASSERT_EQ(gui_.set("R_j1", 0.3, "Joint Control"), 200);
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);

  // 0.4 s is less than one dt, so neither the step nor last_update_time moves.
  at(0.4);
  EXPECT_EQ(viewer_.current_step(), 0);
  EXPECT_EQ(viewer_.last_update_time(), kStart);

  // 1.2 s holds two whole steps of 0.5. last_update_time jumps to the current time, which drops
  // the leftover 0.2.
  at(1.2);
  EXPECT_EQ(viewer_.current_step(), 2);
  EXPECT_EQ(timeline(), 2.0);
  EXPECT_EQ(viewer_.last_update_time(), kStart + 1.2);
  EXPECT_DOUBLE_EQ(slider("L_j1"), 0.2);
  EXPECT_DOUBLE_EQ(slider("torso_lift"), 0.02);
  EXPECT_DOUBLE_EQ(slider("R_j1"), 0.3);  // not in the plan: keeps its slider value
  EXPECT_TRUE(viewer_.urdf().configuration().isApprox(slider_values(viewer_)));
  EXPECT_EQ(viewer_.lee_positions().size(), 11u);  // playback records no trace points

  // Because the 0.2 was dropped, 1.5 is only 0.3 after the last update and stays at step 2. At 1.8
  // a further 0.6 gives step 3.
  at(1.5);
  EXPECT_EQ(viewer_.current_step(), 2);
  at(1.8);
  EXPECT_EQ(viewer_.current_step(), 3);

  // A long gap clamps at the last row, 10, and ends playback.
  at(1.8 + 100.0);
  EXPECT_EQ(viewer_.current_step(), 10);
  EXPECT_EQ(timeline(), 10.0);
  EXPECT_DOUBLE_EQ(slider("L_j1"), 1.0);
  EXPECT_FALSE(viewer_.is_playing());
  EXPECT_TRUE(viewer_.motion_completed());

  // Completed: updates change nothing.
  const auto done = viewer_.last_update_time();
  at(500.0);
  EXPECT_EQ(viewer_.last_update_time(), done);
}

TEST_F(RobotVisualizerPlan, OneRowPlanCompletesAfterItsDuration) {
  // The three-row plan draws a trace first, so the checks below can show that a later one-row plan
  // leaves that drawing in place.
  viewer_.update_motion_plan(ramp_plan(3), kPlanJoints, 1.0);
  const Json drawn = *viewer_.server().scene().node("/ee_line_L");
  viewer_.update_motion_plan(ramp_plan(1), kPlanJoints, 2.0);
  // With one row there is no interval to divide, so dt equals the whole duration, 2.0, and the
  // timeline's max is 0.
  EXPECT_DOUBLE_EQ(viewer_.dt(), 2.0);
  EXPECT_EQ(gui_.find("Timeline", "Motion Plan")->at("max"), 0.0);
  EXPECT_EQ(viewer_.lee_positions().size(), 1u);
  EXPECT_EQ(*viewer_.server().scene().node("/ee_line_L"), drawn);  // a single point draws nothing

  at(1.9);
  EXPECT_TRUE(viewer_.is_playing());
  // Reaching exactly one dt completes the plan, and the step stays at row 0, the only row.
  at(2.0);
  EXPECT_EQ(viewer_.current_step(), 0);
  EXPECT_TRUE(viewer_.motion_completed());
  EXPECT_FALSE(viewer_.is_playing());
}

TEST_F(RobotVisualizerPlan, PausedTimeIsNotCounted) {
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  at(0.3);
  // Pausing at 0.3 and then jumping to 10.0 must not advance the step.
  ASSERT_EQ(gui_.click("Play/Pause", "Motion Plan"), 200);
  EXPECT_FALSE(viewer_.is_playing());
  at(10.0);
  EXPECT_EQ(viewer_.current_step(), 0);

  // Resuming resets last_update_time to the current time, so the paused 9.7 s is not counted and
  // step 1 needs another full 0.5.
  ASSERT_EQ(gui_.click("Play/Pause", "Motion Plan"), 200);
  EXPECT_TRUE(viewer_.is_playing());
  EXPECT_EQ(viewer_.last_update_time(), kStart + 10.0);
  at(10.4);
  EXPECT_EQ(viewer_.current_step(), 0);
  at(10.5);
  EXPECT_EQ(viewer_.current_step(), 1);
}

TEST_F(RobotVisualizerPlan, PlayAfterCompletionAndReset) {
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  // 6.0 / 0.5 = 12 steps, clamped to row 10, so the plan completes.
  at(6.0);
  ASSERT_TRUE(viewer_.motion_completed());

  // Play after completion does not rewind: the next whole step clamps at row 10 again and
  // completes once more.
  ASSERT_EQ(gui_.click("Play/Pause", "Motion Plan"), 200);
  EXPECT_TRUE(viewer_.is_playing());
  EXPECT_FALSE(viewer_.motion_completed());
  at(6.5);
  EXPECT_EQ(viewer_.current_step(), 10);
  EXPECT_TRUE(viewer_.motion_completed());

  // Reset returns to row 0, poses the robot from that row, keeps playing and restarts timing from
  // the current 6.5.
  ASSERT_EQ(gui_.click("Reset", "Motion Plan"), 200);
  EXPECT_EQ(viewer_.current_step(), 0);
  EXPECT_TRUE(viewer_.is_playing());
  EXPECT_FALSE(viewer_.motion_completed());
  EXPECT_EQ(viewer_.last_update_time(), kStart + 6.5);
  EXPECT_EQ(timeline(), 0.0);
  EXPECT_DOUBLE_EQ(slider("L_j1"), 0.0);
  at(7.0);
  EXPECT_EQ(viewer_.current_step(), 1);
}

TEST_F(RobotVisualizerPlan, TimelineShowsTheChosenRowAndRecordsTraces) {
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  // Pausing first makes the timeline edit the only thing that moves the step.
  ASSERT_EQ(gui_.click("Play/Pause", "Motion Plan"), 200);
  // Choosing row 4 poses the robot (L_j1 0.4) and records one more trace point per arm, taking
  // each list from 11 to 12, while playback stays paused.
  ASSERT_EQ(gui_.set("Timeline", 4, "Motion Plan"), 200);
  EXPECT_EQ(viewer_.current_step(), 4);
  EXPECT_DOUBLE_EQ(slider("L_j1"), 0.4);
  EXPECT_EQ(viewer_.lee_positions().size(), 12u);
  EXPECT_EQ(viewer_.ree_positions().size(), 12u);
  EXPECT_FALSE(viewer_.is_playing());

  // The clock is set without update and then playback resumes, so 1.0 becomes the new reference
  // and 1.5 adds exactly one step to reach 5.
  clock_.set(kStart + 1.0);
  ASSERT_EQ(gui_.click("Play/Pause", "Motion Plan"), 200);
  at(1.5);
  EXPECT_EQ(viewer_.current_step(), 5);
}

TEST_F(RobotVisualizerPlan, NewDurationRestartsPlaybackWithoutMovingTheRobot) {
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  at(2.0);
  // 2.0 / 0.5 = 4 whole steps.
  ASSERT_EQ(viewer_.current_step(), 4);
  Recorder recorder(viewer_);
  // A new duration of 2.0 gives dt 2.0 / 10 = 0.2 and restarts at row 0 from the current time. It
  // neither poses the robot nor moves the timeline, which still reads 4.
  ASSERT_EQ(gui_.set("Duration (seconds)", 2.0, "Motion Plan"), 200);
  EXPECT_DOUBLE_EQ(viewer_.motion_plan_duration(), 2.0);
  EXPECT_DOUBLE_EQ(viewer_.dt(), 0.2);
  EXPECT_EQ(viewer_.current_step(), 0);
  EXPECT_TRUE(viewer_.is_playing());
  EXPECT_EQ(viewer_.last_update_time(), kStart + 2.0);
  EXPECT_EQ(timeline(), 4.0);
  EXPECT_EQ(Recorder::count(recorder.take(), "poses"), 0u);
}

TEST_F(RobotVisualizerPlan, ReplacingAndClearingPlans) {
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  const Json first_traces = *viewer_.server().scene().node("/ee_line_L");
  // With the trace flag false, the trace lists and drawn lines of the 11-row plan are kept, while
  // the plan, the folder and the step count are replaced.
  viewer_.update_motion_plan(ramp_plan(6), kPlanJoints, 1.0, false);
  EXPECT_EQ(plan_folders(), 1u);
  EXPECT_EQ(gui_.find("Steps", "Motion Plan")->at("value"), "6");
  EXPECT_EQ(viewer_.lee_positions().size(), 11u);  // trace flag off: lists and drawing kept
  EXPECT_EQ(*viewer_.server().scene().node("/ee_line_L"), first_traces);
  EXPECT_TRUE(viewer_.animation_running());

  // Clearing ends the animation thread and drops the plan, its folder, its widget handles and the
  // trace lists, but leaves the drawn lines in the scene.
  viewer_.clear_motion_plan();
  EXPECT_EQ(plan_folders(), 0u);
  EXPECT_FALSE(viewer_.animation_thread_alive());
  EXPECT_FALSE(viewer_.animation_running());
  EXPECT_FALSE(viewer_.current_motion_plan());
  EXPECT_TRUE(viewer_.lee_positions().empty());
  EXPECT_FALSE(viewer_.timeline_slider());
  EXPECT_FALSE(viewer_.duration_input());
  EXPECT_EQ(*viewer_.server().scene().node("/ee_line_L"), first_traces);  // drawn traces stay
  // With no plan loaded, update leaves the step at 0.
  at(100.0);
  EXPECT_EQ(viewer_.current_step(), 0);

  // Reloading starts a new thread and takes the current 100.0 as its start, so 100.5 is one step
  // later.
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  EXPECT_TRUE(viewer_.animation_thread_alive());
  at(100.5);
  EXPECT_EQ(viewer_.current_step(), 1);
}

TEST_F(RobotVisualizerPlan, InvalidPlansAreRefusedAndChangeNothing) {
  viewer_.update_motion_plan(ramp_plan(11), kPlanJoints, 5.0);
  const auto folder = viewer_.motion_plan_gui_folder();
  struct Case {
    Eigen::MatrixXd plan;
    std::vector<std::string> names;
    double duration;
    std::string message;
  };
  // NaN fails the positivity check just as zero and negative values do. The row-limit case builds
  // a zero matrix one row over MAX_MOTION_PLAN_ROWS.
  const std::vector<Case> cases{
      {ramp_plan(4), kPlanJoints, 0.0, "Motion plan duration must be positive, got 0.0"},
      {ramp_plan(4), kPlanJoints, -1.5, "Motion plan duration must be positive, got -1.5"},
      {ramp_plan(4), kPlanJoints, std::nan(""), "Motion plan duration must be positive, got nan"},
      {Eigen::MatrixXd(0, 3), kPlanJoints, 1.0, "Motion plan has no steps"},
      {ramp_plan(4), {"L_j1", "ghost", "torso_lift", "R_j1"}, 1.0, "Motion plan has 3 columns but 4 joint names"},
      {Eigen::MatrixXd::Zero(MAX_MOTION_PLAN_ROWS + 1, 3), kPlanJoints, 1.0,
       "Motion plan has 1000001 steps; at most 1000000 can be shown"},
  };
  for (const Case& c : cases) {
    try {
      viewer_.update_motion_plan(c.plan, c.names, c.duration);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Every refusal leaves the first plan, its folder and its playback untouched, so 0.5 s later the
  // step is 1.
  EXPECT_EQ(viewer_.motion_plan_gui_folder(), folder);
  EXPECT_EQ(viewer_.current_motion_plan()->rows(), 11);
  EXPECT_TRUE(viewer_.animation_running());
  at(0.5);
  EXPECT_EQ(viewer_.current_step(), 1);
}

TEST_F(RobotVisualizerPlan, LongPlanIsTracedThroughABoundedNumberOfRows) {
  const long rows = MAX_MOTION_PLAN_ROWS;
  // Holds MAX_MOTION_PLAN_ROWS rows, with L_j1 running linearly from 0 to 1 and the lift from 0 to
  // 0.1.
  Eigen::MatrixXd plan(rows, 3);
  plan.col(0) = Eigen::VectorXd::LinSpaced(rows, 0.0, 1.0);
  plan.col(1).setConstant(9.0);
  plan.col(2) = Eigen::VectorXd::LinSpaced(rows, 0.0, 0.1);
  viewer_.update_motion_plan(plan, kPlanJoints, 50.0);

  const auto lee = viewer_.lee_positions();
  // Traces are limited to MAX_TRACE_ROWS points per arm and drawn with one segment fewer.
  ASSERT_EQ(lee.size(), static_cast<std::size_t>(MAX_TRACE_ROWS));
  EXPECT_EQ(viewer_.ree_positions().size(), lee.size());
  EXPECT_EQ(viewer_.server().scene().node("/ee_line_L")->at("points").size(), lee.size() - 1);
  // The first and the last row are traced exactly.
  viewer_.update_motion_plan(plan.topRows(1), kPlanJoints, 1.0);
  const Eigen::Vector3d first = viewer_.lee_positions()[0];
  viewer_.update_motion_plan(plan.bottomRows(1), kPlanJoints, 1.0);
  const Eigen::Vector3d last = viewer_.lee_positions()[0];
  EXPECT_TRUE(lee.front().isApprox(first));
  EXPECT_TRUE(lee.back().isApprox(last));
  EXPECT_FALSE(first.isApprox(last));

  // Playback and the controls still cover every row.
  viewer_.update_motion_plan(plan, kPlanJoints, 50.0);
  EXPECT_EQ(gui_.children("Motion Plan")[1]["value"], "1000000");
  EXPECT_EQ(gui_.children("Motion Plan")[4]["max"], 999999.0);
  // dt is 50 / 999999, so 25 s holds 499999.5 steps, floored to 499999. L_j1 at that row is 499999
  // / 999999, about 0.5.
  at(25.0);
  EXPECT_EQ(viewer_.current_step(), 499999);
  EXPECT_NEAR(slider("L_j1"), 0.5, 1e-3);
}

TEST(RobotVisualizerPlanDisabled, EveryPlanIsRefused) {
  RobotVisualizer viewer(fixture_urdf(), {.load_meshes = true,
                                          .load_collision_meshes = false,
                                          .dark_theme = true,
                                          .enable_motion_plan = false,
                                          .clock = {}});
  try {
    viewer.update_motion_plan(ramp_plan(3), kPlanJoints, 1.0);
    FAIL() << "plan accepted";
  } catch (const InvalidArgumentError& e) {
    EXPECT_EQ(std::string(e.what()), "Motion plan is not enabled. Please set enable_motion_plan to True.");
  }
  // A refused plan builds no folder and starts no thread. cleanup is then called twice in a row,
  // and the animation must still report not running.
  EXPECT_FALSE(GuiDriver(viewer).find("Motion Plan"));
  EXPECT_FALSE(viewer.animation_thread_alive());
  viewer.cleanup();
  viewer.cleanup();
  EXPECT_FALSE(viewer.animation_running());
}

TEST(RobotVisualizerServe, LoopEndsWithMessageAndCleanup) {
  RobotVisualizer viewer(fixture_urdf());
  viewer.update_motion_plan(ramp_plan(3), kPlanJoints, 1.0);
  int passes = 0;
  ::testing::internal::CaptureStdout();
  // The predicate returns true on its fourth call. serve_until must then print the shutdown line
  // once and stop the animation thread that the plan started.
  viewer.serve_until([&] { return ++passes > 3; });
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Shutting down visualizer...\n");
  EXPECT_FALSE(viewer.animation_running());
  EXPECT_FALSE(viewer.animation_thread_alive());
}

// Signals that reach the test's own handlers instead of the viewer's.
std::atomic<int> g_foreign_signals{0};
// Has C linkage for use as a sigaction handler and does nothing but increment the atomic counter.
extern "C" void count_foreign_signal(int) { ++g_foreign_signals; }

// Installs the counting handler for SIGINT and SIGTERM for the test's duration.
class ForeignHandlers {
 public:
  // Saves the previous SIGINT and SIGTERM actions for the destructor to restore, and zeroes the
  // counter after installing.
  ForeignHandlers() {
    struct sigaction action {};
    action.sa_handler = count_foreign_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
    g_foreign_signals = 0;
  }
  ~ForeignHandlers() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
  }
  // Reads the current action without changing it, so tests can check that the viewer put the
  // counting handler back.
  static bool installed(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler == count_foreign_signal;
  }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

TEST(RobotVisualizerServe, SigtermStopsTheLoopLikeCtrlCAndHandlersComeBack) {
  RobotVisualizer viewer(fixture_urdf());
  // Installed before run_server, so the viewer must replace these handlers while serving and
  // restore them once it returns.
  const ForeignHandlers foreign;
  std::atomic<bool> returned{false};
  std::atomic<bool> needed_sigint{false};
  // Keeps sending SIGTERM until the loop ends; after 5 s falls back to SIGINT so that a loop
  // deaf to SIGTERM still ends and the test reports it.
  std::thread sender([&] {
    const auto start = std::chrono::steady_clock::now();
    while (!returned) {
      const bool late = std::chrono::steady_clock::now() - start > std::chrono::seconds(5);
      if (late) needed_sigint = true;
      ::kill(::getpid(), late ? SIGINT : SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ::testing::internal::CaptureStdout();
  viewer.run_server();
  // Set before join so the sender sees it and leaves its loop.
  returned = true;
  sender.join();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Shutting down visualizer...\n");
  EXPECT_TRUE(ForeignHandlers::installed(SIGINT));
  EXPECT_TRUE(ForeignHandlers::installed(SIGTERM));
  EXPECT_FALSE(needed_sigint) << "SIGTERM did not stop the loop";
}

TEST(RobotVisualizerServe, HandlersComeBackWhenTheLoopFails) {
  const std::thread::id test_thread = std::this_thread::get_id();
  std::atomic<bool> fail{false};
  FakeClock clock{kStart};
  // The clock throws only on the test thread, so reads from the animation thread keep working and
  // the failure comes out of run_server's loop on the calling thread.
  RobotVisualizer viewer(fixture_urdf(), {.enable_motion_plan = true, .clock = [&] {
                                            if (fail && std::this_thread::get_id() == test_thread)
                                              throw std::runtime_error("clock failed");
                                            return clock.now();
                                          }});
  viewer.update_motion_plan(ramp_plan(3), kPlanJoints, 1.0);
  const ForeignHandlers foreign;
  fail = true;
  EXPECT_THROW(viewer.run_server(), std::runtime_error);
  // Cleared after the throw so later clock reads on the test thread no longer fail.
  fail = false;
  EXPECT_TRUE(ForeignHandlers::installed(SIGINT));
  EXPECT_TRUE(ForeignHandlers::installed(SIGTERM));
}

}  // namespace
}  // namespace plenix::visualizer
