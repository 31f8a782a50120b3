/*
 * Measures how far each goal frame ends from its goal pose, in metres and radians, using forward
 * kinematics at a given configuration. tolerance_share then reduces those gaps to one ratio
 * against the goal tolerances.
 */
#include "plenix/plan/goal_gap.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "plenix/fk/fk.hpp"

namespace plenix::plan {

std::string FrameGap::text() const {
  return fmt::format("Frame {} ends {:.4f} m and {:.4f} rad from its goal pose", frame, position, rotation);
}

double rotation_angle(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
  const Eigen::Matrix3d r = b * a.transpose();
  // The trace of a rotation by angle t is 1 + 2 cos t, so a trace of 3 gives 0 and a trace of -1
  // gives pi. Clamping keeps rounding just past ±1 from turning acos into NaN.
  return std::acos(std::clamp((r.trace() - 1.0) / 2.0, -1.0, 1.0));
}

std::vector<FrameGap> goal_gaps(utils::RobotWrapper& robot, const Eigen::VectorXd& q, const PoseMap& goals) {
  const PoseMap reached = fk::compute_fk(robot, q, goals.keys(), false);
  std::vector<FrameGap> gaps;
  gaps.reserve(goals.size());
  for (const auto& [frame, goal] : goals) {
    const auto& pose = reached.at(frame);
    gaps.push_back({frame, (pose.translation() - goal.translation()).norm(), rotation_angle(pose.rotation(), goal.rotation())});
  }
  return gaps;
}

double tolerance_share(const std::vector<FrameGap>& gaps) {
  double share = 0.0;
  for (const FrameGap& gap : gaps) {
    if (std::isnan(gap.position) || std::isnan(gap.rotation)) return std::numeric_limits<double>::infinity();
    share = std::max({share, gap.position / kGoalPositionTolerance, gap.rotation / kGoalRotationTolerance});
  }
  return share;
}

}  // namespace plenix::plan
