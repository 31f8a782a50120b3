/*
 * Builds a normalised Gaussian kernel and convolves one sequence with it, clamping indices at both
 * ends so the edge samples repeat. The size helper is shared with the smoother's constructor, so
 * its sample-cap check counts the same kernel this filter builds.
 */
#include "plenix/smooth_trajectory/gaussian_filter1d.hpp"

#include <algorithm>
#include <cmath>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix::smooth_trajectory {

double gaussian_kernel_size(double sigma, double truncate) { return 2.0 * std::floor(truncate * sigma + 0.5) + 1.0; }

Eigen::VectorXd gaussian_filter1d(const Eigen::VectorXd& input, double sigma, double truncate) {
  if (!(sigma > 0.0) || !std::isfinite(sigma))
    throw InvalidArgumentError("Gaussian filter sigma must be positive, got " + format_number(sigma));
  const double size = gaussian_kernel_size(sigma, truncate);
  // The comparison is negated so that a NaN size is refused too. For sigma 2 and truncate 4 the
  // size is 2 * floor(8.5) + 1 = 17.
  if (!(size <= kMaxGaussianKernel))
    throw InvalidArgumentError("Gaussian filter sigma " + format_number(sigma) + " needs a kernel of " +
                               format_number(size) + " weights, more than " + format_number(kMaxGaussianKernel));
  // This is the same radius the size check counted: for sigma 2, int(8.5) = 8, so the weights run
  // from k = -8 to 8.
  const auto radius = static_cast<Eigen::Index>(truncate * sigma + 0.5);
  Eigen::VectorXd weights(2 * radius + 1);
  for (Eigen::Index k = -radius; k <= radius; ++k)
    weights[k + radius] = std::exp(-0.5 * static_cast<double>(k * k) / (sigma * sigma));
  weights /= weights.sum();

  const Eigen::Index n = input.size();
  Eigen::VectorXd output = Eigen::VectorXd::Zero(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    double sum = 0.0;
    // Clamping the index gives "nearest" edges: at i = 0 with k = -3 the filter reads input[0].
    for (Eigen::Index k = -radius; k <= radius; ++k) sum += weights[k + radius] * input[std::clamp(i + k, Eigen::Index{0}, n - 1)];
    output[i] = sum;
  }
  return output;
}

}  // namespace plenix::smooth_trajectory
