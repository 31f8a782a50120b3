#pragma once

#include <Eigen/Core>

namespace plenix::smooth_trajectory {

/// One-dimensional Gaussian filter with "nearest" edges: the sequence is extended past both
/// ends by repeating its first and last value. The kernel has radius int(truncate * sigma + 0.5)
/// samples and normalised weights exp(-x^2 / (2 sigma^2)). InvalidArgumentError unless sigma > 0
/// and the kernel has at most kMaxGaussianKernel weights.
Eigen::VectorXd gaussian_filter1d(const Eigen::VectorXd& input, double sigma, double truncate = 4.0);

/// Most weights of a kernel: the trajectory processors' sample cap.
inline constexpr double kMaxGaussianKernel = 1e6;

/// Number of weights of the kernel of `sigma` (2 radius + 1), as a double so that no sigma
/// overflows it.
double gaussian_kernel_size(double sigma, double truncate = 4.0);

}  // namespace plenix::smooth_trajectory
