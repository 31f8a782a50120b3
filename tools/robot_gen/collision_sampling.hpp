#pragma once

// Self-collision statistics of a robot's link pairs over random configurations, as a
// setup assistant gathers them to decide which pairs need no collision check.

#include <cstdint>
#include <string>
#include <vector>

#include "plenix/platform/urdf/urdf.hpp"
#include "tools/robot_gen/srdf_writer.hpp"

namespace plenix::tools::robot_gen {

struct SamplingOptions {
  int samples = 10000;
  std::uint64_t seed = 20261214;
};

/// Per pair of links with collision geometry (document order, first < second): whether it
/// collides at the all-zero configuration and in how many random configurations.
struct LinkPairStats {
  std::string link1;
  std::string link2;
  bool at_zero = false;
  int hits = 0;
};

/// Samples every movable joint uniformly within its limits.
std::vector<LinkPairStats> sample_link_collisions(const platform::urdf::Robot& robot, const SamplingOptions& options);

/// Pairs whose check is disabled: "Adjacent" (joined rigidly or by one joint), "Default"
/// (colliding at the all-zero configuration) and "Never" (no collision in any sample),
/// in that order, each in document order of the links.
std::vector<DisabledPair> disabled_pairs(const platform::urdf::Robot& robot, const SamplingOptions& options);

}  // namespace plenix::tools::robot_gen
