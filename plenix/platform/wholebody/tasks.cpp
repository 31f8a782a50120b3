/*
 * Computes each soft task's contribution to the objective 1/2 dq'H dq + c'dq. FrameTask and
 * JointsTask add least-squares terms whose minimiser moves their error toward zero.
 * RegularizationTask adds only to H's diagonal, and ManipulabilityTask adds only a linear term
 * from a central-difference gradient. FrameTask and measure() read the placements already stored
 * in the State, while gradient() recomputes its own Jacobians at perturbed configurations.
 */
#include "plenix/platform/wholebody/tasks.hpp"

#include <cmath>

#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace plenix::platform::wholebody {
namespace {

// Rows of the frame Jacobian that the manipulability mode measures.
Eigen::MatrixXd measured_rows(const Eigen::MatrixXd& J, ManipulabilityMode mode) {
  // kBoth breaks out and uses all six rows.
  switch (mode) {
    case ManipulabilityMode::kPosition: return J.topRows<3>();
    case ManipulabilityMode::kOrientation: return J.bottomRows<3>();
    case ManipulabilityMode::kBoth: break;
  }
  return J;
}

double measure_of(const Eigen::MatrixXd& J) {
  // J J' is positive semi-definite, but rounding near a singularity can make its determinant
  // slightly negative. That case maps to 0 rather than to a NaN from sqrt.
  const double det = (J * J.transpose()).determinant();
  return det > 0.0 ? std::sqrt(det) : 0.0;
}

}  // namespace

FrameTask::FrameTask(rigid::FrameIndex frame_in, const rigid::SE3& target, double position_weight_in,
                     double orientation_weight_in)
    : frame(frame_in),
      T_world_frame(target),
      position_weight(position_weight_in),
      orientation_weight(orientation_weight_in) {}

Eigen::Matrix<double, 6, 1> FrameTask::error(const State& state) const {
  const rigid::SE3& current = state.data.oMf[frame];
  Eigen::Matrix<double, 6, 1> e;
  e.head<3>() = T_world_frame.translation() - current.translation();
  // The orientation error is the rotation vector of R* R', expressed in world axes to match the
  // world-aligned Jacobian rows.
  e.tail<3>() = rigid::log3(T_world_frame.rotation() * current.rotation().transpose());
  return e;
}

Eigen::MatrixXd FrameTask::jacobian(const State& state) const {
  Eigen::MatrixXd J(6, state.model.nv());
  rigid::get_frame_jacobian(state.model, state.data, frame, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, J);
  return J;
}

void FrameTask::accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const {
  const Eigen::MatrixXd J = jacobian(state);
  const Eigen::Matrix<double, 6, 1> e = error(state);
  Eigen::Matrix<double, 6, 1> w;
  w << Eigen::Vector3d::Constant(position_weight), Eigen::Vector3d::Constant(orientation_weight);
  // Expanding |J dq - e|_W^2 gives dq'J'WJ dq - 2 e'WJ dq plus a constant. Halved to fit the 1/2
  // form, that is H += J'WJ and c -= J'We.
  H.noalias() += J.transpose() * w.asDiagonal() * J;
  c.noalias() -= J.transpose() * w.asDiagonal() * e;
}

// Merges by index: an existing index takes the new value and a new one is appended. If an index
// appears twice in one call, the last value wins.
void JointsTask::set_targets(const std::vector<std::pair<int, double>>& targets) {
  for (const auto& [index, value] : targets) {
    bool found = false;
    for (auto& entry : targets_) {
      if (entry.first == index) {
        entry.second = value;
        found = true;
      }
    }
    if (!found) targets_.emplace_back(index, value);
  }
}

void JointsTask::accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const {
  for (const auto& [index, value] : targets_) {
    // Adds weight * (dq_i - (target - q_i))^2 for each target. The weight goes on the diagonal and
    // -weight * (target - q_i) goes into c.
    H(index, index) += weight;
    c(index) -= weight * (value - state.q(index));
  }
}

void RegularizationTask::accumulate(const State&, Eigen::MatrixXd& H, Eigen::VectorXd&) const {
  // Adds weight to every diagonal entry and leaves c unchanged.
  H.diagonal().array() += weight;
}

ManipulabilityTask::ManipulabilityTask(rigid::FrameIndex frame_in, ManipulabilityMode mode_in, double weight_in)
    : frame(frame_in), mode(mode_in), weight(weight_in) {}

double ManipulabilityTask::measure(const State& state) const {
  Eigen::MatrixXd J(6, state.model.nv());
  rigid::get_frame_jacobian(state.model, state.data, frame, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, J);
  return measure_of(measured_rows(J, mode));
}

Eigen::VectorXd ManipulabilityTask::gradient(const State& state) const {
  const rigid::Model& model = state.model;
  Eigen::VectorXd grad = Eigen::VectorXd::Zero(model.nv());
  // A separate Data keeps the perturbed configurations from overwriting the state's placements.
  rigid::Data scratch(model);
  Eigen::MatrixXd J(6, model.nv());
  Eigen::VectorXd q = state.q;
  constexpr double h = 1e-6;
  // Walks from the frame's parent joint up to the root, excluding index 0. Joints off this chain
  // do not move the frame, so their gradient entries stay zero.
  for (rigid::JointIndex j = model.frames[frame].parent_joint; j > 0; j = model.parents[j]) {
    const int k = model.joints[j].idx_q;
    double side[2];
    for (int s = 0; s < 2; ++s) {
      // Only coordinate k is perturbed, by +1e-6 and then -1e-6, and the Jacobian is recomputed at
      // each point. The gradient entry is (m+ - m-)/(2h).
      q(k) = state.q(k) + (s == 0 ? h : -h);
      rigid::compute_frame_jacobian(model, scratch, q, frame, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, J);
      side[s] = measure_of(measured_rows(J, mode));
    }
    // Restoring the coordinate before the next joint keeps perturbations from piling up.
    q(k) = state.q(k);
    grad(model.joints[j].idx_v) = (side[0] - side[1]) / (2.0 * h);
  }
  return grad;
}

void ManipulabilityTask::accumulate(const State& state, Eigen::MatrixXd&, Eigen::VectorXd& c) const {
  // Subtracting weight * grad makes steps along the gradient lower the objective, which raises the
  // measure.
  c.noalias() -= weight * gradient(state);
}

}  // namespace plenix::platform::wholebody
