/*
 * Turns a rigid model into the segment-and-pair rows that keep the robot's chains apart.
 * build_self_collision_rows picks chains either from the fixed frame list or from frame names, and
 * locates each chain frame with carrying_joints and its origin at the neutral configuration. It
 * joins consecutive located frames into segments, then pairs the segments that share no frame and
 * whose distance some configuration can still change. extract_number and sort_arm_frames order the
 * arm frames found by name, and on_axis decides how far up the tree a frame origin stays rigidly
 * attached.
 */
#include "plenix/global_ik/self_collision_rows.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <optional>

#include "plenix/core/log.hpp"
#include "plenix/core/ordered_map.hpp"
#include "plenix/global_ik/nlp_geometry.hpp"
#include "plenix/platform/rigid/kinematics.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {

using Chain = std::vector<std::string>;

// Nine frames per side, the seven arm joints then the end effector and the tip, so this path gives
// at most eight consecutive segments per arm.
Chain arm_chain(const std::string& side) {
  Chain chain;
  for (int i = 1; i <= 7; ++i) chain.push_back(side + "_arm_j" + std::to_string(i));
  chain.push_back(side + "_ee");
  chain.push_back(side + "_mf_tip");
  return chain;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string lower(std::string text) {
  // Casting to unsigned char first keeps std::tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A point on the axis of a revolute joint does not move with it.
bool on_axis(const rigid::JointModel& joint, const Eigen::Vector3d& point) {
  // Any joint that is not revolute is treated as moving the point.
  if (joint.type != rigid::JointType::REVOLUTE) return false;
  // The point is in the joint's frame, so the axis passes through its origin; removing the
  // projection onto the axis leaves the perpendicular offset. For example, (0,0,0.2) on a z axis
  // gives a zero offset.
  const Eigen::Vector3d off_axis = point - point.dot(joint.axis) * joint.axis;
  return off_axis.norm() <= 1e-9;
}

}  // namespace

const std::vector<std::string>& fixed_collision_frames() {
  // Built once on the first call and shared; build_self_collision_rows counts how many of these a
  // model has against half the list size.
  static const std::vector<std::string> frames = {
      "torso_j1", "torso_j2", "torso_j3", "head_l3",  "R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4",
      "R_arm_j5", "R_arm_j6", "R_arm_j7", "R_ee",     "R_mf_tip", "L_arm_j1", "L_arm_j2", "L_arm_j3",
      "L_arm_j4", "L_arm_j5", "L_arm_j6", "L_arm_j7", "L_ee",     "L_mf_tip"};
  return frames;
}

long long extract_number(const std::string& name) {
  const auto first = std::find_if(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  // A name without digits ranks as 0, so sort_arm_frames puts it ahead of every numbered frame.
  if (first == name.end()) return 0;
  long long value = 0;
  for (auto it = first; it != name.end() && std::isdigit(static_cast<unsigned char>(*it)); ++it) {
    // Saturate rather than overflow on absurdly long digit runs.
    value = value > (1LL << 58) ? value : value * 10 + (*it - '0');
  }
  return value;
}

std::vector<std::string> sort_arm_frames(const std::vector<std::string>& frames) {
  std::vector<std::string> sorted = frames;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string& a, const std::string& b) { return extract_number(a) < extract_number(b); });
  return sorted;
}

std::vector<rigid::JointIndex> carrying_joints(const rigid::Model& model, rigid::FrameIndex frame_id) {
  // Validates the index before model.frames is read.
  model.check_frame_index(frame_id);
  const rigid::Frame& frame = model.frames[frame_id];
  rigid::JointIndex joint = frame.parent_joint;
  std::vector<rigid::JointIndex> bodies{joint};
  Eigen::Vector3d point = frame.placement.translation();
  // While the origin lies on the current joint's axis, turning that joint leaves it still, so the
  // parent body carries it too and is appended. Stops at the root, index 0, or at the first joint
  // that would move it.
  while (joint != 0 && on_axis(model.joints[joint], point)) {
    // Re-expresses the origin in the parent joint's coordinates so the next on_axis test uses the
    // right frame.
    point = model.joint_placements[joint].act(point);
    joint = model.parents[joint];
    bodies.push_back(joint);
  }
  return bodies;
}

SelfCollisionRows build_self_collision_rows(const rigid::Model& model, bool avoid_self_collisions,
                                            double collision_threshold) {
  SelfCollisionRows rows;
  rows.min_distance = collision_threshold;
  // min_distance is set even when disabled, but segments and pairs stay empty.
  if (!avoid_self_collisions) {
    log_info("Self collision avoidance disabled");
    return rows;
  }
  log_info("Self collision avoidance enabled");

  std::vector<std::string> all_frame_names;
  for (const rigid::Frame& frame : model.frames) all_frame_names.push_back(frame.name);
  auto exists = [&](const std::string& name) {
    return std::find(all_frame_names.begin(), all_frame_names.end(), name) != all_frame_names.end();
  };

  std::vector<std::string> existing_fixed;
  for (const std::string& name : fixed_collision_frames()) {
    if (exists(name)) existing_fixed.push_back(name);
  }

  std::vector<Chain> chains;
  std::vector<std::string> joint_frames;
  // More than half, that is at least 12 of the 22 fixed frames, must exist for the hard-coded
  // chains.
  if (0.5 * static_cast<double>(fixed_collision_frames().size()) < static_cast<double>(existing_fixed.size())) {
    log_info("Using original hardcoded frame approach for collision detection");
    // Only frames in existing_fixed are located later, so chain links to absent frames are dropped
    // at the segment step.
    chains = {{"torso_j1", "torso_j2", "torso_j3", "head_l3"}, arm_chain("R"), arm_chain("L")};
    joint_frames = existing_fixed;
  } else {
    log_info("Using dynamic frame approach for collision detection");
    // Matched as substrings of the lowercased name, so any frame containing one of these is a
    // candidate.
    static constexpr std::array<const char*, 5> kKeywords = {"arm", "joint", "link", "ee", "tip"};
    for (const std::string& name : all_frame_names) {
      const std::string low = lower(name);
      if (std::any_of(kKeywords.begin(), kKeywords.end(), [&](const char* k) { return contains(low, k); })) {
        joint_frames.push_back(name);
      }
    }
    Chain left, right;
    for (const std::string& name : joint_frames) {
      // The side is decided case-sensitively on the original name; a name matching both patterns
      // lands in both chains.
      if (contains(name, "L_arm") || contains(name, "l_arm")) left.push_back(name);
      if (contains(name, "R_arm") || contains(name, "r_arm")) right.push_back(name);
    }
    // Each side is ordered by the first number in its names rather than by model order.
    chains = {sort_arm_frames(left), sort_arm_frames(right)};
  }

  // Frames whose placement can be computed: id, carrying bodies, origin at the neutral
  // configuration (only distances between origins on a common body are read from it).
  struct Located {
    rigid::FrameIndex id;
    std::vector<rigid::JointIndex> bodies;
    Eigen::Vector3d origin;
  };
  // The origins read from this are used only for distances between frames on a common body, which
  // are the same in every configuration.
  rigid::Data data(model);
  rigid::frames_forward_kinematics(model, data, model.neutral());
  OrderedMap<std::string, Located> located;
  for (const std::string& name : joint_frames) {
    // A frame whose lookup or kinematics throws is logged and left out; any segment touching it is
    // skipped below.
    try {
      const rigid::FrameIndex id = model.get_frame_id(name);
      located.insert_or_assign(name, Located{id, carrying_joints(model, id), data.oMf.at(id).translation()});
    } catch (const std::exception& e) {
      log_warning("Error computing FK for " + markup_escape(name) + ": " + markup_escape(e.what()));
    }
  }

  // ends[k] holds the located end points of segments[k]; the two vectors are filled together and
  // must stay parallel.
  std::vector<std::array<const Located*, 2>> ends;
  for (const Chain& chain : chains) {
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      // A segment needs both consecutive frames located; a gap breaks the chain rather than
      // bridging to the next frame.
      if (!located.contains(chain[i]) || !located.contains(chain[i + 1])) continue;
      const Located& start = located.at(chain[i]);
      const Located& end = located.at(chain[i + 1]);
      rows.segments.push_back({chain[i], chain[i + 1], start.id, end.id});
      ends.push_back({&start, &end});
    }
  }

  // True when some body carrying the first point also carries every other point, so their mutual
  // distances never change.
  auto common_body = [](std::initializer_list<const Located*> points) {
    for (rigid::JointIndex body : (*points.begin())->bodies) {
      if (std::all_of(points.begin(), points.end(), [&](const Located* p) {
            return std::find(p->bodies.begin(), p->bodies.end(), body) != p->bodies.end();
          })) {
        return true;
      }
    }
    return false;
  };
  std::size_t fixed_rows = 0;
  for (std::size_t i = 0; i < rows.segments.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.segments.size(); ++j) {
      const LinkSegment& a = rows.segments[i];
      const LinkSegment& b = rows.segments[j];
      // Neighbouring segments share a frame and always touch at it.
      if (are_segments_adjacent(a.start_frame, a.end_frame, b.start_frame, b.end_frame)) continue;
      // With all four end points rigid on one body, the distance between the segments is the same
      // in every configuration.
      bool fixed = common_body({ends[i][0], ends[i][1], ends[j][0], ends[j][1]});
      for (const Located* p : ends[i]) {
        for (const Located* q : ends[j]) {
          // An end of each segment held by one body within collision_threshold, plus 1e-9 slack,
          // means the segments can never be min_distance apart.
          fixed = fixed || (common_body({p, q}) && (p->origin - q->origin).norm() <= collision_threshold + 1e-9);
        }
      }
      if (fixed) {
        ++fixed_rows;
        continue;
      }
      // Indices into rows.segments, with first below second.
      rows.pairs.push_back({i, j});
    }
  }
  if (fixed_rows > 0) {
    // Only the count is logged; the skipped pairs are not listed.
    log_debug("Skipped " + std::to_string(fixed_rows) + " collision constraints that no configuration can change or meet");
  }
  log_info("Created " + std::to_string(rows.pairs.size()) + " collision constraints");
  return rows;
}

}  // namespace plenix::global_ik
