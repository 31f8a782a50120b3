/*
 * Holds the configuration and kinematic buffers of one model and turns the registered tasks and
 * constraints into one QP per solve. Each task adds its terms into H and c at the current state,
 * joint and velocity limits become box bounds, and the self-collision constraint, when present,
 * supplies the inequality rows. After the QP, the step is scaled by the collision check and, when
 * asked, integrated into q, followed by refresh() so placements match. Registration checks names,
 * weights and targets before storing anything.
 */
#include "plenix/platform/wholebody/solver.hpp"

#include <algorithm>
#include <cmath>

#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::platform::wholebody {

namespace {

// The negated test also rejects NaN, since every comparison with NaN is false.
void check_weight(double weight, const char* what) {
  if (!(weight >= 0.0 && std::isfinite(weight))) {
    throw InvalidArgumentError(std::string(what) + " must be finite and non-negative");
  }
}

}  // namespace

KinematicsSolver::KinematicsSolver(std::shared_ptr<const rigid::Model> model)
    : model_(std::move(model)), data_(*model_), qp_(qp::make_solver(qp::default_solver())) {
  // Clamping the neutral configuration into the limits keeps the start inside the joint-limit box
  // once that box is enabled.
  q_ = model_->neutral().cwiseMax(model_->lower_position_limit).cwiseMin(model_->upper_position_limit);
  // data_ must match q_ before any task or frame placement reads it.
  refresh();
}

// Computes joint and frame placements for q_. Every change of q_ in this class is followed by this
// call.
void KinematicsSolver::refresh() { rigid::frames_forward_kinematics(*model_, data_, q_); }

// State holds references to the model, data_ and q_. It is only valid while this solver lives, and
// it sees later changes to q_.
State KinematicsSolver::state() { return State{*model_, data_, q_}; }

void KinematicsSolver::set_q(const Eigen::VectorXd& q) {
  if (q.size() != model_->nq()) {
    throw InvalidArgumentError("Configuration of size " + std::to_string(q.size()) + " for a model of " +
                               std::to_string(model_->nq()) + " coordinates");
  }
  if (!q.allFinite()) throw InvalidArgumentError("Configuration values must be finite");
  q_ = q;
  refresh();
}

double KinematicsSolver::get_joint(const std::string& name) const {
  if (!model_->exist_joint_name(name)) throw InvalidArgumentError("Unknown joint '" + name + "'");
  // This returns the value at the joint's first configuration index only.
  return q_(model_->joints[model_->get_joint_id(name)].idx_q);
}

rigid::FrameIndex KinematicsSolver::frame_index(const std::string& frame_name) const {
  if (!model_->exist_frame(frame_name)) throw InvalidArgumentError("Unknown frame '" + frame_name + "'");
  return model_->get_frame_id(frame_name);
}

const rigid::SE3& KinematicsSolver::frame_placement(const std::string& frame_name) const {
  return data_.oMf[frame_index(frame_name)];
}

std::shared_ptr<FrameTask> KinematicsSolver::add_frame_task(const std::string& frame_name, const rigid::SE3& target,
                                                            double position_weight, double orientation_weight) {
  check_weight(position_weight, "Position weight");
  check_weight(orientation_weight, "Orientation weight");
  if (!target.rotation().allFinite() || !target.translation().allFinite()) {
    throw InvalidArgumentError("Frame target must be finite");
  }
  auto task = std::make_shared<FrameTask>(frame_index(frame_name), target, position_weight, orientation_weight);
  task->name = frame_name;
  tasks_.push_back(task);
  return task;
}

std::shared_ptr<JointsTask> KinematicsSolver::add_joints_task(double weight) {
  check_weight(weight, "Joints task weight");
  auto task = std::make_shared<JointsTask>(weight);
  tasks_.push_back(task);
  return task;
}

// Names are resolved into configuration indices in a separate vector first, so any bad entry
// throws before the task changes.
void KinematicsSolver::set_joints(JointsTask& task, const std::vector<std::pair<std::string, double>>& targets) const {
  std::vector<std::pair<int, double>> resolved;
  for (const auto& [name, value] : targets) {
    if (!model_->exist_joint_name(name)) throw InvalidArgumentError("Unknown joint '" + name + "'");
    if (!std::isfinite(value)) throw InvalidArgumentError("Target of joint '" + name + "' must be finite");
    resolved.emplace_back(model_->joints[model_->get_joint_id(name)].idx_q, value);
  }
  task.set_targets(resolved);
}

std::shared_ptr<RegularizationTask> KinematicsSolver::add_regularization_task(double weight) {
  check_weight(weight, "Regularisation weight");
  auto task = std::make_shared<RegularizationTask>(weight);
  tasks_.push_back(task);
  return task;
}

std::shared_ptr<ManipulabilityTask> KinematicsSolver::add_manipulability_task(const std::string& frame_name,
                                                                              ManipulabilityMode mode, double weight) {
  check_weight(weight, "Manipulability weight");
  auto task = std::make_shared<ManipulabilityTask>(frame_index(frame_name), mode, weight);
  tasks_.push_back(task);
  return task;
}

// Shared pointers compare by object, so only that very task matches, and only its first occurrence
// is removed.
bool KinematicsSolver::remove_task(const std::shared_ptr<Task>& task) {
  const auto it = std::find(tasks_.begin(), tasks_.end(), task);
  if (it == tasks_.end()) return false;
  tasks_.erase(it);
  return true;
}

std::shared_ptr<SelfCollisionConstraint> KinematicsSolver::add_self_collision_constraint(
    std::shared_ptr<const rigid::GeometryModel> geometry, double margin, double trigger) {
  if (!geometry) throw InvalidArgumentError("The self-collision constraint needs a geometry model");
  if (!std::isfinite(margin) || !std::isfinite(trigger)) {
    throw InvalidArgumentError("Collision margin and trigger must be finite");
  }
  // A second call replaces the earlier constraint, since only one is held.
  collision_ = std::make_shared<SelfCollisionConstraint>(std::move(geometry), margin, trigger);
  return collision_;
}

Eigen::VectorXd KinematicsSolver::solve(bool apply) {
  // dt is a public field, so it is checked on every solve.
  if (!(dt > 0.0 && std::isfinite(dt))) throw InvalidArgumentError("Time step must be positive and finite");
  const rigid::Model& model = *model_;
  const Eigen::Index nv = model.nv();
  // H and c are rebuilt from zero each solve and are sized by nv, the velocity dimension.
  problem_.H.setZero(nv, nv);
  problem_.c.setZero(nv);
  const State s = state();
  for (const auto& task : tasks_) task->accumulate(s, problem_.H, problem_.c);
  // A tiny floor keeps the objective strictly convex with no task at all.
  problem_.H.diagonal().array() += 1e-12;

  // Bounds always admit dq = 0: a joint outside its limit may only move back.
  const double inf = std::numeric_limits<double>::infinity();
  problem_.lb.setConstant(nv, -inf);
  problem_.ub.setConstant(nv, inf);
  if (joint_limits_) {
    // The bounds on dq are limit minus q, and the cwiseMin/Max with 0 keep 0 inside the box.
    // Example: with upper 1.0 and q 1.2, ub = max(-0.2, 0) = 0 while lb stays negative, so the
    // joint can only move back.
    problem_.lb = (model.lower_position_limit - q_).cwiseMin(0.0);
    problem_.ub = (model.upper_position_limit - q_).cwiseMax(0.0);
  }
  if (velocity_limits_) {
    // Velocity limits become a per-step cap of dt * limit, intersected with any position bounds.
    // Example: dt 0.02 and limit 2 give |dq| <= 0.04.
    const Eigen::VectorXd step = dt * model.velocity_limit;
    problem_.lb = problem_.lb.cwiseMax(-step);
    problem_.ub = problem_.ub.cwiseMin(step);
  }
  Eigen::Index rows = 0;
  // G_ and h_ persist across solves and can hold more rows than are used. Only the first `rows`
  // are copied into the problem.
  if (collision_) rows = collision_->compute(model, data_, G_, h_);
  problem_.G = G_.topRows(rows);
  problem_.h = h_.head(rows);
  // There are no equality constraints.
  problem_.A.resize(0, nv);
  problem_.b.resize(0);

  // h is checked only for NaN, so an infinite right-hand side passes.
  if (!problem_.H.allFinite() || !problem_.c.allFinite() || !problem_.G.allFinite() || problem_.h.hasNaN()) {
    throw SolveError("The whole-body QP has non-finite terms");
  }
  qp_->solve(problem_, solution_);
  // Throwing here leaves q_ and data_ unchanged.
  if (!solution_.solved()) {
    throw SolveError(std::string("The whole-body QP was not solved: ") + qp::to_string(solution_.status));
  }
  Eigen::VectorXd dq = solution_.x;
  // The check runs after compute() in the same solve, so its starting distances belong to this q_.
  // A fraction of 0 zeroes the step.
  if (collision_) dq *= collision_->admissible_fraction(model, q_, dq);
  if (apply) {
    q_ = rigid::integrate(model, q_, dq);
    refresh();
  }
  // The step returned is the scaled one, whether or not it was applied.
  return dq;
}

}  // namespace plenix::platform::wholebody
