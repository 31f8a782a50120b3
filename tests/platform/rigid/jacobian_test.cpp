/*
 * Checks the rigid engine's Jacobians on the rigid_tree.urdf fixture, with five coordinates and
 * five velocity columns. Frame Jacobians in LOCAL are compared to forward differences of forward
 * kinematics, and the WORLD and LOCAL_WORLD_ALIGNED ones to LOCAL mapped through the frame's
 * placement. Joint, frame and point Jacobians are checked against one another, and the ALL and
 * SUPPORT column modes against a prefilled matrix. Bad sizes and indices must raise
 * InvalidArgumentError, and forward kinematics run in autodiff scalars must reproduce the
 * translation rows.
 */
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <unsupported/Eigen/AutoDiff>
#include <functional>
#include <string>
#include <vector>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/platform/rigid/kinematics.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/platform/rigid/urdf_model.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;
using rigid::ReferenceFrame;

namespace {

// Finite-difference Jacobian of a frame: twist of oMf(q)^{-1} oMf(q + h e_k) in LOCAL.
Eigen::MatrixXd numeric_local_jacobian(const rigid::Model& model, const Eigen::VectorXd& q, rigid::FrameIndex f) {
  // Forward difference: its error is of order h, far inside the 1e-5 bound the test applies.
  const double h = 1e-7;
  rigid::Data data(model);
  rigid::frames_forward_kinematics(model, data, q);
  // Copied before the loop, because each later forward-kinematics call overwrites data.oMf.
  const rigid::SE3 at = data.oMf[f];
  Eigen::MatrixXd J(6, model.nv());
  for (int k = 0; k < model.nv(); ++k) {
    Eigen::VectorXd qp = q;
    // Perturbs q(k) for velocity column k, which assumes each velocity has one coordinate at the
    // same index.
    qp(k) += h;
    rigid::frames_forward_kinematics(model, data, qp);
    // at⁻¹ times the moved placement is the small motion seen from the frame itself. log6 turns it
    // into a twist, so dividing by h gives column k in LOCAL.
    J.col(k) = rigid::log6(at.act_inv(data.oMf[f])) / h;
  }
  return J;
}

}  // namespace

TEST(Jacobian, FrameJacobiansMatchFiniteDifferences) {
  const rigid::Model model = rigid::build_model_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  rigid::Data data(model);
  // Eigen's Random draws from std::rand, so this seed fixes the five configurations.
  std::srand(11);
  for (int trial = 0; trial < 5; ++trial) {
    const Eigen::VectorXd q = Eigen::VectorXd::Random(model.nq());
    for (const char* name : {"ee", "slider", "a_tip", "link1", "camera", "j2"}) {
      const rigid::FrameIndex f = model.get_frame_id(name);
      const Eigen::MatrixXd local_fd = numeric_local_jacobian(model, q, f);
      Eigen::MatrixXd local(6, model.nv()), world(6, model.nv()), aligned(6, model.nv());
      // compute_frame_jacobian runs forward kinematics for q into data. The get_ calls below only
      // read what it left there, so they must come after it.
      rigid::compute_frame_jacobian(model, data, q, f, ReferenceFrame::LOCAL, local);
      EXPECT_LT((local - local_fd).norm(), 1e-5) << name;
      const rigid::SE3 oMf = data.oMf[f];
      rigid::get_frame_jacobian(model, data, f, ReferenceFrame::WORLD, world);
      rigid::get_frame_jacobian(model, data, f, ReferenceFrame::LOCAL_WORLD_ALIGNED, aligned);
      // Moving a twist to world axes about the world origin is the 6×6 action of oMf, an exact
      // identity, hence the tight 1e-12.
      EXPECT_TRUE(world.isApprox(oMf.action() * local, 1e-12)) << name;
      // Same rotation, no translation: world axes, still about the frame's origin.
      const rigid::SE3 rotate_only(oMf.rotation(), Eigen::Vector3d::Zero());
      EXPECT_TRUE(aligned.isApprox(rotate_only.action() * local, 1e-12)) << name;
    }
  }
}

TEST(Jacobian, JointAndPointJacobians) {
  const rigid::Model model = rigid::build_model_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  rigid::Data data(model);
  const Eigen::VectorXd q = (Eigen::VectorXd(5) << 0.3, -0.7, 0.05, 0.2, -0.4).finished();
  Eigen::MatrixXd from_joint(6, 5), from_frame(6, 5), point(6, 5);
  // Joint 2 in LOCAL must equal the frame link2, so link2 sits at joint 2's placement.
  rigid::compute_joint_jacobian(model, data, q, 2, ReferenceFrame::LOCAL, from_joint);
  rigid::get_frame_jacobian(model, data, model.get_frame_id("link2"), ReferenceFrame::LOCAL, from_frame);
  EXPECT_TRUE(from_joint.isApprox(from_frame, 1e-12));
  EXPECT_TRUE(from_joint.rightCols(3).isZero());  // slide, z_joint, a_joint do not move link2

  // A point on the ee link moves like the ee frame origin, in world axes.
  rigid::frames_forward_kinematics(model, data, q);
  const rigid::FrameIndex ee = model.get_frame_id("ee");
  // Jacobian of the world point at the ee origin, carried by joint 2. It equals the ee frame's
  // LOCAL_WORLD_ALIGNED Jacobian only if ee moves with joint 2.
  rigid::get_point_jacobian(model, data, 2, data.oMf[ee].translation(), point);
  rigid::get_frame_jacobian(model, data, ee, ReferenceFrame::LOCAL_WORLD_ALIGNED, from_frame);
  EXPECT_TRUE(point.isApprox(from_frame, 1e-12));
}

TEST(Jacobian, ColumnsOutsideTheSupport) {
  // ALL zeroes every column outside the support whatever the matrix held before; SUPPORT
  // writes the same support columns and leaves the others as they were.
  const rigid::Model model = rigid::build_model_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  rigid::Data data(model);
  const Eigen::VectorXd q = (Eigen::VectorXd(5) << 0.3, -0.7, 0.05, 0.2, -0.4).finished();
  rigid::frames_forward_kinematics(model, data, q);
  // 7.5 is a value no written column is expected to hold, so any column left alone shows.
  const Eigen::MatrixXd before = Eigen::MatrixXd::Constant(6, model.nv(), 7.5);
  // A column is in a joint's support if some joint on the path from it up to, but not including,
  // index 0 owns that velocity index. Matching idx_v alone counts one column per joint.
  auto supported = [&](rigid::JointIndex joint, Eigen::Index column) {
    for (rigid::JointIndex k = joint; k != 0; k = model.parents[k]) {
      if (model.joints[k].idx_v == column) return true;
    }
    return false;
  };
  struct Case {
    std::string name;
    rigid::JointIndex joint;
    std::function<void(Eigen::MatrixXd&, rigid::JacobianColumns)> call;
  };
  std::vector<Case> cases;
  for (const char* frame : {"ee", "slider", "a_tip", "link1", "camera"}) {
    const rigid::FrameIndex f = model.get_frame_id(frame);
    for (const ReferenceFrame reference :
         {ReferenceFrame::LOCAL, ReferenceFrame::WORLD, ReferenceFrame::LOCAL_WORLD_ALIGNED}) {
      // A frame's support is that of the joint it hangs from.
      cases.push_back({std::string("get frame ") + frame, model.frames[f].parent_joint,
                       [&, f, reference](Eigen::MatrixXd& J, rigid::JacobianColumns columns) {
                         rigid::get_frame_jacobian(model, data, f, reference, J, columns);
                       }});
      cases.push_back({std::string("compute frame ") + frame, model.frames[f].parent_joint,
                       [&, f, reference](Eigen::MatrixXd& J, rigid::JacobianColumns columns) {
                         rigid::compute_frame_jacobian(model, data, q, f, reference, J, columns);
                       }});
    }
  }
  for (rigid::JointIndex j = 1; j < model.njoints(); ++j) {
    cases.push_back({"joint " + model.names[j], j, [&, j](Eigen::MatrixXd& J, rigid::JacobianColumns columns) {
                       rigid::compute_joint_jacobian(model, data, q, j, ReferenceFrame::WORLD, J, columns);
                     }});
    cases.push_back({"point on " + model.names[j], j, [&, j](Eigen::MatrixXd& J, rigid::JacobianColumns columns) {
                       rigid::get_point_jacobian(model, data, j, Eigen::Vector3d(0.1, -0.2, 0.3), J, columns);
                     }});
  }
  for (const Case& c : cases) {
    // Both start from the same filled matrix, so ALL and SUPPORT can differ only where the mode
    // matters.
    Eigen::MatrixXd all = before, support = before;
    c.call(all, rigid::JacobianColumns::ALL);
    c.call(support, rigid::JacobianColumns::SUPPORT);
    for (Eigen::Index col = 0; col < model.nv(); ++col) {
      if (supported(c.joint, col)) {
        EXPECT_EQ(support.col(col), all.col(col)) << c.name << " column " << col;
        // A support column must really be written, not left at 7.5.
        EXPECT_NE(all.col(col), before.col(col)) << c.name << " column " << col;
      } else {
        // Exact zero, with no tolerance.
        EXPECT_TRUE(all.col(col).isZero(0.0)) << c.name << " column " << col;
        EXPECT_EQ(support.col(col), before.col(col)) << c.name << " column " << col;
      }
    }
  }
}

TEST(Jacobian, BadInput) {
  const rigid::Model model = rigid::build_model_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  rigid::Data data(model);
  // The model takes q of length 5 and a 6 × 5 output; each call below breaks one of these or an
  // index.
  Eigen::MatrixXd J(6, 5), wrong(6, 4);
  // q has length 4.
  EXPECT_THROW(rigid::compute_frame_jacobian(model, data, Eigen::VectorXd::Zero(4), 3, ReferenceFrame::LOCAL, J),
               rigid::InvalidArgumentError);
  // Frame index 99 is out of range.
  EXPECT_THROW(rigid::compute_frame_jacobian(model, data, Eigen::VectorXd::Zero(5), 99, ReferenceFrame::LOCAL, J),
               rigid::InvalidArgumentError);
  // The output has 4 columns instead of 5.
  EXPECT_THROW(rigid::compute_frame_jacobian(model, data, Eigen::VectorXd::Zero(5), 3, ReferenceFrame::LOCAL, wrong),
               rigid::InvalidArgumentError);
  EXPECT_THROW(rigid::get_joint_jacobian(model, data, 6, ReferenceFrame::WORLD, J), rigid::InvalidArgumentError);
}

TEST(ForwardKinematics, AutoDiffScalarGivesTheJacobian) {
  using ADScalar = Eigen::AutoDiffScalar<Eigen::VectorXd>;
  const rigid::Model model = rigid::build_model_from_urdf(rigid_test::fixture("rigid_tree.urdf"));
  const Eigen::VectorXd q = (Eigen::VectorXd(5) << 0.3, -0.7, 0.05, 0.2, -0.4).finished();
  Eigen::Matrix<ADScalar, Eigen::Dynamic, 1> qa(5);
  // ADScalar(value, 5, i) carries a derivative vector of length 5 equal to e_i, so every result's
  // derivatives are its partials with respect to q.
  for (int i = 0; i < 5; ++i) qa(i) = ADScalar(q(i), 5, i);
  // Data in autodiff scalars, built from the same double model.
  rigid::DataTpl<ADScalar> ad(model);
  rigid::frames_forward_kinematics(model, ad, qa);

  rigid::Data data(model);
  Eigen::MatrixXd J(6, 5);
  const rigid::FrameIndex f = model.get_frame_id("ee");
  rigid::compute_frame_jacobian(model, data, q, f, ReferenceFrame::LOCAL_WORLD_ALIGNED, J);
  // Only the three translation rows: the derivative of the ee origin's world position is the
  // linear part of the LOCAL_WORLD_ALIGNED Jacobian.
  for (int r = 0; r < 3; ++r) {
    EXPECT_NEAR(ad.oMf[f].translation()(r).value(), data.oMf[f].translation()(r), 1e-14);
    EXPECT_TRUE(ad.oMf[f].translation()(r).derivatives().isApprox(J.row(r).transpose(), 1e-12));
  }
}
