#include "plenix/platform/topp/stage_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace plenix::platform::topp {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A row whose largest value over the stage's states stays below this share of its limit cannot
// bind and is left out.
constexpr double kUnboundRow = 1.0 - 1e-9;
// Round-off margins of the quick tests that all of a joint's velocity rows are left out and that
// a joint cannot lower a speed bound.
constexpr double kTopMargin = 1.0 + 1e-12;
constexpr double kNearerMargin = 1.0 + 1e-9;

// bound = min(bound, limit / square) for a positive square; the quotient is taken only where it
// may be the smaller (most joints are far from their limits), so the bound is the same.
void lower_bound(double& bound, double limit, double square) {
  if (square != 0.0 && limit <= bound * square * kNearerMargin) bound = std::min(bound, limit / square);
}

// Bernstein coefficients of q'^2 on a stage from those of q' (c0, c1, c2).
std::array<double, 5> squared_coefficients(double c0, double c1, double c2) {
  return {c0 * c0, c0 * c1, (c0 * c2 + 2.0 * c1 * c1) / 3.0, c1 * c2, c2 * c2};
}

// Velocity row m (1 to 4) of a stage: a_u u + a_x x <= v^2.
std::pair<double, double> velocity_row(const std::array<double, 5>& squared, int m, double delta) {
  const double w = m / 5.0;
  return {2.0 * delta * w * squared[m - 1], (1.0 - w) * squared[m] + w * squared[m - 1]};
}

// Lowers `nearest` to the distance of the line a_u u + a_x x = limit from the origin, as its
// normalised row has it.
void measure_row(double a_u, double a_x, double limit, double& nearest) {
  const double norm = std::sqrt(a_u * a_u + a_x * a_x);
  if (norm > 0.0 && std::isfinite(norm) && limit > 0.0) nearest = std::min(nearest, limit * (1.0 / norm));
}

}  // namespace

StageRows::StageRows(const Eigen::VectorXd& velocity_limits, const Eigen::VectorXd& acceleration_limits)
    : squared_velocity_(velocity_limits.array().square()),
      acceleration_(acceleration_limits),
      d1_(velocity_limits.size()),
      d2_(velocity_limits.size()),
      joints_(static_cast<size_t>(velocity_limits.size())),
      candidates_(static_cast<size_t>(7 * velocity_limits.size())),
      scratch_(static_cast<size_t>(10 * velocity_limits.size()) + 1) {}

double StageRows::append(const CubicSplinePath& path, int segment, double t, double delta, double& x_start,
                         double& x_end, std::vector<HalfPlane>& rows) {
  path.eval_d1_d2_on_segment(segment, t, d1_, d2_);
  const auto d = path.coeff_d(segment);
  const auto& v2 = squared_velocity_;
  const auto& acc = acceleration_;
  // On the stage, sigma in [0, 1]: q'(sigma) = a0 + a1 sigma + a2 sigma^2, q''(sigma) = b0 + b1 sigma.
  for (size_t k = 0; k < joints_.size(); ++k) {
    const auto j = static_cast<Eigen::Index>(k);
    Joint& joint = joints_[k];
    joint.a0 = d1_[j], joint.a1 = d2_[j] * delta, joint.a2 = 3.0 * d[j] * delta * delta;
    joint.moves = joint.a0 != 0.0 || joint.a1 != 0.0 || joint.a2 != 0.0;
    if (!joint.moves) continue;
    if (v2[j] == 0.0 || acc[j] == 0.0) blocked_ = true;
    joint.c1 = joint.a0 + 0.5 * joint.a1;
    joint.c2 = joint.a0 + joint.a1 + joint.a2;
    joint.top = std::max({joint.a0 * joint.a0, joint.c1 * joint.c1, joint.c2 * joint.c2});
    const double b0 = d2_[j], b1 = 6.0 * d[j] * delta;
    const double p1 = joint.a1 + 2.0 * delta * b0, p2 = joint.a2 + 2.0 * delta * b1;
    joint.ca[0] = joint.a0, joint.ca[1] = joint.a0 + 0.5 * p1, joint.ca[2] = joint.a0 + p1 + p2;
    joint.cb[0] = b0, joint.cb[1] = b0 + 0.5 * b1, joint.cb[2] = b0 + b1;
    if (!std::isfinite(v2[j])) continue;
    lower_bound(x_start, v2[j], joint.a0 * joint.a0);
    lower_bound(x_end, v2[j], joint.c2 * joint.c2);
  }
  // Every acceleration row of a joint whose A never vanishes bounds |u| for x_i up to x_start;
  // the tightest such bound, u_reach, shows the rows that cannot bind.
  double reach_num = kInf, reach_den = 1.0;  // u_reach as a quotient, divided once
  for (size_t k = 0; k < joints_.size(); ++k) {
    const auto j = static_cast<Eigen::Index>(k);
    const Joint& joint = joints_[k];
    if (!joint.moves || !std::isfinite(acc[j])) continue;
    const double weakest = std::min({std::abs(joint.ca[0]), std::abs(joint.ca[1]), std::abs(joint.ca[2])});
    const double num =
        acc[j] + std::max({std::abs(joint.cb[0]), std::abs(joint.cb[1]), std::abs(joint.cb[2])}) * x_start;
    const bool tighter = weakest > 0.0 && num * reach_den < reach_num * weakest;
    reach_num = tighter ? num : reach_num;
    reach_den = tighter ? weakest : reach_den;
  }
  const double u_reach = reach_num / reach_den;
  // Rows in joint order, velocity before acceleration. The ones that may bind are gathered first
  // by advancing the end over them (no branch per row), then normalised. No Bernstein
  // coefficient of q'^2 exceeds the largest square of those of q', so a "quiet" joint, far below
  // its velocity limit, has no velocity row.
  const double x_top = std::max(x_start, x_end);
  Candidate* kept = candidates_.data();
  for (size_t k = 0; k < joints_.size(); ++k) {
    const auto j = static_cast<Eigen::Index>(k);
    const Joint& joint = joints_[k];
    if (!joint.moves) continue;
    if (std::isfinite(v2[j]) && joint.top * kTopMargin * x_top > kUnboundRow * v2[j]) {
      const std::array<double, 5> squared = squared_coefficients(joint.a0, joint.c1, joint.c2);
      for (int m = 1; m < 5; ++m) {
        const auto [a_u, a_x] = velocity_row(squared, m, delta);
        const double w = m / 5.0;
        const double reach =
            (1.0 - w) * std::max(squared[m], 0.0) * x_start + w * std::max(squared[m - 1], 0.0) * x_end;
        *kept = {a_u, a_x, v2[j], 1};
        kept += reach <= kUnboundRow * v2[j] ? 0 : 1;
      }
    }
    if (!std::isfinite(acc[j])) continue;
    for (int m = 0; m < 3; ++m) {
      // A control point where A vanishes gives 0 * infinity when no row bounds u: it may bind.
      const double reach = std::abs(joint.ca[m]) * u_reach + std::abs(joint.cb[m]) * x_start;
      *kept = {joint.ca[m], joint.cb[m], acc[j], 2};
      kept += reach <= kUnboundRow * acc[j] ? 0 : 1;
    }
  }
  // Unit normals; a row without a direction is dropped, an acceleration row comes with its
  // mirror image.
  HalfPlane* out = scratch_.data();
  double nearest = kInf;
  for (const Candidate* c = candidates_.data(); c != kept; ++c) {
    const double norm = std::sqrt(c->a_u * c->a_u + c->a_x * c->a_x);
    const double inverse = 1.0 / norm;
    const HalfPlane row{c->a_u * inverse, c->a_x * inverse, c->limit * inverse};
    out[0] = row;
    out[1] = {-row.a_u, -row.a_x, row.b};
    const bool valid = norm != 0.0 && std::isfinite(norm);
    nearest = std::min(nearest, valid && row.b > 0.0 ? row.b : kInf);
    out += valid ? c->copies : 0;
  }
  rows.insert(rows.end(), scratch_.data(), out);
  if (nearest < kInf) return nearest;
  // No row may bind: the nearest of the lines left out still sizes the stage's round-off.
  for (size_t k = 0; k < joints_.size(); ++k) {
    const auto j = static_cast<Eigen::Index>(k);
    const Joint& joint = joints_[k];
    if (!joint.moves) continue;
    if (std::isfinite(v2[j])) {
      const std::array<double, 5> squared = squared_coefficients(joint.a0, joint.c1, joint.c2);
      for (int m = 1; m < 5; ++m) {
        const auto [a_u, a_x] = velocity_row(squared, m, delta);
        measure_row(a_u, a_x, v2[j], nearest);
      }
    }
    if (!std::isfinite(acc[j])) continue;
    for (int m = 0; m < 3; ++m) measure_row(joint.ca[m], joint.cb[m], acc[j], nearest);
  }
  return nearest;
}

}  // namespace plenix::platform::topp
