/*
 * Tests the geometry helpers of the global IK program: rotation matrix to angle-axis,
 * segment-to-segment distance with its closest-point parameters, the distance gradient and
 * Hessian, the rotation trace and its gradient, and frame-name adjacency and ordering. The
 * gradient and Hessian are checked against central differences. The Hessian check does not
 * difference the distance itself. It differences an analytic gradient built from the s, t and
 * direction that segment_distance reports, so those fields must agree with the Hessian's own
 * inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

#include "plenix/global_ik/nlp_geometry.hpp"
#include "plenix/global_ik/self_collision_rows.hpp"
#include "plenix/platform/rigid/lie.hpp"

namespace gik = plenix::global_ik;
using Eigen::Vector3d;

namespace {
// Rotation matrix for a turn of angle about axis. Eigen's AngleAxisd expects a unit axis, which is
// why callers below normalize theirs.
Eigen::Matrix3d rot(double angle, const Vector3d& axis) { return Eigen::AngleAxisd(angle, axis).toRotationMatrix(); }
}  // namespace

TEST(NlpGeometry, AngleAxisHelperKeepsItsFormAndNeverGivesNaN) {
  // The expected quarter-turn length is pi/2/(1+1e-6), not pi/2. This matches dividing by
  // sin(angle) + 1e-6 with sin(pi/2) = 1. The test therefore pins the guarded form exactly, to
  // 1e-12, rather than the exact logarithm.
  const double quarter = std::numbers::pi / 2 / (1 + 1e-6);
  EXPECT_EQ(gik::rotation_matrix_to_angle_axis(Eigen::Matrix3d::Identity()), Vector3d::Zero());
  EXPECT_TRUE(gik::rotation_matrix_to_angle_axis(rot(std::numbers::pi / 2, Vector3d::UnitZ()))
                  .isApprox(Vector3d(0, 0, quarter), 1e-12));
  EXPECT_TRUE(gik::rotation_matrix_to_angle_axis(rot(std::numbers::pi / 2, Vector3d::UnitX()))
                  .isApprox(Vector3d(quarter, 0, 0), 1e-12));
  // Tiny angles come out at half length: the 1e-6 guard dominates sin(angle).
  EXPECT_NEAR(gik::rotation_matrix_to_angle_axis(rot(1e-6, Vector3d::UnitZ()))(2), 5e-7, 1e-9);
  // At a half turn R - R^T is zero up to rounding, since sin(pi) is about 1e-16. The test accepts
  // a near-zero vector here, requiring only that no NaN or large value appears.
  Eigen::Matrix3d half_turn;
  half_turn << std::cos(std::numbers::pi), -std::sin(std::numbers::pi), 0, std::sin(std::numbers::pi),
      std::cos(std::numbers::pi), 0, 0, 0, 1;
  EXPECT_LT(gik::rotation_matrix_to_angle_axis(half_turn).norm(), 1e-9);
  // Rounding can push the trace above 3: the arc-cosine argument is clamped.
  Eigen::Matrix3d over = Eigen::Matrix3d::Identity();
  // The trace becomes 3 + 1e-15. Without clamping, the arc-cosine argument (trace - 1) / 2 would
  // exceed 1.
  over(0, 0) += 1e-15;
  // A small off-diagonal entry makes R - R^T nonzero, so the clamped angle is actually used in the
  // result.
  over(1, 0) = 1e-9;
  EXPECT_TRUE(gik::rotation_matrix_to_angle_axis(over).allFinite());
}

TEST(NlpGeometry, SegmentDistanceIsTheTrueMinimum) {
  struct Case {
    const char* name;
    Vector3d p1, p2, q1, q2;
    double distance;
  };
  // Example, "both parameters outside": the infinite lines meet at x = -2, which is s = -1 and t =
  // -0.25, both out of range. Clamping gives s = 0 and t = 0.1, the projection of (0,0,0) onto q.
  // The distance is |(1,-1) x (4,2)| / sqrt(20) = 6 / sqrt(20) = 3 / sqrt(5).
  const Case cases[] = {
      {"crossing", {0, 0, 0}, {1, 0, 0}, {0.5, -1, 1}, {0.5, 1, 1}, 1.0},
      {"touching", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 0.0},
      {"parallel, overlapping ends", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, 1.0},
      {"both parameters outside", {0, 0, 0}, {2, 0, 0}, {-1, 1, 0}, {3, 3, 0}, 3.0 / std::sqrt(5.0)},
      {"zero-length first segment", {0, 0, 0}, {0, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1.0},
      {"two points", {0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 3, 4}, 5.0},
      {"collinear apart", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 2.0},
  };
  for (const Case& c : cases) {
    const gik::SegmentDistance d = gik::segment_distance(c.p1, c.p2, c.q1, c.q2);
    EXPECT_NEAR(d.distance, c.distance, 1e-12) << c.name;
    // Swapping the segments must give the same distance, so neither argument order gets special
    // treatment.
    EXPECT_NEAR(gik::segment_distance(c.q1, c.q2, c.p1, c.p2).distance, c.distance, 1e-12) << c.name << " swapped";
    // The reported closest points are where the distance is measured.
    const Vector3d cp = c.p1 + d.s * (c.p2 - c.p1), cq = c.q1 + d.t * (c.q2 - c.q1);
    EXPECT_NEAR((cp - cq).norm(), c.distance, 1e-12) << c.name;
  }
}

// The weights treat the closest points as fixed, following the envelope argument. This is valid
// because moving s or t does not change the distance to first order at the minimum. The direction
// must be the unit vector from q's closest point toward p's, given the sign each weight carries.
TEST(NlpGeometry, SegmentDistanceGradientMatchesDifferences) {
  // Envelope gradient (1 - s) n, s n, -(1 - t) n, -t n against central differences.
  Vector3d pts[4] = {{0.1, -0.2, 0.3}, {0.9, 0.4, 0.1}, {-0.3, 0.5, 1.0}, {0.6, -0.1, 0.8}};
  const gik::SegmentDistance d = gik::segment_distance(pts[0], pts[1], pts[2], pts[3]);
  const double weights[4] = {1 - d.s, d.s, -(1 - d.t), -d.t};
  // With h = 1e-6 and generic, well-separated points, central differences are accurate well inside
  // the 1e-7 tolerance.
  const double h = 1e-6;
  for (int k = 0; k < 4; ++k) {
    for (int axis = 0; axis < 3; ++axis) {
      Vector3d plus[4], minus[4];
      for (int i = 0; i < 4; ++i) plus[i] = minus[i] = pts[i];
      plus[k](axis) += h;
      minus[k](axis) -= h;
      const double numeric = (gik::segment_distance(plus[0], plus[1], plus[2], plus[3]).distance -
                              gik::segment_distance(minus[0], minus[1], minus[2], minus[3]).distance) /
                             (2 * h);
      EXPECT_NEAR(weights[k] * d.direction(axis), numeric, 1e-7) << "point " << k << " axis " << axis;
    }
  }
}

// Each case forces a different clamping pattern, and the ASSERTs confirm it, so every branch of
// the Hessian is exercised. Column k of H must equal the central difference of the analytic
// gradient along coordinate k.
TEST(NlpGeometry, SegmentDistanceHessianMatchesDifferencesOfItsGradient) {
  struct Case {
    const char* name;
    Vector3d pts[4];
    bool s_free, t_free;
  };
  const Case cases[] = {
      {"both inside", {{0, 0, 0}, {1, 0, 0.2}, {0.4, -1, 1}, {0.6, 1, 1.1}}, true, true},
      {"t at its start", {{0, 0, 0}, {2, 0, 0}, {0.7, 0.5, 1}, {1.2, 2, 1.5}}, true, false},
      {"s at its start", {{0.7, 0.5, 1}, {1.2, 2, 1.5}, {0, 0, 0}, {2, 0, 0}}, false, true},
      {"both at ends", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0.5}, {3, 2, 1}}, false, false},
  };
  // Stacks the four 3-vectors in the order p1, p2, q1, q2. This is the same layout as the 12
  // Hessian coordinates.
  auto gradient = [](const Vector3d* p) {
    const gik::SegmentDistance d = gik::segment_distance(p[0], p[1], p[2], p[3]);
    Eigen::Matrix<double, 12, 1> g;
    g << (1 - d.s) * d.direction, d.s * d.direction, -(1 - d.t) * d.direction, -d.t * d.direction;
    return g;
  };
  const double h = 1e-6;
  for (const Case& c : cases) {
    const gik::SegmentDistance d = gik::segment_distance(c.pts[0], c.pts[1], c.pts[2], c.pts[3]);
    ASSERT_EQ(d.s_free, c.s_free) << c.name;
    ASSERT_EQ(d.t_free, c.t_free) << c.name;
    const Eigen::Matrix<double, 12, 12> H = gik::segment_distance_hessian(c.pts[0], c.pts[1], c.pts[2], c.pts[3], d);
    // The Hessian must be symmetric to 1e-12, independently of the finite-difference check.
    EXPECT_TRUE(H.isApprox(H.transpose(), 1e-12)) << c.name;
    for (int k = 0; k < 12; ++k) {
      Vector3d plus[4], minus[4];
      for (int i = 0; i < 4; ++i) plus[i] = minus[i] = c.pts[i];
      // k / 3 picks the point and k % 3 the axis. For example, k = 7 perturbs point 2 (q1) along
      // y.
      plus[k / 3](k % 3) += h;
      minus[k / 3](k % 3) -= h;
      const Eigen::Matrix<double, 12, 1> numeric = (gradient(plus) - gradient(minus)) / (2 * h);
      EXPECT_LT((H.col(k) - numeric).cwiseAbs().maxCoeff(), 1e-6) << c.name << " coordinate " << k;
    }
  }
  // Touching segments have no second derivative: none is made up.
  const gik::SegmentDistance touch = gik::segment_distance({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0});
  // isZero(0.0) demands exact zeros. At zero distance the direction is undefined, so no curvature
  // may be returned.
  EXPECT_TRUE(gik::segment_distance_hessian({0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, touch).isZero(0.0));
}

// rotation_trace(target, R) must equal 1 + 2 cos of the angle between the two rotations. Its
// gradient is taken for a perturbation applied on the left, exp3(w) * R, as the differences below
// show.
TEST(NlpGeometry, RotationTraceAndItsGradient) {
  const Eigen::Matrix3d target = rot(0.7, Vector3d(1, 2, 3).normalized());
  const Eigen::Matrix3d R = rot(1.1, Vector3d(-1, 0.5, 2).normalized());
  const double angle = plenix::platform::rigid::log3(target.transpose() * R).norm();
  EXPECT_NEAR(gik::rotation_trace(target, R), 1 + 2 * std::cos(angle), 1e-12);
  // Equal rotations give angle 0, so the trace is 3.
  EXPECT_NEAR(gik::rotation_trace(target, target), 3.0, 1e-12);
  const Vector3d gradient = gik::rotation_trace_gradient(target, R);
  const double h = 1e-6;
  for (int axis = 0; axis < 3; ++axis) {
    const Vector3d w = h * Vector3d::Unit(axis);
    const double numeric = (gik::rotation_trace(target, plenix::platform::rigid::exp3(w) * R) -
                            gik::rotation_trace(target, plenix::platform::rigid::exp3(-w) * R)) /
                           (2 * h);
    EXPECT_NEAR(gradient(axis), numeric, 1e-8) << axis;
  }
}

// Segments are adjacent when they share a frame name, and identical segments count as adjacent.
// Segments on different arms, or consecutive segments sharing no frame, are not adjacent.
TEST(NlpGeometry, AdjacencyAndArmFrameOrder) {
  EXPECT_TRUE(gik::are_segments_adjacent("R_arm_j1", "R_arm_j2", "R_arm_j2", "R_arm_j3"));
  EXPECT_TRUE(gik::are_segments_adjacent("R_arm_j2", "R_arm_j3", "R_arm_j1", "R_arm_j2"));
  EXPECT_TRUE(gik::are_segments_adjacent("R_arm_j1", "R_arm_j2", "R_arm_j1", "R_arm_j2"));
  EXPECT_FALSE(gik::are_segments_adjacent("R_arm_j1", "R_arm_j2", "L_arm_j1", "L_arm_j2"));
  EXPECT_FALSE(gik::are_segments_adjacent("R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4"));

  // extract_number reads the first run of digits, drops leading zeros (x007y gives 7) and returns
  // 0 when there are no digits.
  EXPECT_EQ(gik::extract_number("R_arm_j7"), 7);
  EXPECT_EQ(gik::extract_number("head_l3"), 3);
  EXPECT_EQ(gik::extract_number("L_ee"), 0);
  EXPECT_EQ(gik::extract_number("x007y"), 7);
  EXPECT_EQ(gik::extract_number("a12b34"), 12);
  // The sort is numeric, not lexicographic: base has no number so it gives 0 and comes first, and
  // j10 comes last. j2 and l2 share the number 2 and are expected with j2 first.
  const std::vector<std::string> frames = {"L_arm_j10", "L_arm_j2", "L_arm_l2", "L_arm_base", "L_arm_j1"};
  EXPECT_EQ(gik::sort_arm_frames(frames),
            (std::vector<std::string>{"L_arm_base", "L_arm_j1", "L_arm_j2", "L_arm_l2", "L_arm_j10"}));
}
