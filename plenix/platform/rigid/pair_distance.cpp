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

// Signed distance of a sphere to a box or a cylinder, with the solid's witness point, the
// sphere's and the unit normal from the solid towards the sphere (in the world frame).
struct SphereContact {
  double distance;
  Eigen::Vector3d solid_point;
  Eigen::Vector3d sphere_point;
  Eigen::Vector3d normal;
};

// In the solid's frame: its point q nearest the sphere's centre p, the unit normal n from
// the solid towards p and p's signed distance d.
struct LocalContact {
  Eigen::Vector3d q, n;
  double d;
};

LocalContact box_contact(const Eigen::Vector3d& p, const Box& box) {
  const Eigen::Vector3d half = 0.5 * box.size;
  const Eigen::Vector3d clamped = p.cwiseMax(-half).cwiseMin(half);
  if (clamped != p) {
    // Centre outside: the nearest box point is the clamped one. Each coordinate of the
    // difference is exact or large, never zero on an axis where the centre is outside.
    double norm = 0.0;
    const Eigen::Vector3d n = unit_or(p - clamped, Eigen::Vector3d::UnitX(), norm);
    return LocalContact{clamped, n, norm};
  }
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
  LocalContact out{p, Eigen::Vector3d::Zero(), -depth};
  out.n(axis) = sign;
  out.q(axis) = sign * half(axis);
  return out;
}

LocalContact cylinder_contact(const Eigen::Vector3d& p, const Cylinder& cylinder) {
  const double half = 0.5 * cylinder.length, radial = std::hypot(p.x(), p.y());
  const double cap_sign = p.z() < 0.0 ? -1.0 : 1.0;
  // Unit radial direction of the centre (any, on the axis).
  const Eigen::Vector3d out = radial > 0.0 ? Eigen::Vector3d(p.x() / radial, p.y() / radial, 0.0) : Eigen::Vector3d::UnitX();
  const double beyond_side = radial - cylinder.radius, beyond_cap = std::abs(p.z()) - half;
  if (beyond_side > 0.0 || beyond_cap > 0.0) {
    // Centre outside: the nearest point has the radius and the height clamped. The normal
    // comes from how far the centre is beyond the side and the cap, not from the centre
    // less that point: within round-off of the side they cancel to noise or to zero.
    const Eigen::Vector3d q = std::min(radial, cylinder.radius) * out + std::clamp(p.z(), -half, half) * Eigen::Vector3d::UnitZ();
    const Eigen::Vector3d away = std::max(beyond_side, 0.0) * out + std::max(beyond_cap, 0.0) * cap_sign * Eigen::Vector3d::UnitZ();
    double norm = 0.0;
    const Eigen::Vector3d n = unit_or(away, out, norm);
    return LocalContact{q, n, norm};
  }
  // Centre inside: leave through the side or the nearer cap.
  const double side = -beyond_side, cap = -beyond_cap;
  if (side <= cap) return LocalContact{cylinder.radius * out + p.z() * Eigen::Vector3d::UnitZ(), out, -side};
  return LocalContact{Eigen::Vector3d(p.x(), p.y(), cap_sign * half), cap_sign * Eigen::Vector3d::UnitZ(), -cap};
}

// A sphere against the other object when that is a box or a cylinder; false for any other shape.
bool sphere_solid(const Eigen::Vector3d& center, double radius, const GeometryObject& solid, const SE3& placement,
                  SphereContact& contact) {
  const auto* box = std::get_if<Box>(&solid.shape());
  const auto* cylinder = std::get_if<Cylinder>(&solid.shape());
  if (!box && !cylinder) return false;
  const Eigen::Matrix3d& r = placement.rotation();
  const Eigen::Vector3d p = r.transpose() * (center - placement.translation());
  const LocalContact local = box ? box_contact(p, *box) : cylinder_contact(p, *cylinder);
  const Eigen::Vector3d normal = r * local.n;
  contact = SphereContact{local.d - radius, placement.translation() + r * local.q, center - radius * normal, normal};
  return true;
}

// Sphere-box and sphere-cylinder pairs in either order; false for any other pair.
bool sphere_solid_distance(const GeometryObject& a, const SE3& oMa, const GeometryObject& b, const SE3& oMb,
                           DistanceResult* result, double* distance) {
  const auto* sa = std::get_if<Sphere>(&a.shape());
  const auto* sb = std::get_if<Sphere>(&b.shape());
  SphereContact r;
  if (sa && sphere_solid(oMa.translation(), sa->radius, b, oMb, r)) {
    *distance = r.distance;
    if (result) {
      result->min_distance = r.distance;
      result->nearest_points[0] = r.sphere_point;
      result->nearest_points[1] = r.solid_point;
      result->normal = -r.normal;
    }
    return true;
  }
  if (sb && sphere_solid(oMb.translation(), sb->radius, a, oMa, r)) {
    *distance = r.distance;
    if (result) {
      result->min_distance = r.distance;
      result->nearest_points[0] = r.solid_point;
      result->nearest_points[1] = r.sphere_point;
      result->normal = r.normal;
    }
    return true;
  }
  return false;
}

void ball_distance(const Ball& a, const Ball& b, DistanceResult& result) {
  double norm = 0.0;
  const Eigen::Vector3d n = unit_or(b.center - a.center, Eigen::Vector3d::UnitX(), norm);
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
  if (sphere_solid_distance(a, oMa, b, oMb, &result, &distance)) return;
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
  if (sphere_solid_distance(a, oMa, b, oMb, nullptr, &distance)) return distance - margin <= 0.0;
  return convex_distance(as_core(a, oMa), as_core(b, oMb), margin < 0.0).distance - margin <= 0.0;
}

}  // namespace plenix::platform::rigid::detail
