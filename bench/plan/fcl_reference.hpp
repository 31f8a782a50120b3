#pragma once

// Reference for the sampling planner: OMPL's RRTConnect as it comes, with a validity checker
// that places the robot's spheres by forward kinematics and tests the same collision pairs
// with FCL, and OMPL's own motion validator at a fixed resolution.

#include <cstddef>
#include <memory>
#include <vector>

#include <Eigen/Core>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/detail/gjk_solver_libccd.h>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::bench {

/// Self-collision test of the robot's spheres with FCL, each sphere grown by half the padding
/// so that two of them collide when closer than the padding. Every collision pair of the
/// model goes, in order until the first collision, to FCL's narrow-phase shape test, the
/// fastest of FCL's routes for two spheres (fcl::collide per pair, or a dynamic AABB tree
/// with the pairs as a filter, take several times longer per query here). Only spheres are
/// supported.
class FclSphereChecker {
 public:
  FclSphereChecker(const platform::rigid::Model& model, const platform::rigid::GeometryModel& geometry, double padding);

  /// True when no pair collides at the configuration (model order, nq values).
  bool valid(const double* q);
  std::size_t queries() const { return queries_; }
  void reset_queries() { queries_ = 0; }

 private:
  const platform::rigid::Model& model_;
  const platform::rigid::GeometryModel& geometry_;
  platform::rigid::Data data_;
  std::vector<fcl::Sphered> spheres_;
  std::vector<fcl::Transform3d> placements_;
  fcl::detail::GJKSolver_libccd<double> solver_;
  std::size_t queries_ = 0;
};

/// Outcome of one reference plan.
struct ReferencePlan {
  bool solved = false;
  std::size_t queries = 0;
  std::size_t states = 0;
};

/// One RRTConnect plan from `start` to `goal` in the box `lower`..`upper`, with range `range`,
/// motions checked at `motion_step` (state-space distance) and at most `seconds` of search.
ReferencePlan plan_reference(FclSphereChecker& checker, const Eigen::VectorXd& lower, const Eigen::VectorXd& upper,
                             const Eigen::VectorXd& start, const Eigen::VectorXd& goal, double range,
                             double motion_step, double seconds);

}  // namespace plenix::bench
