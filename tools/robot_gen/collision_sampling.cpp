/*
 * Counts, for each pair of links that has collision geometry, whether their shapes collide at the
 * model's neutral configuration and in how many seeded random configurations within the joint
 * limits. Each geometry pair is mapped onto its link pair, so one link pair scores at most one hit
 * per configuration however many of its shapes collide. disabled_pairs merges these counts with
 * adjacent_pairs to list the pairs whose check can be dropped.
 */
#include "tools/robot_gen/collision_sampling.hpp"

#include <map>
#include <random>
#include <set>
#include <utility>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "tools/robot_gen/collision_matrix.hpp"

namespace plenix::tools::robot_gen {
namespace {

namespace rigid = platform::rigid;
namespace urdf = platform::urdf;

// Uniform in [0, 1) from 53 random bits: the same stream on every platform.
double unit(std::mt19937_64& rng) { return double(rng() >> 11) * 0x1.0p-53; }

// Link of each geometry object: the name of its parent (BODY) frame.
std::vector<std::string> object_links(const rigid::Model& model, const rigid::GeometryModel& geometry) {
  std::vector<std::string> out;
  // parent_frame indexes model.frames, so entry i names the link of geometry object i.
  for (const auto& object : geometry.geometry_objects) out.push_back(model.frames[object.parent_frame].name);
  return out;
}

}  // namespace

std::vector<LinkPairStats> sample_link_collisions(const urdf::Robot& robot, const SamplingOptions& options) {
  const rigid::Model model = rigid::build_model(robot);
  rigid::Data data(model);
  rigid::GeometryModel geometry = rigid::build_geometry_model(model, robot);
  geometry.add_all_collision_pairs();
  rigid::GeometryData geometry_data(geometry);
  const auto links = object_links(model, geometry);

  // Link pairs in document order of the links with collision geometry.
  std::map<std::string, std::size_t> order;
  for (const auto& link : robot.links) {
    // The index is the map size before insertion, so the links get 0, 1, 2… in document order.
    if (!link.collisions.empty()) order.emplace(link.name, order.size());
  }
  std::vector<std::string> names(order.size());
  // The map iterates by name, so writing through the stored index restores document order.
  for (const auto& [name, index] : order) names[index] = name;
  std::vector<LinkPairStats> stats;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> stat_of;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t k = i + 1; k < names.size(); ++k) {
      // Only pairs with i < k get an entry, which is why geometry pairs are looked up with min and
      // max below.
      stat_of[{i, k}] = stats.size();
      stats.push_back({names[i], names[k], false, 0});
    }
  }
  // Each geometry pair counts towards its link pair.
  std::vector<std::size_t> pair_stat;
  for (const auto& pair : geometry.collision_pairs) {
    std::size_t a = order.at(links[pair.first]);
    std::size_t b = order.at(links[pair.second]);
    pair_stat.push_back(stat_of.at({std::min(a, b), std::max(a, b)}));
  }

  auto tally = [&](const Eigen::VectorXd& q, auto&& record) {
    rigid::compute_collisions(model, data, geometry, geometry_data, q, false);
    // A set counts each link pair once per configuration even when several of its shape pairs
    // collide.
    std::set<std::size_t> hit;
    for (std::size_t p = 0; p < geometry.npairs(); ++p) {
      if (geometry_data.collision_results[p].is_collision()) hit.insert(pair_stat[p]);
    }
    for (std::size_t s : hit) record(stats[s]);
  };

  tally(model.neutral(), [](LinkPairStats& s) { s.at_zero = true; });
  std::mt19937_64 rng(options.seed);
  Eigen::VectorXd q(model.nq());
  for (int s = 0; s < options.samples; ++s) {
    for (int j = 0; j < model.nq(); ++j) {
      const double lo = model.lower_position_limit[j];
      const double hi = model.upper_position_limit[j];
      // unit is in [0, 1), so q lies in [lo, hi); for example, lo -1, hi 1 and unit 0.75 give 0.5.
      q[j] = lo + (hi - lo) * unit(rng);
    }
    tally(q, [](LinkPairStats& stat) { ++stat.hits; });
  }
  return stats;
}

std::vector<DisabledPair> disabled_pairs(const urdf::Robot& robot, const SamplingOptions& options) {
  std::vector<DisabledPair> out = adjacent_pairs(robot);
  std::set<std::pair<std::string, std::string>> adjacent;
  for (const auto& p : out) adjacent.insert({p.link1, p.link2});

  const auto stats = sample_link_collisions(robot, options);
  for (const auto& s : stats) {
    // The two passes put every "Default" pair before every "Never" pair. A pair colliding at the
    // neutral configuration is never also listed as "Never".
    if (adjacent.count({s.link1, s.link2}) == 0 && s.at_zero) out.push_back({s.link1, s.link2, "Default"});
  }
  for (const auto& s : stats) {
    if (adjacent.count({s.link1, s.link2}) == 0 && !s.at_zero && s.hits == 0) {
      out.push_back({s.link1, s.link2, "Never"});
    }
  }
  return out;
}

}  // namespace plenix::tools::robot_gen
