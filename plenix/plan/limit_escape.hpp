#pragma once

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::utils {
class RobotWrapper;
}

namespace plenix::plan {

/// A joint that rests on one of its position limits.
struct LimitContact {
  int index = 0;       ///< configuration index
  bool upper = false;  ///< rests on its upper limit (else on its lower one)

  bool operator==(const LimitContact&) const = default;
};

/// The joints of the chains of `frames` that lie within `band` of a finite position limit at
/// `q`, in configuration order.
std::vector<LimitContact> joints_on_limits(const platform::rigid::Model& model, const Eigen::VectorXd& q,
                                           const std::vector<platform::rigid::FrameIndex>& frames, double band);

/// `q` with each joint of `contacts` moved `distance` away from the limit it rested on, kept
/// `band` inside both limits.
Eigen::VectorXd escape_target(const platform::rigid::Model& model, const Eigen::VectorXd& q,
                              const std::vector<LimitContact>& contacts, double distance, double band);

/// How a local solver bounds and checks its steps: each joint moves at most its velocity
/// limit times `dt` per step and stays `limit_buffer` inside its limits, and a step that
/// collides (closer than `collision_margin`, when `avoid_self_collisions`) or leaves the
/// limits is not taken.
struct StepRules {
  double dt = 0.0;
  double collision_margin = 0.0;
  bool avoid_self_collisions = true;
  double limit_buffer = 0.0;
};

/// The rules of a local differential solver's record; nullopt for other records.
std::optional<StepRules> step_rules(const configs::IKConfig& record);

/// Equal joint-space steps from `from` towards `to`, as few as the velocity limits allow
/// under `rules`, stopping before the first step that collides or leaves the limits; the
/// configurations reached as joint mappings, `from` excluded.
std::vector<JointMap> joint_steps(utils::RobotWrapper& robot, const Eigen::VectorXd& from, const Eigen::VectorXd& to,
                                  const StepRules& rules);

}  // namespace plenix::plan
