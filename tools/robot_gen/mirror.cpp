/*
 * Builds the right arm's fragment from the left one by reflecting through the x-z plane, so y
 * becomes -y. Names starting with "L_" become "R_", and poses and joint axes are mirrored. Joints
 * named in opposite_sign additionally get their axis and limits negated.
 */
#include "tools/robot_gen/mirror.hpp"

namespace plenix::tools::robot_gen {
namespace {

urdf::Pose mirror_pose(const urdf::Pose& p) {
  urdf::Pose out;
  // Reflecting y flips the sign of roll and yaw but keeps pitch.
  out.xyz = {p.xyz.x(), -p.xyz.y(), p.xyz.z()};
  out.rpy = {-p.rpy.x(), p.rpy.y(), -p.rpy.z()};
  return out;
}

// A rotation about a (pseudo-vector) axis mirrors onto a rotation about -M a by the same angle;
// a translation along a (vector) axis onto M a.
Eigen::Vector3d mirror_axis(const Eigen::Vector3d& a, urdf::JointType type) {
  Eigen::Vector3d m(a.x(), -a.y(), a.z());
  // For example, a revolute axis (0, 1, 0) stays (0, 1, 0), while a prismatic one becomes (0, -1,
  // 0).
  return type == urdf::JointType::Prismatic ? m : Eigen::Vector3d(-m);
}

}  // namespace

std::string right_name(const std::string& left_name) {
  // Only a leading "L_" is renamed; every other name, such as the chest it hangs from, stays as it
  // is.
  if (left_name.rfind("L_", 0) == 0) return "R_" + left_name.substr(2);
  return left_name;
}

Fragment mirror_left_to_right(const Fragment& left, const std::set<std::string>& opposite_sign) {
  Fragment out;
  for (const auto& l : left.links) {
    urdf::Link r = l;
    r.name = right_name(l.name);
    for (auto& v : r.visuals) v.origin = mirror_pose(v.origin);
    for (auto& c : r.collisions) {
      c.origin = mirror_pose(c.origin);
      c.name = right_name(c.name);
    }
    out.links.push_back(r);
  }
  for (const auto& j : left.joints) {
    urdf::Joint r = j;
    r.name = right_name(j.name);
    r.parent = right_name(j.parent);
    r.child = right_name(j.child);
    r.origin = mirror_pose(j.origin);
    if (j.type != urdf::JointType::Fixed) {
      r.axis = mirror_axis(j.axis, j.type);
      if (opposite_sign.count(j.name) != 0) {
        r.axis = -r.axis;
        if (r.limits) {
          // Negating the axis negates the joint value, so the range [lower, upper] becomes
          // [-upper, -lower]; for example, [-0.5, 2.0] becomes [-2.0, 0.5].
          r.limits->lower = -*j.limits->upper;
          r.limits->upper = -*j.limits->lower;
        }
      }
    }
    if (r.mimic) r.mimic->joint = right_name(j.mimic->joint);
    out.joints.push_back(r);
  }
  return out;
}

}  // namespace plenix::tools::robot_gen
