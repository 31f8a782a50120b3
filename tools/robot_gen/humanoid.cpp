/*
 * Lists the robot types and assembles each one's tree. Materials come first, then the lower body
 * up to the chest, the head on the chest, and the left arm, whose fragment is mirrored into the
 * right arm.
 */
#include "tools/robot_gen/humanoid.hpp"

#include "tools/robot_gen/arm.hpp"
#include "tools/robot_gen/body.hpp"
#include "tools/robot_gen/materials.hpp"

namespace plenix::tools::robot_gen {

const std::vector<RobotType>& robot_types() {
  // Built once, on the first call; each model contributes its bare, gripper and k7m2 types in that
  // order.
  static const std::vector<RobotType> types = [] {
    std::vector<RobotType> out;
    for (const std::string model : {"orun_1", "orun_1u", "orun_1p"}) {
      out.push_back({model, model, EndEffector::None});
      out.push_back({model + "_gripper", model, EndEffector::Gripper});
      out.push_back({model + "_k7m2", model, EndEffector::K7m2});
    }
    return out;
  }();
  return types;
}

std::string chest_link_name(const ModelDimensions& dims) { return dims.wheeled ? "torso_l3" : "chest_link"; }

urdf::Robot build_humanoid(const RobotType& type, const ModelDimensions& dims) {
  TreeBuilder builder(type.key);
  materials::add_all(builder);
  const std::string chest = add_lower_body(builder, dims);
  add_head(builder, dims.upper, chest);
  const Fragment left = left_arm(dims, chest, type.end_effector);
  builder.add_fragment(left);
  // right_arm derives the right side from the left fragment, so the left arm must be built first.
  builder.add_fragment(right_arm(left));
  return builder.robot();
}

}  // namespace plenix::tools::robot_gen
