#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "plenix/global_ik/frame_groups.hpp"
#include "plenix/global_ik/pose_polish.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::global_ik {

/// Whether a configuration may serve as a start (free of self-collision, say).
using StartTest = std::function<bool(const Eigen::VectorXd& q)>;

/// `count` starts: of `count * draws_per_start` rows of `draws`, those that pass `usable`, in
/// increasing pose error (`residual` at each row, evaluated in `data`); ties keep draw order.
/// Fewer rows than `count` when too few pass.
Eigen::MatrixXd rank_starts(const Eigen::MatrixXd& draws, long count, const PoseResidual& residual,
                            platform::rigid::Data& data, const StartTest& usable);

/// The coordinates of frame groups that earlier attempts reached, put into later starts.
class GroupSeeds {
 public:
  explicit GroupSeeds(std::vector<FrameGroup> groups);

  /// Keeps q for every group whose frames are all reached at q and that has no seed yet.
  void record(const Eigen::VectorXd& q, const std::vector<char>& reached);

  /// Puts the seeded groups' coordinates into `start`, each only when `usable` accepts the
  /// result. Once every group has a seed, the first start after the latest new seed takes them
  /// all; the others keep group `index % groups` as drawn, so that no two starts are the same.
  void seed(std::size_t index, Eigen::VectorXd& start, const StartTest& usable);

  const std::vector<FrameGroup>& groups() const { return groups_; }

 private:
  std::vector<FrameGroup> groups_;
  std::vector<std::optional<Eigen::VectorXd>> seeds_;
  bool combination_tried_ = false;
};

}  // namespace plenix::global_ik
