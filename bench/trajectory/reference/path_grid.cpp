// The time-optimal engine as it stood at commit 2190084, kept unchanged as bench_trajectory's reference.
#include "reference/path_grid.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace plenix::bench::topp_reference {

namespace {

constexpr int kBendSamples = 8;
constexpr double kBendPerInterval = 0.05;  // tangent change (rad or log-length) per grid interval
// The automatic grid may raise a segment's even share of intervals at most fourfold.
constexpr int kMaxRefinement = 4;

// How much the tangent q'(s) turns and stretches over one segment.
double segment_bend(const CubicSplinePath& path, int segment) {
  const int dof = path.dof();
  Eigen::VectorXd q(dof), d1(dof), d2(dof), previous(dof);
  double bend = 0.0;
  // Samples q' at kBendSamples + 1 evenly spaced offsets across the segment and sums the angle
  // between neighbouring samples plus the absolute log of their length ratio.
  for (int i = 0; i <= kBendSamples; ++i) {
    const double t = path.knot_spacing() * i / kBendSamples;
    path.eval_on_segment(segment, t, q, d1, d2);
    if (i > 0) {
      const double n0 = previous.norm(), n1 = d1.norm();
      if (n0 > 0.0 && n1 > 0.0) {
        const double cosine = std::clamp(previous.dot(d1) / (n0 * n1), -1.0, 1.0);
        bend += std::acos(cosine) + std::abs(std::log(n1 / n0));
      } else if (n0 != n1) {
        bend += M_PI / 2.0;
      }
    }
    previous = d1;
  }
  return bend;
}

Eigen::VectorXd grid_from_counts(const CubicSplinePath& path, const std::vector<int>& counts) {
  // Each segment contributes its start knot and its count - 1 interior points, and the final 1
  // gives total + 1 points.
  const int total = std::accumulate(counts.begin(), counts.end(), 0);
  Eigen::VectorXd grid(total + 1);
  int index = 0;
  for (int segment = 0; segment < path.num_segments(); ++segment) {
    const double start = path.knot(segment), end = path.knot(segment + 1);
    for (int i = 0; i < counts[static_cast<size_t>(segment)]; ++i)
      grid[index++] = start + (end - start) * i / counts[static_cast<size_t>(segment)];
  }
  grid[total] = 1.0;
  return grid;
}

}  // namespace

Eigen::VectorXd make_path_grid(const CubicSplinePath& path, int grid_points) {
  const int segments = path.num_segments();
  std::vector<double> bends(static_cast<size_t>(segments));
  for (int segment = 0; segment < segments; ++segment) bends[static_cast<size_t>(segment)] = segment_bend(path, segment);

  // A requested size becomes points - 1 intervals; an automatic grid starts from
  // kMinAutoGridPoints - 1.
  const int wanted = grid_points > 0 ? grid_points - 1 : kMinAutoGridPoints - 1;
  // At least one interval per segment, so requests below segments + 1 points get segments + 1
  // points.
  const int intervals = std::max(wanted, segments);
  std::vector<int> counts(static_cast<size_t>(segments), intervals / segments);
  std::vector<int> order(static_cast<size_t>(segments));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int l, int r) { return bends[static_cast<size_t>(l)] > bends[static_cast<size_t>(r)]; });
  // Leftover intervals go one each to the most bent segments; the stable sort gives ties to
  // earlier segments, e.g. 10 intervals over 3 segments give 3 each plus one to the segment that
  // bends most.
  for (int i = 0; i < intervals % segments; ++i) ++counts[static_cast<size_t>(order[static_cast<size_t>(i)])];

  if (grid_points <= 0) {
    for (int segment = 0; segment < segments; ++segment) {
      auto& count = counts[static_cast<size_t>(segment)];
      const int by_bend = static_cast<int>(std::ceil(bends[static_cast<size_t>(segment)] / kBendPerInterval));
      // The bend demand ceil(bend / 0.05) is held between the even share and four times it, e.g. a
      // share of 33 with bend 2.0 becomes 40.
      count = std::clamp(by_bend, count, kMaxRefinement * count);
    }
  }
  return grid_from_counts(path, counts);
}

}  // namespace plenix::bench::topp_reference
