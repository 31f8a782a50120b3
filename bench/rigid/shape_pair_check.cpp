// Long run of the signed-distance engine: every unordered pair of shape kinds at seeded
// placements of every family (random, touching, near, deep, thin, large, near-parallel,
// near-axis), in both orders, against the bounds of tests/support/shape_bounds.hpp, which
// are worked out without the engine. Prints one line per pair with the worst stray beyond
// the bounds and the most depth reported beyond them (relative to the pair's size), and the
// first placements found outside the bounds in full; exits with 1 when there are any.
//
//   rigid_shape_pair_check [placements per pair, 20000] [seed, 1] [threads, all cores]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shape_bounds.hpp"

namespace sb = shape_bounds;

namespace {

struct PairReport {
  sb::Kind a = sb::Kind::Sphere, b = sb::Kind::Sphere;
  int placements = 0, apart = 0, overlapping = 0, outside = 0;
  double worst_excess = 0.0;  // the largest stray beyond a bound, in units of the tolerance
  double worst_depth = 0.0;   // the most distance below the lower bound, over the pair's size
  double seconds = 0.0;
  std::vector<std::string> examples;
};

// How far the answer strays beyond the bounds, in tolerances (0 when within).
double excess(const sb::Shape& a, const sb::Shape& b, const sb::Bounds& bounds, const sb::EngineAnswer& answer,
              double tolerance) {
  const sb::rigid::DistanceResult& d = answer.distance;
  double over = std::max({bounds.lower - d.min_distance, d.min_distance - bounds.upper,
                          (d.nearest_points[1] - d.nearest_points[0] - d.min_distance * d.normal).norm(),
                          -a.inside(d.nearest_points[0]), -b.inside(d.nearest_points[1])});
  return std::max(0.0, over / tolerance);
}

void run_pair(PairReport& report, int placements, unsigned seed) {
  const auto start = std::chrono::steady_clock::now();
  std::seed_seq sequence{seed, static_cast<unsigned>(report.a), static_cast<unsigned>(report.b)};
  std::mt19937 rng(sequence);
  for (int i = 0; i < placements; ++i) {
    const sb::Family family = sb::kFamilies[static_cast<std::size_t>(i) % sb::kFamilies.size()];
    const auto [a, b] = sb::placement(report.a, report.b, family, rng);
    const sb::Bounds bounds = sb::bounds(a, b);
    const double tolerance = sb::tolerance(a, b);
    ++report.placements;
    report.apart += bounds.lower > 0.0;
    report.overlapping += bounds.upper < 0.0;
    bool outside = false;
    for (const bool swap : {false, true}) {
      const sb::Shape& first = swap ? b : a;
      const sb::Shape& second = swap ? a : b;
      const sb::Bounds ordered{bounds.lower, bounds.upper, swap ? Eigen::Vector3d(-bounds.normal) : bounds.normal};
      const sb::EngineAnswer answer = sb::ask_engine(first, second, sb::decided_margins(bounds));
      const std::string problem = sb::check(first, second, ordered, answer, tolerance);
      report.worst_excess = std::max(report.worst_excess, excess(first, second, ordered, answer, tolerance));
      report.worst_depth = std::max(report.worst_depth, (bounds.lower - answer.distance.min_distance) /
                                                            (a.extent() + b.extent()));
      if (problem.empty()) continue;
      outside = true;
      if (report.examples.size() < 5) {
        report.examples.push_back(std::string(sb::family_name(family)) + " #" + std::to_string(i) + ": " + problem +
                                  "\n      bounds [" + std::to_string(bounds.lower) + ", " +
                                  std::to_string(bounds.upper) + "]\n      first:  " + sb::describe(first) +
                                  "\n      second: " + sb::describe(second));
      }
    }
    report.outside += outside;
  }
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int placements = argc > 1 ? std::atoi(argv[1]) : 20000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  const unsigned threads =
      argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : std::max(1u, std::thread::hardware_concurrency());
  std::vector<PairReport> reports;
  for (std::size_t i = 0; i < sb::kKinds.size(); ++i) {
    for (std::size_t j = i; j < sb::kKinds.size(); ++j) reports.push_back({sb::kKinds[i], sb::kKinds[j]});
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::min<std::size_t>(threads, reports.size()); ++t) {
    workers.emplace_back([&] {
      for (std::size_t k; (k = next++) < reports.size();) run_pair(reports[k], placements, seed);
    });
  }
  for (std::thread& w : workers) w.join();

  std::printf("%-18s %10s %8s %11s %8s %14s %16s %9s\n", "pair", "placements", "apart", "overlapping", "outside",
              "worst/tol", "depth excess", "seconds");
  int total = 0, outside = 0;
  double worst_depth = 0.0;
  for (const PairReport& r : reports) {
    const std::string name = std::string(sb::kind_name(r.a)) + "-" + sb::kind_name(r.b);
    std::printf("%-18s %10d %8d %11d %8d %14.3g %16.3g %9.1f\n", name.c_str(), r.placements, r.apart,
                r.overlapping, r.outside, r.worst_excess, r.worst_depth, r.seconds);
    total += r.placements;
    outside += r.outside;
    worst_depth = std::max(worst_depth, r.worst_depth);
  }
  std::printf("%d placements (each in both orders), %d outside the bounds; most depth beyond the bounds %.3g of the "
              "pair's size (sum of extents)\n",
              total, outside, worst_depth);
  for (const PairReport& r : reports) {
    for (const std::string& e : r.examples) std::printf("  %s-%s %s\n", sb::kind_name(r.a), sb::kind_name(r.b), e.c_str());
  }
  return outside == 0 ? 0 : 1;
}
