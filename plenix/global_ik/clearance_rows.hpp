#pragma once

#include <Eigen/Core>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::global_ik {

/// Least-squares rows that push the active collision pairs apart up to `clearance`: one row
/// (clearance - d) per pair whose distance d is below it, with the row's Jacobian -dd/dq from
/// the pair's witness points and normal (nv columns). Reads the pairs' distance results and
/// the joint placements as they stand. No rows when every pair keeps the clearance.
void clearance_rows(const platform::rigid::Model& model, const platform::rigid::Data& data,
                    const platform::rigid::GeometryModel& geometry, const platform::rigid::GeometryData& geometry_data,
                    double clearance, Eigen::VectorXd& values, Eigen::MatrixXd& jacobian);

/// The same at q: joint placements and every active pair's distance computed first.
void clearance_rows(const platform::rigid::Model& model, platform::rigid::Data& data,
                    const platform::rigid::GeometryModel& geometry, platform::rigid::GeometryData& geometry_data,
                    const Eigen::VectorXd& q, double clearance, Eigen::VectorXd& values, Eigen::MatrixXd& jacobian);

}  // namespace plenix::global_ik
