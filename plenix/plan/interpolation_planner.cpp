/*
 * Plans towards pose goals by splitting every frame's start-to-goal path into as many poses as the
 * most demanding frame needs. Each pose is solved with the local IK solver, warm-started from the
 * previous answer, and the planner then keeps stepping at the goal until the gaps are small. The
 * solver's joint state links the calls: step_towards moves it to each answer, so steps must run in
 * order. When settling stalls with joints on their limits, the plan is rebuilt from its first
 * solution through a joint-space escape. One step budget covers all of this.
 */
#include "plenix/plan/interpolation_planner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "plenix/core/errors.hpp"
#include "plenix/core/log.hpp"
#include "plenix/core/progress_bar.hpp"
#include "plenix/core/text.hpp"
#include "plenix/fk/fk.hpp"
#include "plenix/plan/frame_reach.hpp"
#include "plenix/plan/goal_gap.hpp"
#include "plenix/plan/limit_escape.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/poses.hpp"

namespace plenix::plan {
namespace rigid = platform::rigid;
namespace {

// Settling aims this much closer while its steps still make progress.
constexpr double kSettleAim = 0.1;
// Steps towards the goals after the last interpolated pose, at most; and the steps
// without a 1 % gain on the best error after which settling counts as stalled.
constexpr int kMaxSettleSteps = 500;
constexpr int kStallSteps = 10;
constexpr double kMinGain = 0.01;
// Steps that stall with joints resting on their limits (no further than the solver's limit
// buffer and kLimitSlack from them) are tried again from the first solution with those joints
// moved kEscapeDistance the other way, at most kMaxRetries times.
constexpr double kLimitSlack = 0.015;
constexpr double kEscapeDistance = 0.2;
constexpr int kMaxRetries = 2;
// The most poses per frame, and the finest step limits a record may set.
constexpr double kMaxPoses = 1'000'000;
constexpr double kMinPosInterval = 1e-4;  // m
constexpr double kMinRotInterval = 1e-4;  // rad

// Rejects NaN and infinity as well as values below `floor`, so step counts never divide by zero or
// by a step small enough to make the pose count explode.
double checked_interval(double value, double floor, const char* field, const char* unit) {
  if (!std::isfinite(value) || value < floor) {
    throw InvalidArgumentError(std::string("InterpolationPlannerConfig.") + field +
                               " must be a finite number of at least " + format_number(floor) + " " + unit +
                               ", got " + format_number(value));
  }
  return value;
}

// Runs inside the base-class initializer, so a null record throws before the member initializers
// dereference `config`. The argument is copied in, so `config` stays usable afterwards.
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
  // n solutions become n + 2(n - 1) = 3n - 2 points; for example, 3 solutions give 7.
  plan.reserve(3 * solutions.size() - 2);
  for (std::size_t i = 0; i + 1 < solutions.size(); ++i) {
    const JointMap& a = solutions[i];
    const JointMap& b = solutions[i + 1];
    plan.push_back(a);
    for (int j = 1; j <= 2; ++j) {
      JointMap point;
      // Joint names come from the first solution and are looked up in every later one. The new
      // points sit at 1/3 and 2/3 of the way, so a joint moving from 0 to 0.3 gets 0.1 and 0.2.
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
      max_pos_interval_(checked_interval(config->max_pos_interval, kMinPosInterval, "max_pos_interval", "m")),
      max_rot_interval_(checked_interval(config->max_rot_interval, kMinRotInterval, "max_rot_interval", "rad")),
      local_ik_solver_(std::move(local_ik_solver)),
      frame_names_(std::move(frame_names)) {
  if (!local_ik_solver_) throw InvalidArgumentError("InterpolationPlanner needs a local IK solver");
  if (frame_names_.empty()) throw InvalidArgumentError("InterpolationPlanner needs at least one frame name");
}

int InterpolationPlanner::calculate_required_steps(const rigid::SE3& start_pose, const rigid::SE3& end_pose,
                                                   double max_pos_interval, double max_rot_interval) const {
  if (!(max_pos_interval > 0.0) || !(max_rot_interval > 0.0)) {
    throw InvalidArgumentError("Step limits must be greater than 0, got " + format_number(max_pos_interval) + " m and " +
                               format_number(max_rot_interval) + " rad");
  }
  const double distance = (end_pose.translation() - start_pose.translation()).norm();
  const double angle = rotation_angle(start_pose.rotation(), end_pose.rotation());
  // Counted in doubles: a huge move or a tiny limit cannot overflow the count.
  const double steps = std::max(std::ceil(distance / max_pos_interval), std::ceil(angle / max_rot_interval));
  // The comparison is negated so that a NaN count also throws. For example, 0.05 m at 0.01 m needs
  // 5 steps and 0.25 rad at 0.1 rad needs 3, so the count is 5; no motion at all gives 0.
  if (!(steps <= kMaxPoses)) {
    throw InvalidArgumentError("Interpolating " + format_number(distance) + " m and " + format_number(angle) +
                               " rad in steps of " + format_number(max_pos_interval) + " m and " +
                               format_number(max_rot_interval) + " rad needs more than " + format_number(kMaxPoses) +
                               " poses");
  }
  return static_cast<int>(steps);
}

PoseSequenceMap InterpolationPlanner::interpolate_pose_dict(const PoseMap& start_pose_dict,
                                                            const PoseMap& goal_pose_dict,
                                                            const std::vector<std::string>& frame_names,
                                                            int num_steps) const {
  if (num_steps > kMaxPoses)
    throw InvalidArgumentError("num_steps must be at most " + format_number(kMaxPoses) + ", got " + std::to_string(num_steps));
  PoseSequenceMap table;
  for (const std::string& name : frame_names) {
    std::vector<rigid::SE3> poses;
    poses.reserve(static_cast<std::size_t>(std::max(num_steps, 0)));
    for (int i = 0; i < num_steps; ++i) {
      // A single step stays at the start. Otherwise the fractions are i/(N-1), with the last
      // pinned to exactly 1 so rounding cannot stop short of the goal. N = 5 gives 0, 0.25, 0.5,
      // 0.75 and 1; N of 0 or less leaves every list empty.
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
  // The reach check runs before any IK, so an unreachable goal costs no solver steps.
  if (!goals_within_reach(goal_pose_dict)) return {};

  const std::vector<ik::TargetPoseMap> target_maps = interpolated_target_maps(start_poses, goal_pose_dict);
  const std::size_t num_maps = target_maps.size();

  // The solver starts at `start`, and each step_towards moves it to its own answer, so each target
  // warm-starts from the previous solution.
  local_ik_solver_->set_joint_pos(start);
  Plan solutions;
  solutions.reserve(num_maps);
  {
    ProgressBar progress("Solving IK", num_maps);
    for (const ik::TargetPoseMap& target_map : target_maps) {
      solutions.push_back(step_towards(target_map));
      progress.advance();
    }
  }
  const bool reached = settle_on_goals(solutions, target_maps.back(), goal_pose_dict);
  // The solver is reset whatever the outcome, so a failed plan also leaves it where it began.
  local_ik_solver_->set_joint_pos(start);
  if (!reached) return {};
  return densify(std::move(solutions));
}

bool InterpolationPlanner::goals_within_reach(const PoseMap& goal_pose_dict) const {
  const rigid::Model& model = *this->robot()->model;
  for (const std::string& name : frame_names_) {
    const ReachBall reach = frame_reach(model, model.get_frame_id(name));
    const double distance = (goal_pose_dict.at(name).translation() - reach.centre).norm();
    // The comparison is negated so that a NaN distance also fails. Adding the position tolerance
    // lets a goal up to 1 mm beyond the ball pass, since it could still end within tolerance.
    if (!(distance <= reach.radius + kGoalPositionTolerance)) {
      log_warning(fmt::format("The goal of frame {} lies {:.4f} m from the base of its chain, beyond its reach of "
                              "{:.4f} m; no plan",
                              markup_escape(name), distance, reach.radius));
      return false;
    }
  }
  return true;
}

std::vector<ik::TargetPoseMap> InterpolationPlanner::interpolated_target_maps(const PoseMap& from,
                                                                            const PoseMap& to) const {
  // Starting at 2 keeps both the start and the goal even when no frame moves. Every frame uses the
  // largest count, so all frames advance in lockstep and arrive together.
  int num_poses = 2;
  for (const std::string& name : frame_names_) {
    num_poses = std::max(num_poses, calculate_required_steps(from.at(name), to.at(name), max_pos_interval_,
                                                             max_rot_interval_));
  }
  const PoseSequenceMap table = interpolate_pose_dict(from, to, frame_names_, num_poses);
  std::vector<ik::TargetPoseMap> target_maps(table.at(frame_names_.front()).size());
  for (std::size_t i = 0; i < target_maps.size(); ++i) {
    for (const std::string& name : frame_names_) {
      target_maps[i].insert_or_assign(name, Eigen::MatrixXd(table.at(name)[i].to_homogeneous()));
    }
  }
  return target_maps;
}

JointMap InterpolationPlanner::step_towards(const ik::TargetPoseMap& target_map) {
  ik::IKResult result = local_ik_solver_->solve_ik({.target_pose_dict = target_map});
  JointMap solution = result.joint_positions ? std::move(*result.joint_positions) : JointMap{};
  local_ik_solver_->set_joint_pos(utils::get_qpos_from_joint_dict(*this->robot(), solution));
  return solution;
}

bool InterpolationPlanner::settle_on_goals(Plan& solutions, const ik::TargetPoseMap& goal_map,
                                           const PoseMap& goal_pose_dict) {
  utils::RobotWrapper& robot = *this->robot();
  // One budget of 500 steps is shared by every descent, escape and re-interpolation below, so
  // retries cannot make settling run without bound.
  int budget = kMaxSettleSteps;
  std::vector<FrameGap> gaps = descend(solutions, goal_map, goal_pose_dict, budget);
  // `closest` keeps the gaps of the try with the lowest share, and the warnings report those even
  // when a later try ends worse.
  std::vector<FrameGap> closest = gaps;
  // Retries need to know how the solver checks its steps.
  const std::optional<StepRules> rules = step_rules(*local_ik_solver_->config());
  // Without rules for this solver record, no escape is tried and the first descent decides the
  // result.
  const int retries = rules ? kMaxRetries : 0;
  std::vector<LimitContact> contacts;
  for (int retry = 0; retry < retries && tolerance_share(gaps) > 1.0; ++retry) {
    // The joints that rest on a limit where the steps stalled, added to those of earlier tries.
    std::vector<rigid::FrameIndex> missed;
    for (const FrameGap& gap : gaps) {
      if (!gap.within_tolerance()) missed.push_back(robot.model->get_frame_id(gap.frame));
    }
    const Eigen::VectorXd stalled = utils::get_qpos_from_joint_dict(robot, solutions.back());
    // The band widens the solver's limit buffer by kLimitSlack, because a joint the solver holds
    // off its limit by that buffer stalls just short of the limit.
    const std::vector<LimitContact> found =
        joints_on_limits(*robot.model, stalled, missed, rules->limit_buffer + kLimitSlack);
    if (found.empty()) break;
    for (const LimitContact& contact : found) {
      // A joint found again replaces its earlier entry, so it appears only once and takes the
      // newest direction. Joints found in earlier tries stay in the list.
      std::erase_if(contacts, [&](const LimitContact& c) { return c.index == contact.index; });
      contacts.push_back(contact);
    }
    // A failed escape leaves `gaps` from the previous descent, which still exceed the tolerances,
    // so the plan fails.
    if (!retry_from_escape(solutions, contacts, *rules, goal_pose_dict, budget)) break;
    gaps = descend(solutions, goal_map, goal_pose_dict, budget);
    if (tolerance_share(gaps) < tolerance_share(closest)) closest = gaps;
  }
  if (tolerance_share(gaps) <= 1.0) return true;
  for (const FrameGap& gap : closest) {
    if (!gap.within_tolerance()) {
      log_warning(markup_escape(gap.text()) + " (at most " + format_number(kGoalPositionTolerance) + " m and " +
                  format_number(kGoalRotationTolerance) + " rad allowed); no plan");
    }
  }
  return false;
}

std::vector<FrameGap> InterpolationPlanner::descend(Plan& solutions, const ik::TargetPoseMap& goal_map,
                                                    const PoseMap& goal_pose_dict, int& budget) {
  utils::RobotWrapper& robot = *this->robot();
  Eigen::VectorXd q = utils::get_qpos_from_joint_dict(robot, solutions.back());
  std::vector<FrameGap> gaps = goal_gaps(robot, q, goal_pose_dict);
  double share = tolerance_share(gaps);
  double best = share;
  int since_best = 0;
  // kSettleAim stops the descent at a tenth of the tolerances rather than at 1, which leaves a
  // margin. Every completed pass costs one unit of budget, whether or not the joints moved.
  for (; budget > 0 && share > kSettleAim; --budget) {
    JointMap solution = step_towards(goal_map);
    const Eigen::VectorXd next = utils::get_qpos_from_joint_dict(robot, solution);
    // A step that leaves the joints unchanged adds no duplicate point and keeps the old gaps.
    if (next != q) {
      q = next;
      solutions.push_back(std::move(solution));
      gaps = goal_gaps(robot, q, goal_pose_dict);
      share = tolerance_share(gaps);
    }
    // Progress must beat the best share by 1 %: from a best of 2.0, only a share below 1.98 resets
    // the count. Ten passes without such a gain end the descent.
    if (share < best * (1.0 - kMinGain)) {
      best = share;
      since_best = 0;
    } else if (++since_best >= kStallSteps) {
      break;
    }
  }
  return gaps;
}

bool InterpolationPlanner::retry_from_escape(Plan& solutions, const std::vector<LimitContact>& contacts,
                                             const StepRules& rules, const PoseMap& goal_pose_dict, int& budget) {
  utils::RobotWrapper& robot = *this->robot();
  // Everything after the first solution, which answers the start pose, is dropped, and the escape
  // starts from there.
  solutions.resize(1);
  const Eigen::VectorXd first = utils::get_qpos_from_joint_dict(robot, solutions.front());
  const Eigen::VectorXd target =
      escape_target(*robot.model, first, contacts, kEscapeDistance, rules.limit_buffer + kLimitSlack);
  std::vector<JointMap> escape = joint_steps(robot, first, target, rules);
  // The retries end if the escape is blocked at its first step or needs more steps than the budget
  // has left.
  if (escape.empty() || static_cast<int>(escape.size()) > budget) return false;
  budget -= static_cast<int>(escape.size());
  // joint_steps may stop short at a blocked step, so the solver restarts from the last step it
  // returned rather than from `target`.
  const Eigen::VectorXd escaped = utils::get_qpos_from_joint_dict(robot, escape.back());
  std::move(escape.begin(), escape.end(), std::back_inserter(solutions));
  local_ik_solver_->set_joint_pos(escaped);

  // Interpolated again from where the escape left the frames.
  const std::vector<ik::TargetPoseMap> target_maps =
      interpolated_target_maps(fk::compute_fk(robot, escaped, frame_names_, false), goal_pose_dict);
  // The first map is the escaped pose itself and is skipped. Each step that is pushed costs one
  // unit of budget.
  if (static_cast<int>(target_maps.size()) > budget) return false;
  for (std::size_t i = 1; i < target_maps.size(); ++i, --budget) solutions.push_back(step_towards(target_maps[i]));
  return true;
}

Plan InterpolationPlanner::plan_to_configuration(const JointMap& start_configuration_dict,
                                                 const JointMap& goal_configuration_dict) {
  _validate_plan_to_configuration_inputs(start_configuration_dict, goal_configuration_dict);
  utils::RobotWrapper& robot = *this->robot();
  const Eigen::VectorXd goal = utils::get_qpos_from_joint_dict(robot, goal_configuration_dict);
  // Only the listed frames' poses at the goal are targeted, so the plan's last point can differ
  // from the goal configuration.
  return plan_to_pose(start_configuration_dict, fk::compute_fk(robot, goal, frame_names_, false));
}

}  // namespace plenix::plan
