/*
 * Runs one baseline plan for benchmarks. FclSphereChecker answers whether a configuration is free
 * of self-collision: it runs forward kinematics, builds each sphere's world placement from its
 * parent joint, and asks FCL's GJK solver about each collision pair in turn. plan_reference wraps
 * that checker in an OMPL box state space and runs one RRTConnect search under a time limit. The
 * checker's query counter is zeroed by plan_reference just before solving. The checker stores
 * references to the model and geometry, so both must outlive it.
 */
#include "fcl_reference.hpp"

#include <stdexcept>
#include <variant>

#include <ompl/base/ProblemDefinition.h>
#include <ompl/base/ScopedState.h>
#include <ompl/base/SpaceInformation.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/PathGeometric.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>

#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::bench {
namespace rigid = platform::rigid;
namespace ob = ompl::base;
namespace og = ompl::geometric;

// spheres_ is filled in geometry-object order, so spheres_[i] and placements_[i] both belong to
// object i, which is the index that collision pairs use. Example: radii 0.05 and 0.03 with padding
// 0.02 become 0.06 and 0.04, and the pair then collides at centre distances below 0.10.
FclSphereChecker::FclSphereChecker(const rigid::Model& model, const rigid::GeometryModel& geometry, double padding)
    : model_(model), geometry_(geometry), data_(model), placements_(geometry.ngeoms()) {
  for (const rigid::GeometryObject& object : geometry.geometry_objects) {
    const auto* sphere = std::get_if<rigid::Sphere>(&object.shape());
    // A single non-sphere object aborts construction, even if the others are all spheres.
    if (sphere == nullptr) throw std::invalid_argument("the FCL reference takes spheres only");
    spheres_.emplace_back(sphere->radius + 0.5 * padding);
  }
}

// Every call counts as a query, even one that stops at the first colliding pair. placements_ is
// overwritten on each call, so the checker holds no result between calls.
bool FclSphereChecker::valid(const double* q) {
  ++queries_;
  // The map views the caller's array without copying it, so q must point to at least nq doubles.
  rigid::forward_kinematics(model_, data_, Eigen::Map<const Eigen::VectorXd>(q, model_.nq()));
  for (std::size_t i = 0; i < geometry_.ngeoms(); ++i) {
    const rigid::GeometryObject& object = geometry_.geometry_objects[i];
    // data_.oMi was filled by the forward_kinematics call just above, so this step must come after
    // it.
    const rigid::SE3 placement = data_.oMi[object.parent_joint] * object.placement;
    placements_[i].linear() = placement.rotation();
    placements_[i].translation() = placement.translation();
  }
  for (const rigid::CollisionPair& pair : geometry_.collision_pairs) {
    // A null contact argument asks only for a yes or no answer.
    if (solver_.shapeIntersect(spheres_[pair.first], placements_[pair.first], spheres_[pair.second],
                               placements_[pair.second], nullptr)) {
      return false;
    }
  }
  return true;
}

ReferencePlan plan_reference(FclSphereChecker& checker, const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                             const Eigen::VectorXd& start, const Eigen::VectorXd& goal, double range,
                             double motion_step, double seconds) {
  const auto n = static_cast<unsigned int>(lower.size());
  auto space = std::make_shared<ob::RealVectorStateSpace>(n);
  ob::RealVectorBounds bounds(n);
  for (unsigned int i = 0; i < n; ++i) {
    bounds.setLow(i, lower[i]);
    bounds.setHigh(i, upper[i]);
  }
  space->setBounds(bounds);
  auto si = std::make_shared<ob::SpaceInformation>(space);
  si->setStateValidityChecker(
      [&checker](const ob::State* state) { return checker.valid(state->as<ob::RealVectorStateSpace::StateType>()->values); });
  // OMPL takes this resolution as a fraction of the space's maximum extent. Example: an extent of
  // 4.0 and a motion_step of 0.02 give 0.005.
  si->setStateValidityCheckingResolution(motion_step / space->getMaximumExtent());
  si->setup();
  ob::ScopedState<ob::RealVectorStateSpace> s(space), g(space);
  for (unsigned int i = 0; i < n; ++i) {
    s[i] = start[i];
    g[i] = goal[i];
  }
  auto pdef = std::make_shared<ob::ProblemDefinition>(si);
  pdef->setStartAndGoalStates(s, g);
  og::RRTConnect planner(si);
  planner.setRange(range);
  planner.setProblemDefinition(pdef);
  planner.setup();
  // The counter is zeroed after both setups, so plan.queries counts only the checks made inside
  // solve.
  checker.reset_queries();
  // The time test in the search loop itself: Planner::solve(seconds) would start a thread
  // that polls it, which costs more than a whole plan here.
  const ob::PlannerStatus status = planner.solve(ob::timedPlannerTerminationCondition(seconds));
  ReferencePlan plan;
  // An approximate solution or a timeout both count as unsolved, and states then stays 0.
  plan.solved = status == ob::PlannerStatus::EXACT_SOLUTION;
  plan.queries = checker.queries();
  // This is the state count of the path exactly as RRTConnect returned it, with no simplification.
  if (plan.solved) plan.states = pdef->getSolutionPath()->as<og::PathGeometric>()->getStateCount();
  return plan;
}

}  // namespace plenix::bench
