/*
 * Builds the lower body and head of the robot tree through a TreeBuilder. add_lower_body makes one
 * of two bases and returns the name of the link that serves as chest: a wheeled base with
 * steerable wheel modules and three torso joints, or a foot with a fixed column, a prismatic lift
 * and a flip joint. The chest link it returns has no shapes yet. add_head fills in the chest's
 * shapes and hangs a three-joint neck and head from it. add_head looks that link up by name, so
 * add_lower_body must run first.
 */
#include "tools/robot_gen/body.hpp"

#include "tools/robot_gen/materials.hpp"

namespace plenix::tools::robot_gen {
namespace {

using Eigen::Vector3d;
namespace m = materials;

// Thickness of the deck plate on the wheeled base; torso_j1 stands on this plate, kDeck above the
// base top.
constexpr double kDeck = 0.02;

// Each module is a steering fork turning about z on base_link, with a tyre spinning about y below
// it.
void add_wheel_module(TreeBuilder& b, const WheeledBody& w, const WheelModule& module) {
  const std::string steer = module.prefix + "_wheel_l1";
  const std::string wheel = module.prefix + "_wheel_l2";
  // The wheel joint sits steer_drop below the steer joint, so the axle ends up wheel_radius above
  // base_link's origin and the tyre reaches z = 0. For example, radius 0.1 and drop 0.05 put
  // steering at 0.15 and the axle at 0.1.
  const double steer_height = w.wheel_radius + w.steer_drop;

  auto& fork = b.add_link(steer);
  add_cylinder(fork, 0.03, 0.03, {0.0, 0.0, -0.015}, m::kJoint);
  add_box(fork, {0.04, w.wheel_width + 0.03, 0.02}, {0.0, 0.0, -0.035}, m::kFrame);
  add_collision_sphere(fork, 0.035, {0.0, 0.0, -0.03});
  b.add_joint(revolute_joint(module.prefix + "_wheel_j1", "base_link", steer, {module.x, module.y, steer_height},
                             Vector3d::UnitZ(), w.steer));

  auto& tyre = b.add_link(wheel);
  add_cylinder(tyre, w.wheel_radius, w.wheel_width, Vector3d::Zero(), m::kRubber, along_y());
  add_cylinder(tyre, 0.4 * w.wheel_radius, w.wheel_width + 0.004, Vector3d::Zero(), m::kJoint, along_y());
  add_collision_sphere(tyre, w.wheel_radius, Vector3d::Zero());
  b.add_joint(
      revolute_joint(module.prefix + "_wheel_j2", steer, wheel, {0.0, 0.0, -w.steer_drop}, Vector3d::UnitY(), w.drive));
}

std::string add_wheeled_body(TreeBuilder& b, const WheeledBody& w) {
  const double top = w.base_bottom + w.base_height;
  const double mid = w.base_bottom + 0.5 * w.base_height;
  auto& base = b.add_link("base_link");
  // The base box is centred 0.02 behind the origin and spans base_bottom to top.
  add_box(base, {w.base_length, w.base_width, w.base_height}, {-0.02, 0.0, mid}, m::kFrame);
  add_box(base, {w.base_length - 0.06, w.base_width - 0.06, kDeck}, {-0.02, 0.0, top + 0.5 * kDeck}, m::kShell);
  add_box(base, {0.02, 0.8 * w.base_width, 0.05}, {0.5 * w.base_length - 0.01, 0.0, mid}, m::kAccent);
  // Four collision spheres of radius 0.68 times base height, shifted -0.02 like the box. For
  // example, base_length 1.0 puts them at x -0.29 and 0.25.
  const double sx = 0.27 * w.base_length;
  const double sy = 0.2 * w.base_width;
  const double r = 0.68 * w.base_height;
  for (double x : {-sx - 0.02, sx - 0.02}) {
    for (double y : {sy, -sy}) add_collision_sphere(base, r, {x, y, mid});
  }
  // One module per entry in w.wheels; an empty list adds no wheels.
  for (const auto& module : w.wheels) add_wheel_module(b, w, module);

  auto& shank = b.add_link("torso_l1");
  add_sphere(shank, w.shank_radius + 0.01, Vector3d::Zero(), m::kJoint);
  add_cylinder(shank, w.shank_radius, w.shank_length, {0.0, 0.0, 0.5 * w.shank_length}, m::kShell);
  add_box(shank, {0.01, 0.8 * w.shank_radius, 0.5 * w.shank_length}, {w.shank_radius, 0.0, 0.5 * w.shank_length},
          m::kAccent);
  add_collision_spheres_along(shank, w.shank_radius + 0.015, {0.0, 0.0, 0.25 * w.shank_length},
                              {0.0, 0.0, 0.75 * w.shank_length}, 2);
  // torso_j1 stands on the deck, j2 sits at the shank's end and j3 at the waist's end, all turning
  // about y.
  b.add_joint(
      revolute_joint("torso_j1", "base_link", "torso_l1", {0.0, 0.0, top + kDeck}, Vector3d::UnitY(), w.torso_j1));

  auto& waist = b.add_link("torso_l2");
  add_sphere(waist, w.shank_radius + 0.01, Vector3d::Zero(), m::kJoint);
  add_box(waist, {1.8 * w.waist_radius, 2.2 * w.waist_radius, w.waist_length - 0.04}, {0.0, 0.0, 0.5 * w.waist_length},
          m::kShell);
  add_cylinder(waist, 0.06, 2.2 * w.waist_radius + 0.01, {0.0, 0.0, w.waist_length}, m::kJoint, along_y());
  add_collision_sphere(waist, w.waist_radius + 0.02, {0.0, 0.0, 0.5 * w.waist_length});
  b.add_joint(
      revolute_joint("torso_j2", "torso_l1", "torso_l2", {0.0, 0.0, w.shank_length}, Vector3d::UnitY(), w.torso_j2));

  // torso_l3 gets no shapes here; add_head adds them when it receives this name as the chest.
  b.add_link("torso_l3");
  b.add_joint(
      revolute_joint("torso_j3", "torso_l2", "torso_l3", {0.0, 0.0, w.waist_length}, Vector3d::UnitY(), w.torso_j3));
  return "torso_l3";
}

std::string add_lift_body(TreeBuilder& b, const LiftBody& l) {
  auto& base = b.add_link("base_link");
  // The foot spans z 0 to foot_height, with collision spheres at its four corners, ±30% of
  // foot_size, at z 0.
  add_box(base, {l.foot_size, l.foot_size, l.foot_height}, {0.0, 0.0, 0.5 * l.foot_height}, m::kFrame);
  const double corner = 0.3 * l.foot_size;
  for (double x : {corner, -corner}) {
    for (double y : {corner, -corner}) add_collision_sphere(base, 0.1, {x, y, 0.0});
  }

  // The column fills the height from the top of the foot up to column_height.
  const double column = l.column_height - l.foot_height;
  auto& col = b.add_link("column_link");
  add_cylinder(col, l.column_radius, column, {0.0, 0.0, 0.5 * column}, m::kShell);
  add_box(col, {0.01, 0.8 * l.column_radius, 0.6 * column}, {l.column_radius, 0.0, 0.5 * column}, m::kAccent);
  add_collision_spheres_along(col, l.column_radius + 0.015, {0.0, 0.0, 0.25 * column}, {0.0, 0.0, 0.75 * column}, 2);
  b.add_joint(fixed_joint("column_joint", "base_link", "column_link", {0.0, 0.0, l.foot_height}));

  auto& carriage = b.add_link("lift_link");
  add_cylinder(carriage, l.column_radius - 0.015, l.mast_length, {0.0, 0.0, -0.5 * l.mast_length}, m::kJoint);
  add_box(carriage, {l.carriage_size, l.carriage_size, l.flip_height - 0.05}, {0.0, 0.0, 0.5 * (l.flip_height - 0.05)},
          m::kFrame);
  add_cylinder(carriage, 0.06, l.carriage_size + 0.02, {0.0, 0.0, l.flip_height}, m::kJoint, along_y());
  // The mast's lowest part stays inside the column.
  add_collision_spheres_along(carriage, 0.5 * l.carriage_size + 0.01, {0.0, 0.0, -0.5 * l.mast_length},
                              {0.0, 0.0, l.flip_height - 0.08}, 3);
  // Lift hangs the carriage from base_link, not from the column, at lift_height. The mast reaches
  // mast_length below this origin, and the collision spheres cover it down to its midpoint.
  b.add_joint(prismatic_joint("Lift", "base_link", "lift_link", {0.0, 0.0, l.lift_height}, Vector3d::UnitZ(), l.lift));

  b.add_link("chest_link");
  // chest_link sits flip_height above the lift origin and stays empty until add_head.
  b.add_joint(
      revolute_joint("torso_flip", "lift_link", "chest_link", {0.0, 0.0, l.flip_height}, Vector3d::UnitY(), l.flip));
  return "chest_link";
}

void add_chest_shapes(urdf::Link& chest, const UpperBody& u) {
  // The body box spans z 0.02 to chest_height - 0.06.
  const double body = u.chest_height - 0.08;
  add_box(chest, {u.chest_depth, u.chest_width, body}, {0.0, 0.0, 0.02 + 0.5 * body}, m::kShell);
  // The shoulder bar spans ±shoulder_mount_y at shoulder_height, the same point where each arm's
  // j1 attaches.
  add_box(chest, {0.8 * u.chest_depth, 2.0 * u.shoulder_mount_y, 0.08}, {0.0, 0.0, u.shoulder_height}, m::kShell);
  add_box(chest, {0.01, 0.6 * u.chest_width, 0.06}, {0.5 * u.chest_depth, 0.0, 0.6 * u.chest_height}, m::kAccent);
  // The neck collar's top is at neck_height, where head_j1 is placed.
  add_cylinder(chest, 0.05, 0.04, {0.0, 0.0, u.neck_height - 0.02}, m::kJoint);
  const double r = 0.5 * u.chest_width;
  add_collision_spheres_along(chest, r, {0.0, 0.0, 0.1}, {0.0, 0.0, u.shoulder_height - 0.02}, 2);
}

}  // namespace

std::string add_lower_body(TreeBuilder& builder, const ModelDimensions& dims) {
  // dims.wheeled picks the base; either branch returns the chest link's name.
  return dims.wheeled ? add_wheeled_body(builder, dims.wheeled_body) : add_lift_body(builder, dims.lift_body);
}

void add_head(TreeBuilder& b, const UpperBody& u, const std::string& chest) {
  // b.link(chest) needs the link that add_lower_body already added.
  add_chest_shapes(b.link(chest), u);

  // The neck is split 60/40 between head_j2 and head_j3. For example, neck_length 0.1 puts j2 0.06
  // above j1 and j3 0.04 above j2.
  const double j2_up = 0.6 * u.neck_length;
  const double j3_up = u.neck_length - j2_up;
  auto& neck = b.add_link("head_l1");
  add_cylinder(neck, 0.035, j2_up, {0.0, 0.0, 0.5 * j2_up}, m::kFrame);
  add_collision_sphere(neck, 0.04, {0.0, 0.0, 0.5 * j2_up});
  // The three head joints turn about z, y and x in turn.
  b.add_joint(revolute_joint("head_j1", chest, "head_l1", {0.0, 0.0, u.neck_height}, Vector3d::UnitZ(), u.head_j1));

  auto& pitch = b.add_link("head_l2");
  add_cylinder(pitch, 0.03, 0.08, Vector3d::Zero(), m::kJoint, along_y());
  add_collision_sphere(pitch, 0.035, Vector3d::Zero());
  b.add_joint(revolute_joint("head_j2", "head_l1", "head_l2", {0.0, 0.0, j2_up}, Vector3d::UnitY(), u.head_j2));

  const double s = u.head_size;
  auto& head = b.add_link("head_l3");
  // Every head shape scales with head_size. The visor box sits on the +x face, with two accent
  // spheres at ±0.18 s.
  add_box(head, {s, 0.85 * s, 1.1 * s}, {0.01, 0.0, 0.55 * s + 0.01}, m::kShell);
  add_box(head, {0.02, 0.7 * s, 0.3 * s}, {0.01 + 0.5 * s, 0.0, 0.65 * s}, m::kVisor);
  for (double y : {0.18 * s, -0.18 * s}) add_sphere(head, 0.012, {0.02 + 0.5 * s, y, 0.65 * s}, m::kAccent);
  add_collision_sphere(head, 0.66 * s, {0.01, 0.0, 0.58 * s});
  b.add_joint(revolute_joint("head_j3", "head_l2", "head_l3", {0.0, 0.0, j3_up}, Vector3d::UnitX(), u.head_j3));
}

}  // namespace plenix::tools::robot_gen
