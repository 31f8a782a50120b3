#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/global_ik/frame_groups.hpp"
#include "plenix/global_ik/pose_polish.hpp"
#include "plenix/global_ik/start_schedule.hpp"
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
  /// Distance (m) the answer must keep between collision pairs; pairs closer than it add
  /// their squared shortfall to the objective.
  double clearance = 0.0;
};

/// Buffers one attempt evaluates in: its own over the shared, read-only models.
struct HybridWorkspace {
  const platform::rigid::Model* model = nullptr;
  platform::rigid::Data data;
  const platform::rigid::GeometryModel* geometry = nullptr;
  /// The objective's collision buffer (no padding).
  platform::rigid::GeometryData geometry_data;
  /// The same pairs with the solver's clearance as padding, for the answer's checks.
  platform::rigid::GeometryData clearance_data;
  /// The pair list `geometry_data` was built for.
  std::vector<platform::rigid::CollisionPair> geometry_pairs;
};

/// How the hybrid solver searches. The defaults are its settings; the switches let a
/// benchmark measure what each part adds.
struct HybridSearchSettings {
  /// Damped Gauss-Newton steps on the pose error after each converged minimisation (0: none).
  int polish_steps = 10;
  /// Random draws per start: the starts are the draws of lowest pose error (1: as drawn).
  int draws_per_start = 5;
  /// Later starts take the coordinates of frame groups that earlier attempts reached.
  bool seed_reached_groups = true;
  /// Line search of each minimisation: halving on a rise cuts a step into the collision
  /// penalty back instead of ending the run.
  platform::optim::LineSearch line_search = platform::optim::LineSearch::backtracking;
  /// Value test of each minimisation (LbfgsbOptions::delta); the polish takes a converged
  /// attempt the last stretch, so it may end early.
  double value_tolerance = 1e-7;
};

/// The minimiser settings of an attempt: the task's iteration limit, the search's line
/// search and value test, the other settings at their defaults.
platform::optim::LbfgsbOptions hybrid_minimizer_options(int max_iters, const HybridSearchSettings& settings = {});

/// One attempt: bounded L-BFGS-B minimisation of the pose objective from the task's start,
/// evaluated in `workspace`, with `hybrid_minimizer_options(task.max_iters, settings)`. Ends
/// early (unsuccessfully) once `stop` becomes true. Errors of the objective reach the caller.
platform::optim::MinimizeResult _optimize_state(const HybridAttemptTask& task, HybridWorkspace& workspace,
                                                const std::atomic<bool>* stop = nullptr,
                                                const HybridSearchSettings& settings = {});

/// What the solver keeps of one attempt.
struct HybridAttemptOutcome {
  /// The minimiser's result; for a converged, collision-free one, `x` and `fun` after the polish.
  platform::optim::MinimizeResult result;
  /// Free of self-collision at the clearance (true when collisions are not avoided).
  bool collision_free = false;
  /// Per target frame: within the solver's accuracy at `result.x`.
  std::vector<char> reached;
};

/// The default global IK solver ("global_hybrid"): bounded minimisation of the pose error
/// with a self-collision penalty from random collision-free starts.
///
/// An answer is returned only when it is accurate: its minimisation converged, its pose
/// error (sum of squares) is below `pose_error_threshold`, every frame is within 1 mm and
/// 0.01 rad of its target, and (with collision avoidance) it is free at the clearance set by
/// `set_collision_clearance` (0 by default). The search ends at the first accurate answer,
/// in start order; otherwise "IK solver failed to converge from any initial guess".
///
/// Starts are the draws free at the clearance of lowest pose error (when too few are, then
/// further draws free of contact), tried in that order, in
/// batches of 1, 1, 2, then 4. A batch's starts take the coordinates of the groups of target
/// frames (frames that share no joint with other frames) that attempts of earlier batches
/// reached, unless that brings the start within the clearance; once every group is reached,
/// one start takes them all and the others each keep one group as drawn. With a clearance,
/// the minimisation and the polish aim 1 mm beyond it. Parallel mode runs batches of one on the
/// calling thread and larger ones on the calling thread and a pool of min(usable processors,
/// 4) - 1 threads, each with its own kinematic and collision buffers; results are examined in
/// start order, so the same starts give the same answer in both modes.
class GlobalHybridIKSolver : public ik::BaseIKSolver {
 public:
  /// `config` must be a GlobalHybridIKConfig; its six settings are checked and copied.
  GlobalHybridIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                       const Eigen::VectorXd& initial_joint_configuration);
  ~GlobalHybridIKSolver() override;

  std::string class_name() const override { return "GlobalHybridIKSolver"; }

  /// Solves for the registered frames from a target map, or from positions with rotations.
  /// `target_configuration` is not used.
  ik::IKResult solve_ik(const ik::IKTargets& targets = {}) override;

  /// Finite and non-negative (m); InvalidArgumentError otherwise.
  void set_collision_clearance(double clearance) override;
  double collision_clearance() const override { return clearance_; }

  void set_search_settings(const HybridSearchSettings& settings) { settings_ = settings; }
  const HybridSearchSettings& search_settings() const { return settings_; }

  double collision_penalty() const { return collision_penalty_; }
  int max_iterations() const { return max_iterations_; }
  int num_samples() const { return num_samples_; }
  double pose_error_threshold() const { return pose_error_threshold_; }
  bool avoid_self_collisions() const { return avoid_self_collisions_; }
  bool enable_parallel_optimization() const { return enable_parallel_optimization_; }

  /// Accuracy every frame of an answer must meet.
  static constexpr PoseTolerance kAccuracy{};

 private:
  struct Search;
  Eigen::MatrixXd draw_starts(const HybridAttemptTask& common);
  void run_batch(Search& search, std::size_t begin, std::size_t end, bool parallel);
  HybridAttemptOutcome run_attempt(const HybridAttemptTask& task, HybridWorkspace& workspace,
                                   const std::atomic<bool>* stop) const;
  bool examine(std::size_t index, const platform::optim::AttemptOutcome<HybridAttemptOutcome>& outcome,
               Search& search) const;
  /// Self-collision at the clearance, and at no padding.
  bool collides(HybridWorkspace& workspace, const Eigen::VectorXd& q) const;
  bool touches(HybridWorkspace& workspace, const Eigen::VectorXd& q) const;
  /// Makes workspaces_[first .. count) ready for the robot's current models and the clearance.
  void prepare_workspaces(std::size_t count, std::size_t first = 0);

  double collision_penalty_ = 1000000.0;
  int max_iterations_ = 100;
  int num_samples_ = 20;
  double pose_error_threshold_ = 0.001;
  bool avoid_self_collisions_ = true;
  bool enable_parallel_optimization_ = true;
  double clearance_ = 0.0;
  HybridSearchSettings settings_;

  /// workspaces_[0] is the calling thread's; pool worker w uses workspaces_[w + 1].
  std::vector<std::unique_ptr<HybridWorkspace>> workspaces_;
  std::unique_ptr<platform::optim::MultiStartPool> pool_;
};

}  // namespace plenix::global_ik
