#include "plenix/platform/otg/profile.hpp"

#include <algorithm>
#include <cmath>

namespace plenix::platform::otg {

namespace {

// Time to go from rest to the velocity v (and, mirrored, from v back to rest).
double ramp_time(double v, double a, double j) {
  return v >= a * a / j ? v / a + a / j : 2.0 * std::sqrt(v / j);
}

// Peak velocity of a move over `distance` that lasts exactly `duration` (duration >= minimum).
// The distance vp * (duration - ramp_time(vp)) grows with vp wherever the cruise is non-negative,
// so the solution is unique: first with the acceleration limit reached, else without it.
double peak_velocity_for(double distance, double duration, double a, double j) {
  const double shifted = duration - a / j;
  const double discriminant = shifted * shifted - 4.0 * distance / a;
  if (discriminant >= 0.0) {
    const double vp = 0.5 * a * (shifted - std::sqrt(discriminant));
    if (vp >= a * a / j) return vp;
  }
  // Without an acceleration plateau: w = sqrt(vp / j) solves 2 w^3 - T w^2 + D / j = 0 on (0, T/3].
  const double T = duration;
  const double c = distance / j;
  const double cosine = std::clamp(1.0 - 54.0 * c / (T * T * T), -1.0, 1.0);
  double w = T / 6.0 + (T / 3.0) * std::cos(std::acos(cosine) / 3.0 - 2.0 * M_PI / 3.0);
  for (int i = 0; i < 3; ++i) {
    const double f = 2.0 * w * w * w - T * w * w + c;
    const double slope = 6.0 * w * w - 2.0 * T * w;
    if (slope >= 0.0) break;  // at the edge of the branch; the closed form is as good as it gets
    w -= f / slope;
  }
  return j * w * w;
}

}  // namespace

double Profile::min_duration(double distance, double max_velocity, double max_acceleration, double max_jerk) {
  const double v = max_velocity, a = max_acceleration, j = max_jerk;
  if (distance <= 0.0) return 0.0;
  const double ramp = ramp_time(v, a, j);
  if (distance >= v * ramp) return 2.0 * ramp + (distance - v * ramp) / v;
  const double vp_plateau = 0.5 * a * (-a / j + std::sqrt(a * a / (j * j) + 4.0 * distance / a));
  const double vp = vp_plateau >= a * a / j ? vp_plateau : std::cbrt(distance * distance * j / 4.0);
  return 2.0 * ramp_time(vp, a, j);
}

Profile Profile::rest_to_rest(double start, double target, double max_velocity, double max_acceleration,
                              double max_jerk, double duration) {
  const double a = max_acceleration, j = max_jerk;
  const double distance = std::abs(target - start);
  const double sign = target >= start ? 1.0 : -1.0;
  Profile profile;
  std::array<double, 7> times{};
  if (distance > 0.0) {
    const double vp = std::min(max_velocity, peak_velocity_for(distance, duration, a, j));
    const double t_jerk = std::min(a / j, std::sqrt(vp / j));
    const double a_peak = j * t_jerk;
    const double t_plateau = std::max(0.0, vp / a_peak - t_jerk);
    const double ramp = 2.0 * t_jerk + t_plateau;
    times = {t_jerk, t_plateau, t_jerk, std::max(0.0, duration - 2.0 * ramp), t_jerk, t_plateau, t_jerk};
    profile.jerk_ = {sign * j, 0.0, -sign * j, 0.0, -sign * j, 0.0, sign * j};
    profile.peak_velocity_ = vp;
    profile.peak_acceleration_ = a_peak;
  } else {
    times[3] = std::max(0.0, duration);
  }
  profile.target_ = target;
  profile.boundary_[0] = {start, 0.0, 0.0, 0.0};
  for (int k = 0; k < 7; ++k) {
    const double t = times[static_cast<size_t>(k)], jk = profile.jerk_[static_cast<size_t>(k)];
    const JointState& s = profile.boundary_[static_cast<size_t>(k)];
    profile.boundary_time_[static_cast<size_t>(k + 1)] = profile.boundary_time_[static_cast<size_t>(k)] + t;
    profile.boundary_[static_cast<size_t>(k + 1)] = {
        s.position + t * (s.velocity + t * (s.acceleration / 2.0 + t * jk / 6.0)),
        s.velocity + t * (s.acceleration + t * jk / 2.0), s.acceleration + t * jk, 0.0};
  }
  return profile;
}

JointState Profile::at_time(double t) const {
  if (t >= duration()) return {target_, 0.0, 0.0, 0.0};
  const double clamped = std::max(0.0, t);
  int k = 0;
  while (k < 6 && clamped >= boundary_time_[static_cast<size_t>(k + 1)]) ++k;
  const double tau = clamped - boundary_time_[static_cast<size_t>(k)];
  const JointState& s = boundary_[static_cast<size_t>(k)];
  const double jk = jerk_[static_cast<size_t>(k)];
  return {s.position + tau * (s.velocity + tau * (s.acceleration / 2.0 + tau * jk / 6.0)),
          s.velocity + tau * (s.acceleration + tau * jk / 2.0), s.acceleration + tau * jk, jk};
}

}  // namespace plenix::platform::otg
