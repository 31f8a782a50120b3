// Hot paths of the kinematics and collision engine on a two-arm model and a full robot,
// and the signed distance of every pair of shape kinds.
//
// BM_FrameJacobianAgainstZeroing times one LOCAL frame Jacobian of "L_ee" against the
// earlier whole-matrix-zeroing version, interleaved in short blocks so that both see the
// same machine load, and reports the medians over rounds of the times and of the ratios
// new / earlier, for both column modes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/reduced_model.hpp"
#include "plenix/platform/rigid/srdf.hpp"
#include "plenix/platform/rigid/urdf_geometry.hpp"
#include "tests/support/shape_bounds.hpp"
#include "zeroing_frame_jacobian.hpp"

namespace rigid = plenix::platform::rigid;

namespace {

// These are path prefixes without an extension: load appends the URDF and SRDF suffixes.
const std::string kRoot = PLENIX_SOURCE_DIR;
const std::string kFixture = kRoot + "/tests/fixtures/two_arm_torso";
const std::string kK7m2 = kRoot + "/data/robots/humanoid/orun_1/orun_1_k7m2/orun_1_k7m2";

// Holds the models, the configuration that every benchmark times, and the index of frame "L_ee"
// for the Jacobian benchmarks.
struct Setup {
  rigid::Models models;
  Eigen::VectorXd q;
  rigid::FrameIndex ee = 0;
};

// Returns null when the URDF is missing, so the benchmark is skipped instead of failing. The order
// matters: reduce first, then add all pairs over the reduced geometry, then drop the pairs named
// by base.srdf.
std::unique_ptr<Setup> load(const std::string& base, const std::vector<std::string>& lock) {
  // The k7m2 robot loads its collision-spheres URDF, and the fixture loads base.urdf. Both read
  // base.srdf.
  const std::string urdf = base + (base == kK7m2 ? "_collision_spheres.urdf" : ".urdf");
  if (!std::filesystem::exists(urdf)) return nullptr;
  auto setup = std::make_unique<Setup>();
  setup->models = rigid::build_models_from_urdf(urdf);
  if (!lock.empty()) {
    std::vector<rigid::JointIndex> ids;
    for (const std::string& name : lock) ids.push_back(setup->models.model.get_joint_id(name));
    // Locked joints are frozen at the full model's neutral configuration.
    setup->models = rigid::build_reduced_model(setup->models.model, setup->models.geometry_model, ids,
                                               setup->models.model.neutral());
  }
  setup->models.geometry_model.add_all_collision_pairs();
  rigid::remove_collision_pairs(setup->models.model, setup->models.geometry_model, base + ".srdf");
  setup->q = setup->models.model.neutral();
  for (const char* name : {"L_j4", "R_j4", "L_arm_j4", "R_arm_j4"}) {
    const rigid::JointIndex j = setup->models.model.get_joint_id(name);
    // The check skips any name whose index is not below njoints, so only the j4 joints the model
    // actually has are set to -0.5 at their first q entry.
    if (j < setup->models.model.njoints()) setup->q(setup->models.model.joints[j].idx_q) = -0.5;
  }
  setup->ee = setup->models.model.get_frame_id("L_ee");
  return setup;
}

// Joints of the k7m2 robot that its 17-joint reduction (torso and arms) locks.
std::vector<std::string> k7m2_locked() {
  // Lists 6 wheel joints and 3 head joints, plus 8 finger joints and 3 th joints (numbered 0 to 2)
  // per side. That makes 31 in all, leaving 17 of the 48.
  std::vector<std::string> names;
  for (const char* side : {"B", "L", "R"}) {
    for (int j = 1; j <= 2; ++j) names.push_back(std::string(side) + "_wheel_j" + std::to_string(j));
  }
  for (int j = 1; j <= 3; ++j) names.push_back("head_j" + std::to_string(j));
  for (const char* side : {"L", "R"}) {
    for (const char* finger : {"ff", "mf", "rf", "lf"}) {
      for (int j = 1; j <= 2; ++j) names.push_back(std::string(side) + "_" + finger + "_j" + std::to_string(j));
    }
    for (int j = 0; j <= 2; ++j) names.push_back(std::string(side) + "_th_j" + std::to_string(j));
  }
  return names;
}

// Models by benchmark argument: 0 two arms on a torso (17 joints), 1 the same with
// the torso locked (14 joints), 2 the full k7m2 robot (48 joints), 3 its torso and
// arms (17 joints).
const Setup* model_for(int which) {
  // Each model is loaded once per process and shared by every benchmark with the same argument. A
  // missing description, or an argument outside 0 to 3, is cached as null, so the file check also
  // runs only once.
  static std::map<int, std::unique_ptr<Setup>> cache;
  auto it = cache.find(which);
  if (it == cache.end()) {
    std::unique_ptr<Setup> setup;
    if (which == 0) setup = load(kFixture, {});
    if (which == 1) setup = load(kFixture, {"torso_j1", "torso_j2", "torso_j3"});
    if (which == 2) setup = load(kK7m2, {});
    if (which == 3) setup = load(kK7m2, k7m2_locked());
    it = cache.emplace(which, std::move(setup)).first;
  }
  return it->second.get();
}

// Indexed by state.range(0) and must follow model_for's numbering. It is only read after prepare
// has ruled out a null setup.
const char* const kLabels[] = {"two_arm_torso_17", "two_arm_14", "k7m2_full", "k7m2_torso_arms_17"};

// Marks the run as skipped and returns null when there is no model, so callers must return at
// once. Otherwise it labels the run and records the model sizes as counters.
const Setup* prepare(benchmark::State& state) {
  const Setup* setup = model_for(static_cast<int>(state.range(0)));
  if (setup == nullptr) {
    state.SkipWithError("robot description not found");
    return nullptr;
  }
  state.SetLabel(kLabels[state.range(0)]);
  state.counters["nq"] = setup->models.model.nq();
  state.counters["frames"] = static_cast<double>(setup->models.model.nframes());
  state.counters["pairs"] = static_cast<double>(setup->models.geometry_model.npairs());
  return setup;
}

void BM_FramesForwardKinematics(benchmark::State& state) {
  const Setup* s = prepare(state);
  if (s == nullptr) return;
  // Data is built once outside the loop, so only the kinematics is timed.
  rigid::Data data(s->models.model);
  for (auto _ : state) {
    rigid::frames_forward_kinematics(s->models.model, data, s->q);
    benchmark::DoNotOptimize(data.oMf.back());
  }
}

void BM_FrameJacobian(benchmark::State& state) {
  const Setup* s = prepare(state);
  if (s == nullptr) return;
  rigid::Data data(s->models.model);
  // J is allocated once outside the loop, so the timing excludes allocation.
  Eigen::MatrixXd J(6, s->models.model.nv());
  for (auto _ : state) {
    rigid::compute_frame_jacobian(s->models.model, data, s->q, s->ee, rigid::ReferenceFrame::LOCAL, J);
    benchmark::DoNotOptimize(J.data());
  }
}

void BM_FrameJacobianSupportColumns(benchmark::State& state) {
  const Setup* s = prepare(state);
  if (s == nullptr) return;
  rigid::Data data(s->models.model);
  // J is zeroed once before timing, so any column the call leaves untouched holds zero rather than
  // uninitialised values.
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(6, s->models.model.nv());
  for (auto _ : state) {
    rigid::compute_frame_jacobian(s->models.model, data, s->q, s->ee, rigid::ReferenceFrame::LOCAL, J,
                                  rigid::JacobianColumns::SUPPORT);
    benchmark::DoNotOptimize(J.data());
  }
}

// Each benchmark iteration runs three blocks of 32 calls, so its own reported time covers all
// three. The results are in the counters.
void BM_FrameJacobianAgainstZeroing(benchmark::State& state) {
  const Setup* s = prepare(state);
  if (s == nullptr) return;
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 32;
  const rigid::Model& model = s->models.model;
  rigid::Data data(model);
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(6, model.nv());
  // Returns the mean nanoseconds per call over one block. Example: a block that takes 6400 ns
  // gives 200 ns.
  auto time_block = [&](auto&& call) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) {
      call();
      benchmark::DoNotOptimize(J.data());
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kBlock;
  };
  // Per round: one block of each, in turn; the medians over rounds resist bursts of load.
  std::vector<double> earlier, all, support, all_ratio, support_ratio;
  for (auto _ : state) {
    // All three callers share data and J, so each starts from the state the previous call left
    // behind.
    earlier.push_back(time_block([&] { zeroing::compute_local_frame_jacobian(model, data, s->q, s->ee, J); }));
    all.push_back(time_block(
        [&] { rigid::compute_frame_jacobian(model, data, s->q, s->ee, rigid::ReferenceFrame::LOCAL, J); }));
    support.push_back(time_block([&] {
      rigid::compute_frame_jacobian(model, data, s->q, s->ee, rigid::ReferenceFrame::LOCAL, J,
                                    rigid::JacobianColumns::SUPPORT);
    }));
    // Both ratios use blocks from the same round, so a burst of load mostly hits the numerator and
    // the denominator alike. Example: 150 ns / 200 ns gives 0.75.
    all_ratio.push_back(all.back() / earlier.back());
    support_ratio.push_back(support.back() / earlier.back());
  }
  // Takes its vector by value because nth_element reorders it. For an even count it returns the
  // upper middle value: with 4 rounds, index 2.
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["earlier_ns"] = median(earlier);
  state.counters["all_ns"] = median(all);
  state.counters["support_ns"] = median(support);
  state.counters["all_ratio"] = median(all_ratio);
  state.counters["support_ratio"] = median(support_ratio);
}

void BM_SelfCollisionAllPairs(benchmark::State& state) {
  const Setup* s = prepare(state);
  if (s == nullptr) return;
  rigid::Data data(s->models.model);
  // Geometry data is built once, so the loop times only the collision queries on the fixed
  // configuration.
  rigid::GeometryData gd(s->models.geometry_model);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rigid::compute_collisions(s->models.model, data, s->models.geometry_model, gd, s->q, false));
  }
}

void BM_DistancesAllPairs(benchmark::State& state) {
  const Setup* s = prepare(state);
  if (s == nullptr) return;
  rigid::Data data(s->models.model);
  rigid::GeometryData gd(s->models.geometry_model);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rigid::compute_distances(s->models.model, data, s->models.geometry_model, gd, s->q));
  }
}

// A mesh obstacle's hull (N points on a 0.2 m ball, seeded) against a 5 cm sphere at 16
// placements around it, from 10 cm apart to 3 cm deep.
void BM_HullSphereDistance(benchmark::State& state) {
  // Both the points and the placements come from the one seeded generator, so every run times the
  // same hull and positions.
  std::mt19937 rng(7);
  std::normal_distribution<double> normal;
  auto points = std::make_shared<std::vector<Eigen::Vector3d>>();
  for (int i = 0; i < state.range(0); ++i) {
    points->push_back(0.2 * Eigen::Vector3d(normal(rng), normal(rng), normal(rng)).normalized());
  }
  rigid::GeometryModel g;
  g.add_geometry_object(rigid::GeometryObject("hull", 0, 0, rigid::SE3(), rigid::Convex{points}));
  g.add_geometry_object(rigid::GeometryObject("sphere", 1, 0, rigid::SE3(), rigid::Sphere{0.05}));
  g.add_collision_pair({0, 1});
  rigid::GeometryData gd(g);
  std::vector<rigid::SE3> placements;
  for (int k = 0; k < 16; ++k) {
    const Eigen::Vector3d direction = Eigen::Vector3d(normal(rng), normal(rng), normal(rng)).normalized();
    placements.emplace_back(Eigen::Matrix3d::Identity(), (0.22 + 0.08 * (k % 4) / 3.0 - 0.05) * direction);
  }
  std::size_t k = 0;
  for (auto _ : state) {
    // The hull stays at identity while the sphere cycles through the 16 placements, one per
    // iteration.
    gd.oMg = {rigid::SE3(), placements[k++ % placements.size()]};
    // Index 0 refers to the model's only collision pair.
    benchmark::DoNotOptimize(rigid::compute_distance(g, gd, 0).min_distance);
  }
  state.counters["vertices"] = static_cast<double>(state.range(0));
}

// A mesh obstacle's hull (N points on a 4 cm ball, seeded) deep in a cylinder of radius
// 0.125 m and length 0.5 m, its centre 1e-7 to 1e-5 m off the axis at 8 seeded placements:
// every side direction is nearly as deep, and the polytope runs out of steps (on all but one
// placement of the smaller hull), so the search over directions follows.
void BM_HullNearCylinderAxisDepth(benchmark::State& state) {
  std::mt19937 rng(11);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto points = std::make_shared<std::vector<Eigen::Vector3d>>();
  for (int i = 0; i < state.range(0); ++i) {
    points->push_back(0.04 * Eigen::Vector3d(normal(rng), normal(rng), normal(rng)).normalized());
  }
  rigid::GeometryModel g;
  g.add_geometry_object(rigid::GeometryObject("cylinder", 0, 0, rigid::SE3(), rigid::Cylinder{0.125, 0.5}));
  g.add_geometry_object(rigid::GeometryObject("hull", 1, 0, rigid::SE3(), rigid::Convex{points}));
  g.add_collision_pair({0, 1});
  rigid::GeometryData gd(g);
  std::vector<std::array<rigid::SE3, 2>> placements;
  for (int k = 0; k < 8; ++k) {
    const Eigen::Matrix3d turn = shape_bounds::random_rotation(rng);
    // off is log-uniform between 1e-7 and 1e-5 m: u = 0.5 gives 1e-6. The axial coordinate is
    // uniform in ±0.1 m.
    const double off = std::pow(10.0, -7.0 + 2.0 * u(rng)), angle = 2.0 * M_PI * u(rng);
    const Eigen::Vector3d local(off * std::cos(angle), off * std::sin(angle), 0.1 * (2.0 * u(rng) - 1.0));
    // The offset is rotated by the cylinder's own turn, so local's first two coordinates keep it
    // exactly off from the axis, whatever the rotation.
    placements.push_back({rigid::SE3(turn, Eigen::Vector3d::Zero()), rigid::SE3(shape_bounds::random_rotation(rng), turn * local)});
  }
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& [cylinder, hull] = placements[k++ % placements.size()];
    gd.oMg = {cylinder, hull};
    benchmark::DoNotOptimize(rigid::compute_distance(g, gd, 0).min_distance);
  }
  state.counters["vertices"] = static_cast<double>(state.range(0));
}

// One unordered pair of shape kinds (argument 0 to 14) at 64 seeded placements of every
// family (random, touching, near, deep, thin, large, near-parallel), one object pair each.
struct ShapePairs {
  // label names the two kinds as "first-second", taken from kind_name.
  std::string label;
  rigid::GeometryModel model;
  // Entry p holds the placements of objects 2p and 2p+1.
  std::vector<std::array<rigid::SE3, 2>> placements;
};

// Maps which to the which-th unordered kind pair (i ≤ j) in row order. With five kinds K0..K4, 4
// is K0-K4 and 5 is K1-K1. A which past the last pair leaves both kinds as Sphere.
const ShapePairs& shape_pairs(int which) {
  static std::map<int, ShapePairs> cache;
  auto it = cache.find(which);
  if (it != cache.end()) return it->second;
  namespace sb = shape_bounds;
  int k = 0;
  sb::Kind ka = sb::Kind::Sphere, kb = sb::Kind::Sphere;
  for (std::size_t i = 0; i < sb::kKinds.size(); ++i) {
    for (std::size_t j = i; j < sb::kKinds.size(); ++j) {
      if (k++ == which) {
        ka = sb::kKinds[i];
        kb = sb::kKinds[j];
      }
    }
  }
  ShapePairs pairs;
  pairs.label = std::string(sb::kind_name(ka)) + "-" + sb::kind_name(kb);
  // The seed 1 + which gives each kind pair its own fixed placements.
  std::mt19937 rng(static_cast<unsigned>(1 + which));
  for (int p = 0; p < 64; ++p) {
    // Families are taken in turn by p modulo their count, so they share the 64 placements almost
    // evenly.
    const auto [a, b] = sb::placement(ka, kb, sb::kFamilies[static_cast<std::size_t>(p) % sb::kFamilies.size()], rng);
    const std::string n = std::to_string(p);
    // Objects are created at identity. The real placements go into GeometryData.oMg, at indices 2p
    // and 2p+1, in shape_pair_rounds.
    pairs.model.add_geometry_object(rigid::GeometryObject("a" + n, 0, 0, rigid::SE3(), a.engine_shape()));
    pairs.model.add_geometry_object(rigid::GeometryObject("b" + n, 1, 0, rigid::SE3(), b.engine_shape()));
    pairs.model.add_collision_pair({static_cast<rigid::GeometryIndex>(2 * p), static_cast<rigid::GeometryIndex>(2 * p + 1)});
    pairs.placements.push_back({a.placement(), b.placement()});
  }
  // References into a std::map stay valid through later inserts, so the returned reference
  // outlives other cached pairs.
  return cache.emplace(which, std::move(pairs)).first->second;
}

// Time per pair: distance (with depth) or collision test (margin 0), all 64 placements a round.
template <bool kDistance>
void shape_pair_rounds(benchmark::State& state) {
  const ShapePairs& pairs = shape_pairs(static_cast<int>(state.range(0)));
  rigid::GeometryData gd(pairs.model);
  // Placements are written before the loop, so only the queries are timed.
  for (std::size_t p = 0; p < pairs.placements.size(); ++p) {
    gd.oMg[2 * p] = pairs.placements[p][0];
    gd.oMg[2 * p + 1] = pairs.placements[p][1];
  }
  for (auto _ : state) {
    if constexpr (kDistance) {
      benchmark::DoNotOptimize(rigid::compute_distances(pairs.model, gd));
    } else {
      benchmark::DoNotOptimize(rigid::compute_collisions(pairs.model, gd, false));
    }
  }
  state.SetLabel(pairs.label);
  // Counting 64 items per iteration makes the reported rate per pair rather than per round.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs.placements.size()));
}

void BM_ShapePairDistance(benchmark::State& state) { shape_pair_rounds<true>(state); }
void BM_ShapePairCollision(benchmark::State& state) { shape_pair_rounds<false>(state); }

}  // namespace

BENCHMARK(BM_ShapePairDistance)->DenseRange(0, 14);
BENCHMARK(BM_ShapePairCollision)->DenseRange(0, 14);
BENCHMARK(BM_HullSphereDistance)->Arg(8)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HullNearCylinderAxisDepth)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesForwardKinematics)->DenseRange(0, 3);
BENCHMARK(BM_FrameJacobian)->DenseRange(0, 3);
BENCHMARK(BM_FrameJacobianSupportColumns)->DenseRange(0, 3);
BENCHMARK(BM_FrameJacobianAgainstZeroing)->DenseRange(0, 3);
// Only arguments 0 to 2 are registered for the all-pairs collision and distance runs.
BENCHMARK(BM_SelfCollisionAllPairs)->DenseRange(0, 2);
BENCHMARK(BM_DistancesAllPairs)->DenseRange(0, 2);
