/*
 * Renders an IK configuration as a single constructor-like line of text. Fields collects
 * "name=value" strings in the order they are added; ik_config_text picks a branch by the record's
 * dynamic type, adds that type's fields after solver_name and target_frames, and wraps the joined
 * fields as "Type(...)". The global pink branch recurses for its nested local record. Numbers go
 * through format_number, booleans print as True or False, and text values are single-quoted.
 */
#include "plenix/manager/ik_config_text.hpp"

#include <vector>

#include "plenix/core/text.hpp"

namespace plenix::manager {
namespace {

using namespace configs;

// Collects "name=value" fields.
class Fields {
 public:
  // Every other overload funnels into this one, so field order is simply call order.
  void add(const std::string& name, const std::string& value) { fields_.push_back(name + "=" + value); }
  void add(const std::string& name, double value) { add(name, format_number(value)); }
  void add(const std::string& name, int value) { add(name, std::to_string(value)); }
  // Booleans take this overload rather than the int one, because overload resolution prefers the
  // exact bool match.
  void add(const std::string& name, bool value) { add(name, std::string(value ? "True" : "False")); }
  // Quotes the value as is; no character inside it is escaped.
  void text(const std::string& name, const std::string& value) { add(name, "'" + value + "'"); }

  std::string joined() const {
    std::string out;
    // Puts ", " before every field except the first; no fields gives an empty string.
    for (std::size_t i = 0; i < fields_.size(); ++i) out += (i ? ", " : "") + fields_[i];
    return out;
  }

 private:
  std::vector<std::string> fields_;
};

// Nested form, e.g. "IKDampingWeightsConfig(default=0.1, override=...)", with the overrides
// rendered by format_named_numbers.
std::string damping_text(const IKDampingWeightsConfig& damping) {
  return "IKDampingWeightsConfig(default=" + format_number(damping.default_weight) +
         ", override=" + format_named_numbers(damping.override) + ")";
}

// Fields shared by every pink-based record; the calls run in a fixed order, which fixes their
// order in the output.
void add_local_pink(Fields& f, const LocalPinkIKConfig& c) {
  f.add("dt", c.dt);
  f.add("avoid_self_collisions", c.avoid_self_collisions);
  f.add("collision_pairs", c.collision_pairs);
  f.add("collision_margin", c.collision_margin);
  f.text("qp_solver", c.qp_solver);
  f.add("safety_buffer", c.safety_buffer);
  f.add("damping_weights", damping_text(c.damping_weights));
}

// A quaternion as one list, a matrix as a list of rows.
std::string orientation_text(const utils::RotationInput& orientation) {
  // Values are flat and read row by row: for a 3x3 matrix, row 1 is values[3] up to values[6].
  const Eigen::VectorXd& v = orientation.values();
  // Any shape that is not two-dimensional, such as a four-value quaternion, prints as one flat
  // list.
  if (orientation.shape().size() != 2) return format_numbers(std::vector<double>(v.data(), v.data() + v.size()));
  const Eigen::Index cols = orientation.shape()[1];
  std::string text = "[";
  for (Eigen::Index r = 0; r < orientation.shape()[0]; ++r) {
    if (r > 0) text += ", ";
    text += format_numbers(std::vector<double>(v.data() + r * cols, v.data() + (r + 1) * cols));
  }
  return text + "]";
}

std::string obstacles_text(const std::optional<std::vector<ObstacleDescription>>& obstacles) {
  // An absent list prints "None", while a present but empty one prints "[]".
  if (!obstacles) return "None";
  std::string out = "[";
  for (std::size_t i = 0; i < obstacles->size(); ++i) {
    const ObstacleDescription& o = (*obstacles)[i];
    out += i ? ", {" : "{";
    std::vector<std::string> parts;
    // Only present fields are listed, in a fixed order; an obstacle with none of them prints "{}".
    if (o.urdf_path) parts.push_back("'urdf_path': '" + *o.urdf_path + "'");
    if (o.position) parts.push_back("'position': " + format_numbers({o.position->x(), o.position->y(), o.position->z()}));
    if (o.orientation) parts.push_back("'orientation': " + orientation_text(*o.orientation));
    if (o.name) parts.push_back("'name': '" + *o.name + "'");
    for (std::size_t j = 0; j < parts.size(); ++j) out += (j ? ", " : "") + parts[j];
    out += "}";
  }
  return out + "]";
}

}  // namespace

std::string ik_config_text(const IKConfig& config) {
  Fields f;
  f.text("solver_name", config.solver_name);
  f.add("target_frames", format_names(config.target_frames));
  std::string type = "IKConfig";
  // More specific types are tested first, because a dynamic_cast to LocalPinkIKConfig would also
  // succeed for any type derived from it and would hide that type's extra fields.
  if (const auto* c = dynamic_cast<const GlobalPinkIKConfig*>(&config)) {
    type = "GlobalPinkIKConfig";
    add_local_pink(f, *c);
    f.add("num_samples", c->num_samples);
    f.add("pose_error_threshold", c->pose_error_threshold);
    f.add("max_iterations", c->max_iterations);
    f.add("convergence_threshold", c->convergence_threshold);
    // Dispatches again on the nested record's dynamic type, so its full "Type(...)" text is
    // embedded as the value.
    f.add("local_pink_ik_config", ik_config_text(c->local_pink_ik_config));
  } else if (const auto* c = dynamic_cast<const LocalPinkExtIKConfig*>(&config)) {
    type = "LocalPinkExtIKConfig";
    add_local_pink(f, *c);
    f.add("external_obstacles", obstacles_text(c->external_obstacles));
  } else if (const auto* c = dynamic_cast<const LocalPinkIKConfig*>(&config)) {
    type = "LocalPinkIKConfig";
    add_local_pink(f, *c);
  } else if (const auto* c = dynamic_cast<const LocalPlacoIKConfig*>(&config)) {
    type = "LocalPlacoIKConfig";
    f.add("dt", c->dt);
    f.add("avoid_self_collisions", c->avoid_self_collisions);
    f.add("collision_margin", c->collision_margin);
    f.add("collision_trigger", c->collision_trigger);
    f.add("enable_joint_limits", c->enable_joint_limits);
    f.add("enable_velocity_limits", c->enable_velocity_limits);
    f.add("position_weight", c->position_weight);
    f.add("orientation_weight", c->orientation_weight);
    f.add("regularization_weight", c->regularization_weight);
    f.add("manipulability_weight", c->manipulability_weight);
  } else if (const auto* c = dynamic_cast<const GlobalHybridIKConfig*>(&config)) {
    type = "GlobalHybridIKConfig";
    f.add("collision_penalty", c->collision_penalty);
    f.add("max_iterations", c->max_iterations);
    f.add("num_samples", c->num_samples);
    f.add("pose_error_threshold", c->pose_error_threshold);
    f.add("avoid_self_collisions", c->avoid_self_collisions);
    f.add("enable_parallel_optimization", c->enable_parallel_optimization);
  } else if (const auto* c = dynamic_cast<const GlobalClosedLoopIKConfig*>(&config)) {
    type = "GlobalClosedLoopIKConfig";
    f.add("error_threshold", c->error_threshold);
    f.add("max_iterations", c->max_iterations);
    f.add("dt", c->dt);
    f.add("damping_factor", c->damping_factor);
  } else if (const auto* c = dynamic_cast<const GlobalCasadiJointIKConfig*>(&config)) {
    type = "GlobalCasadiJointIKConfig";
    f.add("collision_threshold", c->collision_threshold);
    f.add("rot_weight", c->rot_weight);
    f.add("position_error_threshold", c->position_error_threshold);
    f.add("orientation_error_threshold", c->orientation_error_threshold);
    f.add("max_iterations", c->max_iterations);
    f.add("arm_penalty", c->arm_penalty);
    f.add("torso_penalty", c->torso_penalty);
    f.add("avoid_self_collisions", c->avoid_self_collisions);
  }
  // A record matching no branch keeps the "IKConfig" label and shows only solver_name and
  // target_frames.
  return type + "(" + f.joined() + ")";
}

}  // namespace plenix::manager
