/*
 * Searches for a configuration free of self-collision near the manager's current joints. run first
 * checks the current configuration. If it collides, move_out_of_self_collision draws num_samples
 * noisy samples within the joint limits and keeps the colliding sample with the largest distance
 * as a fallback. It takes the free sample closest to the current configuration, walks the straight
 * line toward it for the first free point, and then tries changing only one arm. Results are
 * returned as joint mappings; the manager's joint state is left as it was.
 */
#include "plenix/tasks/move_out_of_self_collision_task.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/progress_bar.hpp"
#include "plenix/core/random.hpp"
#include "plenix/core/text.hpp"
#include "plenix/motion_manager.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::tasks {
namespace {

// Entry i of q belongs to joint names[i], so q needs at least names.size() entries.
JointMap to_mapping(const std::vector<std::string>& names, const Eigen::VectorXd& q) {
  JointMap mapping;
  for (std::size_t i = 0; i < names.size(); ++i) mapping.insert_or_assign(names[i], q[static_cast<Eigen::Index>(i)]);
  return mapping;
}

// It returns the same reference so it can run inside the base initializer, which makes invalid
// options throw before any manager is built.
const MoveOutOfSelfCollisionTask::Options& checked(const MoveOutOfSelfCollisionTask::Options& options) {
  if (options.num_samples < 0)
    throw InvalidArgumentError("num_samples must not be negative, got " + std::to_string(options.num_samples));
  if (!std::isfinite(options.range_size) || options.range_size < 0.0)
    throw InvalidArgumentError("range_size must be a non-negative number, got " + format_number(options.range_size));
  return options;
}

}  // namespace

// No planner, IK or trajectory stage is requested; the search needs only the robot model.
MoveOutOfSelfCollisionTask::MoveOutOfSelfCollisionTask(const Options& options)
    : BaseTask({.motion_manager = options.motion_manager,
                .robot_type = checked(options).robot_type,
                .initial_joint_configuration = options.initial_joint_configuration,
                .visualize = options.visualize,
                .joint_regions_to_lock = options.joint_regions_to_lock,
                .init_global_ik = false,
                .init_local_ik = false,
                .init_planner = false,
                .planner_type = options.planner_type,
                .init_trajectory_generator = false,
                .init_trajectory_smoother = false,
                .frequency = options.frequency,
                .manager_options = options.manager_options,
                .manager_factory = options.manager_factory}),
      num_samples(options.num_samples),
      range_size(options.range_size) {}

// Going through manager() means a missing manager throws its own error before the robot check.
utils::RobotWrapper& MoveOutOfSelfCollisionTask::robot() const {
  MotionManager& mm = manager();
  if (!mm.pin_robot()) throw RuntimeError("Pinocchio robot is not initialized.");
  return *mm.pin_robot();
}

utils::CollisionCheckResult MoveOutOfSelfCollisionTask::check_self_collision(const Eigen::VectorXd& qpos,
                                                                             double distance_padding) {
  auto result = utils::check_collisions_at_state(robot(), qpos, distance_padding, false);
  // A distance such as 150 becomes -150, so it ranks below every ordinary distance in the fallback
  // search.
  for (double& d : result.colliding_distances)
    if (d > 100.0) d = -d;
  return result;
}

Eigen::VectorXd MoveOutOfSelfCollisionTask::noisy_sample(const Eigen::VectorXd& current,
                                                         const utils::JointLimits& limits) const {
  Eigen::VectorXd noise = Eigen::VectorXd::Zero(current.size());
  Eigen::Index i = 0;
  // noise[i] is paired with limits entry i, so the limits must follow the same joint order as
  // `current`.
  for (const auto& [name, bounds] : limits) {
    const double v = current[i];
    const double x = normal_random(0.0, range_size);
    // Within range_size of the lower bound, the noise is forced positive; within range_size of the
    // upper bound, it is forced negative. For a lower bound of -1.5 and a range of 0.3, v = -1.45
    // only moves up. The lower bound is tested first.
    if (std::abs(v - bounds.first) < range_size)
      noise[i] = std::abs(x);
    else if (std::abs(v - bounds.second) < range_size)
      noise[i] = -std::abs(x);
    else
      noise[i] = x;
    ++i;
  }
  // Clipped so that a returned configuration is always within the limits.
  Eigen::VectorXd sample = current + noise;
  i = 0;
  for (const auto& [name, bounds] : limits) {
    sample[i] = std::clamp(sample[i], bounds.first, bounds.second);
    ++i;
  }
  return sample;
}

std::pair<bool, JointMap> MoveOutOfSelfCollisionTask::move_out_of_self_collision() {
  MotionManager& mm = manager();
  utils::RobotWrapper& model = robot();
  const Eigen::VectorXd current = mm.get_joint_pos();
  const auto names = utils::get_joint_names(model);
  const auto limits = utils::get_joint_position_limits(model);
  // Starting at minus infinity means the first colliding sample always becomes the fallback.
  double best_distance = -std::numeric_limits<double>::infinity();
  // With no colliding sample, the fallback stays the current configuration. With num_samples = 0,
  // it is returned with a logged distance of -inf.
  JointMap best_config = to_mapping(names, current);
  std::vector<std::pair<JointMap, double>> collision_free_configurations_pairs;
  {
    ProgressBar progress("Sampling", static_cast<std::size_t>(num_samples));
    // The progress bar advances once per sample, whether the sample collides or not.
    for (int s = 0; s < num_samples; ++s, progress.advance()) {
      const Eigen::VectorXd sample = noisy_sample(current, limits);
      const auto verdict = check_self_collision(sample);
      if (verdict.is_collision_present) {
        // Each colliding sample is scored by its largest pair distance, and the highest score is
        // kept.
        const double m = *std::max_element(verdict.colliding_distances.begin(), verdict.colliding_distances.end());
        if (m > best_distance) {
          best_distance = m;
          best_config = to_mapping(names, sample);
        }
        continue;
      }
      // The sample is round-tripped through a joint mapping into the model's configuration vector
      // before the distance is taken.
      const Eigen::VectorXd back = utils::get_qpos_from_joint_dict(model, to_mapping(names, sample));
      // This is the largest per-joint difference from the current position; for example, a biggest
      // change of 0.12 rad gives d = 0.12.
      const double d = (mm.get_joint_pos() - back).cwiseAbs().maxCoeff();
      // A zero distance throws, and so does NaN, since it fails the comparison.
      if (!(d > 0.0)) throw FailedPreconditionError("");
      collision_free_configurations_pairs.emplace_back(to_mapping(names, sample), d);
    }
  }
  if (collision_free_configurations_pairs.empty()) {
    log_warning("No collision-free configuration found. Using configuration with least collision distance: " +
                format_number(best_distance));
    return {false, best_config};
  }
  // Picks the free sample with the smallest distance; on a tie, the earlier sample wins.
  const auto nearest = std::min_element(collision_free_configurations_pairs.begin(),
                                        collision_free_configurations_pairs.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; });
  // Moves back from the distant sample toward the current colliding configuration, to the first
  // free point on the line.
  const JointMap refined = find_first_collision_free_configuration(mm.get_joint_pos_dict(), nearest->first);
  return {true, simplify_collision_free_configuration(mm.get_joint_pos_dict(), refined)};
}

JointMap MoveOutOfSelfCollisionTask::find_first_collision_free_configuration(
    const JointMap& start_in_collision_configuration, const JointMap& goal_collsion_free_configuration) {
  utils::RobotWrapper& model = robot();
  const Eigen::VectorXd start = utils::get_qpos_from_joint_dict(model, start_in_collision_configuration);
  // Both configurations are checked first: the start must collide and the goal must be free, or
  // InvalidArgumentError is thrown.
  const Eigen::VectorXd goal = utils::get_qpos_from_joint_dict(model, goal_collsion_free_configuration);
  if (!check_self_collision(start).is_collision_present) throw InvalidArgumentError("Start configuration is not in collision.");
  if (check_self_collision(goal).is_collision_present) throw InvalidArgumentError("Goal configuration is in collision.");
  const auto names = utils::get_joint_names(model);
  const double max_distance = (goal - start).cwiseAbs().maxCoeff();
  // Steps are about 0.005 in the largest joint change; 0.12 gives 24 steps. There is at least one
  // step, so the start and the goal are always checked.
  const long num_steps = std::max(1L, static_cast<long>(max_distance / 0.005));
  for (long i = 0; i <= num_steps; ++i) {
    // i = 0 is the start and i = num_steps is the goal.
    const Eigen::VectorXd q = start + (goal - start) * static_cast<double>(i) / static_cast<double>(num_steps);
    if (!check_self_collision(q).is_collision_present) {
      // The log counts from one, so a first free point at i = 3 is reported as the 4th step.
      log_info("Found collision-free configuration at " + std::to_string(i + 1) + "th step out of " +
               std::to_string(num_steps) + " steps");
      return to_mapping(names, q);
    }
  }
  log_warning("None of the interpolated configurations are collision-free. Using goal configuration");
  return to_mapping(names, goal);
}

JointMap MoveOutOfSelfCollisionTask::simplify_collision_free_configuration(
    const JointMap& start_in_collision_configuration, const JointMap& collision_free_configuration) {
  utils::RobotWrapper& model = robot();
  const auto names = utils::get_joint_names(model);
  // L_arm is tried before R_arm; a joint belongs to an arm when its name contains that text.
  for (const std::string arm : {"L_arm", "R_arm"}) {
    JointMap candidate = start_in_collision_configuration;
    for (const auto& name : names)
      if (name.find(arm) != std::string::npos)
        candidate.insert_or_assign(name, collision_free_configuration.at(name));
    // The first arm whose change alone is free wins; otherwise the full free configuration is
    // returned.
    if (!check_self_collision(utils::get_qpos_from_joint_dict(model, candidate)).is_collision_present) return candidate;
  }
  return collision_free_configuration;
}

MoveOutOfSelfCollisionTask::RunResult MoveOutOfSelfCollisionTask::run() {
  MotionManager& mm = manager();
  // A current configuration already free returns (false, true, current mapping) without sampling.
  if (!check_self_collision(mm.get_joint_pos()).is_collision_present) {
    log_warning("No self collision detected at initial state.");
    return {false, true, mm.get_joint_pos_dict()};
  }
  auto [success, mapping] = move_out_of_self_collision();
  if (success)
    log_info("Successfully found collision-free configuration");
  else
    log_error("Failed to find collision-free configuration");
  // The first value is true on this path, because the start was found in collision.
  return {true, success, mapping};
}

}  // namespace plenix::tasks
