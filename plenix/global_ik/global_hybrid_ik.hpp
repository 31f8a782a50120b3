#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/platform/optim/lbfgsb.hpp"
#include "plenix/platform/optim/multistart.hpp"
#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::global_ik {

/// One attempt of the hybrid solver: a start and everything its minimisation needs.
struct HybridAttemptTask {
  Eigen::VectorXd initial_state;
  std::vector<platform::rigid::SE3> target_poses;
  std::vector<platform::rigid::FrameIndex> target_frame_ids;
  /// N x 2: (lower, upper) per joint, model joint order.
  Eigen::MatrixXd bounds;
  int max_iters = 100;
  double collision_penalty = 1000000.0;
  bool avoid_self_collisions = true;
};

/// Buffers one attempt evaluates in: its own over the shared, read-only models.
struct HybridWorkspace {
  const platform::rigid::Model* model = nullptr;
  platform::rigid::Data data;
  const platform::rigid::GeometryModel* geometry = nullptr;
  platform::rigid::GeometryData geometry_data;
  /// The pair list `geometry_data` was built for.
  std::vector<platform::rigid::CollisionPair> geometry_pairs;
};

/// One attempt: bounded L-BFGS-B minimisation of the pose objective from the task's start,
/// evaluated in `workspace`. Ends early (unsuccessfully) once `stop` becomes true. Errors of
/// the objective reach the caller.
platform::optim::MinimizeResult _optimize_state(const HybridAttemptTask& task, HybridWorkspace& workspace,
                                                const std::atomic<bool>* stop = nullptr);

/// The default global IK solver ("global_hybrid"): bounded minimisation of the pose error
/// with a self-collision penalty from random collision-free starts, keeping the best.
///
/// Attempts run on a pool of min(processors, num_samples) threads, started on the first
/// parallel solve and each with its own kinematic and collision buffers, or one after
/// another on the calling thread. The starts are drawn on the calling thread and the results
/// read in submission order, so the same starts give the same answer in both modes.
///
/// An attempt counts when its minimisation converged or its error is below
/// `pose_error_threshold`; only an answer below the threshold is returned.
class GlobalHybridIKSolver : public ik::BaseIKSolver {
 public:
  /// `config` must be a GlobalHybridIKConfig; its six settings are copied.
  GlobalHybridIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                       const Eigen::VectorXd& initial_joint_configuration);
  ~GlobalHybridIKSolver() override;

  std::string class_name() const override { return "GlobalHybridIKSolver"; }

  /// Solves for the registered frames from a target map, or from positions with rotations.
  /// `target_configuration` is not used.
  ik::IKResult solve_ik(const ik::IKTargets& targets = {}) override;

  double collision_penalty() const { return collision_penalty_; }
  int max_iterations() const { return max_iterations_; }
  int num_samples() const { return num_samples_; }
  double pose_error_threshold() const { return pose_error_threshold_; }
  bool avoid_self_collisions() const { return avoid_self_collisions_; }
  bool enable_parallel_optimization() const { return enable_parallel_optimization_; }

 private:
  struct Best;
  void run_parallel(const std::vector<HybridAttemptTask>& tasks, Best& best);
  void run_sequential(const std::vector<HybridAttemptTask>& tasks, Best& best);
  bool examine(std::size_t index, const platform::optim::AttemptOutcome<platform::optim::MinimizeResult>& outcome,
               Best& best) const;
  void prepare_workspaces(std::size_t count);

  double collision_penalty_ = 1000000.0;
  int max_iterations_ = 100;
  int num_samples_ = 20;
  double pose_error_threshold_ = 0.001;
  bool avoid_self_collisions_ = true;
  bool enable_parallel_optimization_ = true;

  std::vector<std::unique_ptr<HybridWorkspace>> workspaces_;
  std::unique_ptr<platform::optim::MultiStartPool> pool_;
};

}  // namespace plenix::global_ik
