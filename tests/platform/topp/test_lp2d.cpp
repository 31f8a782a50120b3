#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "plenix/platform/topp/lp2d.hpp"

namespace plenix::platform::topp {
namespace {

// Best objective value over all vertices of the feasible polygon (brute force).
std::optional<double> brute_force(const std::vector<HalfPlane>& rows, const Box2& box, const Eigen::Vector2d& c) {
  std::vector<HalfPlane> all = rows;
  all.push_back({1, 0, box.u_hi});
  all.push_back({-1, 0, -box.u_lo});
  all.push_back({0, 1, box.x_hi});
  all.push_back({0, -1, -box.x_lo});
  std::optional<double> best;
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) {
      const double det = all[i].a_u * all[j].a_x - all[i].a_x * all[j].a_u;
      if (std::abs(det) < 1e-12) continue;
      const double u = (all[i].b * all[j].a_x - all[i].a_x * all[j].b) / det;
      const double x = (all[i].a_u * all[j].b - all[i].b * all[j].a_u) / det;
      bool feasible = true;
      for (const auto& r : all) feasible = feasible && r.a_u * u + r.a_x * x <= r.b + 1e-9;
      if (feasible) best = std::max(best.value_or(-1e300), c.x() * u + c.y() * x);
    }
  }
  return best;
}

TEST(Lp2d, MatchesVertexEnumerationOnRandomProblems) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int feasible_cases = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<HalfPlane> rows;
    const int count = 2 + trial % 30;
    for (int k = 0; k < count; ++k)
      if (auto row = normalized_half_plane(unit(rng), unit(rng), 0.6 + 0.5 * unit(rng))) rows.push_back(*row);
    const Box2 box{-2.0, 2.0, -1.0, 3.0};
    const Eigen::Vector2d c(unit(rng), unit(rng));
    const auto expected = brute_force(rows, box, c);
    const auto got = solve_lp2d(rows, box, c, {1.0, 0.0}, 1e-12);
    ASSERT_EQ(expected.has_value(), got.has_value()) << "trial " << trial;
    if (!got) continue;
    ++feasible_cases;
    EXPECT_NEAR(c.dot(*got), *expected, 1e-8) << "trial " << trial;
    for (const auto& r : rows) EXPECT_LE(r.a_u * got->x() + r.a_x * got->y(), r.b + 1e-9);
  }
  EXPECT_GT(feasible_cases, 100);
}

TEST(Lp2d, ToleranceKeepsAnEqualityFeasible) {
  // x + 2u = 0 written as two opposite rows whose right-hand sides disagree by round-off.
  const auto up = *normalized_half_plane(2.0, 1.0, 1e-17);
  const auto down = *normalized_half_plane(-2.0, -1.0, 1e-17);
  const std::vector<HalfPlane> rows{up, down, *normalized_half_plane(-1.0, 0.0, 0.25)};
  const Box2 box{-10.0, 10.0, 0.0, 10.0};
  const auto top = solve_lp2d(rows, box, {0.0, 1.0}, {1.0, 0.0}, 1e-12);
  ASSERT_TRUE(top.has_value());
  EXPECT_NEAR(top->y(), 0.5, 1e-11);  // u = -0.25 -> x = 0.5
  const std::vector<HalfPlane> contradicting{*normalized_half_plane(0.0, 1.0, -1e-3)};
  EXPECT_FALSE(solve_lp2d(contradicting, box, {0.0, 1.0}, {1.0, 0.0}, 1e-12).has_value());
}

TEST(Lp2d, NearlyParallelRowsStillCrossTheLine) {
  // From a backward pass that failed on a 14-joint arm path: two acceleration rows of
  // different joints, both nearly u >= -52.36, whose normals differ by about 1e-12. Judged at
  // one point as if parallel, the second looked violated by 2e-12 and the stage infeasible.
  const std::vector<HalfPlane> rows{{0.020828813681835593, 0.99978305672811207, 5.4529834219060245},
                                    {-1.0, 3.8702374638418829e-12, 52.359999999980793},
                                    {-0.99999999999999989, 4.7969961336476782e-12, 52.359999999983955}};
  const Box2 box{-7499.9999999945248, 261.80000000007038, 0.0, 156.24999999988538};
  const auto top = solve_lp2d(rows, box, {0.0, 1.0}, {1.0, 0.0}, 1e-12);
  ASSERT_TRUE(top.has_value());
  EXPECT_NEAR(top->x(), -52.36, 1e-9);
  EXPECT_NEAR(top->y(), (rows[0].b - rows[0].a_u * -52.36) / rows[0].a_x, 1e-9);
  for (const auto& r : rows) EXPECT_LE(r.a_u * top->x() + r.a_x * top->y(), r.b + 1e-12);
}

}  // namespace
}  // namespace plenix::platform::topp
