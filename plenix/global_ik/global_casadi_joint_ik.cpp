/*
 * Implements GlobalCasadiJointIKSolver. The constructor validates the record, the model and the
 * start, and caches the joint limits and the collision threshold. solve_ik turns the target map
 * into pose targets, builds per-joint weights and box bounds, and assembles a JointIKProgramme
 * with self-collision rows. It wraps that programme as an IPOPT problem, then turns the iterate
 * into an IKResult after logging pose errors, clipping near-limit joints and checking collisions.
 * Exceptions raised while the programme is built propagate. Those raised from the solve onward are
 * logged and give an empty result. The static members forward to free functions.
 */
#include "plenix/global_ik/global_casadi_joint_ik.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <numbers>

#include "plenix/configs/ik/ik_config_checks.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/text.hpp"
#include "plenix/global_ik/joint_ik_programme.hpp"
#include "plenix/global_ik/nlp_geometry.hpp"
#include "plenix/global_ik/self_collision_rows.hpp"
#include "plenix/platform/optim/ipopt_nlp.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;
namespace optim = platform::optim;

namespace {

// A limit-stopped run counts when every row is met this closely (metres or radians).
constexpr double kRowTolerance = 1e-6;
// A joint up to this far outside a bound (about one degree for a revolute joint) is clipped back
// rather than reported as a violation.
constexpr double kClipTolerance = 0.017;
// Limits this wide are no limits (continuous joints).
constexpr double kUnbounded = 1e19;

// Every call re-runs the record check, so record() validates a changed record again at each solve.
const configs::GlobalCasadiJointIKConfig& casadi_record(const std::shared_ptr<configs::IKConfig>& config) {
  const auto* record = dynamic_cast<const configs::GlobalCasadiJointIKConfig*>(config.get());
  if (!record) throw InvalidArgumentError("GlobalCasadiJointIKSolver needs a GlobalCasadiJointIKConfig record");
  configs::check_global_casadi_joint_ik_config(*record);
  return *record;
}

// Lowercases byte by byte. The unsigned char cast keeps bytes above 127 in the range std::tolower
// accepts.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

GlobalCasadiJointIKSolver::GlobalCasadiJointIKSolver(std::shared_ptr<utils::RobotWrapper> robot,
                                                     std::shared_ptr<configs::IKConfig> config,
                                                     const Eigen::VectorXd& initial_joint_configuration)
    : BaseIKSolver(std::move(robot), std::move(config), initial_joint_configuration),
      collision_threshold_(casadi_record(this->config()).collision_threshold) {
  const utils::RobotWrapper& handle = *this->robot();
  if (!handle.model) throw InvalidArgumentError("GlobalCasadiJointIKSolver needs a robot with a kinematic model");
  if (initial_joint_configuration.size() != handle.model->nq() || !initial_joint_configuration.allFinite()) {
    throw InvalidArgumentError("Initial joint configuration must hold " + std::to_string(handle.model->nq()) +
                               " finite values");
  }
  // Limits are read once here; every later solve uses this map.
  joint_limits_ = utils::get_joint_position_limits(handle);
  if (!handle.collision_model) log_warning("No collision model available for the robot");
}

const configs::GlobalCasadiJointIKConfig& GlobalCasadiJointIKSolver::record() const { return casadi_record(config()); }

void GlobalCasadiJointIKSolver::set_solve_settings(const NlpSolveSettings& settings) {
  if (settings.iteration_limit < 0) {
    throw InvalidArgumentError("The iteration limit must be >= 0, got " + std::to_string(settings.iteration_limit));
  }
  // The negated test also rejects NaN, because every comparison with NaN is false.
  if (!(settings.time_limit >= 0.0)) {
    throw InvalidArgumentError("The time limit must be a number >= 0, got " + format_number(settings.time_limit));
  }
  solve_settings_ = settings;
}

ik::IKResult GlobalCasadiJointIKSolver::solve_ik(const ik::IKTargets& targets) {
  // Building the programme: bad input is raised here, before the solver runs.
  if (!targets.target_pose_dict) throw InvalidArgumentError("target_pose_dict must be provided");
  const ik::TargetPoseMap& target_pose_dict = *targets.target_pose_dict;
  if (target_pose_dict.empty()) throw InvalidArgumentError("No target frames registered. Use add_target_frame() first.");
  _validate_pose_matrices(target_pose_dict);
  utils::RobotWrapper& robot = *this->robot();
  const rigid::Model& model = *robot.model;
  const configs::GlobalCasadiJointIKConfig& cfg = record();

  std::vector<PoseTarget> pose_targets;
  std::vector<std::string> target_frame_names;
  // target_frame_names follows the map's iteration order, the same order as pose_targets.
  for (const auto& [frame_name, pose] : target_pose_dict) {
    if (!model.exist_frame(frame_name)) throw InvalidArgumentError("Invalid frame name: " + frame_name);
    PoseTarget target;
    target.frame_name = frame_name;
    target.frame_id = model.get_frame_id(frame_name);
    target.position = pose.block<3, 1>(0, 3);
    target.rotation = pose.block<3, 3>(0, 0);
    pose_targets.push_back(std::move(target));
    target_frame_names.push_back(frame_name);
  }

  const std::vector<std::string> joint_names = utils::get_joint_names(robot);
  JointIKProgrammeSettings settings;
  settings.rot_weight = cfg.rot_weight;
  settings.position_error_threshold = cfg.position_error_threshold;
  settings.orientation_error_threshold = cfg.orientation_error_threshold;
  settings.anchor = initial_joint_configuration();
  // Throughout, the i-th joint name is paired with the i-th configuration entry, for weights,
  // bounds and the result map.
  settings.weights.resize(static_cast<Eigen::Index>(joint_names.size()));
  Eigen::VectorXd lbx(settings.weights.size()), ubx(settings.weights.size());
  for (std::size_t i = 0; i < joint_names.size(); ++i) {
    const std::string& name = joint_names[i];
    // The match is a case-insensitive substring test: "L_ARM_j1" gets arm_penalty, and any name
    // without "arm" gets torso_penalty.
    settings.weights(i) = lower(name).find("arm") != std::string::npos ? cfg.arm_penalty : cfg.torso_penalty;
    // A bound at or beyond +-1e19, or a missing entry, counts as unlimited, so the joint falls
    // back to [-pi, pi].
    const bool limited = joint_limits_.contains(name) && joint_limits_.at(name).first > -kUnbounded &&
                         joint_limits_.at(name).second < kUnbounded;
    if (limited) {
      lbx(i) = joint_limits_.at(name).first;
      ubx(i) = joint_limits_.at(name).second;
    } else {
      lbx(i) = -std::numbers::pi;
      ubx(i) = std::numbers::pi;
      log_warning("Joint limits not found for " + markup_escape(name) + ", using default [-π, π]");
    }
  }

  SelfCollisionRows collision = build_self_collision_rows(model, cfg.avoid_self_collisions, collision_threshold_);
  JointIKProgramme programme(model, std::move(pose_targets), std::move(collision), settings);
  optim::NlpProblem problem;
  problem.x_lower = lbx;
  problem.x_upper = ubx;
  problem.g_lower = programme.row_lower();
  problem.g_upper = programme.row_upper();
  // Both callbacks capture programme by reference. It lives in this scope, so it outlives
  // solve_nlp.
  problem.evaluate = [&programme](const Eigen::VectorXd& q, optim::NlpEvaluation& out) { programme.evaluate(q, out); };
  problem.hessian = [&programme](const Eigen::VectorXd& q, double objective_factor,
                                 const Eigen::VectorXd& multipliers,
                                 Eigen::MatrixXd& H) { programme.add_hessian(q, objective_factor, multipliers, H); };
  optim::NlpOptions options;
  // The smaller of the record's cap and the settings' cap applies.
  options.max_iterations = std::min(cfg.max_iterations, solve_settings_.iteration_limit);
  options.max_cpu_time = solve_settings_.time_limit;
  options.print_level = 0;
  // Rows are held to 1e-8; the optimality test only refines the trade-off between the
  // pose costs and the pull towards the start, which no caller reads, so it stops at 1e-4
  // (1e-12 ends in a failed restoration after the answer is found).
  options.tol = 1e-4;
  options.constr_viol_tol = 1e-8;
  options.acceptable_tol = 1e-6;
  // The exact-Hessian path uses programme.add_hessian. Otherwise IPOPT's SR1 approximation below
  // is used.
  options.exact_hessian = solve_settings_.exact_hessian;
  // The rows are balanced by the programme's own scaling; the linear solver's costs half
  // of each iteration. The earlier configuration kept it.
  options.linear_solver_scaling = !solve_settings_.exact_hessian;
  // Earlier configuration: the symmetric rank-one update costs half a BFGS update per
  // iteration and reaches more targets from the fixed start; a long memory keeps the
  // iteration count low.
  options.limited_memory_max_history = 10;
  options.hessian_update = optim::HessianUpdate::SR1;

  // By default there are no positions and both flags are false; this is returned unchanged when
  // the stop is rejected.
  ik::IKResult result{std::nullopt, false, false};
  try {
    log_info("Starting CasADi solver...");
    const auto start = std::chrono::steady_clock::now();
    const optim::NlpResult solved = optim::solve_nlp(problem, initial_joint_configuration(), options);
    const double solver_time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Eigen::VectorXd q_opt = solved.x;
    log_info(fmt::format("CasADi solver completed in {:.4f} seconds", solver_time));
    log_debug(fmt::format("IPOPT stopped with {} after {} iterations", optim::to_string(solved.status),
                          solved.iterations));
    // A run that stopped at an iteration or time limit is still accepted when every row holds
    // within 1e-6.
    const bool accepted = optim::converged(solved.status) ||
                          (optim::limit_stop(solved.status) && programme.rows_met(q_opt, kRowTolerance));
    if (!accepted) {
      log_error(std::string("Optimization failed: ") + optim::to_string(solved.status));
      return result;
    }
    log_info("Optimization successful! Cost: " + format_number(solved.objective));

    const fk::FramePoses final_poses = utils::compute_fk(robot, q_opt, target_frame_names, false);
    for (const auto& [frame_name, pose] : target_pose_dict) {
      const rigid::SE3& solved_pose = final_poses.at(frame_name);
      const Eigen::Matrix3d target_rotation = pose.block<3, 3>(0, 0);
      // The position error is the Euclidean distance. The rotation error is the angle of
      // R_target^T R_solved, taken from log6 of a pure rotation.
      const double pos_error = (Eigen::Vector3d(pose.block<3, 1>(0, 3)) - solved_pose.translation()).norm();
      const rigid::SE3 relative(target_rotation.transpose() * solved_pose.rotation(), Eigen::Vector3d::Zero());
      const double rot_error = rigid::log6(relative).tail<3>().norm();
      log_info(fmt::format("  Position Error of {}: {:.6f} m", markup_escape(frame_name), pos_error));
      log_info(fmt::format("  Orientation Error of {}: {:.6f} rad", markup_escape(frame_name), rot_error));
    }

    bool joints_within_limits = true;
    for (std::size_t i = 0; i < joint_names.size(); ++i) {
      const double lo = lbx(i), hi = ubx(i), value = q_opt(i);
      const std::string name = markup_escape(joint_names[i]);
      if (lo <= value && value <= hi) continue;
      // Example: a lower bound of 0.0 and a value of -0.01 clip to 0.0. A value of -0.02 is kept,
      // logged, and makes within_limits false.
      if (value < lo && std::abs(value - lo) <= kClipTolerance) {
        log_info(fmt::format("Clipping joint {} from {:.4f} to lower limit {:.4f}", name, value, lo));
        q_opt(i) = lo;
      } else if (value > hi && std::abs(value - hi) <= kClipTolerance) {
        log_info(fmt::format("Clipping joint {} from {:.4f} to upper limit {:.4f}", name, value, hi));
        q_opt(i) = hi;
      } else {
        log_warning(fmt::format("WARNING: Joint {} violates limits: {:.4f} not in [{:.4f}, {:.4f}]", name, value, lo,
                                hi));
        joints_within_limits = false;
      }
    }
    result.within_limits = joints_within_limits;
    // The collision check uses the clipped q_opt with a margin of 0.0.
    result.in_collision = utils::check_collisions_at_state(robot, q_opt, 0.0, false).is_collision_present;
    if (joints_within_limits) log_info("All joints within specified limits");

    JointMap q_opt_dict;
    for (std::size_t i = 0; i < joint_names.size(); ++i) q_opt_dict.insert_or_assign(joint_names[i], q_opt(i));
    result.joint_positions = std::move(q_opt_dict);
  } catch (const std::exception& e) {
    log_error("Optimization failed: " + markup_escape(e.what()));
    // Positions are set only at the very end, so this keeps any failure after the solve answer
    // with no positions.
    result.joint_positions.reset();
  }
  return result;
}

// The static members below forward to the nlp_geometry and kinematic_chain_plot free functions.
bool GlobalCasadiJointIKSolver::_are_segments_adjacent(const std::string& j1_start, const std::string& j1_end,
                                                       const std::string& j2_start, const std::string& j2_end) {
  return are_segments_adjacent(j1_start, j1_end, j2_start, j2_end);
}

double GlobalCasadiJointIKSolver::casadi_segment_dist(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                                      const Eigen::Vector3d& q1, const Eigen::Vector3d& q2) {
  return segment_distance(p1, p2, q1, q2).distance;
}

Eigen::Vector3d GlobalCasadiJointIKSolver::rotation_matrix_to_angle_axis(const Eigen::Matrix3d& R) {
  return global_ik::rotation_matrix_to_angle_axis(R);
}

void GlobalCasadiJointIKSolver::plot_robot_kinematic_chain(const KinematicChainPlotInput& input, ChartSink& sink,
                                                           std::ostream& out) {
  global_ik::plot_robot_kinematic_chain(input, sink, out);
}

}  // namespace plenix::global_ik
