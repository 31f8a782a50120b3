/*
 * Chooses start configurations for repeated solves: rank_starts keeps the usable draws with the
 * lowest pose residual, and GroupSeeds stores each frame group's first reaching configuration and
 * copies its coordinates into later starts. record must see attempt results before seed can use
 * them.
 */
#include "plenix/global_ik/start_schedule.hpp"

#include <algorithm>
#include <utility>

namespace plenix::global_ik {

Eigen::MatrixXd rank_starts(const Eigen::MatrixXd& draws, long count, const PoseResidual& residual,
                            platform::rigid::Data& data, const StartTest& usable) {
  std::vector<std::pair<double, Eigen::Index>> order;
  order.reserve(static_cast<std::size_t>(draws.rows()));
  Eigen::VectorXd r;
  for (Eigen::Index row = 0; row < draws.rows(); ++row) {
    // Every row of draws is scored, not only the first count; r is scratch space reused across
    // rows.
    order.emplace_back(residual.evaluate(data, draws.row(row).transpose(), r), row);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // A negative count gives no rows; conservativeResize trims unfilled rows when too few draws pass
  // usable.
  Eigen::MatrixXd starts(std::max(count, 0L), draws.cols());
  Eigen::Index kept = 0;
  for (const auto& [error, row] : order) {
    if (kept == starts.rows()) break;
    const Eigen::VectorXd q = draws.row(row).transpose();
    if (usable && !usable(q)) continue;
    starts.row(kept++) = q.transpose();
  }
  starts.conservativeResize(kept, draws.cols());
  return starts;
}

GroupSeeds::GroupSeeds(std::vector<FrameGroup> groups) : groups_(std::move(groups)), seeds_(groups_.size()) {}

void GroupSeeds::record(const Eigen::VectorXd& q, const std::vector<char>& reached) {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (seeds_[g]) continue;
    const auto& frames = groups_[g].frames;
    if (std::all_of(frames.begin(), frames.end(), [&](std::size_t f) { return f < reached.size() && reached[f]; })) {
      seeds_[g] = q;
      // A new seed lets the next seed call try the full combination again.
      combination_tried_ = false;
    }
  }
}

void GroupSeeds::seed(std::size_t index, Eigen::VectorXd& start, const StartTest& usable) {
  if (groups_.empty()) return;
  std::size_t fresh = groups_.size();
  if (std::all_of(seeds_.begin(), seeds_.end(), [](const auto& seed) { return seed.has_value(); })) {
    if (combination_tried_) {
      // For example, with 3 groups, index 4 leaves group 1 as drawn.
      fresh = index % groups_.size();
    } else {
      combination_tried_ = true;
    }
  }
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (!seeds_[g] || g == fresh) continue;
    Eigen::VectorXd seeded = start;
    for (Eigen::Index coordinate : groups_[g].coordinates) seeded(coordinate) = (*seeds_[g])(coordinate);
    // Groups apply in order onto the already seeded start, so each usable check sees the groups
    // accepted before it.
    if (!usable || usable(seeded)) start = std::move(seeded);
  }
}

}  // namespace plenix::global_ik
