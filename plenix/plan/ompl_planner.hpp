#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "plenix/configs/planning/planning_config.hpp"
#include "plenix/ik/base_ik_solver.hpp"
#include "plenix/plan/base_planner.hpp"
#include "plenix/utils/collision_check.hpp"

// OMPL's types, named here so that this header does not need OMPL's own.
namespace ompl::base {
class State;
class RealVectorStateSpace;
class SpaceInformation;
class ProblemDefinition;
class Planner;
}  // namespace ompl::base

namespace plenix::plan {

/// Sampling-based planning in the joint space of the robot's active joints with OMPL
/// (RRTConnect or BIT*), inside the joint position limits, with a self-collision validity
/// test. Pose goals go through a global IK solver first.
///
/// Every motion of the search is checked at states at most `kMotionCheckStep` apart (finer
/// when the checking resolution is finer) with the margin `distance_padding`, so the path
/// between two waypoints of a plan has been checked at that spacing.
///
/// Without OMPL in the build, construction fails with MissingComponentError.
class OMPLPlanner : public BasePlanner {
 public:
  /// Copies the nine settings of `config` into the public members below; reads it no more.
  /// InvalidArgumentError naming the record and the field for a setting out of its range
  /// (see the members).
  OMPLPlanner(std::shared_ptr<utils::RobotWrapper> robot, std::shared_ptr<const configs::OMPLPlannerConfig> config,
              std::shared_ptr<ik::BaseIKSolver> global_ik_solver = nullptr, std::vector<std::string> frame_names = {});
  ~OMPLPlanner() override;

  /// Solves the goal poses with the global IK solver, then plans to that configuration.
  Plan plan_to_pose(const JointMap& start_configuration_dict, const PoseMap& goal_pose_dict) override;
  /// Up to `max_attempts` searches of `planning_time` seconds each; an exact solution ends
  /// them. The empty plan when the start or the goal is outside the bounds or invalid, or
  /// when every attempt fails. InvalidArgumentError naming the planner and the field when a
  /// setting was changed to a value out of its range.
  Plan plan_to_configuration(const JointMap& start_configuration_dict,
                             const JointMap& goal_configuration_dict) override;

  /// Rebuilds only the planning algorithm after `planner_name` changed (warns when no
  /// planning problem has been set up yet).
  void update_planner_algorithm();

  // Settings, read at every planning call.
  /// "rrtconnect" or "bitstar", in any case.
  std::string planner_name;
  /// Margin of the validity test's collision query, metres: finite; a negative margin
  /// allows that much overlap.
  double distance_padding;
  /// Longest extension of an RRTConnect tree: finite; 0 or less lets OMPL choose it from
  /// the extent of the space.
  double planning_range;
  /// Seconds per attempt: positive; infinity for no time limit.
  double planning_time;
  /// When false, every state is valid.
  bool avoid_self_collisions;
  bool simplify_solution;
  bool interpolate_path;
  /// Not negative.
  int max_attempts;
  /// Checking resolution of the space, as a fraction of its extent, in
  /// [kMinSegmentFraction, 1); it also sets the density of an interpolated path.
  double longest_valid_segment_fraction;

  /// Longest joint-space step (Euclidean, rad) between two tested states of a motion.
  static constexpr double kMotionCheckStep = 0.01;
  /// Finest checking resolution accepted: it bounds the waypoints of an interpolated path
  /// to about 1e4 per joint-space extent of path length.
  static constexpr double kMinSegmentFraction = 1e-4;

  const std::shared_ptr<ik::BaseIKSolver>& global_ik_solver() const { return global_ik_solver_; }
  const std::vector<std::string>& frame_names() const { return frame_names_; }

  // The OMPL objects of the latest set-up (empty before the first).
  const std::shared_ptr<ompl::base::RealVectorStateSpace>& robot_state_space() const { return robot_state_space_; }
  const std::shared_ptr<ompl::base::SpaceInformation>& si() const { return si_; }
  const std::shared_ptr<ompl::base::ProblemDefinition>& pdef() const { return pdef_; }
  const std::shared_ptr<ompl::base::Planner>& planner() const { return planner_; }
  const std::shared_ptr<ompl::base::State>& start_state() const { return start_state_; }
  const std::shared_ptr<ompl::base::State>& goal_state() const { return goal_state_; }

  /// Collision queries made by the latest planning call (search and checks of the start and
  /// goal).
  std::size_t validity_checks() const { return validity_checks_; }

 protected:
  /// New state space bounded by the joint limits, space information with the validity
  /// test, two states, problem definition and planner. InvalidArgumentError, before any
  /// OMPL object is made, for a setting out of its range or a joint whose limits are not
  /// finite or cross.
  void _setup_solver();
  /// The planner that `planner_name` names, on the current space information.
  void _setup_planner();
  /// False when the state's configuration collides (closer than `distance_padding`).
  virtual bool _is_state_valid(const ompl::base::State* state);

 private:
  bool guarded_validity(const ompl::base::State* state);
  bool state_is_usable(const char* which, const ompl::base::State* state);
  Plan path_to_plan() const;

  std::shared_ptr<ik::BaseIKSolver> global_ik_solver_;
  std::vector<std::string> frame_names_;
  std::shared_ptr<ompl::base::RealVectorStateSpace> robot_state_space_;
  std::shared_ptr<ompl::base::SpaceInformation> si_;
  std::shared_ptr<ompl::base::ProblemDefinition> pdef_;
  std::shared_ptr<ompl::base::Planner> planner_;
  std::shared_ptr<ompl::base::State> start_state_;
  std::shared_ptr<ompl::base::State> goal_state_;
  Eigen::VectorXd scratch_;
  std::optional<utils::SelfCollisionQuery> collision_query_;  // made on first use after a set-up
  std::exception_ptr validity_error_;
  std::size_t validity_checks_ = 0;
};

}  // namespace plenix::plan
