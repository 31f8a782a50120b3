#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/configs/ik/ik_config.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/ik/differential_core.hpp"
#include "plenix/ik/external_obstacles.hpp"
#include "plenix/utils/rotation_input.hpp"

namespace plenix::ik {

/// The obstacle-aware local solver ("local_pink_ext"): the differential step of
/// LocalPinkIKSolver over a collision model that also holds external obstacles, loaded from
/// URDF files into the shared robot handle and moved at run time. Every solver on the
/// handle sees them; none removes them.
class LocalPinkExtIKSolver : public BaseIKSolver {
 public:
  /// `config` must be a LocalPinkIKConfig; a LocalPinkExtIKConfig's obstacles are all checked
  /// (keys, file, orientation, names) before the first is added, so a bad list changes
  /// nothing. Start-state pairs closer than the margin only warn.
  LocalPinkExtIKSolver(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<configs::IKConfig> config,
                       const Eigen::VectorXd& initial_joint_configuration);

  std::string class_name() const override { return "LocalPinkExtIKSolver"; }

  /// Loads an obstacle into the handle's collision model at (orientation, position), its
  /// objects named "{prefix}_{name}" and paired with every robot object. A prefix that the
  /// handle already holds moves that obstacle instead. Atomic.
  void add_external_obstacle(const std::string& obstacle_urdf_path, const Eigen::Vector3d& obstacle_position,
                             const std::optional<utils::RotationInput>& obstacle_orientation = std::nullopt,
                             const std::string& obstacle_name_prefix = "obstacle");

  /// Puts the obstacle's root at the new pose (rotation: the one given, else the one this
  /// solver added it with, else its current one). False, with a warning, for a prefix this
  /// solver has no path for or the handle does not hold.
  bool update_obstacle_position(const std::string& obstacle_name_prefix, const Eigen::Vector3d& new_position,
                                const std::optional<utils::RotationInput>& new_orientation = std::nullopt);

  void add_target_frame(const std::string& frame_name) override;
  /// Unregisters the frame and drops its task; only warns when it is not registered.
  void remove_target_frame(const std::string& frame_name) override;
  void add_posture_task() override;
  void remove_posture_task();

  /// One step; see LocalPinkIKSolver::solve_ik.
  IKResult solve_ik(const IKTargets& targets = {}) override;
  void set_joint_pos(const Eigen::VectorXd& qpos) override;

  double dt() const { return core_.dt; }
  bool avoid_self_collisions() const { return core_.avoid_self_collisions; }
  int collision_pairs() const { return core_.collision_pairs; }
  double collision_margin() const { return core_.collision_margin; }
  const std::string& qp_solver() const { return core_.qp_solver; }
  double safety_buffer() const { return core_.safety_buffer; }
  const TaskMap& task_dict() const { return core_.task_dict; }
  const platform::diffik::Configuration& configuration() const { return *core_.configuration; }
  const std::vector<std::shared_ptr<platform::diffik::Barrier>>& barriers() const { return core_.barriers; }
  const Eigen::VectorXd& damping_weights() const { return core_.damping; }
  const OrderedMap<std::string, Eigen::Matrix3d>& obstacle_orientations() const { return obstacle_orientations_; }
  const OrderedMap<std::string, std::string>& obstacle_urdf_paths() const { return obstacle_urdf_paths_; }

 protected:
  Eigen::VectorXd _get_damping_weights(const configs::IKDampingWeightsConfig& ik_damping_weights_config) const;

 private:
  void load_configured_obstacles(const std::vector<configs::ObstacleDescription>& obstacles);
  void add_new_obstacle(const std::string& prefix, const ObstacleFile& file, const Eigen::Vector3d& position,
                        const std::optional<Eigen::Matrix3d>& rotation);
  void move_existing(const std::string& prefix, const std::string& urdf_path, const Eigen::Vector3d& position,
                     const std::optional<Eigen::Matrix3d>& rotation);
  bool move_checked(const std::string& prefix, const Eigen::Vector3d& position,
                    const std::optional<Eigen::Matrix3d>& rotation);

  detail::DifferentialCore core_;
  OrderedMap<std::string, Eigen::Matrix3d> obstacle_orientations_;
  OrderedMap<std::string, std::string> obstacle_urdf_paths_;
};

}  // namespace plenix::ik
