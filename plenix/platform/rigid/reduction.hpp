#pragma once

// Internal: joint re-hanging shared by the model and geometry reductions.

#include <vector>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid::detail {

/// Where an old joint's frame lives in the reduced model.
struct Anchor {
  JointIndex joint;  ///< reduced joint that carries it
  SE3 placement;     ///< its placement in that joint's frame
};

struct Reduction {
  Model model;
  std::vector<Anchor> anchors;  ///< indexed by old joint
};

Reduction reduce(const Model& model, const std::vector<JointIndex>& joints_to_lock,
                 const Eigen::VectorXd& reference_configuration);

}  // namespace plenix::platform::rigid::detail
