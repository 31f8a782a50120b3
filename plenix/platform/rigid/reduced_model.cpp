/*
 * Builds a copy of a kinematic model with chosen joints frozen at a reference configuration, and
 * can move a geometry model along with it. detail::reduce walks the joints in index order and
 * records an Anchor for every old joint: the kept joint that now carries its frame and that
 * frame's fixed placement within it. Both public overloads call reduce. The geometry overload then
 * re-hangs each object through the same anchors, so objects and frames move by identical
 * transforms.
 */
#include "plenix/platform/rigid/reduced_model.hpp"

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/reduction.hpp"

namespace plenix::platform::rigid {

namespace detail {

Reduction reduce(const Model& model, const std::vector<JointIndex>& joints_to_lock,
                 const Eigen::VectorXd& reference_configuration) {
  // The size is checked before any joint's idx_q is used to read reference_configuration below.
  model.check_configuration_size(reference_configuration.size());
  std::vector<bool> locked(model.njoints(), false);
  for (JointIndex j : joints_to_lock) {
    // Index 0 is rejected along with out-of-range ones; a repeated index just sets the same flag
    // again, so the joint is locked once.
    if (j == 0 || j >= model.njoints()) {
      throw InvalidArgumentError("Joint index " + std::to_string(j) + " cannot be locked: valid indices are 1 to " +
                                 std::to_string(model.njoints() - 1));
    }
    locked[j] = true;
  }

  Reduction out;
  Model& reduced = out.model;
  reduced.name = model.name;
  // Old joint 0 maps to reduced joint 0 with the identity placement; every other entry is
  // overwritten in the loop below.
  out.anchors.assign(model.njoints(), Anchor{0, SE3()});
  std::vector<JointDefinition> kept;
  for (JointIndex j = 1; j < model.njoints(); ++j) {
    // Reading the parent's anchor here needs parents[j] < j, so that the parent's entry is already
    // filled.
    const Anchor& parent = out.anchors[model.parents[j]];
    const SE3 placement = parent.placement * model.joint_placements[j];
    const JointModel& joint = model.joints[j];
    if (locked[j]) {
      // The locked joint's frame is fixed relative to the nearest kept ancestor: its placement
      // composed with its own motion at the reference value.
      out.anchors[j] = Anchor{parent.joint, placement * joint.motion(reference_configuration(joint.idx_q))};
    } else {
      const int q = joint.idx_q, v = joint.idx_v;
      // The kept joint's placement absorbs the placements and frozen motions of any locked joints
      // between it and its kept ancestor.
      kept.push_back(JointDefinition{parent.joint, joint.type, joint.axis, placement, model.names[j],
                                     model.lower_position_limit(q), model.upper_position_limit(q),
                                     model.velocity_limit(v), model.effort_limit(v)});
      // After the push_back, kept.size() is this joint's reduced index, with 0 left for the root;
      // e.g. the third kept joint gets index 3.
      out.anchors[j] = Anchor{kept.size(), SE3()};
    }
  }
  reduced.add_joints(kept);

  // Frame 0 ("universe") is already there.
  for (FrameIndex f = 1; f < model.nframes(); ++f) {
    const Frame& frame = model.frames[f];
    const Anchor& anchor = out.anchors[frame.parent_joint];
    Frame moved = frame;
    moved.parent_joint = anchor.joint;
    moved.placement = anchor.placement * frame.placement;
    // Only the JOINT frame of a locked joint is retyped; BODY and other frames on it keep their
    // type.
    if (frame.type == FrameType::JOINT && locked[frame.parent_joint]) moved.type = FrameType::FIXED_JOINT;
    reduced.add_frame(moved);
  }
  return out;
}

}  // namespace detail

Model build_reduced_model(const Model& model, const std::vector<JointIndex>& joints_to_lock,
                          const Eigen::VectorXd& reference_configuration) {
  return detail::reduce(model, joints_to_lock, reference_configuration).model;
}

Models build_reduced_model(const Model& model, const GeometryModel& geometry_model,
                           const std::vector<JointIndex>& joints_to_lock, const Eigen::VectorXd& reference_configuration) {
  // Every parent_joint is checked before reduce runs, so an out-of-range one throws before it is
  // used to index anchors.
  for (const GeometryObject& object : geometry_model.geometry_objects) model.check_joint_index(object.parent_joint);
  detail::Reduction reduction = detail::reduce(model, joints_to_lock, reference_configuration);
  GeometryModel geometry = geometry_model;
  for (GeometryObject& object : geometry.geometry_objects) {
    const detail::Anchor& anchor = reduction.anchors[object.parent_joint];
    object.parent_joint = anchor.joint;
    // Left-composing the anchor expresses the object in its new joint's frame, keeping its pose at
    // the reference configuration.
    object.placement = anchor.placement * object.placement;
  }
  return Models{std::move(reduction.model), std::move(geometry)};
}

}  // namespace plenix::platform::rigid
