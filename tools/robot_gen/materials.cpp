/*
 * Registers every shared colour name on a builder with a fixed RGBA value, each channel between 0
 * and 1, and alpha 1 so every colour is opaque.
 */
#include "tools/robot_gen/materials.hpp"

namespace plenix::tools::robot_gen::materials {

void add_all(TreeBuilder& builder) {
  builder.add_material(kShell, {0.92, 0.93, 0.95, 1.0});
  builder.add_material(kFrame, {0.22, 0.23, 0.26, 1.0});
  builder.add_material(kAccent, {0.13, 0.45, 0.86, 1.0});
  builder.add_material(kRubber, {0.06, 0.06, 0.07, 1.0});
  builder.add_material(kJoint, {0.55, 0.58, 0.62, 1.0});
  builder.add_material(kVisor, {0.05, 0.08, 0.14, 1.0});
  builder.add_material(kHand, {0.7, 0.72, 0.75, 1.0});
}

}  // namespace plenix::tools::robot_gen::materials
