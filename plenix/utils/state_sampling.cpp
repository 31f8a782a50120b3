/*
 * Draws joint configurations uniformly between the model's position limits, one configuration per
 * row. sample_states initializes the library and then dispatches on collision_free. The
 * collision-free helper keeps in a vector each draw that the self-collision check reports clear,
 * and copies them into the result only once the count is reached.
 */
#include "plenix/utils/state_sampling.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/random.hpp"
#include "plenix/core/text.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/handle_checks.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::utils {
namespace {

Eigen::MatrixXd sample_plain(const RobotWrapper& robot, int count) {
  if (count < 0)
    throw InvalidArgumentError("Number of samples must not be negative, got " + std::to_string(count));
  const auto& model = require_model(robot);
  // A zero count gives a 0 x dof array. Each row is one draw, transposed from a column vector.
  Eigen::MatrixXd samples(count, get_robot_dof(robot));
  for (int row = 0; row < count; ++row)
    samples.row(row) = uniform_random(model.lower_position_limit, model.upper_position_limit).transpose();
  return samples;
}

Eigen::MatrixXd sample_collision_free(RobotWrapper& robot, int count, double timeout, double padding) {
  // Returning here also keeps accepted.front() below from being read on an empty vector.
  if (count <= 0) return Eigen::MatrixXd(0, 0);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::vector<Eigen::VectorXd> accepted;
  while (static_cast<int>(accepted.size()) < count) {
    const auto& model = require_model(robot);
    Eigen::VectorXd draw = uniform_random(model.lower_position_limit, model.upper_position_limit);
    if (!check_collisions_at_state(robot, draw, padding).is_collision_present) accepted.push_back(std::move(draw));
    // The deadline is checked after every draw, whether it was accepted or not, and before the
    // loop test. So even the draw that completes the count throws once time is up.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (elapsed > timeout) {
      const std::string message = "Sampling states timed out after " + format_number(timeout) + " seconds";
      log_warning(message);
      log_warning("Only " + std::to_string(accepted.size()) + " states were sampled out of " +
                  std::to_string(count));
      throw RuntimeError(message);
    }
  }
  Eigen::MatrixXd samples(count, accepted.front().size());
  for (int row = 0; row < count; ++row) samples.row(row) = accepted[static_cast<std::size_t>(row)].transpose();
  return samples;
}

}  // namespace

Eigen::MatrixXd sample_states(RobotWrapper& robot, const SampleStatesOptions& options) {
  initialize();
  if (options.collision_free)
    return sample_collision_free(robot, options.num_of_samples, options.timeout, options.distance_padding);
  return sample_plain(robot, options.num_of_samples);
}

}  // namespace plenix::utils
