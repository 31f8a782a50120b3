/*
 * Builds the URDF fragment for the left arm: seven revolute joints leading from a chest link to a
 * fixed L_ee frame. On request it also hangs a two-jaw gripper or a multi-finger hand with thumb
 * from the last arm link. Each segment's length is a total from Arm, Gripper or Hand minus the
 * part already taken by the preceding joint offset. right_arm makes the right side by mirroring
 * the finished left fragment, so every shape and joint is defined only once.
 */
#include "tools/robot_gen/arm.hpp"

#include <numbers>

#include "tools/robot_gen/materials.hpp"
#include "tools/robot_gen/mirror.hpp"

namespace plenix::tools::robot_gen {
namespace {

using Eigen::Vector3d;
namespace m = materials;

// Hand frames: x along the hand, z forward at zero (thumb side), palm towards -y.
const Vector3d kHandRpy{0.0, std::numbers::pi / 2.0, 0.0};

// Returns a reference into f.links that stays valid only until the next push_back, so each helper
// finishes one link before adding another.
urdf::Link& add(Fragment& f, const std::string& name) {
  f.links.push_back(make_link(name));
  return f.links.back();
}

// Lays out L_arm_l1 to L_arm_l7 and L_ee. When bare is true no end effector follows, so l7 carries
// its own tool stub; otherwise l7 stops at the flange.
void add_arm_links(Fragment& f, const UpperBody& u, const Arm& a, const std::string& chest, bool bare) {
  // Offset in y from the chest mount to j2. l1 is a cylinder of this length along y, and j2 sits
  // at its end.
  const double mount = u.shoulder_y - u.shoulder_mount_y;
  auto& l1 = add(f, "L_arm_l1");
  add_cylinder(l1, 0.05, mount, {0.0, 0.5 * mount, 0.0}, m::kJoint, along_y());
  add_collision_sphere(l1, 0.05, {0.0, 0.5 * mount, 0.0});
  // j1's origin on the chest is (0, shoulder_mount_y, shoulder_height), and it turns about -y.
  f.joints.push_back(revolute_joint("L_arm_j1", chest, "L_arm_l1", {0.0, u.shoulder_mount_y, u.shoulder_height},
                                    -Vector3d::UnitY(), a.j1));

  auto& l2 = add(f, "L_arm_l2");
  add_sphere(l2, 0.055, Vector3d::Zero(), m::kShell);
  add_cylinder(l2, a.upper_radius, a.shoulder_drop, {0.0, 0.0, -0.5 * a.shoulder_drop}, m::kJoint);
  add_collision_sphere(l2, 0.05, {0.0, 0.0, -0.02});
  f.joints.push_back(revolute_joint("L_arm_j2", "L_arm_l1", "L_arm_l2", {0.0, mount, 0.0}, Vector3d::UnitX(), a.j2));

  // shoulder_drop is spent on the j3 offset, so the two add up to upper_arm. For example,
  // upper_arm 0.3 and shoulder_drop 0.05 give 0.25, with the shell centred at -0.125 and j4 at
  // -0.25.
  const double upper = a.upper_arm - a.shoulder_drop;
  auto& l3 = add(f, "L_arm_l3");
  add_cylinder(l3, a.upper_radius, upper, {0.0, 0.0, -0.5 * upper}, m::kShell);
  add_cylinder(l3, a.upper_radius + 0.003, 0.02, {0.0, 0.0, -0.3 * upper}, m::kAccent);
  // Two collision spheres, from 0.04 below j3 to 0.06 above j4.
  add_collision_spheres_along(l3, a.upper_radius + 0.005, {0.0, 0.0, -0.04}, {0.0, 0.0, -(upper - 0.06)}, 2);
  f.joints.push_back(
      revolute_joint("L_arm_j3", "L_arm_l2", "L_arm_l3", {0.0, 0.0, -a.shoulder_drop}, Vector3d::UnitZ(), a.j3));

  auto& l4 = add(f, "L_arm_l4");
  add_cylinder(l4, 0.045, 0.1, Vector3d::Zero(), m::kJoint, along_y());
  add_cylinder(l4, a.fore_radius, a.elbow_drop, {0.0, 0.0, -0.5 * a.elbow_drop}, m::kFrame);
  add_collision_sphere(l4, 0.045, {0.0, 0.0, -0.02});
  f.joints.push_back(revolute_joint("L_arm_j4", "L_arm_l3", "L_arm_l4", {0.0, 0.0, -upper}, Vector3d::UnitY(), a.j4));

  // The forearm is split the same way: elbow_drop goes to l4 and the rest to l5, which ends at j6.
  const double fore = a.forearm - a.elbow_drop;
  auto& l5 = add(f, "L_arm_l5");
  add_cylinder(l5, a.fore_radius, fore, {0.0, 0.0, -0.5 * fore}, m::kShell);
  add_cylinder(l5, a.fore_radius + 0.003, 0.02, {0.0, 0.0, -0.4 * fore}, m::kAccent);
  add_collision_spheres_along(l5, a.fore_radius + 0.005, {0.0, 0.0, -0.04}, {0.0, 0.0, -(fore - 0.08)}, 2);
  f.joints.push_back(
      revolute_joint("L_arm_j5", "L_arm_l4", "L_arm_l5", {0.0, 0.0, -a.elbow_drop}, Vector3d::UnitZ(), a.j5));

  auto& l6 = add(f, "L_arm_l6");
  add_sphere(l6, a.wrist_radius, Vector3d::Zero(), m::kJoint);
  add_collision_sphere(l6, a.wrist_radius, Vector3d::Zero());
  f.joints.push_back(revolute_joint("L_arm_j6", "L_arm_l5", "L_arm_l6", {0.0, 0.0, -fore}, Vector3d::UnitY(), a.j6));

  // j7 sits flange below the wrist and L_ee a further tool below j7, so L_ee is flange + tool =
  // wrist_to_ee beyond the wrist centre.
  const double tool = a.wrist_to_ee - a.flange;
  auto& l7 = add(f, "L_arm_l7");
  add_cylinder(l7, a.wrist_radius, 0.02, {0.0, 0.0, -0.01}, m::kFrame);
  // The stub starts under the 0.02 flange disc and ends at L_ee. For example, tool 0.1 gives a
  // 0.08 cylinder centred at -0.06.
  if (bare) {
    add_cylinder(l7, 0.025, tool - 0.02, {0.0, 0.0, -0.02 - 0.5 * (tool - 0.02)}, m::kJoint);
    add_collision_sphere(l7, a.wrist_radius, {0.0, 0.0, -0.015});
    add_collision_sphere(l7, 0.027, {0.0, 0.0, -(tool - 0.02)});
  } else {
    // With an end effector attached, l7 covers only its flange; the gripper or hand adds its own
    // collision shapes.
    add_collision_sphere(l7, a.wrist_radius, {0.0, 0.0, -0.01});
  }
  f.joints.push_back(
      revolute_joint("L_arm_j7", "L_arm_l6", "L_arm_l7", {0.0, 0.0, -a.flange}, Vector3d::UnitZ(), a.j7));

  add(f, "L_ee");
  // Fixed at -tool and turned by kHandRpy, so L_ee shares the hand frame's axes.
  f.joints.push_back(fixed_joint("L_ee_joint", "L_arm_l7", "L_ee", {0.0, 0.0, -tool}, kHandRpy));
}

void add_gripper(Fragment& f, const Gripper& g) {
  auto& base = add(f, "L_gripper_base");
  add_box(base, {g.palm_length, g.palm_width, g.palm_thickness}, {0.5 * g.palm_length, 0.0, 0.0}, m::kFrame);
  add_box(base, {0.01, 0.8 * g.palm_width, 0.6 * g.palm_thickness}, {g.palm_length - 0.005, 0.0, 0.0}, m::kJoint);
  add_collision_sphere(base, 0.5 * g.palm_width - 0.005, {0.5 * g.palm_length, 0.0, 0.0});
  // Unlike L_ee, the gripper base is fixed at zero offset, directly at the flange, but with the
  // same rotation.
  f.joints.push_back(fixed_joint("L_gripper_base_joint", "L_arm_l7", "L_gripper_base", Vector3d::Zero(), kHandRpy));

  // Half the jaw depth less 0.001; the jaw collision sphere uses this plus 0.005.
  const double r = 0.5 * g.jaw_depth - 0.001;
  // side +1 builds jaw 1 on +y and side -1 builds jaw 2 on -y. Origin, box offset, pad and axis
  // all flip with side.
  for (int side : {1, -1}) {
    const std::string index = side > 0 ? "1" : "2";
    auto& jaw = add(f, "L_gripper_l" + index);
    add_box(jaw, {g.jaw_length, g.jaw_thickness, g.jaw_depth}, {0.5 * g.jaw_length, side * 0.5 * g.jaw_thickness, 0.0},
            m::kJoint);
    // The pad runs from 0 to 0.004 toward -side, so it sits on the face turned toward the other
    // jaw.
    add_box(jaw, {0.6 * g.jaw_length, 0.004, 0.8 * g.jaw_depth}, {0.55 * g.jaw_length, -side * 0.002, 0.0}, m::kRubber);
    add_collision_sphere(jaw, r + 0.005, {0.5 * g.jaw_length, side * 0.5 * g.jaw_thickness, 0.0});
    // The axis is side times y and jaw 2 copies j1's value, so a positive value moves jaw 1 to +y
    // and jaw 2 to -y, widening the opening symmetrically.
    auto joint = prismatic_joint("L_gripper_j" + index, "L_gripper_base", jaw.name,
                                 {g.palm_length, side * g.jaw_gap, 0.0}, side * Vector3d::UnitY(), g.travel);
    // Only jaw 2 mimics, so j1 is the single driven gripper joint.
    if (side < 0) joint.mimic = urdf::Mimic{.joint = "L_gripper_j1", .multiplier = 1.0, .offset = 0.0};
    f.joints.push_back(joint);
  }
}

// Fingers curl towards the palm (-y); the thumb opposes from the +z edge.
void add_k7m2_hand(Fragment& f, const Hand& h) {
  // The palm is long in x, thin in y and wide in z, following the hand frame, and the accent plate
  // lies on its +y face.
  auto& palm = add(f, "L_hand_base");
  add_box(palm, {h.palm_length, h.palm_thickness, h.palm_width}, {0.5 * h.palm_length, 0.0, 0.0}, m::kHand);
  add_box(palm, {0.6 * h.palm_length, 0.004, 0.7 * h.palm_width}, {0.55 * h.palm_length, 0.5 * h.palm_thickness, 0.0},
          m::kAccent);
  add_collision_sphere(palm, 0.6 * h.palm_length, {0.5 * h.palm_length, 0.0, 0.0});
  f.joints.push_back(fixed_joint("L_hand_base_joint", "L_arm_l7", "L_hand_base", Vector3d::Zero(), kHandRpy));

  const double r = h.finger_radius;
  // Every finger joint, on both links, turns about this one axis.
  const Vector3d curl = -Vector3d::UnitZ();
  // For each entry, j1 sits at the palm's far end, shifted by finger.offset along z, j2 sits
  // proximal further along x, and a fixed tip frame sits distal beyond that. Names are prefixed
  // with L_, the finger name and an underscore.
  for (const auto& finger : h.fingers) {
    const std::string p = "L_" + finger.name + "_";
    auto& l1 = add(f, p + "l1");
    add_cylinder(l1, r, finger.proximal, {0.5 * finger.proximal, 0.0, 0.0}, m::kHand, along_x());
    add_sphere(l1, r + 0.001, Vector3d::Zero(), m::kJoint);
    add_collision_sphere(l1, r + 0.004, {0.5 * finger.proximal, 0.0, 0.0});
    f.joints.push_back(
        revolute_joint(p + "j1", "L_hand_base", p + "l1", {h.palm_length, 0.0, finger.offset}, curl, h.finger_j1));

    auto& l2 = add(f, p + "l2");
    add_cylinder(l2, r - 0.001, finger.distal, {0.5 * finger.distal, 0.0, 0.0}, m::kHand, along_x());
    add_sphere(l2, r, Vector3d::Zero(), m::kJoint);
    // Rounds off the fingertip at the end of the distal cylinder.
    add_sphere(l2, r - 0.001, {finger.distal, 0.0, 0.0}, m::kHand);
    add_collision_sphere(l2, r + 0.003, {0.5 * finger.distal, 0.0, 0.0});
    f.joints.push_back(revolute_joint(p + "j2", p + "l1", p + "l2", {finger.proximal, 0.0, 0.0}, curl, h.finger_j2));

    add(f, p + "tip");
    f.joints.push_back(fixed_joint(p + "tip_joint", p + "l2", p + "tip", {finger.distal, 0.0, 0.0}));
  }

  // The thumb root sits thumb_base along the palm, 0.3 palm thickness toward -y and on the +z
  // edge, and turns about x.
  auto& base = add(f, "L_th_l0");
  add_sphere(base, r + 0.004, Vector3d::Zero(), m::kJoint);
  add_collision_sphere(base, r + 0.004, Vector3d::Zero());
  f.joints.push_back(revolute_joint("L_th_j0", "L_hand_base", "L_th_l0",
                                    {h.thumb_base, -0.3 * h.palm_thickness, 0.5 * h.palm_width}, Vector3d::UnitX(),
                                    h.thumb_j0));

  auto& t1 = add(f, "L_th_l1");
  add_cylinder(t1, r, h.thumb_proximal, {0.0, 0.0, 0.5 * h.thumb_proximal}, m::kHand);
  add_collision_sphere(t1, r + 0.004, {0.0, 0.0, 0.5 * h.thumb_proximal});
  // j1 is 0.015 above j0 along z. The thumb links extend along +z, unlike the fingers, which
  // extend along x.
  f.joints.push_back(revolute_joint("L_th_j1", "L_th_l0", "L_th_l1", {0.0, 0.0, 0.015}, Vector3d::UnitY(), h.thumb_j1));

  auto& t2 = add(f, "L_th_l2");
  add_cylinder(t2, r - 0.001, h.thumb_distal, {0.0, 0.0, 0.5 * h.thumb_distal}, m::kHand);
  add_sphere(t2, r, Vector3d::Zero(), m::kJoint);
  add_sphere(t2, r - 0.001, {0.0, 0.0, h.thumb_distal}, m::kHand);
  add_collision_sphere(t2, r + 0.003, {0.0, 0.0, 0.5 * h.thumb_distal});
  f.joints.push_back(
      revolute_joint("L_th_j2", "L_th_l1", "L_th_l2", {0.0, 0.0, h.thumb_proximal}, Vector3d::UnitY(), h.thumb_j2));

  add(f, "L_th_tip");
  f.joints.push_back(fixed_joint("L_th_tip_joint", "L_th_l2", "L_th_tip", {0.0, 0.0, h.thumb_distal}));
}

}  // namespace

Fragment left_arm(const ModelDimensions& dims, const std::string& chest, EndEffector end_effector) {
  Fragment f;
  // bare is set only for EndEffector::None.
  add_arm_links(f, dims.upper, dims.arm, chest, end_effector == EndEffector::None);
  // Effectors are added after the arm chain; both name L_arm_l7 as their parent.
  if (end_effector == EndEffector::Gripper) add_gripper(f, dims.gripper);
  if (end_effector == EndEffector::K7m2) add_k7m2_hand(f, dims.hand);
  return f;
}

Fragment right_arm(const Fragment& left) {
  // Passes j1, j2, j3, j5 and j7 to mirror_left_to_right as its listed joints. j4, j6 and every
  // gripper or hand joint are left off the list.
  return mirror_left_to_right(left, {"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j5", "L_arm_j7"});
}

}  // namespace plenix::tools::robot_gen
