#include "tools/robot_gen/dimensions.hpp"

#include <stdexcept>

namespace plenix::tools::robot_gen {
namespace {

UpperBody upper_body(double chest_depth, double head_size) {
  return UpperBody{
      .chest_depth = chest_depth, .chest_width = 0.24, .chest_height = 0.38,
      .shoulder_height = 0.3, .shoulder_y = 0.2, .shoulder_mount_y = 0.14,
      .neck_height = 0.38, .neck_length = 0.1, .head_size = head_size,
      .head_j1 = {-1.5, 1.5, 2.0, 20.0},
      .head_j2 = {-0.6, 0.8, 2.0, 20.0},
      .head_j3 = {-0.4, 0.4, 2.0, 20.0},
  };
}

Arm arm(double upper_arm, double forearm) {
  return Arm{
      .shoulder_drop = 0.08, .upper_arm = upper_arm, .elbow_drop = 0.08, .forearm = forearm,
      .flange = 0.03, .wrist_to_ee = 0.1,
      .upper_radius = 0.045, .fore_radius = 0.04, .wrist_radius = 0.035,
      .j1 = {-1.0, 3.0, 2.0, 80.0},
      .j2 = {-0.3, 2.5, 2.0, 80.0},
      .j3 = {-2.5, 2.5, 2.5, 40.0},
      .j4 = {-2.4, 0.1, 2.5, 40.0},
      .j5 = {-2.5, 2.5, 2.5, 20.0},
      .j6 = {-1.2, 1.2, 2.5, 20.0},
      .j7 = {-2.5, 2.5, 2.5, 20.0},
  };
}

Gripper gripper() {
  return Gripper{
      .palm_length = 0.04, .palm_width = 0.09, .palm_thickness = 0.05,
      .jaw_length = 0.06, .jaw_thickness = 0.012, .jaw_depth = 0.03, .jaw_gap = 0.012,
      .travel = {0.0, 0.04, 0.1, 40.0},
  };
}

Hand hand() {
  return Hand{
      .palm_length = 0.1, .palm_width = 0.085, .palm_thickness = 0.03, .finger_radius = 0.009,
      .fingers = {{"ff", 0.03, 0.045, 0.035},
                  {"mf", 0.01, 0.05, 0.04},
                  {"rf", -0.01, 0.045, 0.035},
                  {"lf", -0.03, 0.04, 0.03}},
      .thumb_base = 0.025, .thumb_proximal = 0.04, .thumb_distal = 0.035,
      .thumb_j0 = {-0.1, 1.6, 3.0, 2.0},
      .thumb_j1 = {-0.1, 1.2, 3.0, 2.0},
      .thumb_j2 = {-0.1, 1.4, 3.0, 2.0},
      .finger_j1 = {-0.1, 1.6, 3.0, 2.0},
      .finger_j2 = {-0.1, 1.7, 3.0, 2.0},
  };
}

std::vector<ModelDimensions> build_table() {
  ModelDimensions orun_1{
      .model = "orun_1",
      .wheeled = true,
      .wheeled_body = {
          .base_length = 0.56, .base_width = 0.46, .base_height = 0.22, .base_bottom = 0.12,
          .wheel_radius = 0.08, .wheel_width = 0.05, .steer_drop = 0.08,
          .wheels = {{"B", -0.2, 0.0}, {"L", 0.14, 0.17}, {"R", 0.14, -0.17}},
          .steer = {-3.142, 3.142, 3.0, 30.0},
          .drive = {-6.283, 6.283, 10.0, 30.0},
          .shank_length = 0.4, .shank_radius = 0.075,
          .waist_length = 0.24, .waist_radius = 0.09,
          .torso_j1 = {-0.2, 0.5, 1.0, 300.0},
          .torso_j2 = {-0.8, 0.2, 1.0, 300.0},
          .torso_j3 = {-0.3, 0.8, 1.0, 300.0},
      },
      .lift_body = {},
      .upper = upper_body(0.2, 0.18),
      .arm = arm(0.3, 0.3),
      .gripper = gripper(),
      .hand = hand(),
  };

  ModelDimensions orun_1p = orun_1;
  orun_1p.model = "orun_1p";
  orun_1p.wheeled_body.base_length = 0.6;
  orun_1p.wheeled_body.base_width = 0.5;
  orun_1p.wheeled_body.base_height = 0.24;
  orun_1p.wheeled_body.base_bottom = 0.13;
  orun_1p.wheeled_body.wheel_radius = 0.09;
  orun_1p.wheeled_body.wheels = {{"B", -0.22, 0.0}, {"L", 0.16, 0.19}, {"R", 0.16, -0.19}};
  orun_1p.wheeled_body.shank_length = 0.37;
  orun_1p.upper = upper_body(0.21, 0.19);
  orun_1p.arm = arm(0.31, 0.29);

  ModelDimensions orun_1u = orun_1;
  orun_1u.model = "orun_1u";
  orun_1u.wheeled = false;
  orun_1u.wheeled_body = {};
  orun_1u.lift_body = LiftBody{
      .foot_size = 0.5, .foot_height = 0.05,
      .column_radius = 0.08, .column_height = 0.3,
      .lift_height = 0.7, .mast_length = 0.6,
      .carriage_size = 0.18, .flip_height = 0.3,
      .lift = {-0.2, 0.2, 0.2, 500.0},
      .flip = {-0.3, 0.9, 1.0, 300.0},
  };
  return {orun_1, orun_1u, orun_1p};
}

}  // namespace

const std::vector<ModelDimensions>& model_dimensions() {
  static const std::vector<ModelDimensions> table = build_table();
  return table;
}

const ModelDimensions& model_dimensions(const std::string& model) {
  for (const auto& m : model_dimensions()) {
    if (m.model == model) return m;
  }
  throw std::invalid_argument("Unknown robot model: " + model);
}

}  // namespace plenix::tools::robot_gen
