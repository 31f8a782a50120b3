#pragma once

#include <Eigen/Core>
#include <string_view>

namespace plenix {

/// InvalidArgumentError "{what} contains a non-finite value (nan at index 3)." when any
/// element is NaN or infinite; indices count in row-major order.
void require_finite(const Eigen::Ref<const Eigen::MatrixXd>& values, std::string_view what);

/// InvalidArgumentError "{what} must be finite, got nan." for a NaN or infinite number.
void require_finite(double value, std::string_view what);

}  // namespace plenix
