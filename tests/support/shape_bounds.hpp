#pragma once

// Bounds on the signed distance of two placed convex shapes, worked out from the shapes'
// own support functions and interior distances, without the engine:
//  - from below: for a unit n the gap min over B of n.x - max over A of n.x; the signed
//    distance is the largest gap over all n, so every searched direction bounds it;
//  - from above, apart: the distance between a point of A and a point of B;
//  - from above, overlapping: -(rho_A(p) + rho_B(p)) for a point p of both, rho the
//    distance from p to the shape's boundary: B moved by less than that still overlaps A.
// Also seeded placements of every kind of shape (thin, large, touching, deep, near-parallel)
// and the check of one engine answer against the bounds.

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "plenix/platform/rigid/collision.hpp"
#include "plenix/platform/rigid/geometry.hpp"

namespace shape_bounds {

namespace rigid = plenix::platform::rigid;
using Eigen::Vector3d;

enum class Kind { Sphere, Capsule, Cylinder, Box, Hull };
inline constexpr std::array<Kind, 5> kKinds = {Kind::Sphere, Kind::Capsule, Kind::Cylinder, Kind::Box, Kind::Hull};

inline const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Sphere: return "sphere";
    case Kind::Capsule: return "capsule";
    case Kind::Cylinder: return "cylinder";
    case Kind::Box: return "box";
    case Kind::Hull: return "hull";
  }
  return "?";
}

// A convex shape placed in the world. Capsules and cylinders lie along their local z.
struct Shape {
  Kind kind = Kind::Sphere;
  double radius = 0.0;       // sphere, capsule, cylinder
  double half_length = 0.0;  // capsule segment, cylinder
  Vector3d half = Vector3d::Zero();  // box half edges
  std::shared_ptr<std::vector<Vector3d>> points;  // hull points, local (some inside)
  std::vector<Vector3d> normals;                  // hull facets: normals[i].x <= offsets[i], unit normals
  std::vector<double> offsets;
  std::vector<std::pair<int, int>> edges;  // hull edges, as indices into points
  Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
  Vector3d center = Vector3d::Zero();

  rigid::Shape engine_shape() const {
    switch (kind) {
      case Kind::Sphere: return rigid::Sphere{radius};
      case Kind::Capsule: return rigid::Capsule{radius, 2.0 * half_length};
      case Kind::Cylinder: return rigid::Cylinder{radius, 2.0 * half_length};
      case Kind::Box: return rigid::Box{2.0 * half};
      case Kind::Hull: return rigid::Convex{points};
    }
    return rigid::Sphere{radius};
  }
  rigid::SE3 placement() const { return rigid::SE3(rotation, center); }

  // The same shape `factor` times as large about its centre.
  Shape scaled(double factor) const {
    Shape s = *this;
    s.radius *= factor;
    s.half_length *= factor;
    s.half *= factor;
    if (points) {
      s.points = std::make_shared<std::vector<Vector3d>>(*points);
      for (Vector3d& p : *s.points) p *= factor;
    }
    for (double& c : s.offsets) c *= factor;
    return s;
  }

  // The largest n.x over the shape, n a world direction of any length.
  double reach(const Vector3d& n) const {
    const Vector3d d = rotation.transpose() * n;
    double local = 0.0;
    switch (kind) {
      case Kind::Sphere: local = radius * d.norm(); break;
      case Kind::Capsule: local = half_length * std::abs(d.z()) + radius * d.norm(); break;
      case Kind::Cylinder: local = half_length * std::abs(d.z()) + radius * std::hypot(d.x(), d.y()); break;
      case Kind::Box: local = half.dot(d.cwiseAbs()); break;
      case Kind::Hull: {
        local = -std::numeric_limits<double>::infinity();
        for (const Vector3d& p : *points) local = std::max(local, p.dot(d));
        break;
      }
    }
    return center.dot(n) + local;
  }

  // A point of the shape where n.x is largest (n a world direction).
  Vector3d support_point(const Vector3d& n) const {
    const Vector3d d = rotation.transpose() * n;
    const auto sign = [](double x) { return x < 0.0 ? -1.0 : 1.0; };
    Vector3d q = Vector3d::Zero();
    switch (kind) {
      case Kind::Sphere: q = radius * d.normalized(); break;
      case Kind::Capsule: q = sign(d.z()) * half_length * Vector3d::UnitZ() + radius * d.normalized(); break;
      case Kind::Cylinder: {
        const double radial = std::hypot(d.x(), d.y());
        if (radial > 0.0) q.head<2>() = radius / radial * d.head<2>();
        q.z() = sign(d.z()) * half_length;
        break;
      }
      case Kind::Box: q = Vector3d(sign(d.x()) * half.x(), sign(d.y()) * half.y(), sign(d.z()) * half.z()); break;
      case Kind::Hull: {
        q = (*points)[0];
        for (const Vector3d& p : *points) {
          if (p.dot(d) > q.dot(d)) q = p;
        }
        break;
      }
    }
    return center + rotation * q;
  }

  // World directions of the straight edges along which the largest n.x is reached at both
  // ends within `slack`: across them the reach has a kink, and the best direction often
  // lies on one.
  std::vector<Vector3d> tied_edges(const Vector3d& n, double slack) const {
    std::vector<Vector3d> out;
    const Vector3d d = rotation.transpose() * n;
    switch (kind) {
      case Kind::Capsule:
      case Kind::Cylinder:
        if (half_length * std::abs(d.z()) <= slack) out.push_back(rotation.col(2));
        break;
      case Kind::Box:
        for (int i = 0; i < 3; ++i) {
          if (half(i) * std::abs(d(i)) <= slack) out.push_back(rotation.col(i));
        }
        break;
      case Kind::Hull: {
        double top = -std::numeric_limits<double>::infinity();
        for (const Vector3d& p : *points) top = std::max(top, p.dot(d));
        for (const auto& [i, j] : edges) {
          if ((*points)[i].dot(d) >= top - slack && (*points)[j].dot(d) >= top - slack) {
            out.push_back(rotation * ((*points)[j] - (*points)[i]));
          }
        }
        break;
      }
      case Kind::Sphere: break;
    }
    return out;
  }

  // Inside: the distance from p to the boundary. Outside: negative, no further from zero
  // than minus the distance from p to the shape.
  double inside(const Vector3d& p) const {
    const Vector3d q = rotation.transpose() * (p - center);
    switch (kind) {
      case Kind::Sphere: return radius - q.norm();
      case Kind::Capsule: {
        const double z = std::clamp(q.z(), -half_length, half_length);
        return radius - (q - Vector3d(0, 0, z)).norm();
      }
      case Kind::Cylinder: return std::min(radius - std::hypot(q.x(), q.y()), half_length - std::abs(q.z()));
      case Kind::Box: return (half - q.cwiseAbs()).minCoeff();
      case Kind::Hull: {
        double rho = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < normals.size(); ++i) rho = std::min(rho, offsets[i] - normals[i].dot(q));
        return rho;
      }
    }
    return 0.0;
  }

  // A point of the shape near p (its nearest point, except for hulls, where it is close).
  Vector3d project(const Vector3d& p) const {
    Vector3d q = rotation.transpose() * (p - center);
    switch (kind) {
      case Kind::Sphere:
        if (q.norm() > radius) q *= radius / q.norm();
        break;
      case Kind::Capsule: {
        const Vector3d axis_point(0, 0, std::clamp(q.z(), -half_length, half_length));
        const Vector3d off = q - axis_point;
        if (off.norm() > radius) q = axis_point + off * (radius / off.norm());
        break;
      }
      case Kind::Cylinder: {
        const double radial = std::hypot(q.x(), q.y());
        if (radial > radius) q.head<2>() *= radius / radial;
        q.z() = std::clamp(q.z(), -half_length, half_length);
        break;
      }
      case Kind::Box: q = q.cwiseMax(-half).cwiseMin(half); break;
      case Kind::Hull: q = hull_project(q); break;
    }
    return center + rotation * q;
  }

  // Radius of a ball about the centre that holds the shape.
  double extent() const {
    switch (kind) {
      case Kind::Sphere: return radius;
      case Kind::Capsule: return half_length + radius;
      case Kind::Cylinder: return std::hypot(half_length, radius);
      case Kind::Box: return half.norm();
      case Kind::Hull: {
        double r = 0.0;
        for (const Vector3d& p : *points) r = std::max(r, p.norm());
        return r;
      }
    }
    return 0.0;
  }

  // World normals of flat faces, and world directions of straight edges.
  std::vector<Vector3d> face_directions() const {
    std::vector<Vector3d> out;
    if (kind == Kind::Cylinder) out.push_back(rotation.col(2));
    if (kind == Kind::Box) {
      for (int i = 0; i < 3; ++i) out.push_back(rotation.col(i));
    }
    for (const Vector3d& n : normals) out.push_back(rotation * n);
    return out;
  }
  std::vector<Vector3d> edge_directions() const {
    std::vector<Vector3d> out;
    if (kind == Kind::Capsule || kind == Kind::Cylinder) out.push_back(rotation.col(2));
    if (kind == Kind::Box) {
      for (int i = 0; i < 3; ++i) out.push_back(rotation.col(i));
    }
    for (const auto& [i, j] : edges) out.push_back(rotation * ((*points)[j] - (*points)[i]));
    return out;
  }

 private:
  // The nearest point of the hull: q itself, or the nearest of q's projections onto the
  // facets that land inside, the edges and the corners.
  Vector3d hull_project(const Vector3d& q) const {
    const auto inside_all = [&](const Vector3d& x) {
      for (std::size_t i = 0; i < normals.size(); ++i) {
        if (normals[i].dot(x) > offsets[i] + 1e-12 * (1.0 + std::abs(offsets[i]))) return false;
      }
      return true;
    };
    if (inside_all(q)) return q;
    Vector3d best = (*points)[0];
    const auto consider = [&](const Vector3d& x) {
      if ((x - q).squaredNorm() < (best - q).squaredNorm()) best = x;
    };
    for (std::size_t i = 0; i < normals.size(); ++i) {
      const Vector3d x = q - (normals[i].dot(q) - offsets[i]) * normals[i];
      if (inside_all(x)) consider(x);
    }
    for (const auto& [i, j] : edges) {
      const Vector3d &p0 = (*points)[i], &p1 = (*points)[j];
      const double t = std::clamp((q - p0).dot(p1 - p0) / (p1 - p0).squaredNorm(), 0.0, 1.0);
      consider(p0 + t * (p1 - p0));
    }
    for (const Vector3d& p : *points) consider(p);
    return best;
  }
};

// ---------------------------------------------------------------------------------------
// Bounds.

// The gap along unit n: positive when a plane normal to n separates A from B (B on the +n side).
inline double gap(const Shape& a, const Shape& b, const Vector3d& n) { return -b.reach(-n) - a.reach(n); }

struct Separation {
  double gap = -std::numeric_limits<double>::infinity();
  Vector3d normal = Vector3d::UnitX();
};

// Hill climbing on the sphere of directions from n: six tangent steps turned by the golden
// angle each round, and steps along the kinks of either shape's reach (directions normal to
// an edge reached at both ends), where the best direction often lies.
inline Separation refine(const Shape& a, const Shape& b, Vector3d n, int rounds = 300) {
  n.normalize();
  double g = gap(a, b, n), step = 0.02;
  const double size = a.extent() + b.extent();
  std::vector<Vector3d> steps;
  for (int round = 0; round < rounds && step > 1e-13; ++round) {
    const Vector3d u = n.unitOrthogonal(), w = n.cross(u);
    const double turn = round * 2.399963229728653;
    steps.clear();
    for (int k = 0; k < 6; ++k) {
      const double angle = turn + k * std::numbers::pi / 3.0;
      steps.push_back(std::cos(angle) * u + std::sin(angle) * w);
    }
    for (const auto& [shape, sign] : {std::pair(&a, 1.0), std::pair(&b, -1.0)}) {
      for (const Vector3d& e : shape->tied_edges(sign * n, 2.0 * step * size)) {
        const Vector3d along = e.cross(n);
        if (along.norm() > 1e-12 * e.norm()) {
          steps.push_back(along.normalized());
          steps.push_back(-along.normalized());
        }
      }
    }
    Vector3d best_n = n;
    double best_g = g;
    for (const Vector3d& t : steps) {
      const Vector3d m = (n + step * t).normalized();
      const double gm = gap(a, b, m);
      if (gm > best_g) {
        best_g = gm;
        best_n = m;
      }
    }
    if (best_g > g) {
      n = best_n;
      g = best_g;
      step = std::min(0.3, 1.5 * step);
    } else {
      step *= 0.4;
    }
  }
  return Separation{g, n};
}

// The largest gap found over a spread of directions (a Fibonacci sphere, the line of the
// centres, face normals, cross products of edges), the best few refined.
inline Separation best_separation(const Shape& a, const Shape& b, int sphere_points = 300, int refined = 6) {
  std::vector<Vector3d> candidates;
  for (int i = 0; i < sphere_points; ++i) {
    const double z = 1.0 - (2.0 * i + 1.0) / sphere_points, r = std::sqrt(1.0 - z * z);
    const double phi = i * 2.399963229728653;
    candidates.emplace_back(r * std::cos(phi), r * std::sin(phi), z);
  }
  const Vector3d centers = b.center - a.center;
  if (centers.norm() > 0.0) candidates.push_back(centers.normalized());
  for (const Shape* s : {&a, &b}) {
    for (const Vector3d& f : s->face_directions()) candidates.push_back(f.normalized());
  }
  for (const Vector3d& ea : a.edge_directions()) {
    for (const Vector3d& eb : b.edge_directions()) {
      const Vector3d c = ea.cross(eb);
      if (c.norm() > 1e-12 * ea.norm() * eb.norm()) candidates.push_back(c.normalized());
    }
  }
  std::vector<std::pair<double, Vector3d>> scored;
  for (const Vector3d& c : candidates) {
    for (const double sign : {1.0, -1.0}) scored.emplace_back(gap(a, b, sign * c), sign * c);
  }
  std::sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  Separation best;
  std::vector<Vector3d> started;
  for (const auto& [g, n] : scored) {
    if (static_cast<int>(started.size()) == refined) break;
    bool near = false;
    for (const Vector3d& s : started) near = near || s.dot(n) > std::cos(0.05);
    if (near) continue;
    started.push_back(n);
    const Separation r = refine(a, b, n);
    if (r.gap > best.gap) best = r;
  }
  return best;
}

struct PointPair {
  Vector3d a = Vector3d::Zero(), b = Vector3d::Zero();
  double distance() const { return (b - a).norm(); }
};

// Upper bound for apart shapes: alternating projections from a point of A, the step on A
// stretched while that pays; every pair visited is a point of A and a point of B.
inline PointPair alternate(const Shape& a, const Shape& b, const Vector3d& start) {
  PointPair best{start, b.project(start)};
  double stretch = 1.0;
  const double resolution = 1e-15 * (a.extent() + b.extent() + (a.center - b.center).norm());
  for (int i = 0; i < 500; ++i) {
    const Vector3d ta = a.project(best.a + stretch * (a.project(best.b) - best.a));
    const PointPair next{ta, b.project(ta)};
    if (next.distance() < best.distance() - resolution) {
      best = next;
      stretch *= 2.0;
    } else if (stretch > 1.0) {
      stretch = 1.0;
    } else {
      break;
    }
  }
  return best;
}

// The nearest pair found from A's point nearest B's centre and from the two shapes' points
// farthest along the best separating direction n.
inline PointPair apart_upper_bound(const Shape& a, const Shape& b, const Vector3d& n) {
  PointPair best = alternate(a, b, a.project(b.center));
  for (const PointPair& p : {alternate(a, b, a.support_point(n)), alternate(a, b, a.project(b.support_point(-n)))}) {
    if (p.distance() < best.distance()) best = p;
  }
  return best;
}

// Largest rho_A(p) + rho_B(p) over points p of both shapes, by a pattern search from the
// best of `starts` with a first step of `step` on a concave function (an exact penalty
// outside either shape); -1 when no common point turned up.
inline double overlap_depth_lower_bound(const Shape& a, const Shape& b, const std::vector<Vector3d>& starts,
                                        double step) {
  const auto score = [&](const Vector3d& p) {
    const double ra = a.inside(p), rb = b.inside(p);
    return ra + rb + 4.0 * std::min(0.0, ra) + 4.0 * std::min(0.0, rb);
  };
  Vector3d best_p = starts[0];
  for (const Vector3d& s : starts) {
    if (score(s) > score(best_p)) best_p = s;
  }
  static const std::array<Vector3d, 14> kPattern = [] {
    std::array<Vector3d, 14> p;
    int k = 0;
    for (int i = 0; i < 3; ++i) {
      p[k++] = Vector3d::Unit(i);
      p[k++] = -Vector3d::Unit(i);
    }
    for (int i = 0; i < 8; ++i) {
      p[k++] = Vector3d(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1).normalized();
    }
    return p;
  }();
  double value = score(best_p);
  const double size = a.extent() + b.extent() + (a.center - b.center).norm();
  for (int round = 0; round < 400 && step > 1e-13 * size; ++round) {
    const Eigen::Matrix3d turn =
        Eigen::AngleAxisd(round * 2.399963229728653, Vector3d(1.0, 0.618, 0.382).normalized()).toRotationMatrix();
    // The pattern, turned, and the way up estimated by central differences.
    std::array<Vector3d, 15> ways;
    Vector3d up;
    for (int i = 0; i < 3; ++i) {
      const Vector3d e = 0.5 * step * Vector3d::Unit(i);
      up(i) = score(best_p + e) - score(best_p - e);
    }
    for (std::size_t k = 0; k < kPattern.size(); ++k) ways[k] = turn * kPattern[k];
    ways[14] = up.norm() > 0.0 ? Vector3d(up.normalized()) : ways[0];
    Vector3d next = best_p;
    double next_value = value;
    for (const Vector3d& d : ways) {
      const Vector3d p = best_p + step * d;
      const double v = score(p);
      if (v > next_value) {
        next_value = v;
        next = p;
      }
    }
    if (next_value > value) {
      best_p = next;
      value = next_value;
      step *= 1.5;
    } else {
      step *= 0.5;
    }
  }
  // A point on a boundary may come out a rounding error outside.
  const double ra = a.inside(best_p), rb = b.inside(best_p), slack = 1e-13 * (a.extent() + b.extent());
  if (ra < -slack || rb < -slack) return -1.0;
  return std::max(0.0, ra + rb - 2.0 * slack);
}

struct Bounds {
  double lower = 0.0;  // signed distance >= lower
  double upper = 0.0;  // signed distance <= upper
  Vector3d normal = Vector3d::UnitX();  // direction of the lower bound's gap
};

inline Bounds bounds(const Shape& a, const Shape& b) {
  Separation s = best_separation(a, b);
  const PointPair pair = apart_upper_bound(a, b, s.normal);
  if (s.gap <= 0.0) {
    // Starts: the centres, their midpoint moved to the middle of the overlap along the best
    // separating direction, each centre projected onto the other shape; then, with a step
    // the size of the overlap, the points of each shape farthest into the other and the
    // nearly common point the projections found.
    const Vector3d& n = s.normal;
    const double middle = 0.5 * (a.reach(n) - b.reach(-n));
    const Vector3d mid = 0.5 * (a.center + b.center);
    const Vector3d deepest_a = a.support_point(n), deepest_b = b.support_point(-n);
    const double depth = std::max(
        overlap_depth_lower_bound(a, b,
                                  {a.center, b.center, mid + (middle - n.dot(mid)) * n, a.project(b.center),
                                   b.project(a.center)},
                                  0.25 * std::min(a.extent(), b.extent())),
        overlap_depth_lower_bound(a, b, {0.5 * (pair.a + pair.b), deepest_a, deepest_b, 0.5 * (deepest_a + deepest_b)},
                                  std::max(-s.gap, 1e-9 * (a.extent() + b.extent()))));
    if (depth > 0.0) return Bounds{s.gap, -depth, s.normal};
  }
  // Apart or touching: the nearest pair found gives a direction to refine as well.
  if (pair.distance() > 0.0) {
    const Separation t = refine(a, b, (pair.b - pair.a).normalized());
    if (t.gap > s.gap) s = t;
  }
  return Bounds{s.gap, pair.distance(), s.normal};
}

// A length scale of the pair, for tolerances.
inline double scale(const Shape& a, const Shape& b) { return a.extent() + b.extent() + (a.center - b.center).norm(); }

// How far the engine's answers may stray beyond the bounds.
inline double tolerance(const Shape& a, const Shape& b) { return 1e-8 + 1e-9 * scale(a, b); }

// ---------------------------------------------------------------------------------------
// Placements.

inline Eigen::Matrix3d random_rotation(std::mt19937& rng) {
  std::normal_distribution<double> normal;
  Eigen::Quaterniond q(normal(rng), normal(rng), normal(rng), normal(rng));
  return q.normalized().toRotationMatrix();
}

enum class Size { Normal, Thin, Large };

// A k-gon prism, frustum or pyramid (k from 3 to 24, corners on a circle) under a random
// linear map, with a few points inside; facets and edge directions go with it.
inline void make_hull(Shape& s, std::mt19937& rng, double size, double thin) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int k = 3 + static_cast<int>(u(rng) * 22.0);
  const double top_scale = u(rng) < 0.2 ? 0.0 : (u(rng) < 0.5 ? 1.0 : 0.2 + 0.8 * u(rng));
  std::vector<double> angles;
  for (int i = 0; i < k; ++i) angles.push_back(2.0 * std::numbers::pi * (i + 0.4 * u(rng)) / k);
  std::vector<Vector3d> bottom, top;
  const int corners = top_scale > 0.0 ? 2 * k : k + 1;
  for (const double t : angles) {
    bottom.emplace_back(std::cos(t), std::sin(t), -1.0);
    top.emplace_back(top_scale * std::cos(t), top_scale * std::sin(t), 1.0);
  }
  // The map: turn, stretch, turn; one axis squeezed for thin hulls.
  Vector3d stretch(size * (0.5 + u(rng)), size * (0.5 + u(rng)), size * (0.3 + u(rng)));
  if (thin > 0.0) stretch(static_cast<int>(u(rng) * 3.0) % 3) = thin;
  const Eigen::Matrix3d map = random_rotation(rng) * stretch.asDiagonal() * random_rotation(rng);
  const Eigen::Matrix3d normal_map = map.inverse().transpose();
  s.points = std::make_shared<std::vector<Vector3d>>();
  for (const Vector3d& p : bottom) s.points->push_back(map * p);
  if (top_scale > 0.0) {
    for (const Vector3d& p : top) s.points->push_back(map * p);
  } else {
    s.points->push_back(map * Vector3d(0, 0, 1));
  }
  // Facets in the prism's own frame, then mapped: n.x <= c becomes (M^-T n).y <= c.
  const auto add_facet = [&](const Vector3d& n, double c) {
    const Vector3d m = normal_map * n;
    s.normals.push_back(m.normalized());
    s.offsets.push_back(c / m.norm());
  };
  add_facet(-Vector3d::UnitZ(), 1.0);
  if (top_scale > 0.0) add_facet(Vector3d::UnitZ(), 1.0);
  for (int i = 0; i < k; ++i) {
    const Vector3d& p0 = bottom[i];
    const Vector3d& p1 = bottom[(i + 1) % k];
    const Vector3d p2 = top_scale > 0.0 ? top[i] : Vector3d(0, 0, 1);
    Vector3d n = (p1 - p0).cross(p2 - p0);
    if (n.dot(p0) < 0.0) n = -n;  // the origin is inside
    n.normalize();
    add_facet(n, n.dot(p0));
    s.edges.emplace_back(i, (i + 1) % k);
    s.edges.emplace_back(i, top_scale > 0.0 ? k + i : k);
    if (top_scale > 0.0) s.edges.emplace_back(k + i, k + (i + 1) % k);
  }
  // Points inside, which must change nothing.
  for (int i = 0; i < 3; ++i) {
    const Vector3d p = (*s.points)[static_cast<std::size_t>(u(rng) * corners)];
    s.points->push_back(0.5 * u(rng) * p);
  }
  // The mean of the corners is inside; move it to the local origin.
  Vector3d mean = Vector3d::Zero();
  for (const Vector3d& p : *s.points) mean += p;
  mean /= static_cast<double>(s.points->size());
  for (Vector3d& p : *s.points) p -= mean;
  for (std::size_t i = 0; i < s.normals.size(); ++i) s.offsets[i] -= s.normals[i].dot(mean);
}

inline Shape random_shape(Kind kind, std::mt19937& rng, Size size) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double unit = size == Size::Large ? 30.0 : 1.0;
  const double thin = size == Size::Thin ? 5e-4 : 0.0;
  const auto dim = [&](double lo, double hi) { return unit * (lo + (hi - lo) * u(rng)); };
  Shape s;
  s.kind = kind;
  switch (kind) {
    case Kind::Sphere: s.radius = thin > 0.0 ? thin : dim(0.01, 0.12); break;
    case Kind::Capsule:
      s.radius = thin > 0.0 ? thin : dim(0.01, 0.1);
      s.half_length = dim(0.0, 0.2);
      break;
    case Kind::Cylinder:
      s.radius = dim(0.01, 0.1);
      s.half_length = dim(0.01, 0.2);
      if (thin > 0.0) (u(rng) < 0.5 ? s.radius : s.half_length) = thin;
      break;
    case Kind::Box:
      s.half = Vector3d(dim(0.01, 0.15), dim(0.01, 0.15), dim(0.01, 0.15));
      if (thin > 0.0) s.half(static_cast<int>(u(rng) * 3.0) % 3) = thin;
      break;
    case Kind::Hull: make_hull(s, rng, unit * 0.1, thin); break;
  }
  s.rotation = random_rotation(rng);
  return s;
}

// Kinds of placement of one pair.
enum class Family { Random, Touching, Near, Deep, Thin, Large, Parallel, NearAxis };
inline constexpr std::array<Family, 8> kFamilies = {Family::Random, Family::Touching, Family::Near,
                                                    Family::Deep,   Family::Thin,     Family::Large,
                                                    Family::Parallel, Family::NearAxis};

inline const char* family_name(Family family) {
  switch (family) {
    case Family::Random: return "random";
    case Family::Touching: return "touching";
    case Family::Near: return "near";
    case Family::Deep: return "deep";
    case Family::Thin: return "thin";
    case Family::Large: return "large";
    case Family::Parallel: return "near-parallel";
    case Family::NearAxis: return "near-axis";
  }
  return "?";
}

// Moves b along the best separating direction so that the pair's signed distance becomes
// about `target` (exactly, up to the search, when moving apart or out).
inline void shift_to(const Shape& a, Shape& b, double target) {
  const Separation s = best_separation(a, b, 120, 3);
  b.center += (target - s.gap) * s.normal;
}

// One shape's centre just off the other's axis when that is a cylinder (a's when both are),
// otherwise just off a's centre: between a tenth and a millionth of the radius (or extent)
// away, at a height inside the cylinder; the shape placed there is often much smaller. A deep
// overlap whose depth hardly changes with the direction across the axis.
inline void place_near_axis(Shape& a, Shape& b, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const bool around_b = b.kind == Kind::Cylinder && a.kind != Kind::Cylinder;
  const Shape& axis = around_b ? b : a;
  Shape& other = around_b ? a : b;
  if (u(rng) < 0.5) other = other.scaled(std::pow(10.0, -4.0 * u(rng)));
  const double angle = 2.0 * std::numbers::pi * u(rng);
  Vector3d local = random_rotation(rng).col(0);
  double off = axis.extent();
  if (axis.kind == Kind::Cylinder) {
    local = Vector3d(std::cos(angle), std::sin(angle), 0.0);
    off = axis.radius;
  }
  local *= std::pow(10.0, -1.0 - 5.0 * u(rng)) * off;
  if (axis.kind == Kind::Cylinder) local.z() = 0.8 * (2.0 * u(rng) - 1.0) * axis.half_length;
  other.center = axis.center + axis.rotation * local;
}

// A micrometre cylinder (radius 2.3e-6 m, length 2.3e-6 m) along the axis of a link-sized
// one (radius 0.125 m, length 0.5 m), between 1e-10 and 1e-6 m off it and at most 0.1 m from
// its middle, both turned alike: the signed distance is exactly -(R - offset + r), every side
// direction nearly as deep.
struct Coaxial {
  Shape large, small;
  double exact = 0.0;
};

inline Coaxial coaxial_placement(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Coaxial c;
  c.large.kind = c.small.kind = Kind::Cylinder;
  c.large.radius = 0.125;
  c.large.half_length = 0.25;
  c.small.radius = 2.3e-6;
  c.small.half_length = 1.15e-6;
  c.large.rotation = c.small.rotation = random_rotation(rng);
  c.large.center = 0.1 * Vector3d(2.0 * u(rng) - 1.0, 2.0 * u(rng) - 1.0, 2.0 * u(rng) - 1.0);
  const double off = std::pow(10.0, -10.0 + 4.0 * u(rng)), angle = 2.0 * std::numbers::pi * u(rng);
  const Vector3d local(off * std::cos(angle), off * std::sin(angle), 0.1 * (2.0 * u(rng) - 1.0));
  c.small.center = c.large.center + c.large.rotation * local;
  c.exact = -(c.large.radius - off + c.small.radius);
  return c;
}

inline std::pair<Shape, Shape> placement(Kind ka, Kind kb, Family family, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0), spot(-1.0, 1.0);
  const Size size_a = family == Family::Thin && u(rng) < 0.7 ? Size::Thin
                      : family == Family::Large && u(rng) < 0.5 ? Size::Large
                                                                 : Size::Normal;
  const Size size_b = family == Family::Thin && u(rng) < 0.7       ? Size::Thin
                      : family == Family::Large && size_a != Size::Large ? Size::Large
                                                                         : Size::Normal;
  Shape a = random_shape(ka, rng, size_a), b = random_shape(kb, rng, size_b);
  a.center = 0.1 * Vector3d(spot(rng), spot(rng), spot(rng));
  b.center = a.center + 0.35 * Vector3d(spot(rng), spot(rng), spot(rng));
  if (family == Family::Parallel) {
    // b's axes along a's, up to a quarter turn about each and a tiny tilt.
    Eigen::Matrix3d quarter = Eigen::Matrix3d::Identity();
    for (int i = 0; i < 3; ++i) {
      quarter = quarter * Eigen::AngleAxisd(std::numbers::pi / 2 * static_cast<int>(u(rng) * 4.0),
                                            Vector3d::Unit(i)).toRotationMatrix();
    }
    const double tilt = std::pow(10.0, -9.0 + 6.0 * u(rng));
    b.rotation = a.rotation * quarter * Eigen::AngleAxisd(tilt, random_rotation(rng).col(0)).toRotationMatrix();
  }
  const double thinnest = std::min(a.extent(), b.extent());
  switch (family) {
    case Family::Random: break;
    case Family::Touching: shift_to(a, b, std::array{0.0, 1e-9, -1e-9}[static_cast<int>(u(rng) * 3.0) % 3]); break;
    case Family::Near: shift_to(a, b, std::array{1e-6, -1e-6, 1e-4, -1e-4, 1e-3}[static_cast<int>(u(rng) * 5.0) % 5]); break;
    case Family::Deep: shift_to(a, b, -(0.2 + 0.7 * u(rng)) * thinnest); break;
    case Family::NearAxis: place_near_axis(a, b, rng); break;
    case Family::Thin:
    case Family::Large:
    case Family::Parallel: shift_to(a, b, std::array{-0.01, -1e-3, 0.0, 1e-3, 0.02}[static_cast<int>(u(rng) * 5.0) % 5] *
                                              std::min(1.0, 10.0 * thinnest));
      break;
  }
  return {a, b};
}

// The shape in full, for reproducing a placement.
inline std::string describe(const Shape& s) {
  char text[512];
  const Eigen::Quaterniond q(s.rotation);
  std::snprintf(text, sizeof text,
                "%s radius %.17g half length %.17g half %.17g %.17g %.17g at %.17g %.17g %.17g turned (w x y z) "
                "%.17g %.17g %.17g %.17g",
                kind_name(s.kind), s.radius, s.half_length, s.half.x(), s.half.y(), s.half.z(), s.center.x(),
                s.center.y(), s.center.z(), q.w(), q.x(), q.y(), q.z());
  std::string out = text;
  if (s.kind == Kind::Hull) {
    out += " points";
    for (const Vector3d& p : *s.points) {
      std::snprintf(text, sizeof text, " (%.17g %.17g %.17g)", p.x(), p.y(), p.z());
      out += text;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The engine's answer and its check.

struct EngineAnswer {
  rigid::DistanceResult distance;
  std::vector<std::pair<double, bool>> verdicts;  // collision at each security margin, 0 first
  bool collides() const { return verdicts.front().second; }
};

// Distance and collision verdicts of the pair through the public calls (a on joint 0, b on
// joint 1), at a security margin of 0 and at `margins`.
inline EngineAnswer ask_engine(const Shape& a, const Shape& b, const std::vector<double>& margins = {}) {
  rigid::GeometryModel g;
  g.add_geometry_object(rigid::GeometryObject("a", 0, 0, rigid::SE3(), a.engine_shape()));
  g.add_geometry_object(rigid::GeometryObject("b", 1, 0, rigid::SE3(), b.engine_shape()));
  g.add_collision_pair({0, 1});
  rigid::GeometryData gd(g);
  gd.oMg = {a.placement(), b.placement()};
  EngineAnswer out;
  out.distance = rigid::compute_distance(g, gd, 0);
  out.verdicts.emplace_back(0.0, rigid::compute_collision(g, gd, 0));
  for (const double margin : margins) {
    gd.set_security_margins(margin);
    out.verdicts.emplace_back(margin, rigid::compute_collision(g, gd, 0));
  }
  return out;
}

// Security margins whose verdict the bounds decide: half the bound's size below the lower
// bound (no collision) and above the upper one (collision). Negative margins take the
// depth.
inline std::vector<double> decided_margins(const Bounds& bounds) {
  return {bounds.lower - 0.5 * std::abs(bounds.lower), bounds.upper + 0.5 * std::abs(bounds.upper)};
}

// What is wrong with the engine's answer for the pair, or an empty text. `tolerance` is
// absolute; the bounds and witness points get it, the unit normal 1e-9.
inline std::string check(const Shape& a, const Shape& b, const Bounds& bounds, const EngineAnswer& answer,
                         double tolerance) {
  const rigid::DistanceResult& d = answer.distance;
  const auto text = [](double x) { return std::to_string(x); };
  std::string problems;
  const auto fail = [&](const std::string& what) { problems += (problems.empty() ? "" : "; ") + what; };
  if (!std::isfinite(d.min_distance)) fail("distance not finite");
  if (d.min_distance < bounds.lower - tolerance) {
    fail("distance " + text(d.min_distance) + " below the separating-plane bound " + text(bounds.lower));
  }
  if (d.min_distance > bounds.upper + tolerance) {
    fail("distance " + text(d.min_distance) + " above the bound " + text(bounds.upper) + " from points of the shapes");
  }
  if (std::abs(d.normal.norm() - 1.0) > 1e-9) fail("normal not unit");
  const double mismatch = (d.nearest_points[1] - d.nearest_points[0] - d.min_distance * d.normal).norm();
  if (mismatch > tolerance) fail("witness points differ from distance * normal by " + text(mismatch));
  if (a.inside(d.nearest_points[0]) < -tolerance) {
    fail("first witness point off its shape by " + text(-a.inside(d.nearest_points[0])));
  }
  if (b.inside(d.nearest_points[1]) < -tolerance) {
    fail("second witness point off its shape by " + text(-b.inside(d.nearest_points[1])));
  }
  for (const auto& [margin, collides] : answer.verdicts) {
    if (collides && bounds.lower - margin > tolerance) {
      fail("colliding at margin " + text(margin) + ", the distance at least " + text(bounds.lower));
    }
    if (!collides && bounds.upper - margin < -tolerance) {
      fail("not colliding at margin " + text(margin) + ", the distance at most " + text(bounds.upper));
    }
  }
  return problems;
}

// The engine's answers for the pair in both orders checked against its bounds; the
// problems found, each labelled.
inline std::vector<std::string> check_both_orders(const Shape& a, const Shape& b, const Bounds& bounds,
                                                  const std::string& label) {
  std::vector<std::string> problems;
  const Bounds swapped{bounds.lower, bounds.upper, -bounds.normal};
  for (const bool swap : {false, true}) {
    const Shape& first = swap ? b : a;
    const Shape& second = swap ? a : b;
    const std::string problem = check(first, second, swap ? swapped : bounds,
                                      ask_engine(first, second, decided_margins(bounds)), tolerance(a, b));
    if (!problem.empty()) problems.push_back(label + (swap ? ", swapped: " : ": ") + problem);
  }
  return problems;
}

}  // namespace shape_bounds
