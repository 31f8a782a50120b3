#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/otg/generator.hpp"
#include "plenix/smooth_trajectory/base_trajectory.hpp"

namespace plenix::smooth_trajectory {

/// Motion limits of one joint in degrees: per second, per second squared, per second cubed.
struct JointMotionLimits {
  int velocity;
  int acceleration;
  int jerk;
  bool operator==(const JointMotionLimits&) const = default;
};

/// Joint name to its motion limits, for the joints of the orun family (35 rows).
const OrderedMap<std::string, JointMotionLimits>& DEFAULT_JOINT_LIMITS();
/// Limits of every joint the table lacks.
inline constexpr JointMotionLimits DEFAULT_LIMITS{180, 600, 6000};

/// Processor "ruckig": runs every waypoint-to-waypoint segment through the jerk-limited
/// generator at the record's control period, from rest to rest, so the output passes exactly
/// through every waypoint; limits come from the joint-limit table in radians (the table's
/// degrees are converted for every joint, prismatic ones included) divided by the safety factor.
class RuckigTrajectorySmoothing : public BaseTrajectory {
 public:
  RuckigTrajectorySmoothing(RobotPtr robot, std::shared_ptr<configs::RuckigTrajectorySmoothingConfig> config);

  /// Result keys "method", "positions", "velocities": one row per control cycle, the last row
  /// of each segment being its target waypoint. RuntimeError naming the segment when the
  /// generator reports an error; options are ignored.
  TrajectoryResult process_trajectory(const Eigen::MatrixXd& waypoints, const ProcessOptions& options = {}) override;

  double dt() const { return dt_; }
  double safety_factor() const { return safety_factor_; }
  const platform::otg::InputParameter& input() const { return inp_; }

  /// Exactly dof names: the model's joint names (root dropped) when there are enough of them,
  /// else the generic arm, torso and head names padded with "joint_{k}".
  std::vector<std::string> get_joint_names() const;

 private:
  void set_motion_limits();
  // InvalidArgumentError, naming dt and safety_factor, when the waypoints would give more rows
  // than the processors' sample cap; nothing is generated before.
  void check_row_count(const Eigen::MatrixXd& waypoints) const;

  double dt_;
  double safety_factor_;
  platform::otg::Generator otg_;
  platform::otg::InputParameter inp_;
  platform::otg::OutputParameter out_;
};

}  // namespace plenix::smooth_trajectory
