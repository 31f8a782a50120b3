#pragma once

// Internal: what the two differential local solvers share (settings, task table,
// configuration, barrier, damping, the step and its warnings).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/platform/diffik/barrier.hpp"
#include "plenix/platform/diffik/configuration.hpp"
#include "plenix/platform/diffik/step.hpp"
#include "plenix/platform/diffik/task.hpp"

namespace plenix::ik {

/// Task name ("posture" or a frame name) to task of the differential step.
using TaskMap = OrderedMap<std::string, std::shared_ptr<platform::diffik::Task>>;

namespace detail {

/// What a start-state pair closer than the margin does.
enum class StartMarginPolicy { kFailWhenAvoiding, kWarn };

/// Settings, state and step of a differential local solver on a shared robot handle.
class DifferentialCore {
 public:
  /// Copies the record's settings, builds the configuration at `q0`, logs the pair counts,
  /// checks the start margins and the QP back-end, builds the barrier and the damping.
  DifferentialCore(utils::RobotWrapper& robot, const configs::LocalPinkIKConfig& record, const Eigen::VectorXd& q0,
                   StartMarginPolicy policy);

  /// A new configuration at the current vector on the handle's (possibly grown) collision
  /// model, refreshed, and a new barrier when avoidance is on.
  void rebuild(utils::RobotWrapper& robot);

  void add_frame_task(const std::string& frame_name);
  /// False when no task is stored under the name.
  bool remove_task(const std::string& name);
  void add_posture_task();
  void remove_posture_task();
  void set_joint_pos(const Eigen::VectorXd& qpos);

  /// One step (see LocalPinkIKSolver::solve_ik). `validate` checks a target map; `frames`
  /// are the registered target frames in registration order.
  IKResult solve(utils::RobotWrapper& robot, const IKTargets& targets, const FrameIdMap& frames,
                 const std::function<void(const TargetPoseMap&)>& validate);

  /// One damping value per degree of freedom from the record.
  static Eigen::VectorXd damping_weights(const utils::RobotWrapper& robot,
                                         const configs::IKDampingWeightsConfig& ik_damping_weights_config);

  double dt = 0.02;
  bool avoid_self_collisions = true;
  int collision_pairs = 300;
  double collision_margin = 0.02;
  std::string qp_solver;
  double safety_buffer = 0.035;
  TaskMap task_dict;
  std::unique_ptr<platform::diffik::Configuration> configuration;
  std::vector<std::shared_ptr<platform::diffik::Barrier>> barriers;
  Eigen::VectorXd damping;

 private:
  void check_start_margins(StartMarginPolicy policy) const;
  void check_qp_solver() const;
  void build_barrier();
  /// Brings the configuration and the barrier up to the handle's collision model, which
  /// another solver may have changed (obstacles added or moved) since this one last looked.
  void follow_collision_model(utils::RobotWrapper& robot);
  Eigen::VectorXd step_velocity(const std::vector<const platform::diffik::Task*>& tasks);

  platform::diffik::StepSolver step_;
  std::size_t barrier_pairs_ = 0;  // pairs the barrier was built for
};

/// Joint name to value for every joint of the handle, in model order.
JointMap joint_map(const utils::RobotWrapper& robot, const Eigen::VectorXd& q);

/// Text of colliding pairs: [('a', 'b'), ...].
std::string format_link_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace detail
}  // namespace plenix::ik
