/*
 * Runs the hybrid global IK as a multi-start search. solve_ik builds one common task from the
 * target frames and joint limits and sizes the thread pool. It readies the calling thread's
 * buffers, then draw_starts ranks random draws into starts, one task per start. Batches from
 * batches() go through run_batch, which seeds starts from frame groups reached earlier and runs
 * each attempt (bounded minimisation, contact check, optional polish, clearance check) alone or on
 * the pool. examine then folds each outcome, in start order, into the shared Search, and the first
 * accurate answer ends the search.
 */
#include "plenix/global_ik/global_hybrid_ik.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/markup.hpp"
#include "plenix/core/text.hpp"
#include "plenix/global_ik/clearance_rows.hpp"
#include "plenix/global_ik/hybrid_objective.hpp"
#include "plenix/configs/ik/ik_config_checks.hpp"
#include "plenix/platform/rigid/collision.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"
#include "plenix/utils/state_sampling.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;
namespace optim = platform::optim;

namespace {

// Caps both the size of later batches and, through min(processors, 4) - 1, the number of pool
// helpers.
constexpr std::size_t kLargestBatch = 4;
// The minimisation and the polish keep this much more than the clearance, so that an answer
// they balance against the pose error still passes the check at the clearance.
constexpr double kClearanceAim = 0.001;
// Draws for the start selection at most (one start per draw beyond it).
constexpr long kMostDraws = 100000;

// Throws unless the shared record really is a GlobalHybridIKConfig; a null pointer fails the cast
// as well.
const configs::GlobalHybridIKConfig& hybrid_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::GlobalHybridIKConfig*>(config.get());
  if (record == nullptr) throw InvalidArgumentError("GlobalHybridIKSolver needs a GlobalHybridIKConfig record");
  return *record;
}

// Rethrows the stored exception only to read its message; anything not derived from std::exception
// reads as "unknown error".
std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Only the rotation block and the translation column are read; the bottom row of the 4 x 4 is
// ignored.
rigid::SE3 to_se3(const Eigen::MatrixXd& pose) {
  return rigid::SE3(Eigen::Matrix3d(pose.topLeftCorner<3, 3>()), Eigen::Vector3d(pose.topRightCorner<3, 1>()));
}

// Attempts [begin, end) of each batch: 1, 1, 2, then kLargestBatch at a time.
std::vector<std::pair<std::size_t, std::size_t>> batches(std::size_t count) {
  // Example: count 7 gives [0,1), [1,2), [2,4), [4,7); count 3 stops after [2,3); count 0 gives no
  // batch.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t begin = 0;
  for (std::size_t size : {std::size_t{1}, std::size_t{1}, std::size_t{2}}) {
    if (begin >= count) return out;
    out.emplace_back(begin, std::min(count, begin + size));
    begin = out.back().second;
  }
  for (; begin < count; begin = out.back().second) out.emplace_back(begin, std::min(count, begin + kLargestBatch));
  return out;
}

// True for an empty vector, as std::all_of is.
bool all_set(const std::vector<char>& flags) {
  return std::all_of(flags.begin(), flags.end(), [](char flag) { return flag != 0; });
}

}  // namespace

optim::LbfgsbOptions hybrid_minimizer_options(int max_iters, const HybridSearchSettings& settings) {
  optim::LbfgsbOptions options;
  // A negative iteration limit is taken as zero.
  options.max_iterations = std::max(max_iters, 0);
  options.line_search = settings.line_search;
  options.delta = settings.value_tolerance;
  return options;
}

optim::MinimizeResult _optimize_state(const HybridAttemptTask& task, HybridWorkspace& workspace,
                                      const std::atomic<bool>* stop, const HybridSearchSettings& settings) {
  if (workspace.model == nullptr) throw RuntimeError("Model is not initialized.");
  // The collision buffer is passed only when the robot has a collision model; otherwise the
  // objective gets null.
  HybridObjective objective(*workspace.model, workspace.data, workspace.geometry,
                            workspace.geometry != nullptr ? &workspace.geometry_data : nullptr, task.target_poses,
                            task.target_frame_ids, task.collision_penalty, task.avoid_self_collisions);
  // A positive clearance is aimed past by kClearanceAim, e.g. 0.01 m becomes 0.011 m; zero
  // clearance stays zero, so no aim is added.
  objective.set_clearance(task.clearance > 0.0 ? task.clearance + kClearanceAim : 0.0);
  return optim::minimize_lbfgsb([&](const Eigen::VectorXd& q, Eigen::VectorXd& gradient) { return objective(q, gradient); },
                                task.initial_state, task.bounds.col(0), task.bounds.col(1),
                                hybrid_minimizer_options(task.max_iters, settings), stop);
}

// State of one solve shared by run_batch and examine: the tasks, the group seeds, the best answer
// so far (x, error, start index, and whether it is accurate), whether helper buffers are ready,
// and the lowest value seen.
struct GlobalHybridIKSolver::Search {
  std::vector<HybridAttemptTask> tasks;
  GroupSeeds seeds{{}};
  std::optional<Eigen::VectorXd> x;
  double error = std::numeric_limits<double>::infinity();
  long index = -1;
  bool accurate = false;
  bool helpers_ready = false;
  // Lowest final value of any attempt, usable or not.
  double lowest = std::numeric_limits<double>::infinity();
};

GlobalHybridIKSolver::GlobalHybridIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                           std::shared_ptr<configs::IKConfig> config,
                                           const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  // Checks the record's settings before copying them; the clearance is not part of the record and
  // stays at its current value.
  const configs::GlobalHybridIKConfig& record = hybrid_record(this->config());
  configs::check_global_hybrid_ik_config(record);
  collision_penalty_ = record.collision_penalty;
  max_iterations_ = record.max_iterations;
  num_samples_ = record.num_samples;
  pose_error_threshold_ = record.pose_error_threshold;
  avoid_self_collisions_ = record.avoid_self_collisions;
  enable_parallel_optimization_ = record.enable_parallel_optimization;
}

GlobalHybridIKSolver::~GlobalHybridIKSolver() = default;

void GlobalHybridIKSolver::set_collision_clearance(double clearance) {
  // The negation rejects NaN as well as infinities and negatives.
  if (!(std::isfinite(clearance) && clearance >= 0.0)) {
    throw InvalidArgumentError("Collision clearance must be finite and non-negative, got " + format_number(clearance));
  }
  clearance_ = clearance;
}

void GlobalHybridIKSolver::prepare_workspaces(std::size_t count, std::size_t first) {
  const utils::RobotWrapper& robot = *this->robot();
  const rigid::Model& model = *robot.model;
  const rigid::GeometryModel* geometry = robot.collision_model.get();
  while (workspaces_.size() < count) workspaces_.push_back(std::make_unique<HybridWorkspace>());
  for (std::size_t w = first; w < count; ++w) {
    HybridWorkspace& workspace = *workspaces_[w];
    workspace.model = &model;
    // The kinematic buffer is rebuilt only when the joint or frame count differs, so a repeat
    // solve on the same model reuses it.
    if (workspace.data.oMi.size() != model.njoints() || workspace.data.oMf.size() != model.nframes()) {
      workspace.data = rigid::Data(model);
    }
    workspace.geometry = geometry;
    if (geometry == nullptr) continue;
    // Rebuilt only when the geometry changed (obstacles); the robot's own buffer carries
    // which pairs are active, which is copied on every solve.
    const bool rebuilt = workspace.geometry_pairs != geometry->collision_pairs ||
                         workspace.geometry_data.oMg.size() != geometry->ngeoms();
    if (rebuilt) {
      // Starts from the robot's own collision buffer when it has one, so its active pairs carry
      // over; otherwise from a fresh buffer for the geometry.
      workspace.geometry_data = robot.collision_data ? *robot.collision_data : rigid::GeometryData(*geometry);
      workspace.geometry_data.resize(*geometry);
      workspace.geometry_pairs = geometry->collision_pairs;
    } else if (robot.collision_data &&
               robot.collision_data->active_collision_pairs.size() == geometry->npairs()) {
      // Without a rebuild, only the active-pair flags are refreshed, and only when their count
      // matches the model's pairs.
      workspace.geometry_data.active_collision_pairs = robot.collision_data->active_collision_pairs;
    }
    // geometry_data is kept unpadded for the objective and the contact test, while clearance_data
    // below gets the clearance as padding.
    workspace.geometry_data.set_security_margins(0.0);
    if (rebuilt || workspace.clearance_data.oMg.size() != geometry->ngeoms()) {
      // The padded copy is taken from the unpadded buffer, so both test the same pairs.
      workspace.clearance_data = workspace.geometry_data;
    } else {
      workspace.clearance_data.active_collision_pairs = workspace.geometry_data.active_collision_pairs;
    }
    workspace.clearance_data.set_security_margins(clearance_);
  }
}

bool GlobalHybridIKSolver::touches(HybridWorkspace& workspace, const Eigen::VectorXd& q) const {
  if (workspace.geometry == nullptr) throw RuntimeError("Collision model is not initialized.");
  // Contact test without padding, through geometry_data.
  return rigid::compute_collisions(*workspace.model, workspace.data, *workspace.geometry, workspace.geometry_data, q,
                                   true);
}

bool GlobalHybridIKSolver::collides(HybridWorkspace& workspace, const Eigen::VectorXd& q) const {
  if (workspace.geometry == nullptr) throw RuntimeError("Collision model is not initialized.");
  // Same test through clearance_data, so a pair nearer than the clearance counts as a collision.
  return rigid::compute_collisions(*workspace.model, workspace.data, *workspace.geometry, workspace.clearance_data, q,
                                   true);
}

Eigen::MatrixXd GlobalHybridIKSolver::draw_starts(const HybridAttemptTask& common) {
  utils::RobotWrapper& robot = *this->robot();
  const long wanted = num_samples_;
  const long per_start = std::max(settings_.draws_per_start, 1);
  // With no samples wanted, or one draw per start, starts are plain samples, contact-free only
  // when collisions are avoided.
  if (wanted <= 0 || per_start == 1) {
    return utils::sample_states(robot, {.collision_free = avoid_self_collisions_, .num_of_samples = num_samples_});
  }
  // Example: 20 starts at 5 draws each give 100 draws; 30000 starts would give 150000, capped at
  // kMostDraws, i.e. 100000.
  const long count = std::max(wanted, std::min(wanted * per_start, kMostDraws));
  const Eigen::MatrixXd draws = utils::sample_states(robot, {.num_of_samples = static_cast<int>(count)});
  // Uses the calling thread's workspace, so prepare_workspaces must have run first, as solve_ik
  // does.
  HybridWorkspace& workspace = *workspaces_[0];
  StartTest usable;
  // Left empty when collisions are not avoided; otherwise a draw is usable only when it is free at
  // the clearance.
  if (avoid_self_collisions_) usable = [&](const Eigen::VectorXd& q) { return !collides(workspace, q); };
  Eigen::MatrixXd starts = rank_starts(draws, wanted, PoseResidual(*workspace.model, common.target_poses,
                                                                   common.target_frame_ids),
                                       workspace.data, usable);
  // Too few draws keep the clearance (it may be out of reach): the rest need only be free of
  // contact, so that drawing them ends.
  if (starts.rows() < wanted) {
    const Eigen::Index kept = starts.rows();
    const Eigen::MatrixXd rest = utils::sample_states(
        robot, {.collision_free = avoid_self_collisions_, .num_of_samples = static_cast<int>(wanted - kept)});
    // conservativeResize keeps the ranked starts on top, so they are tried before the filler
    // draws.
    starts.conservativeResize(wanted, Eigen::NoChange);
    starts.bottomRows(wanted - kept) = rest;
  }
  return starts;
}

HybridAttemptOutcome GlobalHybridIKSolver::run_attempt(const HybridAttemptTask& task, HybridWorkspace& workspace,
                                                       const std::atomic<bool>* stop) const {
  HybridAttemptOutcome outcome;
  outcome.result = _optimize_state(task, workspace, stop, settings_);
  optim::MinimizeResult& result = outcome.result;
  outcome.reached.assign(task.target_frame_ids.size(), 0);
  // A stopped attempt is not examined: no checks.
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return outcome;
  const bool avoid = task.avoid_self_collisions;
  // A result in contact is returned as not collision-free and unreached; examine still counts its
  // value and may keep it as an inaccurate best.
  if (avoid && touches(workspace, result.x)) return outcome;
  const PoseResidual residual(*workspace.model, task.target_poses, task.target_frame_ids);
  if (result.success && settings_.polish_steps > 0) {
    // Contact-free steps on the pose error; pairs closer than the clearance are pushed apart
    // by rows of their own.
    std::function<bool(const Eigen::VectorXd&)> check;
    ExtraRows apart;
    if (avoid) {
      check = [&](const Eigen::VectorXd& q) { return touches(workspace, q); };
      if (clearance_ > 0.0) {
        apart = [&](const Eigen::VectorXd& q, Eigen::VectorXd& values, Eigen::MatrixXd& jacobian) {
          clearance_rows(*workspace.model, workspace.data, *workspace.geometry, workspace.clearance_data, q,
                         clearance_ + kClearanceAim, values, jacobian);
        };
      }
    }
    // Polishing runs only after a converged minimisation; result.x and result.fun then hold the
    // polished state and its value.
    result.fun = polish_pose(residual, workspace.data, task.bounds.col(0), task.bounds.col(1), result.x, check,
                             {.max_steps = settings_.polish_steps}, apart);
  }
  // Always true when collisions are not avoided; otherwise judged at the clearance.
  outcome.collision_free = !avoid || !collides(workspace, result.x);
  // Per-frame accuracy is computed only for a collision-free result, so a colliding one never
  // counts as reaching a group.
  if (outcome.collision_free) outcome.reached = residual.reached(workspace.data, result.x, kAccuracy);
  return outcome;
}

bool GlobalHybridIKSolver::examine(std::size_t index, const optim::AttemptOutcome<HybridAttemptOutcome>& outcome,
                                   Search& search) const {
  // A thrown attempt is only logged and skipped; it neither changes the best nor ends the search.
  if (outcome.error) {
    log_warning("Optimization attempt " + std::to_string(index) +
                " failed with error: " + markup_escape(error_text(outcome.error)));
    return false;
  }
  const HybridAttemptOutcome& attempt = *outcome.result;
  const optim::MinimizeResult& result = attempt.result;
  // Counts every attempt that ran, converged or not, so the final warning can report it.
  search.lowest = std::min(search.lowest, result.fun);
  if (attempt.collision_free) search.seeds.record(result.x, attempt.reached);
  // Only a converged minimisation counts; an accurate one displaces any inaccurate best.
  const bool accurate =
      result.success && attempt.collision_free && all_set(attempt.reached) && result.fun < pose_error_threshold_;
  // The bools compare as 0 and 1, so an accurate result beats any inaccurate best, and within the
  // same accuracy the lower value wins. Example: a best of 0.5 that is not accurate gives way to
  // an accurate 0.0009 with a threshold of 0.001.
  if (result.success && (accurate > search.accurate || (accurate == search.accurate && result.fun < search.error))) {
    search.x = result.x;
    search.error = result.fun;
    search.index = static_cast<long>(index);
    search.accurate = accurate;
    log_info("New best solution found at iteration " + std::to_string(index) + " with error " +
             format_number(search.error));
  }
  // Once an accurate best exists, every later call returns true, which ends the batch's
  // examination.
  if (search.accurate) {
    log_info("Pose error below threshold: " + format_number(search.error) + " < " +
             format_number(pose_error_threshold_) + ". Breaking early at iteration " + std::to_string(index));
    return true;
  }
  return false;
}

void GlobalHybridIKSolver::run_batch(Search& search, std::size_t begin, std::size_t end, bool parallel) {
  // Seeding runs before the batch and uses only groups recorded by earlier batches, since examine
  // records reached groups after each attempt.
  if (settings_.seed_reached_groups) {
    StartTest usable;
    if (avoid_self_collisions_) usable = [&](const Eigen::VectorXd& q) { return !collides(*workspaces_[0], q); };
    for (std::size_t index = begin; index < end; ++index) search.seeds.seed(index, search.tasks[index].initial_state, usable);
  }
  // Single-start batches and solves without a pool run on the calling thread below.
  if (parallel && end - begin > 1 && pool_) {
    // The helpers' buffers are made ready only for a search that gets this far.
    if (!search.helpers_ready) {
      // Readies workspaces 1..pool size, one per helper, once per solve.
      prepare_workspaces(1 + pool_->size(), 1);
      search.helpers_ready = true;
    }
    pool_->run_attempts<HybridAttemptOutcome>(
        end - begin,
        [&](std::size_t k, std::size_t worker, const std::atomic<bool>& stop) {
          // A worker numbered below the pool size uses its own workspace; any other worker number
          // uses workspaces_[0], the calling thread's.
          HybridWorkspace& workspace = worker < pool_->size() ? *workspaces_[worker + 1] : *workspaces_[0];
          return run_attempt(search.tasks[begin + k], workspace, &stop);
        },
        [&](std::size_t k, optim::AttemptOutcome<HybridAttemptOutcome>& outcome) {
          return examine(begin + k, outcome, search);
        });
    return;
  }
  for (std::size_t index = begin; index < end; ++index) {
    // Progress is logged at indices 0, 10, 20, … and only in sequential mode.
    if (!parallel && index % 10 == 0) {
      log_info("Random restart iteration " + std::to_string(index) + "/" + std::to_string(num_samples_) +
               ", best error so far: " + format_number(search.error));
    }
    optim::AttemptOutcome<HybridAttemptOutcome> outcome;
    try {
      outcome.result = run_attempt(search.tasks[index], *workspaces_[0], nullptr);
    } catch (...) {
      // The exception is captured so that examine logs it and the loop goes on with the next
      // start.
      outcome.error = std::current_exception();
    }
    if (examine(index, outcome, search)) return;
  }
}

ik::IKResult GlobalHybridIKSolver::solve_ik(const ik::IKTargets& targets) {
  // Either a pose map or a position map must be given; the positions are turned into poses by
  // _check_solve_ik_arguments.
  if (!targets.target_pose_dict && !targets.target_positions_dict) {
    throw InvalidArgumentError("target_pose_dict must be provided or derived from position/orientation");
  }
  const std::optional<ik::TargetPoseMap> built = _check_solve_ik_arguments(targets);
  const ik::TargetPoseMap& target_poses = built ? *built : *targets.target_pose_dict;
  _validate_target_poses(target_poses);

  utils::RobotWrapper& robot = *this->robot();
  if (!robot.model) throw RuntimeError("Model is not initialized.");
  const rigid::Model& model = *robot.model;

  HybridAttemptTask common;
  // Targets and frame ids follow the registered-frame map's order, and group seeding and reached
  // flags use that same order.
  for (const auto& [frame_name, frame_id] : target_frames_to_ids_dict()) {
    common.target_poses.push_back(to_se3(target_poses.at(frame_name)));
    common.target_frame_ids.push_back(frame_id);
  }
  common.bounds.resize(model.nq(), 2);
  common.bounds.col(0) = model.lower_position_limit;
  common.bounds.col(1) = model.upper_position_limit;
  common.max_iters = max_iterations_;
  common.collision_penalty = collision_penalty_;
  common.avoid_self_collisions = avoid_self_collisions_;
  common.clearance = clearance_;

  const bool parallel = enable_parallel_optimization_;
  // The calling thread runs attempts of a batch too; the pool follows the processors the
  // process may use now.
  const std::size_t helpers = std::min(optim::usable_processors(), kLargestBatch) - 1;
  if (parallel && num_samples_ > 1 && helpers > 0) {
    // An existing pool is kept across solves when it still has the right size.
    if (!pool_ || pool_->size() != helpers) pool_ = std::make_unique<optim::MultiStartPool>(helpers);
  } else {
    pool_.reset();
  }
  // Only the calling thread's buffers are prepared here; helper buffers wait until a batch
  // actually runs in parallel.
  prepare_workspaces(1);

  const Eigen::MatrixXd starts = draw_starts(common);
  Search search;
  search.tasks.assign(static_cast<std::size_t>(starts.rows()), common);
  for (Eigen::Index row = 0; row < starts.rows(); ++row) {
    search.tasks[static_cast<std::size_t>(row)].initial_state = starts.row(row).transpose();
  }
  // Frames are grouped by the joints that support them, so each group's coordinates can be copied
  // into later starts.
  search.seeds = GroupSeeds(group_frames_by_support(model, common.target_frame_ids));

  log_info(std::string(parallel ? "Starting parallel" : "Starting sequential") + " optimization with " +
           std::to_string(search.tasks.size()) + " initial states");
  for (const auto& [begin, end] : batches(search.tasks.size())) {
    run_batch(search, begin, end, parallel);
    // Stops after the batch that produced the first accurate answer; later batches are never run.
    if (search.accurate) break;
  }

  if (!search.accurate) {
    // lowest stays infinite when every attempt threw, and then only the error is raised, without
    // the warning.
    if (search.lowest < std::numeric_limits<double>::infinity()) {
      log_warning("No initial guess reached the pose error threshold " + format_number(pose_error_threshold_) +
                  " within 1 mm and 0.01 rad of every target; best error: " + format_number(search.lowest));
    }
    throw RuntimeError("IK solver failed to converge from any initial guess");
  }
  log_info("IK solved successfully. Final error: " + format_number(search.error) +
           ", Found at iteration: " + std::to_string(search.index) + "/" + std::to_string(num_samples_));

  const std::vector<std::string> names = utils::get_joint_names(robot);
  JointMap solution;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // search.x is set here because accurate is only ever set together with x.
    solution.insert_or_assign(names[i], (*search.x)(static_cast<Eigen::Index>(i)));
  }
  const bool in_collision =
      utils::check_collisions_at_state(robot, utils::get_qpos_from_joint_dict(robot, solution), 0.0, true)
          .is_collision_present;
  const bool within_limits = utils::is_joints_within_limits(robot, solution);
  return {solution, in_collision, within_limits};
}

}  // namespace plenix::global_ik
