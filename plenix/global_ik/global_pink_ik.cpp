/*
 * Implements multi-start pose IK around a private LocalPinkIKSolver. The constructor checks the
 * GlobalPinkIKConfig record, builds the wrapped solver from the nested record and copies the
 * scalar settings. solve_ik turns the target poses into SE3 transforms and ranks random draws by
 * pose error. From each start it steps the wrapped solver until the summed squared log6 error
 * stops changing or max_iterations is reached. Each start's best configuration is polished, tested
 * for accuracy and collision, and recorded as a frame-group seed for later starts; the first
 * accurate start ends the search, and only an accurate answer is returned.
 */
#include "plenix/global_ik/global_pink_ik.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/global_ik/frame_groups.hpp"
#include "plenix/global_ik/pose_polish.hpp"
#include "plenix/global_ik/start_schedule.hpp"
#include "plenix/configs/ik/ik_config_checks.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {

// Default-constructed tolerance for the per-frame reached test; the final warning in solve_ik
// describes it as 1 mm and 0.01 rad.
constexpr PoseTolerance kPinkAccuracy{};
// Random draws per start; the starts are the draws of lowest pose error.
constexpr int kDrawsPerStart = 5;

// Throws InvalidArgumentError instead of yielding null when the record is another IKConfig type,
// so every caller gets a usable reference.
const configs::GlobalPinkIKConfig& pink_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::GlobalPinkIKConfig*>(config.get());
  if (record == nullptr) throw InvalidArgumentError("GlobalPinkIKSolver needs a GlobalPinkIKConfig record");
  return *record;
}

// The nested local record, shared with (and kept alive by) the outer record.
std::shared_ptr<configs::IKConfig> nested_local_record(const std::shared_ptr<configs::IKConfig>& config) {
  // The aliasing shared_ptr constructor points at the nested member while sharing ownership of the
  // outer record, so the wrapped solver keeps the whole record alive; const_cast drops const to
  // fit the non-const pointer type.
  const configs::GlobalPinkIKConfig& record = pink_record(config);
  return std::shared_ptr<configs::IKConfig>(
      config, const_cast<configs::LocalPinkIKConfig*>(&record.local_pink_ik_config));
}

rigid::SE3 to_se3(const Eigen::MatrixXd& pose) {
  // Rotation comes from the top-left 3x3 and translation from the first three rows of the fourth
  // column; the bottom row is never read.
  return rigid::SE3(Eigen::Matrix3d(pose.topLeftCorner<3, 3>()), Eigen::Vector3d(pose.topRightCorner<3, 1>()));
}

// Validates and passes the record through, so the constructor can check and bind in one
// expression.
const configs::GlobalPinkIKConfig& checked(const configs::GlobalPinkIKConfig& record) {
  configs::check_global_pink_ik_config(record);
  return record;
}

// Where the wrapped solver is built: the given configuration, unless collision avoidance is on
// and it lies within the collision margin, which the wrapped solver's construction refuses
// although the search never starts from it; then a configuration free at the margin.
Eigen::VectorXd wrapped_start(utils::RobotWrapper& robot, const configs::LocalPinkIKConfig& local,
                              const Eigen::VectorXd& given) {
  const double margin = local.collision_margin;
  // If the collision check cannot run (avoidance off, missing models, an invalid margin, wrong
  // size or non-finite entries), the given configuration is returned unchanged.
  if (!local.avoid_self_collisions || !robot.model || !robot.collision_model || !robot.collision_data ||
      !(std::isfinite(margin) && margin >= 0.0) || given.size() != robot.nq() || !given.allFinite()) {
    return given;
  }
  if (!utils::check_collisions_at_state(robot, given, margin).is_collision_present) return given;
  // Takes the first row of a sample that is collision-free at the margin; sample_states yields one
  // state per row.
  return utils::sample_states(robot, {.collision_free = true, .distance_padding = margin}).row(0).transpose();
}

}  // namespace

GlobalPinkIKSolver::GlobalPinkIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                       std::shared_ptr<configs::IKConfig> config,
                                       const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration) {
  // Checked before anything is built, so an invalid record fails without constructing the wrapped
  // solver.
  const configs::GlobalPinkIKConfig& record = checked(pink_record(this->config()));
  const Eigen::VectorXd start = wrapped_start(*this->robot(), record.local_pink_ik_config, initial_joint_configuration);
  local_ik_solver_ = std::make_unique<ik::LocalPinkIKSolver>(this->robot(), nested_local_record(this->config()), start);
  // When a substitute start was used, the wrapped solver is moved back to the caller's
  // configuration; comparing sizes first avoids comparing vectors of different lengths.
  if (start.size() != initial_joint_configuration.size() || start != initial_joint_configuration) {
    local_ik_solver_->set_joint_pos(initial_joint_configuration);
  }
  collision_margin_ = record.local_pink_ik_config.collision_margin;
  num_samples_ = record.num_samples;
  pose_error_threshold_ = record.pose_error_threshold;
  avoid_self_collisions_ = record.local_pink_ik_config.avoid_self_collisions;
  max_iterations_ = record.max_iterations;
  convergence_threshold_ = record.convergence_threshold;
}

void GlobalPinkIKSolver::add_target_frame(const std::string& frame_name) {
  // The base is updated first, so an exception from it leaves the wrapped solver's frames
  // unchanged.
  BaseIKSolver::add_target_frame(frame_name);
  local_ik_solver_->add_target_frame(frame_name);
}

void GlobalPinkIKSolver::remove_target_frame(const std::string& frame_name) {
  BaseIKSolver::remove_target_frame(frame_name);
  local_ik_solver_->remove_target_frame(frame_name);
}

// Nothing is stored here: solve_ik overwrites the wrapped solver's position with each start.
void GlobalPinkIKSolver::set_joint_pos(const Eigen::VectorXd& qpos) { local_ik_solver_->set_joint_pos(qpos); }

void GlobalPinkIKSolver::set_collision_clearance(double clearance) {
  // The negated test also rejects NaN, which a plain clearance < 0 comparison would let through.
  if (!(std::isfinite(clearance) && clearance >= 0.0)) {
    throw InvalidArgumentError("Collision clearance must be finite and non-negative, got " + format_number(clearance));
  }
  clearance_ = clearance;
}

ik::IKResult GlobalPinkIKSolver::solve_ik(const ik::IKTargets& targets) {
  if (!targets.target_pose_dict && !targets.target_positions_dict) {
    throw InvalidArgumentError("target_poses_dict must be provided or derived from position/orientation");
  }
  // When this returns nothing, the caller's pose dictionary is used directly; otherwise the map
  // built from the arguments is used.
  const std::optional<ik::TargetPoseMap> built = _check_solve_ik_arguments(targets);
  const ik::TargetPoseMap& target_poses = built ? *built : *targets.target_pose_dict;

  std::vector<std::string> frame_names;
  std::vector<rigid::SE3> target_transforms;
  std::vector<rigid::FrameIndex> frame_ids;
  // Iterates over the base's registered frames, so frame_names, frame_ids and target_transforms
  // stay index-aligned; extra entries in target_poses are ignored, and a missing frame throws from
  // at().
  for (const auto& entry : target_frames_to_ids_dict()) {
    frame_names.push_back(entry.first);
    frame_ids.push_back(entry.second);
    const Eigen::MatrixXd& pose = target_poses.at(entry.first);  // KeyError for a missing frame
    if (pose.rows() < 3 || pose.cols() < 4) {
      throw InvalidArgumentError("Target pose for " + entry.first + " must be a 4x4 numpy array");
    }
    target_transforms.push_back(to_se3(pose));
  }

  utils::RobotWrapper& robot = *this->robot();
  // Starts free at the wrapped solver's margin, so that it does not refuse their first step;
  // answers also free at the clearance a padded caller needs.
  const double margin = std::isfinite(collision_margin_) ? std::max(collision_margin_, 0.0) : 0.0;
  const double padding = std::max(margin, clearance_);
  const PoseResidual residual(*robot.model, target_transforms, frame_ids);
  // Starts are tested at the margin, not the padding, so they only have to satisfy the wrapped
  // solver.
  StartTest usable;
  if (avoid_self_collisions_) {
    usable = [&](const Eigen::VectorXd& q) {
      return !utils::check_collisions_at_state(robot, q, margin).is_collision_present;
    };
  }
  // The draws of lowest pose error first; later starts take the frame groups reached before.
  Eigen::MatrixXd starts;
  if (num_samples_ > 0) {
    // Draws five per start, capped at 100000; e.g. num_samples 10 draws 50 and keeps the 10 of
    // lowest error. The max keeps at least num_samples draws when the cap falls below it.
    const int count = std::min(num_samples_ * kDrawsPerStart, 100000);
    starts = rank_starts(utils::sample_states(robot, {.num_of_samples = std::max(count, num_samples_)}), num_samples_,
                         residual, *robot.data, usable);
  }
  // When fewer than num_samples starts remain, fresh samples fill the shortfall, collision-free at
  // the margin only when avoidance is on. With num_samples 0 there is no start, and the solve ends
  // in the RuntimeError below.
  if (starts.rows() < num_samples_) {
    const Eigen::Index kept = starts.rows();
    const Eigen::MatrixXd rest = utils::sample_states(robot, {.collision_free = avoid_self_collisions_,
                                                              .distance_padding = margin,
                                                              .num_of_samples = num_samples_ - static_cast<int>(kept)});
    // conservativeResize keeps the ranked rows on top and appends the new ones below, so ranked
    // starts are tried first.
    starts.conservativeResize(num_samples_, robot.nq());
    starts.bottomRows(num_samples_ - kept) = rest;
  }
  // Frames are grouped by shared support, so a later start can reuse the coordinates of groups
  // that earlier starts reached.
  GroupSeeds seeds(group_frames_by_support(*robot.model, frame_ids));
  const std::vector<std::string> joint_names = utils::get_joint_names(robot);
  const Eigen::VectorXd lower = robot.model->lower_position_limit;
  const Eigen::VectorXd upper = robot.model->upper_position_limit;
  // Tests at the padding, which is stricter than the start test, so an accepted answer is also
  // free at the caller's clearance; the polish receives the same test.
  std::function<bool(const Eigen::VectorXd&)> collides;
  if (avoid_self_collisions_) {
    collides = [&](const Eigen::VectorXd& q) {
      return utils::check_collisions_at_state(robot, q, padding).is_collision_present;
    };
  }

  std::optional<JointMap> best_result;
  double best_error = std::numeric_limits<double>::infinity();
  long best_index = -1;
  bool best_accurate = false;
  double lowest = std::numeric_limits<double>::infinity();
  // Starts are tried in rank order; each is wrapped in try, so a failing start is logged and the
  // next one is tried.
  for (Eigen::Index idx = 0; idx < starts.rows(); ++idx) {
    if (idx % 10 == 0) {
      log_info("Trying initial state " + std::to_string(idx) + "/" + std::to_string(num_samples_) +
               ", best error so far: " + format_number(best_error));
    }
    try {
      Eigen::VectorXd start = starts.row(idx).transpose();
      // seeds.seed may rewrite start in place before the wrapped solver is set to it.
      seeds.seed(static_cast<std::size_t>(idx), start, usable);
      local_ik_solver_->set_joint_pos(start);
      std::optional<JointMap> local_best;
      double local_best_error = std::numeric_limits<double>::infinity();
      double previous_error = std::numeric_limits<double>::infinity();
      // Each step runs one wrapped solve, feeds its answer back as the next position and scores it
      // by forward kinematics; the start keeps its best-scoring answer, not its last.
      for (int step = 0; step < max_iterations_; ++step) {
        const ik::IKResult result = local_ik_solver_->solve_ik({.target_pose_dict = target_poses});
        const JointMap& joints = *result.joint_positions;
        local_ik_solver_->set_joint_pos(utils::get_qpos_from_joint_dict(robot, joints));
        Eigen::VectorXd q(static_cast<Eigen::Index>(joint_names.size()));
        // q follows the order of get_joint_names, read out of the returned joint map.
        for (std::size_t j = 0; j < joint_names.size(); ++j) q(static_cast<Eigen::Index>(j)) = joints.at(joint_names[j]);
        const utils::FramePoses current = utils::compute_fk(robot, q, frame_names);
        double error = 0.0;
        for (std::size_t i = 0; i < frame_names.size(); ++i) {
          // act_inv gives target^-1 * current; the squared norm of its log6 combines translation
          // and rotation error and is zero only at an exact match.
          error += rigid::log6(target_transforms[i].act_inv(current.at(frame_names[i]))).squaredNorm();
        }
        if (error < local_best_error) {
          local_best_error = error;
          local_best = joints;
        }
        // Stops when consecutive errors differ by less than the threshold; the first step compares
        // against infinity, so it can never stop here.
        if (std::abs(error - previous_error) < convergence_threshold_) {
          log_warning("Local optima reached at iteration " + std::to_string(step) + " with error " +
                      format_number(error));
          break;
        }
        previous_error = error;
      }
      bool accurate = false;
      if (local_best) {
        // The last stretch by damped Gauss-Newton steps, then the accuracy test.
        Eigen::VectorXd q = utils::get_qpos_from_joint_dict(robot, *local_best);
        // polish_pose refines q in place within the position limits and returns the new error,
        // which replaces the stepped error; the polished coordinates are then written back into
        // the joint map.
        local_best_error = polish_pose(residual, *robot.data, lower, upper, q, collides);
        for (std::size_t j = 0; j < joint_names.size(); ++j) {
          local_best->insert_or_assign(joint_names[j], q(static_cast<Eigen::Index>(j)));
        }
        const std::vector<char> reached = residual.reached(*robot.data, q, kPinkAccuracy);
        const bool free = !(collides && collides(q));
        // Only collision-free answers become seeds, so later starts never copy coordinates from a
        // colliding configuration.
        if (free) seeds.record(q, reached);
        // An answer is accurate only when all three hold: error below pose_error_threshold, every
        // frame within kPinkAccuracy, and free at the padding.
        accurate = local_best_error < pose_error_threshold_ &&
                   std::all_of(reached.begin(), reached.end(), [](char flag) { return flag != 0; }) && free;
        // lowest keeps the smallest polished error of any start, accurate or not, for the final
        // warning.
        lowest = std::min(lowest, local_best_error);
      }
      // Comparing the bools with > ranks any accurate answer above every inaccurate one, and among
      // equals the lower error wins; e.g. an inaccurate 1e-5 is replaced by an accurate 5e-5.
      if (local_best && (accurate > best_accurate || (accurate == best_accurate && local_best_error < best_error))) {
        best_result = local_best;
        best_error = local_best_error;
        best_index = static_cast<long>(idx);
        best_accurate = accurate;
        log_info("New best solution found at iteration " + std::to_string(idx) + " with error " +
                 format_number(best_error));
      }
      // Because accurate answers always win, the first accurate start ends the search.
      if (best_accurate) {
        log_info("Pose error below threshold: " + format_number(best_error) + " < " +
                 format_number(pose_error_threshold_) + ". Breaking early at iteration " + std::to_string(idx));
        break;
      }
    } catch (const std::exception& error) {
      log_error("Optimization attempt " + std::to_string(idx) + " failed with error: " + markup_escape(error.what()));
    }
  }

  // An inaccurate best is discarded, so the caller gets either an accurate answer or the
  // RuntimeError.
  if (best_result && !best_accurate) {
    log_warning("No initial guess reached the pose error threshold " + format_number(pose_error_threshold_) +
                " within 1 mm and 0.01 rad of every target; best error: " + format_number(lowest));
    best_result.reset();
  }
  if (!best_result) throw RuntimeError("IK solver failed to converge from any initial guess");
  log_info("IK solved successfully. Final error: " + format_number(best_error) +
           ", Found at iteration: " + std::to_string(best_index) + "/" + std::to_string(num_samples_));

  // The returned collision and limit flags are measured on the answer at zero padding, independent
  // of the padding used during the search.
  const bool in_collision =
      utils::check_collisions_at_state(robot, utils::get_qpos_from_joint_dict(robot, *best_result), 0.0, true)
          .is_collision_present;
  const bool within_limits = utils::is_joints_within_limits(robot, *best_result);
  return {best_result, in_collision, within_limits};
}

}  // namespace plenix::global_ik
