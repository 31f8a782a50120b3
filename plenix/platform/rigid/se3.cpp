/*
 * Prints an SE3 as its rotation matrix, one space-separated row per line indented two spaces,
 * followed by its translation on one line.
 */
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::platform::rigid {

std::ostream& operator<<(std::ostream& out, const SE3& transform) {
  const Eigen::IOFormat row_format(Eigen::StreamPrecision, Eigen::DontAlignCols, " ", "\n", "  ", "");
  return out << "R =\n"
             << transform.rotation().format(row_format) << "\np = " << transform.translation().transpose();
}

}  // namespace plenix::platform::rigid
