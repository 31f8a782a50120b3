/*
 * Finds the link pairs that touch by construction, so their collision check can be skipped.
 * rigid_bodies folds chains of fixed joints into one body named after its topmost link.
 * adjacent_pairs treats two links as adjacent when they share a body, or when one body hangs from
 * the other through a single movable joint.
 */
#include "tools/robot_gen/collision_matrix.hpp"

#include <map>
#include <string>

namespace plenix::tools::robot_gen {
namespace {

namespace urdf = platform::urdf;

// Each link's rigid body: the topmost link reached through fixed joints.
std::map<std::string, std::string> rigid_bodies(const urdf::Robot& robot) {
  std::map<std::string, const urdf::Joint*> parent_joint;
  for (const auto& j : robot.joints) parent_joint[j.child] = &j;
  std::map<std::string, std::string> body;
  for (const auto& l : robot.links) {
    std::string name = l.name;
    // The walk stops at a root or at the first movable joint, so a link joined to the root only by
    // fixed joints maps to the root link.
    while (parent_joint.count(name) != 0 && parent_joint[name]->type == urdf::JointType::Fixed) {
      name = parent_joint[name]->parent;
    }
    body[l.name] = name;
  }
  return body;
}

}  // namespace

std::vector<DisabledPair> adjacent_pairs(const urdf::Robot& robot) {
  const auto body = rigid_bodies(robot);
  std::map<std::string, std::string> parent_body;  // body -> body of its parent link
  for (const auto& j : robot.joints) {
    // The key is the child of a movable joint, which is always the topmost link of its own body,
    // so the lookups by body name below find it.
    if (j.type != urdf::JointType::Fixed) parent_body[j.child] = body.at(j.parent);
  }
  auto adjacent = [&](const std::string& a, const std::string& b) {
    const std::string& ba = body.at(a);
    const std::string& bb = body.at(b);
    if (ba == bb) return true;
    auto pa = parent_body.find(ba);
    auto pb = parent_body.find(bb);
    return (pa != parent_body.end() && pa->second == bb) || (pb != parent_body.end() && pb->second == ba);
  };
  std::vector<DisabledPair> out;
  for (std::size_t i = 0; i < robot.links.size(); ++i) {
    if (robot.links[i].collisions.empty()) continue;
    for (std::size_t k = i + 1; k < robot.links.size(); ++k) {
      if (robot.links[k].collisions.empty()) continue;
      if (adjacent(robot.links[i].name, robot.links[k].name)) {
        out.push_back({robot.links[i].name, robot.links[k].name, "Adjacent"});
      }
    }
  }
  return out;
}

}  // namespace plenix::tools::robot_gen
