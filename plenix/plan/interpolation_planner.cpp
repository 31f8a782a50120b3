#include "plenix/plan/interpolation_planner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/progress_bar.hpp"
#include "plenix/core/text.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/poses.hpp"

namespace plenix::plan {
namespace rigid = platform::rigid;
namespace {

// Rotation angle from `a` to `b` in [0, pi], from the clamped cosine of R_b R_a^T.
double rotation_angle(const rigid::SE3& a, const rigid::SE3& b) {
  const Eigen::Matrix3d r = b.rotation() * a.rotation().transpose();
  const double c = std::clamp((r.trace() - 1.0) / 2.0, -1.0, 1.0);
  return std::acos(c);
}

bool is_positive_step(double value) { return std::isfinite(value) && value > 0.0; }

std::shared_ptr<const configs::InterpolationPlannerConfig> require_config(
    std::shared_ptr<const configs::InterpolationPlannerConfig> config) {
  if (!config) throw InvalidArgumentError("InterpolationPlanner needs an InterpolationPlannerConfig");
  return config;
}

// Two joint-space points between every two successive solutions.
Plan densify(Plan solutions) {
  if (solutions.size() <= 1) return solutions;
  const std::vector<std::string> names = solutions.front().keys();
  Plan plan;
  plan.reserve(3 * solutions.size() - 2);
  for (std::size_t i = 0; i + 1 < solutions.size(); ++i) {
    const JointMap& a = solutions[i];
    const JointMap& b = solutions[i + 1];
    plan.push_back(a);
    for (int j = 1; j <= 2; ++j) {
      JointMap point;
      for (const std::string& name : names) point.insert_or_assign(name, a.at(name) + (j / 3.0) * (b.at(name) - a.at(name)));
      plan.push_back(std::move(point));
    }
  }
  plan.push_back(std::move(solutions.back()));
  return plan;
}

}  // namespace

InterpolationPlanner::InterpolationPlanner(std::shared_ptr<utils::RobotWrapper> robot,
                                           std::shared_ptr<const configs::InterpolationPlannerConfig> config,
                                           std::shared_ptr<ik::BaseIKSolver> local_ik_solver,
                                           std::vector<std::string> frame_names)
    : BasePlanner(std::move(robot), require_config(config)),
      max_pos_interval_(config->max_pos_interval),
      max_rot_interval_(config->max_rot_interval),
      local_ik_solver_(std::move(local_ik_solver)),
      frame_names_(std::move(frame_names)) {
  if (!is_positive_step(max_pos_interval_)) {
    throw InvalidArgumentError("max_pos_interval must be a finite number greater than 0, got " +
                               format_number(max_pos_interval_));
  }
  if (!is_positive_step(max_rot_interval_)) {
    throw InvalidArgumentError("max_rot_interval must be a finite number greater than 0, got " +
                               format_number(max_rot_interval_));
  }
  if (!local_ik_solver_) throw InvalidArgumentError("InterpolationPlanner needs a local IK solver");
  if (frame_names_.empty()) throw InvalidArgumentError("InterpolationPlanner needs at least one frame name");
}

int InterpolationPlanner::calculate_required_steps(const rigid::SE3& start_pose, const rigid::SE3& end_pose,
                                                   double max_pos_interval, double max_rot_interval) const {
  const double distance = (end_pose.translation() - start_pose.translation()).norm();
  const double angle = rotation_angle(start_pose, end_pose);
  const int position_steps = static_cast<int>(std::ceil(distance / max_pos_interval));
  const int rotation_steps = static_cast<int>(std::ceil(angle / max_rot_interval));
  return std::max(position_steps, rotation_steps);
}

PoseSequenceMap InterpolationPlanner::interpolate_pose_dict(const PoseMap& start_pose_dict,
                                                            const PoseMap& goal_pose_dict,
                                                            const std::vector<std::string>& frame_names,
                                                            int num_steps) const {
  PoseSequenceMap table;
  for (const std::string& name : frame_names) {
    std::vector<rigid::SE3> poses;
    poses.reserve(static_cast<std::size_t>(std::max(num_steps, 0)));
    for (int i = 0; i < num_steps; ++i) {
      const double fraction = num_steps == 1 ? 0.0 : (i == num_steps - 1 ? 1.0 : static_cast<double>(i) / (num_steps - 1));
      poses.push_back(utils::interpolate_poses(start_pose_dict.at(name), goal_pose_dict.at(name), fraction));
    }
    table.insert_or_assign(name, std::move(poses));
  }
  return table;
}

Plan InterpolationPlanner::plan_to_pose(const JointMap& start_configuration_dict, const PoseMap& goal_pose_dict) {
  utils::RobotWrapper& robot = *this->robot();
  const Eigen::VectorXd start = utils::get_qpos_from_joint_dict(robot, start_configuration_dict);
  const PoseMap start_poses = fk::compute_fk(robot, start, frame_names_, false);
  _validate_plan_to_pose_inputs(start_poses, goal_pose_dict);

  int num_poses = 2;
  for (const std::string& name : frame_names_) {
    num_poses = std::max(num_poses, calculate_required_steps(start_poses.at(name), goal_pose_dict.at(name),
                                                             max_pos_interval_, max_rot_interval_));
  }
  const PoseSequenceMap table = interpolate_pose_dict(start_poses, goal_pose_dict, frame_names_, num_poses);
  const std::size_t num_maps = table.at(frame_names_.front()).size();
  std::vector<ik::TargetPoseMap> target_maps(num_maps);
  for (std::size_t i = 0; i < num_maps; ++i) {
    for (const std::string& name : frame_names_) {
      target_maps[i].insert_or_assign(name, Eigen::MatrixXd(table.at(name)[i].to_homogeneous()));
    }
  }

  local_ik_solver_->set_joint_pos(start);
  Plan solutions;
  solutions.reserve(num_maps);
  {
    ProgressBar progress("Solving IK", num_maps);
    for (const ik::TargetPoseMap& target_map : target_maps) {
      ik::IKResult result = local_ik_solver_->solve_ik({.target_pose_dict = target_map});
      JointMap solution = result.joint_positions ? std::move(*result.joint_positions) : JointMap{};
      local_ik_solver_->set_joint_pos(utils::get_qpos_from_joint_dict(robot, solution));
      solutions.push_back(std::move(solution));
      progress.advance();
    }
  }
  local_ik_solver_->set_joint_pos(start);
  if (!solutions.empty()) warn_if_short_of_goal(solutions.back(), goal_pose_dict);
  return densify(std::move(solutions));
}

Plan InterpolationPlanner::plan_to_configuration(const JointMap& start_configuration_dict,
                                                 const JointMap& goal_configuration_dict) {
  _validate_plan_to_configuration_inputs(start_configuration_dict, goal_configuration_dict);
  utils::RobotWrapper& robot = *this->robot();
  const Eigen::VectorXd goal = utils::get_qpos_from_joint_dict(robot, goal_configuration_dict);
  return plan_to_pose(start_configuration_dict, fk::compute_fk(robot, goal, frame_names_, false));
}

void InterpolationPlanner::warn_if_short_of_goal(const JointMap& last_solution, const PoseMap& goal_pose_dict) const {
  utils::RobotWrapper& robot = *this->robot();
  const PoseMap reached = fk::compute_fk(robot, utils::get_qpos_from_joint_dict(robot, last_solution), frame_names_, false);
  for (const std::string& name : frame_names_) {
    const double position_error = (reached.at(name).translation() - goal_pose_dict.at(name).translation()).norm();
    const double rotation_error = rotation_angle(reached.at(name), goal_pose_dict.at(name));
    if (position_error > max_pos_interval_ || rotation_error > max_rot_interval_) {
      log_warning(fmt::format("Frame {} ends {:.4f} m and {:.4f} rad from its goal pose", markup_escape(name),
                              position_error, rotation_error));
    }
  }
}

}  // namespace plenix::plan
