/*
 * Times a spline laid through the waypoints with the time-optimal path engine, under joint
 * velocity and acceleration limits, then samples the timed path at a control frequency. The
 * constructor checks the record, copies its values and the robot's velocity limits, routes the
 * engine's messages to the library logger once per process, and sets the engine's log level. Each
 * process_trajectory call checks the waypoints, the frequency and the DOF, builds a fresh engine,
 * and evaluates positions, velocities and accelerations at the sampled times.
 */
#include "plenix/smooth_trajectory/toppra_trajectory.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "plenix/configs/smooth_trajectory/smooth_trajectory_config_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"
#include "plenix/core/log.hpp"
#include "plenix/platform/topp/toppra.hpp"
#include "plenix/platform/topp/topp_log.hpp"
#include "plenix/utils/joint_tables.hpp"

namespace plenix::smooth_trajectory {

namespace topp = platform::topp;

namespace {

// The engine's messages go to the library logger.
void forward_engine_messages() {
  // call_once installs the handler a single time, however many generators are built and from
  // whichever thread.
  static std::once_flag once;
  std::call_once(once, [] {
    topp::set_log_handler([](topp::LogLevel level, std::string_view message) {
      switch (level) {
        case topp::LogLevel::Debug: log_debug(message); break;
        case topp::LogLevel::Info: log_info(message); break;
        case topp::LogLevel::Warning: log_warning(message); break;
        case topp::LogLevel::Error: log_error(message); break;
      }
    });
  });
}

const configs::ToppraTrajectoryConfig& checked(const std::shared_ptr<configs::ToppraTrajectoryConfig>& config) {
  if (!config) throw InvalidArgumentError("TOPPRATrajectoryGenerator needs a ToppraTrajectoryConfig");
  configs::check_toppra_trajectory_config(*config);
  return *config;
}

void check_control_frequency(double control_frequency) {
  if (!std::isfinite(control_frequency) || control_frequency <= 0.0)
    throw InvalidArgumentError("control_frequency must be finite and positive, got " +
                               format_number(control_frequency));
}

// int(T f) evenly spaced times from 0 to T, both included, and never fewer than two: the first
// and the last sample are always the path's ends, however short the move. `source` names what
// set the duration.
Eigen::VectorXd sample_times(double duration, double control_frequency, const std::string& source) {
  // Example: 2.5 s at 100 Hz gives 250 samples spaced 2.5 / 249 s apart, so the spacing is not
  // exactly 1 / f. 0.005 s at 100 Hz floors to 0 samples and is raised to 2.
  const double product = duration * control_frequency;
  // The comparison is negated so that an infinite or NaN product is refused as well.
  if (!(product <= kMaxTrajectorySamples))
    throw InvalidArgumentError("Sampling " + format_number(duration) + " s (" + source + ") at control_frequency " +
                               format_number(control_frequency) + " Hz asks for " + format_number(std::floor(product)) +
                               " samples, more than " + format_number(kMaxTrajectorySamples));
  const Eigen::Index count = std::max<Eigen::Index>(2, static_cast<Eigen::Index>(std::floor(product)));
  return Eigen::VectorXd::LinSpaced(count, 0.0, duration);
}

}  // namespace

TOPPRATrajectoryGenerator::TOPPRATrajectoryGenerator(RobotPtr robot,
                                                     std::shared_ptr<configs::ToppraTrajectoryConfig> config)
    : BaseTrajectory(std::move(robot), config, "toppra"),
      duration_(checked(config).duration),
      verbose_(config->verbose),
      accel_time_(config->accel_time),
      joint_vel_limits_(utils::get_joint_velocity_limits(*robot_)),
      joint_acc_limits_(Eigen::VectorXd::Constant(joint_vel_limits_.size(), config->joint_acc_limits)) {
  forward_engine_messages();
  // Every constructor call sets this level again from its own verbose flag.
  topp::set_log_level(verbose_ ? topp::LogLevel::Info : topp::LogLevel::Warning);
}

TrajectoryResult TOPPRATrajectoryGenerator::process_trajectory(const Eigen::MatrixXd& waypoints,
                                                               const ProcessOptions& options) {
  validate_waypoints(waypoints);
  check_control_frequency(options.control_frequency);
  // The DOF is read from the robot again on each call and compared with the sizes fixed at
  // construction.
  const int dof = utils::get_robot_dof(*robot_);
  if (dof != joint_vel_limits_.size()) throw FailedPreconditionError("");
  if (dof != joint_acc_limits_.size()) throw FailedPreconditionError("");
  if (dof != waypoints.cols()) throw FailedPreconditionError("");

  // A new engine is built for each call, so calls share no parameterisation state.
  topp::Toppra toppra{topp::CubicSplinePath(waypoints), topp::JointVelocityConstraint(joint_vel_limits_),
                      topp::JointAccelerationConstraint(joint_acc_limits_)};
  // When the record has a duration, the engine is asked for that duration instead of the fastest
  // timing.
  if (duration_) toppra.set_desired_duration(*duration_);
  const auto trajectory = toppra.compute_trajectory();
  if (!trajectory) throw RuntimeError("Fail to parameterize path");

  TrajectoryResult result;
  result.method = "toppra";
  result.duration = trajectory->duration();
  // This exact comparison only chooses which source the sample-cap error names.
  const bool requested = duration_ && trajectory->duration() == *duration_;
  result.times = sample_times(trajectory->duration(), options.control_frequency,
                              requested ? "ToppraTrajectoryConfig.duration" : "the time-optimal duration");
  // Orders 0, 1 and 2 of the same timed path are evaluated at the same times, so rows line up
  // across the three arrays.
  result.positions = trajectory->evaluate(*result.times, 0);
  result.velocities = trajectory->evaluate(*result.times, 1);
  result.accelerations = trajectory->evaluate(*result.times, 2);
  return result;
}

}  // namespace plenix::smooth_trajectory
