/*
 * Keeps one process-wide Mersenne Twister, seeded from random_device unless seed_random reseeds
 * it. Every draw takes the generator's mutex, so concurrent callers share one sequence.
 */
#include "plenix/core/random.hpp"

#include <mutex>
#include <random>

namespace plenix {
namespace {

struct Generator {
  std::mutex mutex;
  std::mt19937_64 engine{std::random_device{}()};
};

Generator& generator() {
  static Generator instance;
  return instance;
}

double draw(std::mt19937_64& engine, double low, double high) {
  const double u = std::generate_canonical<double, 53>(engine);
  const double value = low + u * (high - low);
  // low + u*(high-low) can round up to exactly high; returning low in that case keeps every result
  // below high.
  return value < high ? value : low;  // keep the interval half-open under round-off
}

}  // namespace

void seed_random(std::uint64_t seed) {
  std::lock_guard lock(generator().mutex);
  generator().engine.seed(seed);
}

double uniform_random(double low, double high) {
  std::lock_guard lock(generator().mutex);
  return draw(generator().engine, low, high);
}

double normal_random(double mean, double stddev) {
  // A zero deviation returns the mean without using the engine, so the shared sequence does not
  // advance.
  if (stddev == 0.0) return mean;
  std::normal_distribution<double> normal(mean, stddev);
  std::lock_guard lock(generator().mutex);
  return normal(generator().engine);
}

Eigen::VectorXd uniform_random(const Eigen::Ref<const Eigen::VectorXd>& low,
                               const Eigen::Ref<const Eigen::VectorXd>& high) {
  Eigen::VectorXd out(low.size());
  std::lock_guard lock(generator().mutex);
  // The lock is held for the whole vector, so its draws are consecutive even with concurrent
  // callers. high must have at least low.size() entries.
  for (Eigen::Index i = 0; i < low.size(); ++i) out[i] = draw(generator().engine, low[i], high[i]);
  return out;
}

}  // namespace plenix
