/*
 * Plans collision-free joint-space paths with OMPL for one robot. Each call to
 * plan_to_configuration rebuilds the whole OMPL set-up from the current public settings and the
 * robot's joint limits, copies the start and goal into two owned states, and rejects either one
 * when it is out of bounds or colliding. It then runs up to max_attempts time-limited searches.
 * plan_to_pose first turns pose goals into a configuration with the global IK solver. OMPL calls
 * back into guarded_validity for each tested state; an exception there is stored in
 * validity_error_, which both stops the search through the termination condition and is rethrown
 * after solve returns.
 */
#include "plenix/plan/ompl_planner.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

#include "plenix/configs/field_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/ik/scoped_clearance.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/joint_tables.hpp"

#ifdef PLENIX_WITH_OMPL
#include <ompl/base/PlannerTerminationCondition.h>
#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/objectives/PathLengthOptimizationObjective.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/PathGeometric.h>
#include <ompl/geometric/PathSimplifier.h>
#include <ompl/geometric/planners/informedtrees/BITstar.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>

#include "plenix/plan/fine_motion_validator.hpp"
#endif

namespace plenix::plan {
namespace {

// Joins the fixed sentence with every install hint. Each hint is stripped of its leading
// indentation so that the message reads as one line.
std::string missing_ompl_message() {
  std::string message = "OMPL is not available. Please install OMPL to use the OMPLPlanner.";
  for (const std::string& hint : ompl_install_hints()) message += " " + hint.substr(hint.find_first_not_of(' '));
  return message;
}

// Runs inside the base-class initializer, so construction fails with MissingComponentError before
// any member is set when OMPL is absent or its absence is simulated.
std::shared_ptr<utils::RobotWrapper> require_ompl(std::shared_ptr<utils::RobotWrapper> robot) {
  initialize();
  detail::probe_ompl_for_sampling_planner();
  if (!ompl_available()) throw MissingComponentError(missing_ompl_message());
  return robot;
}

// Also runs inside the base-class initializer, which comes first, so the member initializers that
// dereference config never see a null pointer.
std::shared_ptr<const configs::OMPLPlannerConfig> require_config(std::shared_ptr<const configs::OMPLPlannerConfig> config) {
  if (!config) throw InvalidArgumentError("OMPLPlanner needs an OMPLPlannerConfig");
  return config;
}

// InvalidArgumentError "{owner}.{field} must be {rule}, got {value}." unless `ok`.
void require_setting(bool ok, std::string_view owner, std::string_view field, std::string_view rule,
                     const std::string& value) {
  if (!ok) configs::refuse_field(std::string(owner) + "." + std::string(field), rule, value);
}

// Used twice: on the config record at construction, and on this planner at each set-up. A public
// setting changed after construction is therefore caught, with OMPLPlanner as the owner, e.g.
// "OMPLPlanner.planning_time must be positive ..., got 0."
template <typename Settings>
void check_settings(std::string_view owner, const Settings& s) {
  require_setting(std::isfinite(s.distance_padding), owner, "distance_padding", "finite (metres)",
                  format_number(s.distance_padding));
  require_setting(std::isfinite(s.planning_range), owner, "planning_range", "finite", format_number(s.planning_range));
  // Infinity passes because only positivity is required; NaN fails because the comparison is
  // false.
  require_setting(s.planning_time > 0.0, owner, "planning_time", "positive (seconds; inf for no time limit)",
                  format_number(s.planning_time));
  require_setting(s.max_attempts >= 0, owner, "max_attempts", "not negative", std::to_string(s.max_attempts));
  const double fraction = s.longest_valid_segment_fraction;
  // Example: 0.0001 passes and 1.0 fails; NaN fails both comparisons.
  require_setting(fraction >= OMPLPlanner::kMinSegmentFraction && fraction < 1.0, owner,
                  "longest_valid_segment_fraction",
                  "at least " + format_number(OMPLPlanner::kMinSegmentFraction) + " and below 1", format_number(fraction));
}

}  // namespace

OMPLPlanner::OMPLPlanner(std::shared_ptr<utils::RobotWrapper> robot,
                         std::shared_ptr<const configs::OMPLPlannerConfig> config,
                         std::shared_ptr<ik::BaseIKSolver> global_ik_solver, std::vector<std::string> frame_names)
    : BasePlanner(require_ompl(std::move(robot)), require_config(config)),
      planner_name(config->planner_name),
      distance_padding(config->distance_padding),
      planning_range(config->planning_range),
      planning_time(config->planning_time),
      avoid_self_collisions(config->avoid_self_collisions),
      simplify_solution(config->simplify_solution),
      interpolate_path(config->interpolate_path),
      max_attempts(config->max_attempts),
      longest_valid_segment_fraction(config->longest_valid_segment_fraction),
      global_ik_solver_(std::move(global_ik_solver)),
      frame_names_(std::move(frame_names)),
      scratch_(Eigen::VectorXd::Zero(dof())) {
  // Runs after every member has been copied from the record, and after dof() sized scratch_.
  check_settings("OMPLPlannerConfig", *config);
}

OMPLPlanner::~OMPLPlanner() = default;

Plan OMPLPlanner::plan_to_pose(const JointMap& start_configuration_dict, const PoseMap& goal_pose_dict) {
  if (!global_ik_solver_) {
    throw RuntimeError(
        "Global IK solver is required for pose planning. Please provide a global_ik_solver when creating the OMPL "
        "planner.");
  }
  utils::RobotWrapper& robot = *this->robot();
  const Eigen::VectorXd start = utils::get_qpos_from_joint_dict(robot, start_configuration_dict);
  // Forward kinematics of frame_names_ at the start feeds the base-class input check together with
  // the goal poses.
  const PoseMap start_poses = fk::compute_fk(robot, start, frame_names_, false);
  _validate_plan_to_pose_inputs(start_poses, goal_pose_dict);

  // Seeds the IK search with the start configuration.
  global_ik_solver_->set_joint_pos(start);
  // The goal has to pass this planner's validity test; a negative padding allows overlap
  // there, so a goal free at 0 passes it.
  const ik::ScopedClearance scoped(*global_ik_solver_, avoid_self_collisions ? std::max(distance_padding, 0.0) : 0.0);
  ik::TargetPoseMap target_pose_dict;
  // Each SE3 goal is handed to the solver as a homogeneous matrix under its frame name.
  for (const auto& [frame, pose] : goal_pose_dict) target_pose_dict.insert_or_assign(frame, Eigen::MatrixXd(pose.to_homogeneous()));
  const ik::IKResult result = global_ik_solver_->solve_ik({.target_pose_dict = target_pose_dict});
  // Throws here, whereas plan_to_configuration would return the empty plan for a goal outside the
  // bounds.
  if (!result.within_limits) throw InvalidArgumentError("IK solution is outside joint limits");
  // A colliding goal is passed on; plan_to_configuration's goal check then returns the empty plan
  // if it collides at distance_padding.
  if (result.in_collision) log_warning("IK solution is in collision, but proceeding with planning");
  if (!result.joint_positions) throw FailedPreconditionError("Start and goal must be dictionaries");
  return plan_to_configuration(start_configuration_dict, *result.joint_positions);
}

#ifdef PLENIX_WITH_OMPL

namespace ob = ompl::base;
namespace og = ompl::geometric;

namespace {
std::string lower(std::string text) {
  // Casts through unsigned char so that std::tolower gets a value it accepts; this lets
  // "RRTConnect" or "BITstar" match.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The joint space without OMPL's default projection: RRTConnect and BIT* use none, and
// setting up the random one samples the space at every planning call.
class JointSpace final : public ob::RealVectorStateSpace {
 public:
  using ob::RealVectorStateSpace::RealVectorStateSpace;
  void registerProjections() override {}
};
}  // namespace

void OMPLPlanner::_setup_solver() {
  // Rechecks the live public settings, which may have changed since construction, before any OMPL
  // object is built.
  check_settings("OMPLPlanner", *this);
  const int n = utils::get_robot_dof(*robot());
  const utils::JointLimits limits = utils::get_joint_position_limits(*robot());
  std::vector<std::pair<double, double>> rows = limits.values();
  const std::vector<std::string> names = limits.keys();
  // Only the first n rows are used, one per degree of freedom; extra rows are ignored. A lower
  // limit equal to the upper one passes and pins that joint.
  if (static_cast<int>(rows.size()) < n) throw std::out_of_range("Fewer joint limits than degrees of freedom");
  for (int i = 0; i < n; ++i) {
    const auto [lower, upper] = rows[static_cast<std::size_t>(i)];
    if (!std::isfinite(lower) || !std::isfinite(upper) || lower > upper) {
      throw InvalidArgumentError("Joint " + names[static_cast<std::size_t>(i)] +
                                 " has position limits the planner cannot search: lower " + format_number(lower) +
                                 ", upper " + format_number(upper));
    }
  }

  // A fresh space on every call, so limits changed on the robot take effect at the next plan.
  robot_state_space_ = std::make_shared<JointSpace>(static_cast<unsigned int>(n));
  ob::RealVectorBounds bounds(static_cast<unsigned int>(n));
  for (int i = 0; i < n; ++i) {
    bounds.setLow(static_cast<unsigned int>(i), rows[static_cast<std::size_t>(i)].first);
    bounds.setHigh(static_cast<unsigned int>(i), rows[static_cast<std::size_t>(i)].second);
  }
  robot_state_space_->setBounds(bounds);
  // The collision query belongs to the previous set-up; _is_state_valid rebuilds it on first use.
  collision_query_.reset();
  si_ = std::make_shared<ob::SpaceInformation>(robot_state_space_);
  // OMPL reaches the validity test only through guarded_validity, so no exception unwinds through
  // OMPL. The lambda captures this, so the space information depends on the planner staying alive.
  si_->setStateValidityChecker([this](const ob::State* state) { return guarded_validity(state); });
  si_->setStateValidityCheckingResolution(longest_valid_segment_fraction);
  // Motions are checked at the space's resolution, and never coarser than the fixed step.
  const double resolution = longest_valid_segment_fraction * robot_state_space_->getMaximumExtent();
  const double step = resolution > 0.0 ? std::min(kMotionCheckStep, resolution) : kMotionCheckStep;
  si_->setMotionValidator(std::make_shared<FineMotionValidator>(si_.get(), step));
  const std::shared_ptr<ob::RealVectorStateSpace> space = robot_state_space_;
  // The deleter holds the space by shared pointer, so each state is freed by the space that
  // allocated it, even after a later set-up replaces robot_state_space_.
  auto free_state = [space](ob::State* state) { space->freeState(state); };
  start_state_ = std::shared_ptr<ob::State>(robot_state_space_->allocState(), free_state);
  goal_state_ = std::shared_ptr<ob::State>(robot_state_space_->allocState(), free_state);
  pdef_ = std::make_shared<ob::ProblemDefinition>(si_);
  // Comes last because BIT* sets its objective on pdef_.
  _setup_planner();
}

void OMPLPlanner::_setup_planner() {
  const std::string name = lower(planner_name);
  if (name == "rrtconnect") {
    auto rrt = std::make_shared<og::RRTConnect>(si_);
    rrt->setRange(planning_range);
    planner_ = rrt;
    log_info("Using RRTConnect planner");
  } else if (name == "bitstar") {
    auto bit = std::make_shared<og::BITstar>(si_);
    bit->setSamplesPerBatch(20000);
    // Pruning a batch of this size in a 14- or 17-dimensional space takes tens of seconds
    // and does not look at the time limit; without it BIT* keeps to `planning_time`.
    bit->setPruning(false);
    // BIT* optimizes path length on the problem definition; RRTConnect sets no objective.
    pdef_->setOptimizationObjective(std::make_shared<ob::PathLengthOptimizationObjective>(si_));
    planner_ = bit;
    log_info("Using BIT* planner with 20000 samples per batch");
  } else {
    throw InvalidArgumentError("Unsupported planner: " + planner_name +
                               ". Supported planners: 'rrtconnect', 'bitstar'");
  }
}

// Matters only between set-ups, since the next plan_to_configuration rebuilds the planner from
// planner_name anyway.
void OMPLPlanner::update_planner_algorithm() {
  if (!si_) {
    log_warning("Cannot update planner: solver not initialized yet");
    return;
  }
  _setup_planner();
}

bool OMPLPlanner::_is_state_valid(const ob::State* state) {
  // With checking off, every state is valid and validity_checks_ is not counted for the search.
  if (!avoid_self_collisions) return true;
  // Made for the collision model of this planning call; no per-state work beyond the query.
  if (!collision_query_ || !(collision_query_->distance_padding() == distance_padding)) {
    collision_query_.emplace(*robot(), distance_padding);
  }
  ++validity_checks_;
  const double* values = state->as<ob::RealVectorStateSpace::StateType>()->values;
  // Views the state's raw values as a dof()-long vector without copying them.
  return !collision_query_->collides(Eigen::Map<const Eigen::VectorXd>(values, dof()));
}

// OMPL calls this; an error must not unwind through it. The first one is kept, ends the
// search through the termination condition and is raised again after solve returns.
bool OMPLPlanner::guarded_validity(const ob::State* state) {
  // Once an error is stored, every further state is reported invalid without a query, until the
  // next planning call clears the error.
  if (validity_error_) return false;
  try {
    return _is_state_valid(state);
  } catch (...) {
    validity_error_ = std::current_exception();
    return false;
  }
}

// A start or goal outside the bounds or invalid ends the call before any search.
bool OMPLPlanner::state_is_usable(const char* which, const ob::State* state) {
  const auto& bounds = robot_state_space_->getBounds();
  const double* values = state->as<ob::RealVectorStateSpace::StateType>()->values;
  const std::vector<std::string> names = utils::get_joint_names(*robot());
  std::vector<std::string> outside;
  for (int i = 0; i < dof(); ++i) {
    const double v = values[i];
    // A tolerance of one machine epsilon accepts values that sit on a limit up to rounding; e.g.
    // lower 0 and value -1e-17 passes. The negated test also sends NaN to outside.
    const double eps = std::numeric_limits<double>::epsilon();
    const auto k = static_cast<std::size_t>(i);
    if (!(v - eps <= bounds.high[k] && v + eps >= bounds.low[k])) outside.push_back(names[k]);
  }
  if (!outside.empty()) {
    log_warning(std::string(which) + " state is outside the joint limits of " + markup_escape(format_names(outside)) +
                "; no plan");
    return false;
  }
  if (!avoid_self_collisions) return true;
  // Copies into scratch_, a buffer of dof() values made at construction.
  for (int i = 0; i < dof(); ++i) scratch_[i] = values[i];
  ++validity_checks_;
  // Uses the general collision check rather than the search query, so the warning can name a
  // colliding pair.
  const utils::CollisionCheckResult check = utils::check_collisions_at_state(*robot(), scratch_, distance_padding, true);
  if (check.is_collision_present) {
    const auto& [a, b] = check.colliding_links.front();
    log_warning(std::string(which) + " state is in collision (" + markup_escape(a) + " - " + markup_escape(b) +
                ", margin " + format_number(distance_padding) + " m); no plan");
    return false;
  }
  return true;
}

Plan OMPLPlanner::path_to_plan() const {
  const auto path = std::static_pointer_cast<og::PathGeometric>(pdef_->getSolutionPath());
  const std::vector<std::string> names = utils::get_joint_names(*robot());
  // Joint names beyond dof() are dropped.
  const std::size_t count = std::min(names.size(), static_cast<std::size_t>(dof()));
  // Every waypoint is a copy of one mapping with its values replaced, in key order.
  JointMap keys;
  // The values are placeholders; the keys give every waypoint the joint order of get_joint_names.
  for (std::size_t j = 0; j < count; ++j) keys.insert_or_assign(names[j], 0.0);
  Plan plan(path->getStateCount(), keys);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const double* values = path->getState(i)->as<ob::RealVectorStateSpace::StateType>()->values;
    std::size_t j = 0;
    // Assigns by position, so the mapping's iteration order must match the state's joint order.
    for (auto& entry : plan[i]) entry.second = values[j++];
  }
  return plan;
}

Plan OMPLPlanner::plan_to_configuration(const JointMap& start_configuration_dict,
                                        const JointMap& goal_configuration_dict) {
  _validate_plan_to_configuration_inputs(start_configuration_dict, goal_configuration_dict);
  // Resets the counter and any stored error before set-up, so validity_checks reports only this
  // call.
  validity_checks_ = 0;
  validity_error_ = nullptr;
  _setup_solver();

  utils::RobotWrapper& robot = *this->robot();
  const Eigen::VectorXd start = utils::get_qpos_from_joint_dict(robot, start_configuration_dict);
  const Eigen::VectorXd goal = utils::get_qpos_from_joint_dict(robot, goal_configuration_dict);
  auto* start_values = start_state_->as<ob::RealVectorStateSpace::StateType>()->values;
  auto* goal_values = goal_state_->as<ob::RealVectorStateSpace::StateType>()->values;
  for (int i = 0; i < dof(); ++i) {
    start_values[i] = start[i];
    goal_values[i] = goal[i];
  }
  // Goals are set before the usability checks. Start is checked first, and a failing start returns
  // without checking the goal.
  pdef_->setStartAndGoalStates(start_state_.get(), goal_state_.get());
  if (!state_is_usable("Start", start_state_.get()) || !state_is_usable("Goal", goal_state_.get())) return {};

  Plan waypoints;
  bool solved = false;
  // A max_attempts of 0 runs no search and returns the empty plan after the final warning.
  for (int attempt = 0; attempt < max_attempts; ++attempt) {
    const int k = attempt + 1;
    log_info("Planning attempt " + std::to_string(k) + "/" + std::to_string(max_attempts));
    // Clearing the planner and earlier solutions gives each attempt fresh trees; setup must follow
    // setProblemDefinition.
    planner_->clear();
    pdef_->clearSolutionPaths();
    planner_->setProblemDefinition(pdef_);
    planner_->setup();
    log_info("Planning started");
    // Elapsed seconds compared as doubles: an infinite planning_time never ends the search.
    const auto started = std::chrono::steady_clock::now();
    const double seconds = planning_time;
    // OMPL polls this during solve; a stored validity error ends the search at once.
    const ob::PlannerTerminationCondition stop([this, started, seconds] {
      return validity_error_ != nullptr ||
             std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= seconds;
    });
    const ob::PlannerStatus status = planner_->solve(stop);
    log_info("Planning finished");
    // Rethrows before reading the status, so a search ended by an error never yields a plan.
    if (validity_error_) std::rethrow_exception(validity_error_);

    if (status == ob::PlannerStatus::EXACT_SOLUTION) {
      auto path = std::static_pointer_cast<og::PathGeometric>(pdef_->getSolutionPath());
      // Simplification also tests states and can store an error, so it is checked again right
      // after.
      if (simplify_solution) og::PathSimplifier(si_).simplifyMax(*path);
      if (validity_error_) std::rethrow_exception(validity_error_);
      if (interpolate_path) path->interpolate();
      log_info("Solution found on attempt " + std::to_string(k));
      waypoints = path_to_plan();
      solved = true;
      break;
    }
    // Approximate solutions are never returned; they count as failed attempts.
    if (status == ob::PlannerStatus::APPROXIMATE_SOLUTION) {
      log_debug("Attempt " + std::to_string(k) + " reached only an approximate solution");
    }
    log_warning("No solution found on attempt " + std::to_string(k));
    if (attempt < max_attempts - 1) log_info("Retrying with fresh planner state...");
  }
  if (!solved) log_warning("No solution found after " + std::to_string(max_attempts) + " attempts");
  return waypoints;
}

#else  // without OMPL no planner can be built, so none of these is reached

// Each stub throws the same message as construction, which already fails without OMPL.
void OMPLPlanner::_setup_solver() { throw MissingComponentError(missing_ompl_message()); }
void OMPLPlanner::_setup_planner() { throw MissingComponentError(missing_ompl_message()); }
void OMPLPlanner::update_planner_algorithm() { throw MissingComponentError(missing_ompl_message()); }
bool OMPLPlanner::_is_state_valid(const ompl::base::State*) { throw MissingComponentError(missing_ompl_message()); }
bool OMPLPlanner::guarded_validity(const ompl::base::State*) { throw MissingComponentError(missing_ompl_message()); }
bool OMPLPlanner::state_is_usable(const char*, const ompl::base::State*) {
  throw MissingComponentError(missing_ompl_message());
}
Plan OMPLPlanner::path_to_plan() const { throw MissingComponentError(missing_ompl_message()); }
Plan OMPLPlanner::plan_to_configuration(const JointMap&, const JointMap&) {
  throw MissingComponentError(missing_ompl_message());
}

#endif

}  // namespace plenix::plan
