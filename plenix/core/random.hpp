#pragma once

#include <cstdint>
#include <Eigen/Core>

namespace plenix {

/// Seeds the process-wide generator (tests; the library itself never seeds it).
void seed_random(std::uint64_t seed);

/// One uniform draw in [low, high) per entry, from the process-wide generator.
Eigen::VectorXd uniform_random(const Eigen::Ref<const Eigen::VectorXd>& low,
                               const Eigen::Ref<const Eigen::VectorXd>& high);

/// One uniform draw in [low, high).
double uniform_random(double low, double high);

/// One draw from the normal distribution with mean `mean` and deviation `stddev` (>= 0).
double normal_random(double mean, double stddev);

}  // namespace plenix
