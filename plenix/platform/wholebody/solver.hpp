#pragma once

// Whole-body kinematics solver: one weighted least-squares QP over the joint step per solve,
// with soft tasks and hard joint-limit, velocity-limit and self-collision constraints.

#include <Eigen/Core>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plenix/platform/qp/solver.hpp"
#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/wholebody/errors.hpp"
#include "plenix/platform/wholebody/self_collision.hpp"
#include "plenix/platform/wholebody/tasks.hpp"

namespace plenix::platform::wholebody {

/// Owns its configuration and kinematic buffers over a shared model. Not thread-safe.
class KinematicsSolver {
 public:
  /// Starts at the model's neutral configuration (clamped into the limits).
  explicit KinematicsSolver(std::shared_ptr<const rigid::Model> model);

  const rigid::Model& model() const { return *model_; }
  const Eigen::VectorXd& q() const { return q_; }
  /// nq finite values; InvalidArgumentError otherwise, and nothing changes.
  void set_q(const Eigen::VectorXd& q);
  /// Value of a joint by name; InvalidArgumentError for an unknown name.
  double get_joint(const std::string& name) const;
  /// World placement of a frame at q; InvalidArgumentError for an unknown name.
  const rigid::SE3& frame_placement(const std::string& frame_name) const;

  double dt = 0.02;
  void enable_joint_limits(bool on) { joint_limits_ = on; }
  void enable_velocity_limits(bool on) { velocity_limits_ = on; }
  bool joint_limits() const { return joint_limits_; }
  bool velocity_limits() const { return velocity_limits_; }

  // Weights must be finite and non-negative, targets finite, margin and trigger finite:
  // InvalidArgumentError otherwise.
  std::shared_ptr<FrameTask> add_frame_task(const std::string& frame_name, const rigid::SE3& target,
                                            double position_weight = 1.0, double orientation_weight = 1.0);
  std::shared_ptr<JointsTask> add_joints_task(double weight = 1.0);
  /// Merges name -> target into the task; InvalidArgumentError for an unknown name or a
  /// non-finite value, before anything changes.
  void set_joints(JointsTask& task, const std::vector<std::pair<std::string, double>>& targets) const;
  std::shared_ptr<RegularizationTask> add_regularization_task(double weight);
  std::shared_ptr<ManipulabilityTask> add_manipulability_task(const std::string& frame_name, ManipulabilityMode mode,
                                                              double weight);
  /// Removes a task the solver holds; false when it holds no such task.
  bool remove_task(const std::shared_ptr<Task>& task);
  const std::vector<std::shared_ptr<Task>>& tasks() const { return tasks_; }

  std::shared_ptr<SelfCollisionConstraint> add_self_collision_constraint(
      std::shared_ptr<const rigid::GeometryModel> geometry, double margin, double trigger);
  void remove_self_collision_constraint() { collision_.reset(); }

  /// Solves for the step over every task and constraint; with `apply` the configuration
  /// moves by it. With the self-collision constraint the step is shortened (halved up to six
  /// times, else dropped) until no pair crosses the margin. A failed QP throws SolveError and
  /// changes nothing.
  Eigen::VectorXd solve(bool apply);

  /// The last QP (for inspection).
  const qp::Problem& problem() const { return problem_; }
  /// Kinematic state at q (joint and frame placements computed).
  State state();

 private:
  rigid::FrameIndex frame_index(const std::string& frame_name) const;
  void refresh();

  std::shared_ptr<const rigid::Model> model_;
  rigid::Data data_;
  Eigen::VectorXd q_;
  bool joint_limits_ = false;
  bool velocity_limits_ = false;
  std::vector<std::shared_ptr<Task>> tasks_;
  std::shared_ptr<SelfCollisionConstraint> collision_;
  qp::Problem problem_;
  std::unique_ptr<qp::Solver> qp_;
  qp::Solution solution_;
  Eigen::MatrixXd G_;
  Eigen::VectorXd h_;
};

}  // namespace plenix::platform::wholebody
