/*
 * Validation helpers that throw InvalidArgumentError at the first NaN or infinity they meet, with
 * the offending value written out by format_number.
 */
#include "plenix/core/finite.hpp"

#include <cmath>
#include <string>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix {

void require_finite(const Eigen::Ref<const Eigen::MatrixXd>& values, std::string_view what) {
  for (Eigen::Index r = 0; r < values.rows(); ++r)
    for (Eigen::Index c = 0; c < values.cols(); ++c) {
      const double value = values(r, c);
      if (std::isfinite(value)) continue;
      // Cells are scanned row by row, so the reported index is row-major. For example, cell (1, 0)
      // of a 2x3 matrix is reported as index 3.
      throw InvalidArgumentError(std::string(what) + " contains a non-finite value (" + format_number(value) +
                                 " at index " + std::to_string(r * values.cols() + c) + ").");
    }
}

void require_finite(double value, std::string_view what) {
  if (!std::isfinite(value))
    throw InvalidArgumentError(std::string(what) + " must be finite, got " + format_number(value) + ".");
}

}  // namespace plenix
