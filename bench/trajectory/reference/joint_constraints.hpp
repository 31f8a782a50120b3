// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <Eigen/Core>

namespace plenix::bench::topp_reference {

/// Symmetric joint velocity limits: |dq_j/dt| <= limits_j.
class JointVelocityConstraint {
 public:
  /// Limits must be non-negative (infinity allowed); throws std::invalid_argument otherwise.
  explicit JointVelocityConstraint(Eigen::VectorXd limits);
  const Eigen::VectorXd& limits() const { return limits_; }
  int dof() const { return static_cast<int>(limits_.size()); }

 private:
  Eigen::VectorXd limits_;
};

/// Symmetric joint acceleration limits: |d2q_j/dt2| <= limits_j.
class JointAccelerationConstraint {
 public:
  /// Limits must be non-negative (infinity allowed); throws std::invalid_argument otherwise.
  explicit JointAccelerationConstraint(Eigen::VectorXd limits);
  const Eigen::VectorXd& limits() const { return limits_; }
  int dof() const { return static_cast<int>(limits_.size()); }

 private:
  Eigen::VectorXd limits_;
};

}  // namespace plenix::bench::topp_reference
