/*
 * Holds each joint's current state, target state and limits for the trajectory generator, and
 * reports in text the first reason an input cannot be planned or is not supported. The constructor
 * sizes every vector to the joint count, with states zeroed and limits filled with NaN, so
 * invalid_reason rejects the limits until they are set. invalid_reason checks all sizes before any
 * entry, and unsupported_reason looks only at velocities and accelerations.
 */
#include "plenix/platform/otg/input_parameter.hpp"

#include <cmath>
#include <limits>
#include <sstream>

namespace plenix::platform::otg {

namespace {

// Seventeen significant digits keep distinct doubles distinct in the text; for example, 0.1 prints
// as 0.10000000000000001.
std::string describe(double value) {
  std::ostringstream out;
  out.precision(17);
  out << value;
  return out.str();
}

std::optional<std::string> wrong_size(const Eigen::VectorXd& values, const char* name, std::size_t dofs) {
  // Gives nothing when the sizes agree, or else a message such as "max_jerk has 3 entries,
  // expected 6".
  if (static_cast<std::size_t>(values.size()) == dofs) return std::nullopt;
  return std::string(name) + " has " + std::to_string(values.size()) + " entries, expected " + std::to_string(dofs);
}

}  // namespace

// max_acceleration and max_jerk copy max_velocity, which works only because max_velocity is
// declared before them.
InputParameter::InputParameter(std::size_t dofs)
    : degrees_of_freedom(dofs),
      current_position(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      current_velocity(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      current_acceleration(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      target_position(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      target_velocity(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      target_acceleration(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      max_velocity(Eigen::VectorXd::Constant(static_cast<Eigen::Index>(dofs), std::numeric_limits<double>::quiet_NaN())),
      max_acceleration(max_velocity),
      max_jerk(max_velocity) {}

bool InputParameter::operator==(const InputParameter& other) const {
  // Entries are compared with ==, so NaN never equals itself, and two freshly built inputs with
  // unset limits compare unequal. The size test comes first because the element-wise comparison
  // needs equal sizes.
  auto same = [](const Eigen::VectorXd& l, const Eigen::VectorXd& r) {
    return l.size() == r.size() && (l.array() == r.array()).all();
  };
  return degrees_of_freedom == other.degrees_of_freedom && same(current_position, other.current_position) &&
         same(current_velocity, other.current_velocity) && same(current_acceleration, other.current_acceleration) &&
         same(target_position, other.target_position) && same(target_velocity, other.target_velocity) &&
         same(target_acceleration, other.target_acceleration) && same(max_velocity, other.max_velocity) &&
         same(max_acceleration, other.max_acceleration) && same(max_jerk, other.max_jerk);
}

std::optional<std::string> InputParameter::invalid_reason() const {
  const std::pair<const Eigen::VectorXd*, const char*> fields[] = {
      {&current_position, "current_position"},   {&current_velocity, "current_velocity"},
      {&current_acceleration, "current_acceleration"}, {&target_position, "target_position"},
      {&target_velocity, "target_velocity"},     {&target_acceleration, "target_acceleration"},
      {&max_velocity, "max_velocity"},           {&max_acceleration, "max_acceleration"},
      {&max_jerk, "max_jerk"}};
  // Every size is checked before any entry, so the element loop below stays in bounds.
  for (const auto& [values, name] : fields)
    if (auto reason = wrong_size(*values, name, degrees_of_freedom)) return reason;
  for (const auto& [values, name] : fields) {
    // Limits are recognised by their address.
    const bool is_limit = values == &max_velocity || values == &max_acceleration || values == &max_jerk;
    for (Eigen::Index k = 0; k < values->size(); ++k) {
      const double value = (*values)[k];
      // For example, max_jerk[2] = 0 yields "max_jerk[2] is 0, must be positive and finite".
      if (!std::isfinite(value) || (is_limit && value <= 0.0))
        return std::string(name) + "[" + std::to_string(k) + "] is " + describe(value) + ", must be " +
               (is_limit ? "positive and finite" : "finite");
    }
  }
  return std::nullopt;
}

std::optional<std::string> InputParameter::unsupported_reason() const {
  const std::pair<const Eigen::VectorXd*, const char*> states[] = {{&current_velocity, "current_velocity"},
                                                                   {&current_acceleration, "current_acceleration"},
                                                                   {&target_velocity, "target_velocity"},
                                                                   {&target_acceleration, "target_acceleration"}};
  // Any nonzero entry is refused, including NaN because NaN != 0. A value of -0.0 passes because
  // it equals 0.0.
  for (const auto& [values, name] : states)
    for (Eigen::Index k = 0; k < values->size(); ++k)
      if ((*values)[k] != 0.0)
        return std::string("only motions from rest to rest are supported, but ") + name + "[" + std::to_string(k) +
               "] is " + describe((*values)[k]);
  return std::nullopt;
}

}  // namespace plenix::platform::otg
