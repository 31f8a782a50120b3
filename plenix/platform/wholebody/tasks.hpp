#pragma once

// Soft tasks of the whole-body solver: each adds weight * |J dq - e|^2 (or a linear term)
// to the objective over the joint step dq.

#include <Eigen/Core>
#include <string>
#include <utility>
#include <vector>

#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::platform::wholebody {

/// The kinematic state a task reads: model, configuration and its joint and frame
/// placements (already computed).
struct State {
  const rigid::Model& model;
  rigid::Data& data;
  const Eigen::VectorXd& q;
};

class Task {
 public:
  virtual ~Task() = default;
  /// Adds the task's terms to the objective 1/2 dq'H dq + c'dq.
  virtual void accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const = 0;

  std::string name;
};

/// Drives a frame to `T_world_frame`: error (p* - p, log3(R* R')) in world axes against the
/// frame's world-aligned Jacobian, position and orientation rows weighted separately.
class FrameTask final : public Task {
 public:
  FrameTask(rigid::FrameIndex frame, const rigid::SE3& target, double position_weight, double orientation_weight);

  /// 6-vector error at the state (position rows first).
  Eigen::Matrix<double, 6, 1> error(const State& state) const;
  /// 6 x nv Jacobian at the state, world-aligned at the frame's origin.
  Eigen::MatrixXd jacobian(const State& state) const;
  void accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const override;

  rigid::FrameIndex frame;
  rigid::SE3 T_world_frame;
  double position_weight;
  double orientation_weight;
};

/// Drives named joints to target values; `set_joints` merges into the targets it holds.
class JointsTask final : public Task {
 public:
  explicit JointsTask(double weight = 1.0) : weight(weight) {}

  /// Targets by configuration index; the names must be joints of the model (checked by the
  /// solver that resolves them).
  void set_targets(const std::vector<std::pair<int, double>>& targets);
  const std::vector<std::pair<int, double>>& targets() const { return targets_; }
  void accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const override;

  double weight;

 private:
  std::vector<std::pair<int, double>> targets_;
};

/// Keeps the step small: weight * |dq|^2.
class RegularizationTask final : public Task {
 public:
  explicit RegularizationTask(double weight) : weight(weight) {}
  void accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const override;

  double weight;
};

/// Which rows of a frame's Jacobian the manipulability measure uses.
enum class ManipulabilityMode { kBoth, kPosition, kOrientation };

/// Raises sqrt(det(J J')) of a frame: a linear term -weight * grad m in the objective.
class ManipulabilityTask final : public Task {
 public:
  ManipulabilityTask(rigid::FrameIndex frame, ManipulabilityMode mode, double weight);

  /// The measure at the state.
  double measure(const State& state) const;
  /// Its gradient with respect to q (central differences over the frame's supporting joints).
  Eigen::VectorXd gradient(const State& state) const;
  void accumulate(const State& state, Eigen::MatrixXd& H, Eigen::VectorXd& c) const override;

  rigid::FrameIndex frame;
  ManipulabilityMode mode;
  double weight;
};

}  // namespace plenix::platform::wholebody
