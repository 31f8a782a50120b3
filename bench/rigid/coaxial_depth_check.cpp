// Depth of a micrometre cylinder on a link-sized cylinder's axis (tests/support/shape_bounds.hpp,
// coaxial_placement), where every side direction is nearly as deep, against its exact value,
// with the large cylinder first and second. Prints how many placements come out short or
// deep by more than 1e-6 m and 1e-9 m and the worst of each, and those whose normal or witness
// points are wrong (tests/support/shape_bounds.hpp, check); exits with 1 when any is off by
// more than 1e-6 m or wrong.
//
//   rigid_coaxial_depth_check [placements, 20000] [seed, 1]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "tests/support/shape_bounds.hpp"

namespace sb = shape_bounds;

int main(int argc, char** argv) {
  const int placements = argc > 1 ? std::atoi(argv[1]) : 20000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  std::mt19937 rng(seed);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  int short_micro = 0, short_nano = 0, deep_micro = 0, deep_nano = 0, wrong = 0;
  std::string first_wrong;
  double worst_short = 0.0, worst_deep = 0.0, slowest = 0.0;
  for (int i = 0; i < placements; ++i) {
    const sb::Coaxial c = sb::coaxial_placement(rng);
    double most_short = 0.0, most_deep = 0.0;
    bool wrong_here = false;
    for (const bool swap : {false, true}) {
      const sb::Shape& first = swap ? c.small : c.large;
      const sb::Shape& second = swap ? c.large : c.small;
      const auto start = std::chrono::steady_clock::now();
      const sb::EngineAnswer answer = sb::ask_engine(first, second);
      slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      const double distance = answer.distance.min_distance;
      // The normal and witness points only: the distance is measured against its exact value.
      const std::string problem =
          sb::check(first, second, {-kInfinity, kInfinity}, answer, sb::tolerance(first, second));
      if (!problem.empty() && first_wrong.empty()) first_wrong = "#" + std::to_string(i) + ": " + problem;
      wrong_here = wrong_here || !problem.empty();
      most_short = std::max(most_short, distance - c.exact);  // less depth than there is
      most_deep = std::max(most_deep, c.exact - distance);
    }
    short_micro += most_short > 1e-6;
    short_nano += most_short > 1e-9;
    deep_micro += most_deep > 1e-6;
    deep_nano += most_deep > 1e-9;
    wrong += wrong_here;
    worst_short = std::max(worst_short, most_short);
    worst_deep = std::max(worst_deep, most_deep);
  }
  std::printf("%d coaxial placements (each in both orders), seed %u\n", placements, seed);
  std::printf("  depth short by more than 1e-6 m: %d, by more than 1e-9 m: %d, worst %.3g m\n", short_micro,
              short_nano, worst_short);
  std::printf("  depth beyond by more than 1e-6 m: %d, by more than 1e-9 m: %d, worst %.3g m\n", deep_micro, deep_nano,
              worst_deep);
  std::printf("  normal or witness points wrong: %d%s%s\n", wrong, first_wrong.empty() ? "" : ", first ",
              first_wrong.c_str());
  std::printf("  slowest query %.3g ms\n", 1e3 * slowest);
  return short_micro == 0 && deep_micro == 0 && wrong == 0 ? 0 : 1;
}
