// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#pragma once

#include <Eigen/Core>

#include "reference/cubic_spline_path.hpp"

namespace plenix::bench::topp_reference {

/// Smallest number of grid points of an automatic grid.
inline constexpr int kMinAutoGridPoints = 100;

/// Grid of path parameters from 0 to 1 that holds every knot of `path`. With `grid_points` > 0
/// the grid has that many points (at least one interval per spline segment), spread evenly over
/// the segments with leftovers going to the segments that bend most. With 0 the grid is automatic:
/// at least kMinAutoGridPoints points, and segments whose tangent turns or changes length get more.
Eigen::VectorXd make_path_grid(const CubicSplinePath& path, int grid_points = 0);

}  // namespace plenix::bench::topp_reference
