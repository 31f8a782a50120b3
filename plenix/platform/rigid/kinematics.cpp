/*
 * Size checks and configuration arithmetic for joints with one vector-space coordinate each, so
 * integrating adds the velocity and differencing subtracts, once every size has been checked.
 */
#include "plenix/platform/rigid/kinematics.hpp"

#include "plenix/platform/rigid/errors.hpp"

namespace plenix::platform::rigid {

namespace detail {

// Catches a Data buffer made for another model by comparing its joint and frame placement counts
// with the model's.
void check_data(const Model& model, std::size_t n_oMi, std::size_t n_oMf) {
  if (n_oMi != model.njoints() || n_oMf != model.nframes()) {
    throw InvalidArgumentError("The data buffer was not made for this model");
  }
}

}  // namespace detail

Eigen::VectorXd integrate(const Model& model, const Eigen::VectorXd& q, const Eigen::VectorXd& v) {
  model.check_configuration_size(q.size());
  if (v.size() != model.nv()) throw InvalidArgumentError("The joint velocity vector is not of right size");
  return q + v;
}

Eigen::VectorXd difference(const Model& model, const Eigen::VectorXd& q0, const Eigen::VectorXd& q1) {
  model.check_configuration_size(q0.size());
  model.check_configuration_size(q1.size());
  return q1 - q0;
}

}  // namespace plenix::platform::rigid
