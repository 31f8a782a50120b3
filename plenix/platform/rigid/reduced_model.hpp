#pragma once

// Models with some joints locked at a reference configuration.

#include <Eigen/Core>
#include <vector>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid {

/// Copy of `model` with the listed joints locked at their value in
/// `reference_configuration` (nq entries). Locked joints become FIXED_JOINT
/// frames of the same name; their children hang on the nearest remaining
/// ancestor with composed placements; every frame keeps its name, type (but
/// for the locked JOINT frames) and index. A joint listed twice is locked once.
/// Throws InvalidArgumentError for a wrong configuration size or a joint index
/// outside [1, njoints).
Model build_reduced_model(const Model& model, const std::vector<JointIndex>& joints_to_lock,
                          const Eigen::VectorXd& reference_configuration);

/// As above, and re-hangs every geometry object on the joint that now carries
/// its parent with the composed placement; names, frames and pairs are kept.
Models build_reduced_model(const Model& model, const GeometryModel& geometry_model,
                           const std::vector<JointIndex>& joints_to_lock, const Eigen::VectorXd& reference_configuration);

}  // namespace plenix::platform::rigid
