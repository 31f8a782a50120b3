#pragma once

// Jacobians (6 x nv, linear rows first) of joints, frames and body points.

#include <Eigen/Core>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid {

/// Frame in which a Jacobian's twist is expressed.
enum class ReferenceFrame {
  WORLD,                ///< spatial twist at the world origin, world axes
  LOCAL,                ///< twist at the frame origin, frame axes
  LOCAL_WORLD_ALIGNED,  ///< twist at the frame origin, world axes
};

/// Columns that a Jacobian call writes. Only the columns of the joints that support the
/// frame (the joint carrying it and its ancestors) can be non-zero.
enum class JacobianColumns {
  ALL,      ///< every column: those outside the support are set to zero
  SUPPORT,  ///< the support's columns only; the others are left as they are, so a buffer
            ///< kept for one frame (or one joint) stays valid when it starts out zero
};

/// Jacobian of joint `joint_id` from the joint placements in data.oMi (as left
/// by forward_kinematics). J must be 6 x nv.
void get_joint_jacobian(const Model& model, const Data& data, JointIndex joint_id, ReferenceFrame reference,
                        Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns = JacobianColumns::ALL);

/// Jacobian of frame `frame_id` from the joint placements in data.oMi.
void get_frame_jacobian(const Model& model, const Data& data, FrameIndex frame_id, ReferenceFrame reference,
                        Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns = JacobianColumns::ALL);

/// Computes the placements of the joints supporting `frame_id` at q (data.oMi
/// of those joints and data.oMf[frame_id]), then its Jacobian into J.
void compute_frame_jacobian(const Model& model, Data& data, const Eigen::VectorXd& q, FrameIndex frame_id,
                            ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J,
                            JacobianColumns columns = JacobianColumns::ALL);

/// As compute_frame_jacobian, for a joint frame.
void compute_joint_jacobian(const Model& model, Data& data, const Eigen::VectorXd& q, JointIndex joint_id,
                            ReferenceFrame reference, Eigen::Ref<Eigen::MatrixXd> J,
                            JacobianColumns columns = JacobianColumns::ALL);

/// Jacobian of a point rigidly attached to joint `joint_id`, given by its world
/// position, from data.oMi: linear rows are the point's velocity and angular
/// rows the body's angular velocity, both in world axes (LOCAL_WORLD_ALIGNED).
void get_point_jacobian(const Model& model, const Data& data, JointIndex joint_id, const Eigen::Vector3d& point,
                        Eigen::Ref<Eigen::MatrixXd> J, JacobianColumns columns = JacobianColumns::ALL);

}  // namespace plenix::platform::rigid
