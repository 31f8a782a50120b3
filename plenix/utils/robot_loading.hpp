#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::utils {

/// Reads a robot from its URDF (meshes looked up beside it). With an SRDF, the collision
/// model gets every pair but those the SRDF disables, a new collision buffer, and
/// `srdf_path` is recorded; without one no pair is added.
std::shared_ptr<RobotWrapper> load_robot(const std::filesystem::path& urdf_path,
                                         const std::optional<std::string>& srdf_path);

/// `robot` itself when nothing is to be locked; otherwise a new handle with the named
/// joints locked at `reference_configuration` (neutral when absent). Names the model
/// lacks are skipped with a warning.
std::shared_ptr<RobotWrapper> build_reduced_order_robot(
    const std::shared_ptr<RobotWrapper>& robot, const std::vector<std::string>& joints_to_lock,
    const std::optional<Eigen::VectorXd>& reference_configuration = std::nullopt);

/// Sets the pair list of `collision_model` to all pairs, removes those that the SRDF
/// disables (unless `srdf_path` is empty) and returns a new collision buffer for it.
std::shared_ptr<RobotWrapper::GeometryData> process_collision_pairs(const RobotWrapper::Model& model,
                                                                    RobotWrapper::GeometryModel& collision_model,
                                                                    const std::string& srdf_path = "");

}  // namespace plenix::utils
