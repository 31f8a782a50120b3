/*
 * Tests the OMPL-based planner on the one-joint blocked slider, whose block collides with a sphere
 * near slide 0, and on the two-arm fixture. Settings are copied from the config record at
 * construction and checked there and again at each planning call. Set-up builds the state space
 * from the joint limits, then the space information with its checking resolution, then the chosen
 * search algorithm. A plan call checks start and goal, runs up to max_attempts searches while
 * logging each one, and interpolates the solution at the checking resolution; pose goals first go
 * through a global IK solver, here a stub.
 */
#include <gtest/gtest.h>

#include <spdlog/logger.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>

#include "allocation_probe.hpp"
#include "plan_test_support.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/plan/ompl_planner.hpp"

namespace plenix::plan {
namespace {

namespace ob = ompl::base;
using testing::slide_at;
using testing::error_of;
using testing::StubIKSolver;

// One attempt of 0.2 s keeps slider searches short; cases that need more pass larger values.
std::shared_ptr<configs::OMPLPlannerConfig> quick_config(int attempts = 1, double seconds = 0.2) {
  auto config = std::make_shared<configs::OMPLPlannerConfig>();
  config->max_attempts = attempts;
  config->planning_time = seconds;
  return config;
}

// Counts exact matches of a whole log line.
std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The planner with its set-up opened.
class OpenPlanner : public OMPLPlanner {
 public:
  using OMPLPlanner::_is_state_valid;
  using OMPLPlanner::_setup_solver;
  using OMPLPlanner::OMPLPlanner;
};

// Changing the record after construction has no effect, since the planner keeps its own copies.
// Before set-up no space information exists, and updating the algorithm only logs.
TEST(OMPLPlanner, CopiesTheRecordAndChoosesThePlannerByName) {
  auto config = quick_config(3, 1.5);
  config->planning_range = 0.25;
  config->longest_valid_segment_fraction = 0.01;
  OpenPlanner planner(testing::blocked_slider(), config);
  config->max_attempts = 99;  // read at construction only
  EXPECT_EQ(planner.max_attempts, 3);
  EXPECT_EQ(planner.planning_time, 1.5);
  EXPECT_EQ(planner.longest_valid_segment_fraction, 0.01);
  EXPECT_EQ(planner.si(), nullptr);

  {
    ScopedLogCapture capture;
    planner.update_planner_algorithm();
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Cannot update planner: solver not initialized yet"});
    EXPECT_EQ(planner.planner(), nullptr);
  }
  // Names match regardless of case: BITSTAR selects OMPL's BITstar, and rrtconnect later selects
  // RRTConnect.
  const std::pair<const char*, const char*> names[] = {{"RRTConnect", "RRTConnect"}, {"BITSTAR", "BITstar"}};
  for (const auto& [name, ompl_name] : names) {
    planner.planner_name = name;
    planner._setup_solver();
    EXPECT_EQ(planner.planner()->getName(), ompl_name);
  }
  // The problem has an optimisation objective even with RRTConnect. update_planner_algorithm
  // replaces only the planner, so the objective survives and the 0.25 range reaches the new
  // RRTConnect.
  EXPECT_TRUE(planner.pdef()->hasOptimizationObjective());
  planner.planner_name = "rrtconnect";
  planner.update_planner_algorithm();  // a new planner on the kept problem
  EXPECT_EQ(std::static_pointer_cast<ompl::geometric::RRTConnect>(planner.planner())->getRange(), 0.25);
  EXPECT_TRUE(planner.pdef()->hasOptimizationObjective());

  planner.planner_name = "rrt";
  // The name is checked at the planning call, and the failure leaves the planner from the last
  // successful set-up in place.
  EXPECT_EQ(error_of<InvalidArgumentError>([&] { planner.plan_to_configuration(slide_at(-0.5), slide_at(-0.4)); }),
            "Unsupported planner: rrt. Supported planners: 'rrtconnect', 'bitstar'");
  EXPECT_EQ(planner.planner()->getName(), "RRTConnect");  // the previous planner stays
}

TEST(OMPLPlanner, StateSpaceIsBoundedByTheJointLimitsInModelOrder) {
  auto robot = testing::fixture_robot("two_arms.urdf");
  OpenPlanner planner(robot, quick_config());
  planner._setup_solver();
  const auto limits = utils::get_joint_position_limits(*robot);
  const auto& bounds = planner.robot_state_space()->getBounds();
  ASSERT_EQ(planner.robot_state_space()->getDimension(), limits.size());
  std::size_t i = 0;
  for (const auto& [name, range] : limits) {
    EXPECT_EQ(bounds.low[i], range.first) << name;
    EXPECT_EQ(bounds.high[i], range.second) << name;
    ++i;
  }
  // 0.03 is the fraction of the space's extent checked per step, the value quick_config leaves in
  // place.
  EXPECT_EQ(planner.si()->getStateValidityCheckingResolution(), 0.03);
}

// NaN, an infinite bound and a lower limit above the upper limit all fail in _setup_solver before
// the state space or space information is created.
TEST(OMPLPlanner, UnusableJointLimitsFailBeforeAnyOMPLObjectExists) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> limits[] = {{nan, 1.0}, {-inf, 1.0}, {0.5, -0.5}};
  for (const auto& [lower, upper] : limits) {
    auto robot = testing::blocked_slider();
    robot->model->lower_position_limit[0] = lower;
    robot->model->upper_position_limit[0] = upper;
    OpenPlanner planner(robot, quick_config());
    const std::string error = error_of<InvalidArgumentError>([&] { planner._setup_solver(); });
    EXPECT_EQ(error.rfind("Joint slide has position limits the planner cannot search", 0), 0u) << error;
    EXPECT_EQ(planner.robot_state_space(), nullptr);
    EXPECT_EQ(planner.si(), nullptr);
  }
}

// With the default 0.02 m padding the block is refused somewhere between 0.21 and 0.23, not at
// 0.2. Disabling self-collision avoidance makes slide 0 valid.
TEST(OMPLPlanner, ValidityTestFollowsTheCollisionQueryWithItsMargin) {
  OpenPlanner planner(testing::blocked_slider(), quick_config());
  planner._setup_solver();
  ob::ScopedState<ob::RealVectorStateSpace> state(planner.robot_state_space());
  const std::pair<double, bool> cases[] = {{0.0, false}, {0.19, false}, {0.21, false}, {0.23, true}, {-0.6, true}};
  for (const auto& [x, valid] : cases) {
    state[0] = x;
    EXPECT_EQ(planner._is_state_valid(state.get()), valid) << x;
  }
  planner.avoid_self_collisions = false;
  state[0] = 0.0;
  EXPECT_TRUE(planner._is_state_valid(state.get()));
}

// The blocked slider with both spheres of radius `radius`: at margin 0 the block collides
// for |slide| <= 2 * radius, a wall thinner than a coarse motion check.
std::shared_ptr<utils::RobotWrapper> thin_wall_slider(double radius) {
  // Every geometry object is rebuilt with the same name, parents and placement but a sphere of the
  // given radius.
  auto robot = testing::blocked_slider();
  for (auto& object : robot->collision_model->geometry_objects) {
    object = platform::rigid::GeometryObject(object.name, object.parent_joint, object.parent_frame, object.placement,
                                             platform::rigid::Sphere{radius});
  }
  return robot;
}

// A motion whose states at the coarser step all miss the wall is rejected: the states it
// tests are at most 0.01 apart, or the space's resolution when that is finer.
TEST(OMPLPlanner, AMotionThroughAWallThinnerThanTheCoarseStepIsRejected) {
  struct Case {
    double radius;
    double fraction;  // of the slider's extent 2.0
    double from, to;
    double coarse_step;
  } cases[] = {
      {0.00375, 0.03, -0.01, 0.03, 0.02},  // wall 0.015 wide, fixed step 0.01
      {0.00375, 0.03, 0.03, -0.01, 0.02},
      {0.00375, 0.03, -0.05, 0.03, 0.02},
      {0.00125, 0.001, -0.004, 0.006, 0.01},  // wall 0.005 wide, resolution 0.002
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    auto config = quick_config();
    config->distance_padding = 0.0;
    config->longest_valid_segment_fraction = c.fraction;
    OpenPlanner planner(thin_wall_slider(c.radius), config);
    planner._setup_solver();
    ob::ScopedState<ob::RealVectorStateSpace> from(planner.robot_state_space()), to(planner.robot_state_space()),
        probe(planner.robot_state_space());
    // Every state at the coarse step is free: a check at that step lets the motion through.
    const int n = static_cast<int>(std::ceil(std::abs(c.to - c.from) / c.coarse_step));
    for (int k = 0; k <= n; ++k) {
      probe[0] = c.from + (c.to - c.from) * k / n;
      ASSERT_TRUE(planner._is_state_valid(probe.get())) << probe[0];
    }
    from[0] = c.from;
    to[0] = c.to;
    // The finer check, 0.01 or the resolution (0.001 × 2.0 = 0.002 in the last case), lands inside
    // the wall, so the motion is refused.
    EXPECT_FALSE(planner.si()->checkMotion(from.get(), to.get()));
    from[0] = 0.1;
    to[0] = 0.9;
    // A motion far from the wall still passes, so the refusal is specific to the wall.
    EXPECT_TRUE(planner.si()->checkMotion(from.get(), to.get()));
  }
  // No plan jumps the wall.
  auto config = quick_config(2, 0.1);
  config->distance_padding = 0.0;
  OMPLPlanner planner(thin_wall_slider(0.00375), config);
  // With no padding, two short attempts still find no path across the thin wall.
  EXPECT_TRUE(planner.plan_to_configuration(slide_at(-0.5), slide_at(0.5)).empty());
}

// The validity test and the motion checks work on the state's values and buffers made
// when the search starts: no heap allocation per state.
TEST(OMPLPlanner, TheValidityTestAllocatesNothingPerState) {
  OpenPlanner planner(testing::blocked_slider(), quick_config());
  planner._setup_solver();
  ob::ScopedState<ob::RealVectorStateSpace> state(planner.robot_state_space()), other(planner.robot_state_space());
  state[0] = 0.5;
  // Buffers for the collision query are made here, before the probe is armed, so only per-state
  // work is counted.
  ASSERT_TRUE(planner._is_state_valid(state.get()));  // the first test prepares the query
  int valid = 0, tested = 0;
  testing::arm_allocation_probe();
  // About 200 states across the whole range, both inside and outside the blocked zone.
  for (double x = -1.0; x <= 1.0; x += 0.01, ++tested) {
    state[0] = x;
    valid += planner._is_state_valid(state.get()) ? 1 : 0;
  }
  state[0] = -0.9;
  other[0] = 0.9;
  const bool through = planner.si()->checkMotion(state.get(), other.get());
  other[0] = -0.3;
  const bool beside = planner.si()->checkMotion(state.get(), other.get());
  // The probe counts heap allocations since it was armed; zero covers every validity test and both
  // motion checks.
  EXPECT_EQ(testing::disarm_allocation_probe(), 0);
  EXPECT_GT(valid, 0);
  EXPECT_LT(valid, tested);
  EXPECT_FALSE(through);
  EXPECT_TRUE(beside);
}

// Writes into the planner's own copy when a planner is given, otherwise into the record;
// max_attempts is truncated to int.
void set_field(configs::OMPLPlannerConfig& config, OMPLPlanner* planner, const std::string& field, double value) {
  if (field == "distance_padding") (planner ? planner->distance_padding : config.distance_padding) = value;
  if (field == "planning_range") (planner ? planner->planning_range : config.planning_range) = value;
  if (field == "planning_time") (planner ? planner->planning_time : config.planning_time) = value;
  if (field == "longest_valid_segment_fraction") {
    (planner ? planner->longest_valid_segment_fraction : config.longest_valid_segment_fraction) = value;
  }
  if (field == "max_attempts") (planner ? planner->max_attempts : config.max_attempts) = static_cast<int>(value);
}

// A setting out of its range is refused where the record builds the planner, and at the
// next planning call when the planner's own copy was changed, before any OMPL object is
// made; the message names the record (or planner) and the field.
TEST(OMPLPlanner, SettingsOutOfRangeAreRefusedNamingTheField) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string padding = " must be finite (metres), got ";
  const std::string range = " must be finite, got ";
  const std::string time = " must be positive (seconds; inf for no time limit), got ";
  const std::string fraction = " must be at least 0.0001 and below 1, got ";
  const struct {
    const char* field;
    double value;
    std::string message;  // after "{record}.{field}"
  } cases[] = {
      {"distance_padding", nan, padding + "nan."},
      {"distance_padding", -inf, padding + "-inf."},
      {"distance_padding", inf, padding + "inf."},
      {"planning_range", nan, range + "nan."},
      {"planning_range", inf, range + "inf."},
      {"planning_range", -inf, range + "-inf."},
      {"planning_time", nan, time + "nan."},
      {"planning_time", 0.0, time + "0.0."},
      {"planning_time", -1.0, time + "-1.0."},
      {"longest_valid_segment_fraction", 1e-6, fraction + "1e-06."},
      {"longest_valid_segment_fraction", 0.0, fraction + "0.0."},
      {"longest_valid_segment_fraction", nan, fraction + "nan."},
      {"longest_valid_segment_fraction", 1.0, fraction + "1.0."},
      {"max_attempts", -1, " must be not negative, got -1."},
  };
  // Each case runs twice: through the record at construction, then through the planner's copy at
  // the next plan call. There the error names OMPLPlanner and no space information is made.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
    auto config = quick_config();
    set_field(*config, nullptr, c.field, c.value);
    EXPECT_EQ(error_of<InvalidArgumentError>([&] { OMPLPlanner(testing::blocked_slider(), config); }),
              "OMPLPlannerConfig." + std::string(c.field) + c.message);

    OMPLPlanner planner(testing::blocked_slider(), quick_config());
    set_field(*config, &planner, c.field, c.value);
    EXPECT_EQ(error_of<InvalidArgumentError>([&] { planner.plan_to_configuration(slide_at(-0.9), slide_at(-0.3)); }),
              "OMPLPlanner." + std::string(c.field) + c.message);
    EXPECT_EQ(planner.si(), nullptr);
  }
}

// A range of 0 or less lets OMPL choose it; a negative padding allows that much overlap, so
// a goal inside the margin-0 wall (|slide| < 0.2) is reachable at -0.01 but not at 0.
TEST(OMPLPlanner, AutomaticRangeAndNegativePaddingPlan) {
  // Padding −0.01 lets −0.195, which is inside the margin-0 wall, count as free; with padding 0 it
  // stays blocked and no plan is found.
  const struct {
    double range, padding, goal;
    bool planned;
  } cases[] = {{0.0, 0.02, -0.25, true},  {-1.0, 0.02, -0.25, true}, {0.1, -0.01, -0.195, true},
               {0.0, -0.01, -0.195, true}, {0.1, 0.0, -0.195, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.range << " padding " << c.padding);
    auto config = quick_config(1, 0.5);
    config->planning_range = c.range;
    config->distance_padding = c.padding;
    OMPLPlanner planner(testing::blocked_slider(), config);
    const Plan plan = planner.plan_to_configuration(slide_at(-0.9), slide_at(c.goal));
    ASSERT_EQ(!plan.empty(), c.planned);
    if (!c.planned) continue;
    // The plan begins and ends at the exact start and goal values.
    EXPECT_EQ(plan.front().at("slide"), -0.9);
    EXPECT_EQ(plan.back().at("slide"), c.goal);
  }
}

// An infinite (or huge) time per attempt means no time limit: the search runs to its
// solution.
TEST(OMPLPlanner, AnUnboundedPlanningTimePlansNormally) {
  for (const double seconds : {std::numeric_limits<double>::infinity(), 1e300, 1e9}) {
    SCOPED_TRACE(seconds);
    OMPLPlanner planner(testing::blocked_slider(), quick_config(1, seconds));
    const Plan plan = planner.plan_to_configuration(slide_at(-0.9), slide_at(-0.25));
    ASSERT_FALSE(plan.empty());
    // Each unbounded setting must still end at the goal.
    EXPECT_EQ(plan.back().at("slide"), -0.25);
  }
}

TEST(OMPLPlanner, PlansAFreeQueryWithinBoundsFromStartToGoal) {
  OpenPlanner planner(testing::blocked_slider(), quick_config(1, 1.0));
  const Plan plan = planner.plan_to_configuration(slide_at(-0.9), slide_at(-0.25));
  ASSERT_GE(plan.size(), 2u);
  EXPECT_EQ(plan.front().at("slide"), -0.9);
  EXPECT_EQ(plan.back().at("slide"), -0.25);
  EXPECT_TRUE(testing::within_bounds(*planner.robot(), plan));
  // Interpolated at the checking resolution: 3 % of the 2.0 extent.
  for (std::size_t i = 1; i < plan.size(); ++i) {
    // Successive points differ by at most 0.03 × 2.0 = 0.06, the checking resolution.
    EXPECT_LE(std::abs(plan[i].at("slide") - plan[i - 1].at("slide")), 0.06 + 1e-12);
  }
  // The planner counts the validity tests it ran.
  EXPECT_GT(planner.validity_checks(), 0u);
}

// Fails every attempt before `succeed_on` by declaring the start invalid: each failing
// attempt tests the start once and stops.
class FailingFirstAttempts : public OMPLPlanner {
 public:
  // Built on the blocked slider; succeed_on is the number of the attempt whose search runs
  // normally.
  FailingFirstAttempts(std::shared_ptr<const configs::OMPLPlannerConfig> config, int succeed_on)
      : OMPLPlanner(testing::blocked_slider(), std::move(config)), succeed_on_(succeed_on) {}

 protected:
  // Until the start has been seen succeed_on times, every state is refused, so each earlier
  // attempt fails at its first test. After that the real test applies: with succeed_on 3, attempts
  // 1 and 2 fail and attempt 3 searches.
  bool _is_state_valid(const ob::State* state) override {
    const double x = state->as<ob::RealVectorStateSpace::StateType>()->values[0];
    // Exact comparison works because the start state holds −0.9 as given; the count stops growing
    // at succeed_on.
    if (x == start_ && starts_seen_ < succeed_on_) ++starts_seen_;
    if (starts_seen_ < succeed_on_) return false;
    return OMPLPlanner::_is_state_valid(state);
  }

 public:
  // Public so the test can start the plan at the same value the override watches for.
  const double start_ = -0.9;

 private:
  int succeed_on_;
  int starts_seen_ = 0;
};

TEST(OMPLPlanner, AttemptLogLines) {
  {
    SCOPED_TRACE("success on attempt 3 of 4");
    FailingFirstAttempts planner(quick_config(4, 1.0), 3);
    ScopedLogCapture capture;
    const Plan plan = planner.plan_to_configuration(slide_at(planner.start_), slide_at(-0.3));
    const auto lines = capture.messages();
    EXPECT_EQ(count_of(lines, "Planning attempt 3/4"), 1u);
    EXPECT_EQ(count_of(lines, "Planning attempt 4/4"), 0u);
    EXPECT_EQ(count_of(lines, "No solution found on attempt 1"), 1u);
    EXPECT_EQ(count_of(lines, "No solution found on attempt 2"), 1u);
    // Two retries, one after each failed attempt; the fourth attempt never starts.
    EXPECT_EQ(count_of(lines, "Retrying with fresh planner state..."), 2u);
    EXPECT_EQ(count_of(lines, "Solution found on attempt 3"), 1u);
    EXPECT_EQ(count_of(lines, "No solution found after 4 attempts"), 0u);
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.back().at("slide"), -0.3);
  }
  {
    SCOPED_TRACE("max_attempts 0: set up, no search");
    OMPLPlanner planner(testing::blocked_slider(), quick_config(0));
    ScopedLogCapture capture;
    EXPECT_TRUE(planner.plan_to_configuration(slide_at(-0.9), slide_at(-0.3)).empty());
    // Set-up still runs and chooses RRTConnect, so a planner exists even though no attempt is
    // made.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Using RRTConnect planner", "No solution found after 0 attempts"}));
    EXPECT_NE(planner.planner(), nullptr);
  }
}

// Three attempts of 0.05 s each fail. Each is bracketed by start and finish lines, and retries
// come only between them.
TEST(OMPLPlanner, AGoalBehindTheSphereIsNotReachedAndNoSolutionIsClaimed) {
  // The trees cannot meet; the nearest approach is not taken for a solution.
  OMPLPlanner planner(testing::blocked_slider(), quick_config(3, 0.05));
  ScopedLogCapture capture;
  const Plan plan = planner.plan_to_configuration(slide_at(-0.6), slide_at(0.6));
  EXPECT_TRUE(plan.empty());
  const auto lines = capture.messages();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Solution found") == 0; }));
  EXPECT_EQ(count_of(lines, "Planning started"), 3u);
  EXPECT_EQ(count_of(lines, "Planning finished"), 3u);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(count_of(lines, "No solution found on attempt " + std::to_string(k)), 1u);
  EXPECT_EQ(count_of(lines, "Retrying with fresh planner state..."), 2u);
  EXPECT_EQ(count_of(lines, "No solution found after 3 attempts"), 1u);
}

// Each unusable start or goal is reported once and no attempt begins. Slide 1.2 lies beyond the
// upper limit 1.0, and collision messages name the colliding pair and the padding.
TEST(OMPLPlanner, AnUnusableStartOrGoalEndsTheCallBeforeAnySearch) {
  struct Case {
    const char* name;
    double start;
    double goal;
    std::string warning;
  } cases[] = {
      {"goal in collision", -0.6, 0.1, "Goal state is in collision (base_0 - block_0, margin 0.02 m); no plan"},
      {"start in collision", 0.21, -0.6, "Start state is in collision (base_0 - block_0, margin 0.02 m); no plan"},
      {"goal outside the bounds", -0.6, 1.2, "Goal state is outside the joint limits of ['slide']; no plan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OMPLPlanner planner(testing::blocked_slider(), std::make_shared<configs::OMPLPlannerConfig>());  // 10 x 10 s
    ScopedLogCapture capture;
    EXPECT_TRUE(planner.plan_to_configuration(slide_at(c.start), slide_at(c.goal)).empty());
    const auto lines = capture.messages();
    EXPECT_EQ(count_of(lines, c.warning), 1u);
    EXPECT_EQ(count_of(lines, "Planning attempt 1/10"), 0u);
  }
}

// A validity test that fails on its fifth call.
class BrokenValidity : public OMPLPlanner {
 public:
  using OMPLPlanner::OMPLPlanner;
  int calls = 0;

 protected:
  bool _is_state_valid(const ob::State* state) override {
    // Throws on the fifth call, after four normal tests.
    if (++calls == 5) throw RuntimeError("Collision data is not initialized.");
    return OMPLPlanner::_is_state_valid(state);
  }
};

TEST(OMPLPlanner, AnErrorInTheValidityTestEndsTheSearchAndIsRaisedUnchanged) {
  BrokenValidity planner(testing::blocked_slider(), quick_config(3, 10.0));
  ScopedLogCapture capture;
  EXPECT_EQ(error_of<RuntimeError>([&] { planner.plan_to_configuration(slide_at(-0.9), slide_at(0.9)); }),
            "Collision data is not initialized.");
  EXPECT_EQ(planner.calls, 5);  // the search stopped at once
  // No retry follows the error: attempt 2 is never logged.
  EXPECT_EQ(count_of(capture.messages(), "Planning attempt 2/3"), 0u);
}

TEST(OMPLPlanner, OMPLMessagesGoToTheLoggerAtDebugLevel) {
  OMPLPlanner planner(testing::blocked_slider(), quick_config());
  // The level is saved and restored so later tests find the logger as it was.
  const auto level = logger()->level();
  logger()->set_level(spdlog::level::debug);
  ScopedLogCapture capture;
  planner.plan_to_configuration(slide_at(-0.9), slide_at(-0.3));
  logger()->set_level(level);
  const auto records = capture.records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const LogRecord& r) {
    // OMPL's own messages arrive as debug records prefixed with the emitting planner's name.
    return r.level == spdlog::level::debug && r.message.find("RRTConnect: ") == 0;
  }));
}

// --- Pose goals -----------------------------------------------------------------------

class PoseGoalTest : public ::testing::Test {
 protected:
  PoseGoalTest() : robot_(testing::blocked_slider()), start_(slide_at(-0.9)) {}

  // Tip pose with the slider at x; the planner is asked for this pose, and the stub answers with a
  // configuration.
  PoseMap goal_pose(double x) {
    return fk::compute_fk(*robot_, Eigen::VectorXd::Constant(1, x), {"tip"}, false);
  }
  OMPLPlanner planner(ik::IKResult result) {
    // Each call replaces solver_, so its positions and requests belong to this planner alone.
    solver_ = std::make_shared<StubIKSolver>(robot_, std::move(result));
    return OMPLPlanner(robot_, quick_config(1, 0.5), solver_, {"tip"});
  }

  std::shared_ptr<utils::RobotWrapper> robot_;
  std::shared_ptr<StubIKSolver> solver_;
  JointMap start_;
};

// An IK answer outside the limits, or one with no configuration, throws. An answer in collision
// only warns, and the goal check then fails. A free answer is planned to. In every case the solver
// is warm-started once from the start and asked once for the goal.
TEST_F(PoseGoalTest, OutcomesOfTheIKSolution) {
  struct Case {
    const char* name;
    ik::IKResult result;
    std::string error;  // empty: a plan is made
    std::vector<std::string> warnings;
    bool plan_found;
  } cases[] = {
      {"outside the limits (also in collision)", {slide_at(1.5), true, false}, "IK solution is outside joint limits", {}, false},
      {"no mapping", {std::nullopt, false, true}, "Start and goal must be dictionaries", {}, false},
      {"in collision", {slide_at(0.0), true, true}, "",
       {"IK solution is in collision, but proceeding with planning",
        "Goal state is in collision (base_0 - block_0, margin 0.02 m); no plan"},
       false},
      {"success", {slide_at(-0.4), false, true}, "", {}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    OMPLPlanner p = planner(c.result);
    ScopedLogCapture capture;
    Plan plan;
    std::string error;
    try {
      plan = p.plan_to_pose(start_, goal_pose(-0.4));
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    std::vector<std::string> warnings;
    for (const auto& r : capture.records())
      if (r.level == spdlog::level::warn) warnings.push_back(r.message);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(!plan.empty(), c.plan_found);
    if (c.plan_found) {
      EXPECT_EQ(plan.back().at("slide"), -0.4);
    }
    // The solver started from the caller's start and got the goal as a matrix.
    ASSERT_EQ(solver_->positions.size(), 1u);
    EXPECT_EQ(solver_->positions[0][0], -0.9);
    ASSERT_EQ(solver_->requests.size(), 1u);
    // The request is compared as a homogeneous matrix.
    EXPECT_TRUE(solver_->requests[0].at("tip").isApprox(goal_pose(-0.4).at("tip").to_homogeneous()));
  }
}

TEST_F(PoseGoalTest, InputContracts) {
  // A null solver is accepted at construction; pose planning then throws.
  OMPLPlanner without_solver(robot_, quick_config(), nullptr, {"tip"});
  EXPECT_EQ(error_of<RuntimeError>([&] { without_solver.plan_to_pose({}, {}); }),
            "Global IK solver is required for pose planning. Please provide a global_ik_solver when creating the OMPL "
            "planner.");
  OMPLPlanner p = planner({slide_at(-0.4), false, true});
  PoseMap wrong_frames = goal_pose(-0.4);
  // A goal for a frame outside the planned frames.
  wrong_frames.insert_or_assign("block", platform::rigid::SE3());
  EXPECT_EQ(error_of<FailedPreconditionError>([&] { p.plan_to_pose(start_, wrong_frames); }),
            "Start and goal pose dictionaries must have the same frame names as keys");
  // Both contract failures come before the solver is used.
  EXPECT_TRUE(solver_->positions.empty());
  EXPECT_TRUE(solver_->requests.empty());
}

}  // namespace
}  // namespace plenix::plan
