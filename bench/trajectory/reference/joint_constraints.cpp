// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/joint_constraints.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace plenix::bench::topp_reference {

namespace {

// Takes the limits by value and hands them back; NaN and negatives throw with the kind and joint
// index, while infinity and an empty vector pass.
Eigen::VectorXd checked_limits(Eigen::VectorXd limits, const char* what) {
  for (Eigen::Index j = 0; j < limits.size(); ++j) {
    if (std::isnan(limits[j]) || limits[j] < 0.0)
      throw std::invalid_argument(std::string(what) + " limit of joint " + std::to_string(j) +
                                  " must be non-negative, got " + std::to_string(limits[j]));
  }
  return limits;
}

}  // namespace

// The check runs in the initializer, so limits_ only ever holds values that passed checked_limits.
JointVelocityConstraint::JointVelocityConstraint(Eigen::VectorXd limits)
    : limits_(checked_limits(std::move(limits), "velocity")) {}

JointAccelerationConstraint::JointAccelerationConstraint(Eigen::VectorXd limits)
    : limits_(checked_limits(std::move(limits), "acceleration")) {}

}  // namespace plenix::bench::topp_reference
