/*
 * Checks the rigid-transform group and rotation helpers against identities that must hold:
 * compositions agree with products of homogeneous matrices, inverses cancel, exp6 and log6 undo
 * each other, interpolation keeps its ends and follows the geodesic, log3 holds up near zero and
 * pi, and jlog6 matches central differences. The rotation tests cover roll-pitch-yaw, scalar-first
 * quaternions and projection onto rotations. Random transforms come from Eigen's Random, which
 * draws from std::rand, so each test seeds std::srand and sees the same draws on every run.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <vector>

#include "plenix/platform/rigid/errors.hpp"
#include "plenix/platform/rigid/lie.hpp"
#include "plenix/platform/rigid/rotation.hpp"
#include "test_helpers.hpp"

namespace rigid = plenix::platform::rigid;
using rigid::SE3;
using rigid::Vector6d;

namespace {

// Rotation from a random unit quaternion and translation from Eigen's Random, each coordinate in
// [-1, 1].
SE3 random_transform() {
  return SE3(Eigen::Quaterniond::UnitRandom().toRotationMatrix(), Eigen::Vector3d::Random());
}

}  // namespace

TEST(SE3, ComposeInverseAndMatrices) {
  // Seeding std::rand fixes Eigen's Random draws, so a failing iteration repeats.
  std::srand(1);
  for (int i = 0; i < 50; ++i) {
    const SE3 a = random_transform(), b = random_transform();
    const Eigen::Vector3d p = Eigen::Vector3d::Random();
    EXPECT_TRUE((a * b).to_homogeneous().isApprox(a.to_homogeneous() * b.to_homogeneous(), 1e-12));
    EXPECT_TRUE((a * a.inverse()).is_identity(1e-12));
    EXPECT_TRUE(a.act_inv(b).is_approx(a.inverse() * b, 1e-12));
    EXPECT_TRUE(a.act_inv(a.act(p)).isApprox(p, 1e-12));
    EXPECT_EQ(SE3::from_homogeneous(a.to_homogeneous()), a);
  }
}

TEST(SE3, ExpLogRoundTripAndInterpolation) {
  std::srand(2);
  for (int i = 0; i < 200; ++i) {
    const SE3 t = random_transform();
    const Vector6d xi = rigid::log6(t);
    // The rotation part of the twist has the turn angle as its norm, so log6 must give the
    // shortest turn, at most pi.
    EXPECT_LE(xi.tail<3>().norm(), M_PI + 1e-12);
    EXPECT_TRUE(rigid::exp6(xi).is_approx(t, 1e-10)) << i;
    const SE3 u = random_transform();
    EXPECT_TRUE(rigid::interpolate(t, u, 0.0).is_approx(t, 1e-10));
    EXPECT_TRUE(rigid::interpolate(t, u, 1.0).is_approx(u, 1e-10));
    // Midpoint lies on the geodesic: equal twists on both halves.
    const SE3 mid = rigid::interpolate(t, u, 0.5);
    // The midpoint lies on the geodesic when the relative twist from t to mid equals the one from
    // mid to u.
    EXPECT_TRUE(rigid::log6(t.act_inv(mid)).isApprox(rigid::log6(mid.act_inv(u)), 1e-8));
  }
  // Twists with known values: a pure rotation and a screw.
  Vector6d screw;
  screw << 0.3, 0, 0, 0, 0, M_PI_2;
  const SE3 s = rigid::exp6(screw);
  EXPECT_TRUE(s.rotation().isApprox(rigid_test::rot(Eigen::Vector3d::UnitZ(), M_PI_2)));
  // With w = (0, 0, pi/2) and v = (0.3, 0, 0), the translation is v swept through the turn: 0.3
  // times (sin θ/θ, (1 − cos θ)/θ, 0) with θ = pi/2, so 0.3·2/pi in both x and y.
  EXPECT_TRUE(s.translation().isApprox(Eigen::Vector3d(0.3 * 2 / M_PI, 0.3 * 2 / M_PI, 0)));
  EXPECT_TRUE(rigid::log6(s).isApprox(screw, 1e-12));
}

TEST(SE3, LogNearZeroAndPi) {
  const Eigen::Vector3d axis = Eigen::Vector3d(1, -2, 0.5).normalized();
  // Angles crowd 0 and pi, where the usual log formula's 1/sin θ is badly conditioned. At every
  // angle log3 must still return angle times axis.
  for (double angle : {0.0, 1e-12, 1e-7, 1e-4, M_PI - 1e-2, M_PI - 1e-4, M_PI - 1e-7, M_PI - 1e-10}) {
    const Eigen::Vector3d w = rigid::log3(rigid_test::rot(axis, angle));
    EXPECT_TRUE((w - angle * axis).norm() < 1e-9) << angle << " " << w.transpose();
    EXPECT_TRUE(rigid::exp3(angle * axis).isApprox(rigid_test::rot(axis, angle), 1e-12));
  }
  // Exactly pi: the axis with its largest component positive.
  for (const Eigen::Vector3d& a : {Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0.6, -0.8, 0), Eigen::Vector3d(-1, 2, -3).normalized()}) {
    const Eigen::Matrix3d r = 2.0 * a * a.transpose() - Eigen::Matrix3d::Identity();  // rotation by pi
    const Eigen::Vector3d w = rigid::log3(r);
    Eigen::Index k;
    // At exactly pi, a and −a give the same rotation. log3 must pick the one whose
    // largest-magnitude component is positive, so (0.6, −0.8, 0) must come back as pi·(−0.6, 0.8,
    // 0).
    w.cwiseAbs().maxCoeff(&k);
    EXPECT_GT(w(k), 0.0);
    EXPECT_NEAR(w.norm(), M_PI, 1e-12);
    EXPECT_TRUE(rigid::exp3(w).isApprox(r, 1e-12));
  }
  const SE3 half_turn(rigid_test::rot(Eigen::Vector3d::UnitX(), M_PI), Eigen::Vector3d(1, 2, 3));
  EXPECT_TRUE(rigid::exp6(rigid::log6(half_turn)).is_approx(half_turn, 1e-12));
}

TEST(SE3, Jlog6MatchesFiniteDifferences) {
  std::srand(3);
  // The identity, a 1e-6 rotation on the near-zero branch and a 3.0 rad turn near pi, followed by
  // random transforms.
  std::vector<SE3> cases = {SE3(), rigid::exp6((Vector6d() << 0.1, 0.2, 0.3, 1e-6, 0, 0).finished()),
                            SE3(rigid_test::rot(Eigen::Vector3d(1, 1, 0), 3.0), Eigen::Vector3d(0.2, -0.1, 0.4))};
  for (int i = 0; i < 20; ++i) cases.push_back(random_transform());
  // With a central difference and h = 1e-6, the truncation error is about h² and the rounding
  // error about eps/h, both far below the 1e-6 bound.
  const double h = 1e-6;
  for (const SE3& t : cases) {
    const Eigen::Matrix<double, 6, 6> j = rigid::jlog6(t);
    Eigen::Matrix<double, 6, 6> fd;
    for (int k = 0; k < 6; ++k) {
      const Vector6d e = Vector6d::Unit(k) * h;
      // Column k is the derivative of log6 under a right perturbation exp(±h·e_k), so jlog6 is
      // compared as the Jacobian with respect to right perturbations.
      fd.col(k) = (rigid::log6(t * rigid::exp6(e)) - rigid::log6(t * rigid::exp6(-e))) / (2 * h);
    }
    EXPECT_LT((j - fd).norm(), 1e-6) << "\n" << j << "\n\n" << fd;
    const Eigen::Matrix3d j3 = rigid::jlog3(t.rotation());
    // The rotation-only Jacobian must equal the bottom-right 3×3 block of the full one.
    EXPECT_LT((j3 - fd.bottomRightCorner<3, 3>()).norm(), 1e-6);
  }
}

TEST(Rotation, RollPitchYaw) {
  const Eigen::Matrix3d r = rigid::rpy_to_matrix(0.1, -0.4, 2.5);
  const Eigen::Matrix3d expected = rigid_test::pose(0, 0, 0, 0.1, -0.4, 2.5).rotation();
  EXPECT_TRUE(r.isApprox(expected, 1e-14));
  EXPECT_TRUE(rigid::matrix_to_rpy(r).isApprox(Eigen::Vector3d(0.1, -0.4, 2.5), 1e-12));
  // Gimbal lock: any rpy giving the same matrix is fine.
  for (double pitch : {M_PI_2, -M_PI_2}) {
    const Eigen::Matrix3d locked = rigid::rpy_to_matrix(0.3, pitch, 0.7);
    // At pitch ±pi/2 only a combination of roll and yaw is fixed, so only the rebuilt matrix is
    // compared.
    EXPECT_TRUE(rigid::rpy_to_matrix(rigid::matrix_to_rpy(locked)).isApprox(locked, 1e-12));
  }
}

TEST(Rotation, ScalarFirstQuaternions) {
  // 90 degrees about z: (w, x, y, z) = (cos 45, 0, 0, sin 45).
  const Eigen::Vector4d q(std::sqrt(0.5), 0, 0, std::sqrt(0.5));
  EXPECT_TRUE(rigid::quaternion_to_matrix(q).isApprox(rigid_test::rot(Eigen::Vector3d::UnitZ(), M_PI_2), 1e-14));
  // Scaling the quaternion by 3 must not change the matrix: the input is normalised first.
  EXPECT_TRUE(rigid::quaternion_to_matrix(3.0 * q).isApprox(rigid::quaternion_to_matrix(q), 1e-14));
  EXPECT_TRUE(rigid::matrix_to_quaternion(rigid::quaternion_to_matrix(q)).isApprox(q, 1e-14));
  // q and −q give the same rotation, and both come back as q, the sign whose w is positive.
  EXPECT_TRUE(rigid::matrix_to_quaternion(rigid::quaternion_to_matrix(-q)).isApprox(q, 1e-14));
  // A zero quaternion has no direction to normalise to.
  EXPECT_THROW(rigid::quaternion_to_matrix(Eigen::Vector4d::Zero()), rigid::InvalidArgumentError);
}

TEST(Rotation, ProjectionOntoRotations) {
  const Eigen::Matrix3d r = rigid_test::rot(Eigen::Vector3d(1, 2, 3), 0.7);
  Eigen::Matrix3d noisy = r;
  noisy(0, 1) += 1e-3;
  noisy(2, 2) -= 2e-3;
  const Eigen::Matrix3d p = rigid::project_to_rotation(noisy);
  EXPECT_TRUE((p.transpose() * p).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
  EXPECT_NEAR(p.determinant(), 1.0, 1e-12);
  // The noise has norm sqrt(1e-6 + 4e-6) ≈ 2.2e-3, so the projection stays within 3e-3 of the
  // rotation.
  EXPECT_LT((p - r).norm(), 3e-3);
  // A reflection projects onto a proper rotation, not onto itself.
  const Eigen::Matrix3d reflection = Eigen::Vector3d(1, 1, -1).asDiagonal();
  // diag(1, 1, −1) has determinant −1. The projection must still come back with determinant +1.
  EXPECT_NEAR(rigid::project_to_rotation(reflection).determinant(), 1.0, 1e-12);
}
