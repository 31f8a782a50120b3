#include "plenix/platform/rigid/pair_distance.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "plenix/platform/rigid/convex_distance.hpp"

namespace plenix::platform::rigid::detail {
namespace {

// A ball: sphere, or the point of a capsule's segment nearest to a given point.
struct Ball {
  Eigen::Vector3d center;
  double radius;
};

std::optional<Ball> as_ball(const GeometryObject& object, const SE3& placement) {
  if (const auto* s = std::get_if<Sphere>(&object.shape())) return Ball{placement.translation(), s->radius};
  return std::nullopt;
}

// Nearest point of a capsule's segment to `point`, as a ball.
Ball capsule_ball(const Capsule& capsule, const SE3& placement, const Eigen::Vector3d& point) {
  const Eigen::Vector3d axis = placement.rotation().col(2);
  const double half = 0.5 * capsule.length;
  const double s = std::clamp(axis.dot(point - placement.translation()), -half, half);
  return Ball{placement.translation() + s * axis, capsule.radius};
}

// The two balls to compare when the pair has a closed form.
std::optional<std::pair<Ball, Ball>> closed_form(const GeometryObject& a, const SE3& oMa, const GeometryObject& b,
                                                 const SE3& oMb) {
  const std::optional<Ball> ba = as_ball(a, oMa), bb = as_ball(b, oMb);
  if (ba && bb) return std::pair(*ba, *bb);
  if (ba) {
    if (const auto* c = std::get_if<Capsule>(&b.shape())) return std::pair(*ba, capsule_ball(*c, oMb, ba->center));
  }
  if (bb) {
    if (const auto* c = std::get_if<Capsule>(&a.shape())) return std::pair(capsule_ball(*c, oMa, bb->center), *bb);
  }
  return std::nullopt;
}

// Signed distance of a sphere to a box, with the box's witness point, the sphere's and the
// unit normal from the box towards the sphere (in the world frame).
struct SphereBox {
  double distance;
  Eigen::Vector3d box_point;
  Eigen::Vector3d sphere_point;
  Eigen::Vector3d normal;
};

SphereBox sphere_box(const Eigen::Vector3d& center, double radius, const Box& box, const SE3& oMbox) {
  const Eigen::Matrix3d& R = oMbox.rotation();
  const Eigen::Vector3d p = R.transpose() * (center - oMbox.translation());
  const Eigen::Vector3d half = 0.5 * box.size;
  const Eigen::Vector3d clamped = p.cwiseMax(-half).cwiseMin(half);
  Eigen::Vector3d q, n;
  double d;
  if (clamped != p) {
    // Centre outside: the nearest box point is the clamped one.
    const Eigen::Vector3d diff = p - clamped;
    const double norm = diff.norm();
    n = diff / norm;
    q = clamped;
    d = norm - radius;
  } else {
    // Centre inside: leave through the nearest face.
    int axis = 0;
    double depth = half(0) - std::abs(p(0));
    for (int i = 1; i < 3; ++i) {
      const double face = half(i) - std::abs(p(i));
      if (face < depth) {
        depth = face;
        axis = i;
      }
    }
    const double sign = p(axis) < 0.0 ? -1.0 : 1.0;
    n = Eigen::Vector3d::Zero();
    n(axis) = sign;
    q = p;
    q(axis) = sign * half(axis);
    d = -depth - radius;
  }
  const Eigen::Vector3d normal = R * n;
  const Eigen::Vector3d box_point = oMbox.translation() + R * q;
  return SphereBox{d, box_point, center - radius * normal, normal};
}

// Sphere-box pairs in either order; false for any other pair.
bool sphere_box_distance(const GeometryObject& a, const SE3& oMa, const GeometryObject& b, const SE3& oMb,
                         DistanceResult* result, double* distance) {
  const auto* sa = std::get_if<Sphere>(&a.shape());
  const auto* sb = std::get_if<Sphere>(&b.shape());
  const auto* ba = std::get_if<Box>(&a.shape());
  const auto* bb = std::get_if<Box>(&b.shape());
  if (sa && bb) {
    const SphereBox r = sphere_box(oMa.translation(), sa->radius, *bb, oMb);
    *distance = r.distance;
    if (result) {
      result->min_distance = r.distance;
      result->nearest_points[0] = r.sphere_point;
      result->nearest_points[1] = r.box_point;
      result->normal = -r.normal;
    }
    return true;
  }
  if (ba && sb) {
    const SphereBox r = sphere_box(oMb.translation(), sb->radius, *ba, oMa);
    *distance = r.distance;
    if (result) {
      result->min_distance = r.distance;
      result->nearest_points[0] = r.box_point;
      result->nearest_points[1] = r.sphere_point;
      result->normal = r.normal;
    }
    return true;
  }
  return false;
}

void ball_distance(const Ball& a, const Ball& b, DistanceResult& result) {
  const Eigen::Vector3d d = b.center - a.center;
  const double norm = d.norm();
  const Eigen::Vector3d n = norm > 0.0 ? Eigen::Vector3d(d / norm) : Eigen::Vector3d::UnitX();
  result.min_distance = norm - a.radius - b.radius;
  result.normal = n;
  result.nearest_points[0] = a.center + a.radius * n;
  result.nearest_points[1] = b.center - b.radius * n;
}

// The shape as a convex core for the support-function distance.
ConvexCore as_core(const GeometryObject& object, const SE3& placement) {
  ConvexCore core;
  core.placement = placement;
  if (const auto* s = std::get_if<Sphere>(&object.shape())) {
    core.kind = ConvexCore::Kind::Point;
    core.inflation = s->radius;
  } else if (const auto* c = std::get_if<Capsule>(&object.shape())) {
    core.kind = ConvexCore::Kind::Segment;
    core.half_size.z() = 0.5 * c->length;
    core.inflation = c->radius;
  } else if (const auto* y = std::get_if<Cylinder>(&object.shape())) {
    core.kind = ConvexCore::Kind::Cylinder;
    core.half_size.z() = 0.5 * y->length;
    core.radius = y->radius;
  } else if (const auto* b = std::get_if<Box>(&object.shape())) {
    core.kind = ConvexCore::Kind::Box;
    core.half_size = 0.5 * b->size;
  } else {
    const auto& hull = std::get<Convex>(object.shape());
    core.kind = ConvexCore::Kind::Hull;
    core.points = hull.vertices.get();
    for (const Eigen::Vector3d& p : *hull.vertices) core.radius = std::max(core.radius, p.norm());
  }
  return core;
}

}  // namespace

void pair_distance(const GeometryObject& a, const SE3& oMa, const GeometryObject& b, const SE3& oMb,
                   DistanceResult& result) {
  if (const auto balls = closed_form(a, oMa, b, oMb)) {
    ball_distance(balls->first, balls->second, result);
    return;
  }
  double distance = 0.0;
  if (sphere_box_distance(a, oMa, b, oMb, &result, &distance)) return;
  // Support-function distance with bounded iterations for every other pair: FCL's signed
  // distance may not return, or abort, on shapes of very different sizes or thin hulls.
  const ConvexDistance d = convex_distance(as_core(a, oMa), as_core(b, oMb));
  result.min_distance = d.distance;
  result.nearest_points[0] = d.point_a;
  result.nearest_points[1] = d.point_b;
  result.normal = d.normal;
}

bool pair_collides(const GeometryObject& a, const SE3& oMa, const GeometryObject& b, const SE3& oMb, double margin) {
  if (const auto balls = closed_form(a, oMa, b, oMb)) {
    const double reach = balls->first.radius + balls->second.radius + margin;
    if (reach < 0.0) return false;
    return (balls->second.center - balls->first.center).squaredNorm() <= reach * reach;
  }
  double distance = 0.0;
  if (sphere_box_distance(a, oMa, b, oMb, nullptr, &distance)) return distance - margin <= 0.0;
  return convex_distance(as_core(a, oMa), as_core(b, oMb), margin < 0.0).distance - margin <= 0.0;
}

}  // namespace plenix::platform::rigid::detail
