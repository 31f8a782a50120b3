/*
 * Finds the joints on the chains of the given frames that sit near a limit and picks a
 * configuration moved off those limits. It then walks there in straight joint-space steps, sized
 * and checked with the rules step_rules takes from the IK solver's record. The walk stops at the
 * first step that breaks a limit or collides, so the path may end short of the target.
 */
#include "plenix/plan/limit_escape.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "plenix/utils/collision_check.hpp"
#include "plenix/utils/joint_tables.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::plan {
namespace rigid = platform::rigid;

std::vector<LimitContact> joints_on_limits(const rigid::Model& model, const Eigen::VectorXd& q,
                                           const std::vector<rigid::FrameIndex>& frames, double band) {
  model.check_configuration_size(q.size());
  std::set<int> indices;
  for (const rigid::FrameIndex frame : frames) {
    model.check_frame_index(frame);
    // Walks parent joints up to the root joint 0. The set keeps each configuration index once, in
    // ascending order, even when several frames share a chain.
    for (rigid::JointIndex joint = model.frames[frame].parent_joint; joint != 0; joint = model.parents[joint]) {
      indices.insert(model.joints[joint].idx_q);
    }
  }
  std::vector<LimitContact> contacts;
  for (const int i : indices) {
    const double low = model.lower_position_limit[i];
    const double high = model.upper_position_limit[i];
    // The upper limit is checked first, so a joint within the band of both limits is reported
    // against its upper one. An infinite limit never counts.
    if (std::isfinite(high) && high - q[i] <= band) {
      contacts.push_back({i, true});
    } else if (std::isfinite(low) && q[i] - low <= band) {
      contacts.push_back({i, false});
    }
  }
  return contacts;
}

Eigen::VectorXd escape_target(const rigid::Model& model, const Eigen::VectorXd& q,
                              const std::vector<LimitContact>& contacts, double distance, double band) {
  model.check_configuration_size(q.size());
  Eigen::VectorXd target = q;
  for (const LimitContact& contact : contacts) {
    const int i = contact.index;
    const double low = model.lower_position_limit[i] + band;
    const double high = model.upper_position_limit[i] - band;
    // The joint moves away from the limit it touches, then is clamped inside the band. With limits
    // [-1, 1], a band of 0.05 and q = 0.98 at the upper limit, a distance of 0.2 gives 0.78.
    const double moved = contact.upper ? q[i] - distance : q[i] + distance;
    // A range narrower than two bands keeps its middle.
    target[i] = low <= high ? std::clamp(moved, low, high) : 0.5 * (low + high);
  }
  return target;
}

std::optional<StepRules> step_rules(const configs::IKConfig& record) {
  if (const auto* pink = dynamic_cast<const configs::LocalPinkIKConfig*>(&record)) {
    return StepRules{pink->dt, pink->collision_margin, pink->avoid_self_collisions, pink->safety_buffer};
  }
  if (const auto* placo = dynamic_cast<const configs::LocalPlacoIKConfig*>(&record)) {
    // This record supplies no limit buffer, so the buffer is set to 0.
    return StepRules{placo->dt, placo->collision_margin, placo->avoid_self_collisions, 0.0};
  }
  return std::nullopt;
}

std::vector<JointMap> joint_steps(utils::RobotWrapper& robot, const Eigen::VectorXd& from, const Eigen::VectorXd& to,
                                  const StepRules& rules) {
  const rigid::Model& model = *robot.model;
  model.check_configuration_size(from.size());
  model.check_configuration_size(to.size());
  const Eigen::VectorXd delta = to - from;
  // Steps each joint's velocity limit allows; a joint that may not move blocks the path.
  double count = 0.0;
  for (Eigen::Index i = 0; i < delta.size(); ++i) {
    if (delta[i] == 0.0) continue;
    // For example, a delta of 0.3 with dt 0.01 and a velocity limit of 2 allows 0.02 per step, so
    // 15 steps. The slowest joint sets the step count for all joints.
    const double step = rules.dt * model.velocity_limit[i];
    if (!(step > 0.0)) return {};
    // A quotient a rounding error above a whole number takes no extra step.
    count = std::max(count, std::ceil(std::abs(delta[i]) / step - 1e-9));
  }
  // If no joint moves, or the count is not finite, the path is empty.
  if (!(count >= 1.0 && std::isfinite(count))) return {};
  const int steps = static_cast<int>(count);
  const std::vector<std::string> names = utils::get_joint_names(robot);
  std::vector<JointMap> path;
  for (int k = 1; k <= steps; ++k) {
    // The last step lands exactly on `to`, with no rounding error.
    const Eigen::VectorXd q = k == steps ? to : Eigen::VectorXd(from + (static_cast<double>(k) / steps) * delta);
    JointMap joints;
    for (std::size_t j = 0; j < names.size(); ++j) joints.insert_or_assign(names[j], q[static_cast<Eigen::Index>(j)]);
    // A step outside the limits or in self-collision ends the path there; the steps before it are
    // kept.
    if (!utils::is_joints_within_limits(robot, joints)) break;
    if (rules.avoid_self_collisions &&
        utils::check_collisions_at_state(robot, q, rules.collision_margin, true).is_collision_present) {
      break;
    }
    path.push_back(std::move(joints));
  }
  return path;
}

}  // namespace plenix::plan
