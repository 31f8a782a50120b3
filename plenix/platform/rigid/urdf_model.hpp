#pragma once

// Kinematic model from a parsed URDF.

#include <string>
#include <vector>

#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::platform::rigid {

/// Builds the model of a URDF with its root link fixed in the world.
///
/// Joints come depth-first from the root link, children in document order.
/// Revolute and prismatic joints get one coordinate each; fixed joints fold
/// into frames; mimic tags are ignored. Frames: "universe", the root link's
/// BODY frame, then per movable joint a JOINT frame (the joint's name) and the
/// child link's BODY frame; per fixed joint a FIXED_JOINT frame and the child's
/// BODY frame, both on the nearest movable ancestor. Without `<limit>` the
/// limits are +-max double; inside `<limit>` an absent lower or upper is 0 and
/// an absent velocity or effort is max double. Continuous, floating and planar
/// joints are rejected with InvalidArgumentError naming the joint and its type, and
/// a frame whose offsets could place it beyond the largest finite coordinate (frame_reach)
/// with InvalidArgumentError naming the frame.
Model build_model(const urdf::Robot& robot);

/// Reads the URDF at `urdf_path` and builds its model (errors as urdf::parse_urdf_file).
Model build_model_from_urdf(const std::string& urdf_path);

/// The most each frame can lie from the world origin at any motion of the joints on its
/// path (the lengths of their placements added up); infinite where the sum overflows, which
/// build_model refuses with InvalidArgumentError ("Frame 'name' lies too far ...").
std::vector<double> frame_reach(const Model& model);

/// Placement of a URDF origin (xyz, rpy).
SE3 to_se3(const urdf::Pose& pose);

}  // namespace plenix::platform::rigid
