#include "plenix/platform/rigid/convex_distance.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace plenix::platform::rigid::detail {
namespace {

constexpr int kMaxGjkIterations = 128;
constexpr int kMaxEpaIterations = 96;
constexpr int kMaxVertices = 4 + kMaxEpaIterations;
constexpr int kMaxFaces = 2 * kMaxVertices;
constexpr int kMaxEdges = 3 * kMaxFaces;

// A point of the Minkowski difference a - b with the two points it came from.
struct Vertex {
  Eigen::Vector3d w = Eigen::Vector3d::Zero();
  Eigen::Vector3d a = Eigen::Vector3d::Zero();
  Eigen::Vector3d b = Eigen::Vector3d::Zero();
};

Vertex support(const ConvexCore& a, const ConvexCore& b, const Eigen::Vector3d& direction) {
  const Eigen::Vector3d pa = a.support(direction), pb = b.support(-direction);
  return Vertex{pa - pb, pa, pb};
}

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

// The simplex of GJK with the weights of its closest point to the origin.
struct Simplex {
  std::array<Vertex, 4> v;
  std::array<double, 4> weight{};
  int size = 0;

  Eigen::Vector3d point() const {
    Eigen::Vector3d p = Eigen::Vector3d::Zero();
    for (int i = 0; i < size; ++i) p += weight[i] * v[i].w;
    return p;
  }
  void keep(std::initializer_list<std::pair<int, double>> kept) {
    std::array<Vertex, 4> nv;
    std::array<double, 4> nw{};
    int n = 0;
    for (const auto& [i, w] : kept) {
      nv[n] = v[i];
      nw[n++] = w;
    }
    v = nv;
    weight = nw;
    size = n;
  }
};

// Closest point of the segment or triangle made of the given simplex vertices to the
// origin; reduces the simplex to the feature that holds it.
void closest_on_segment(Simplex& s, int i, int j) {
  const Eigen::Vector3d& a = s.v[i].w;
  const Eigen::Vector3d ab = s.v[j].w - a;
  const double len2 = ab.squaredNorm();
  const double t = len2 > 0.0 ? -a.dot(ab) / len2 : 0.0;
  if (t <= 0.0) return s.keep({{i, 1.0}});
  if (t >= 1.0) return s.keep({{j, 1.0}});
  s.keep({{i, 1.0 - t}, {j, t}});
}

// Barycentric weights from the signed areas of the sub-triangles at the origin's projection,
// each a cross product of its own edges: accurate on slivers (a face of a 1000 m x 1 mm
// plate), where differences of dot products lose every digit.
void closest_on_triangle(Simplex& s, int ia, int ib, int ic) {
  const Eigen::Vector3d &a = s.v[ia].w, &b = s.v[ib].w, &c = s.v[ic].w;
  const Eigen::Vector3d n = (b - a).cross(c - a);
  const double n2 = n.squaredNorm();
  if (n2 > 0.0 && std::isfinite(n2)) {
    const Eigen::Vector3d p = n * (n.dot(a) / n2);  // the origin projected onto the plane
    const double wa = n.dot((b - p).cross(c - p)), wb = n.dot((c - p).cross(a - p)),
                 wc = n.dot((a - p).cross(b - p));
    if (wa >= 0.0 && wb >= 0.0 && wc >= 0.0) {
      const double sum = wa + wb + wc;
      if (sum > 0.0) return s.keep({{ia, wa / sum}, {ib, wb / sum}, {ic, wc / sum}});
    }
  }
  // Outside the triangle (or degenerate): the nearest of its edges.
  Simplex best;
  double best_d2 = std::numeric_limits<double>::infinity();
  for (const auto& [i, j] : {std::pair(ia, ib), std::pair(ib, ic), std::pair(ic, ia)}) {
    Simplex edge = s;
    closest_on_segment(edge, i, j);
    const double d2 = edge.point().squaredNorm();
    if (d2 < best_d2) {
      best_d2 = d2;
      best = edge;
    }
  }
  s = best;
}

// Whether the origin and `d` lie on opposite sides of the plane through a, b, c.
bool origin_outside(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                    const Eigen::Vector3d& d) {
  const Eigen::Vector3d n = (b - a).cross(c - a);
  const double side_origin = -a.dot(n), side_d = (d - a).dot(n);
  return side_origin * side_d < 0.0 || side_d == 0.0;
}

// Reduces a tetrahedron to the face nearest the origin; false when it holds the origin.
bool closest_on_tetrahedron(Simplex& s) {
  static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
  double best = std::numeric_limits<double>::infinity();
  Simplex best_simplex;
  bool outside_any = false;
  for (const auto& f : kFaces) {
    if (!origin_outside(s.v[f[0]].w, s.v[f[1]].w, s.v[f[2]].w, s.v[f[3]].w)) continue;
    outside_any = true;
    Simplex candidate = s;
    closest_on_triangle(candidate, f[0], f[1], f[2]);
    const double d2 = candidate.point().squaredNorm();
    if (d2 < best) {
      best = d2;
      best_simplex = candidate;
    }
  }
  if (!outside_any) return false;
  s = best_simplex;
  return true;
}

// One more vertex when GJK stopped on a simplex that is not a tetrahedron: the support in
// directions away from it, until a vertex off its span turns up. False when the shapes
// are flat in every direction tried.
bool grow_to_tetrahedron(const ConvexCore& a, const ConvexCore& b, Simplex& s, double tolerance) {
  const auto add_if_new = [&](const Eigen::Vector3d& direction) {
    const Vertex candidate = support(a, b, direction);
    for (int i = 0; i < s.size; ++i) {
      if ((candidate.w - s.v[i].w).norm() <= tolerance) return false;
    }
    if (s.size == 2) {
      const Eigen::Vector3d e = s.v[1].w - s.v[0].w;
      if (e.cross(candidate.w - s.v[0].w).norm() <= tolerance * e.norm()) return false;
    } else if (s.size == 3) {
      const Eigen::Vector3d n = (s.v[1].w - s.v[0].w).cross(s.v[2].w - s.v[0].w);
      if (std::abs(n.dot(candidate.w - s.v[0].w)) <= tolerance * n.norm()) return false;
    }
    s.v[s.size++] = candidate;
    return true;
  };
  const std::array<Eigen::Vector3d, 6> axes = {Eigen::Vector3d::UnitX(),  -Eigen::Vector3d::UnitX(),
                                               Eigen::Vector3d::UnitY(),  -Eigen::Vector3d::UnitY(),
                                               Eigen::Vector3d::UnitZ(),  -Eigen::Vector3d::UnitZ()};
  if (s.size == 0) s.v[s.size++] = support(a, b, Eigen::Vector3d::UnitX());
  if (s.size == 1) {
    bool grown = false;
    for (const auto& axis : axes) {
      if ((grown = add_if_new(axis))) break;
    }
    if (!grown) return false;
  }
  if (s.size == 2) {
    const Eigen::Vector3d e = (s.v[1].w - s.v[0].w).normalized();
    const Eigen::Vector3d u = e.unitOrthogonal(), v = e.cross(u);
    bool grown = false;
    for (int k = 0; k < 6 && !grown; ++k) {
      const double angle = k * std::numbers::pi / 3.0;
      grown = add_if_new(std::cos(angle) * u + std::sin(angle) * v);
    }
    if (!grown) return false;
  }
  if (s.size == 3) {
    const Eigen::Vector3d n = (s.v[1].w - s.v[0].w).cross(s.v[2].w - s.v[0].w);
    if (!add_if_new(n) && !add_if_new(-n)) return false;
  }
  return true;
}

// EPA on a tetrahedron holding the origin: the face of the difference's boundary nearest
// the origin, refined a bounded number of times.
struct Depth {
  double depth;
  Eigen::Vector3d normal;  // outward normal of the nearest face
  Eigen::Vector3d point_a, point_b;
};

struct Face {
  std::array<int, 3> v;
  Eigen::Vector3d n;
  double dist;
  bool live;
};

bool make_face(const std::array<Vertex, kMaxVertices>& vs, int i, int j, int k, Face& face) {
  const Eigen::Vector3d n = (vs[j].w - vs[i].w).cross(vs[k].w - vs[i].w);
  const double norm = n.norm();
  if (!(norm > 0.0) || !std::isfinite(norm)) return false;
  face = Face{{i, j, k}, n / norm, (n / norm).dot(vs[i].w), true};
  return true;
}

Depth witness(const std::array<Vertex, kMaxVertices>& vs, const Face& f) {
  const Eigen::Vector3d p = f.dist * f.n;
  const Eigen::Vector3d &a = vs[f.v[0]].w, &b = vs[f.v[1]].w, &c = vs[f.v[2]].w;
  // Barycentric weights of p in the triangle.
  const Eigen::Vector3d v0 = b - a, v1 = c - a, v2 = p - a;
  const double d00 = v0.dot(v0), d01 = v0.dot(v1), d11 = v1.dot(v1), d20 = v2.dot(v0), d21 = v2.dot(v1);
  const double denom = d00 * d11 - d01 * d01;
  double l1 = 0.0, l2 = 0.0;
  if (denom > 0.0) {
    l1 = std::clamp((d11 * d20 - d01 * d21) / denom, 0.0, 1.0);
    l2 = std::clamp((d00 * d21 - d01 * d20) / denom, 0.0, 1.0 - l1);
  }
  const double l0 = 1.0 - l1 - l2;
  return Depth{f.dist, f.n, l0 * vs[f.v[0]].a + l1 * vs[f.v[1]].a + l2 * vs[f.v[2]].a,
               l0 * vs[f.v[0]].b + l1 * vs[f.v[1]].b + l2 * vs[f.v[2]].b};
}

std::optional<Depth> epa(const ConvexCore& a, const ConvexCore& b, const Simplex& tetra, double tolerance) {
  std::array<Vertex, kMaxVertices> vs;
  std::array<Face, kMaxFaces> faces;
  std::array<std::array<int, 2>, kMaxEdges> edges;
  int nv = 4, nf = 0;
  for (int i = 0; i < 4; ++i) vs[i] = tetra.v[i];
  // Outward faces of the tetrahedron.
  static constexpr int kTetra[4][4] = {{0, 1, 2, 3}, {0, 3, 1, 2}, {0, 2, 3, 1}, {1, 3, 2, 0}};
  for (const auto& t : kTetra) {
    int i = t[0], j = t[1], k = t[2];
    if ((vs[j].w - vs[i].w).cross(vs[k].w - vs[i].w).dot(vs[t[3]].w - vs[i].w) > 0.0) std::swap(j, k);
    if (!make_face(vs, i, j, k, faces[nf])) return std::nullopt;
    ++nf;
  }
  int best = 0;
  for (int iteration = 0; iteration < kMaxEpaIterations; ++iteration) {
    best = -1;
    for (int f = 0; f < nf; ++f) {
      if (faces[f].live && (best < 0 || faces[f].dist < faces[best].dist)) best = f;
    }
    if (best < 0) return std::nullopt;
    const Face& nearest = faces[best];
    const Vertex w = support(a, b, nearest.n);
    if (w.w.dot(nearest.n) - nearest.dist <= tolerance || nv == kMaxVertices) break;
    // Remove the faces that see the new vertex; their outline is the horizon.
    int ne = 0;
    bool overflow = false;
    for (int f = 0; f < nf; ++f) {
      Face& face = faces[f];
      if (!face.live || face.n.dot(w.w - vs[face.v[0]].w) <= 0.0) continue;
      face.live = false;
      for (int e = 0; e < 3; ++e) {
        const int from = face.v[e], to = face.v[(e + 1) % 3];
        int found = -1;
        for (int k = 0; k < ne; ++k) {
          if (edges[k][0] == to && edges[k][1] == from) found = k;
        }
        if (found >= 0) {
          edges[found] = edges[--ne];
        } else if (ne < kMaxEdges) {
          edges[ne++] = {from, to};
        } else {
          overflow = true;
        }
      }
    }
    // Reuse dead slots for the new faces.
    int free_slots = 0;
    for (int f = 0; f < nf; ++f) free_slots += faces[f].live ? 0 : 1;
    if (overflow || ne > free_slots + (kMaxFaces - nf)) return witness(vs, faces[best]);
    const int index = nv++;
    vs[index] = w;
    int slot = 0;
    for (int k = 0; k < ne; ++k) {
      while (slot < nf && faces[slot].live) ++slot;
      Face face;
      if (!make_face(vs, edges[k][0], edges[k][1], index, face)) continue;
      if (slot < nf) {
        faces[slot] = face;
      } else {
        faces[nf++] = face;
        slot = nf;
      }
    }
  }
  if (best < 0) return std::nullopt;
  // The loop left `best` as the nearest live face.
  best = -1;
  for (int f = 0; f < nf; ++f) {
    if (faces[f].live && (best < 0 || faces[f].dist < faces[best].dist)) best = f;
  }
  if (best < 0) return std::nullopt;
  return witness(vs, faces[best]);
}

}  // namespace

Eigen::Vector3d ConvexCore::support(const Eigen::Vector3d& direction) const {
  const Eigen::Matrix3d& r = placement.rotation();
  const Eigen::Vector3d d = r.transpose() * direction;
  Eigen::Vector3d local = Eigen::Vector3d::Zero();
  switch (kind) {
    case Kind::Point:
      break;
    case Kind::Segment:
      local.z() = sign_of(d.z()) * half_size.z();
      break;
    case Kind::Box:
      local = Eigen::Vector3d(sign_of(d.x()) * half_size.x(), sign_of(d.y()) * half_size.y(),
                              sign_of(d.z()) * half_size.z());
      break;
    case Kind::Cylinder: {
      const double radial = std::hypot(d.x(), d.y());
      if (radial > 0.0) {
        local.x() = radius * d.x() / radial;
        local.y() = radius * d.y() / radial;
      }
      local.z() = sign_of(d.z()) * half_size.z();
      break;
    }
    case Kind::Hull: {
      double best = -std::numeric_limits<double>::infinity();
      for (const Eigen::Vector3d& p : *points) {
        const double reach = d.dot(p);
        if (reach > best) {
          best = reach;
          local = p;
        }
      }
      break;
    }
  }
  return placement.translation() + r * local;
}

double ConvexCore::extent() const {
  switch (kind) {
    case Kind::Point: return inflation;
    case Kind::Segment: return half_size.z() + inflation;
    case Kind::Box: return half_size.norm() + inflation;
    case Kind::Cylinder: return std::hypot(radius, half_size.z()) + inflation;
    case Kind::Hull: return radius + inflation;
  }
  return inflation;
}

ConvexDistance convex_distance(const ConvexCore& a, const ConvexCore& b, bool with_depth) {
  const Eigen::Vector3d centers = b.placement.translation() - a.placement.translation();
  // So far apart that squares would overflow: the centres' distance less both extents, a
  // lower bound within a millionth of the truth.
  const double largest = centers.cwiseAbs().maxCoeff();
  if (largest > 1e150 && largest > 1e6 * (a.extent() + b.extent())) {
    ConvexDistance out;
    out.normal = (centers / largest).normalized();
    out.distance = largest * (centers / largest).norm() - a.extent() - b.extent();
    out.point_a = a.support(out.normal) + a.inflation * out.normal;
    out.point_b = b.support(-out.normal) - b.inflation * out.normal;
    return out;
  }
  const double scale = a.extent() + b.extent() + centers.norm();
  const double tolerance = 1e-12 * scale;
  const double inflation = a.inflation + b.inflation;

  // GJK on the cores.
  Simplex s;
  s.v[0] = support(a, b, centers.norm() > 0.0 ? Eigen::Vector3d(-centers) : Eigen::Vector3d(Eigen::Vector3d::UnitX()));
  s.weight[0] = 1.0;
  s.size = 1;
  Eigen::Vector3d v = s.v[0].w;
  bool overlap = false;
  for (int iteration = 0; iteration < kMaxGjkIterations; ++iteration) {
    if (v.norm() <= tolerance) {
      overlap = true;
      break;
    }
    const Vertex w = support(a, b, -v);
    if (v.squaredNorm() - v.dot(w.w) <= 1e-12 * v.squaredNorm()) break;  // no more progress
    bool known = false;
    for (int i = 0; i < s.size; ++i) known = known || (w.w - s.v[i].w).norm() <= tolerance;
    if (known) break;
    s.v[s.size++] = w;
    if (s.size == 2) {
      closest_on_segment(s, 0, 1);
    } else if (s.size == 3) {
      closest_on_triangle(s, 0, 1, 2);
    } else if (!closest_on_tetrahedron(s)) {
      overlap = true;
      break;
    }
    v = s.point();
  }

  ConvexDistance out;
  if (!overlap) {
    Eigen::Vector3d pa = Eigen::Vector3d::Zero(), pb = Eigen::Vector3d::Zero();
    for (int i = 0; i < s.size; ++i) {
      pa += s.weight[i] * s.v[i].a;
      pb += s.weight[i] * s.v[i].b;
    }
    const double core = v.norm();
    out.normal = -v / core;
    out.distance = core - inflation;
    out.point_a = pa + a.inflation * out.normal;
    out.point_b = pb - b.inflation * out.normal;
    return out;
  }

  // The cores touch or overlap: the depth of the difference's boundary below the origin.
  if (!with_depth) {
    out.distance = -inflation;
    out.normal = centers.norm() > 0.0 ? Eigen::Vector3d(centers.normalized()) : Eigen::Vector3d::UnitX();
    out.point_a = out.point_b = a.placement.translation();
    return out;
  }
  std::optional<Depth> depth;
  if (grow_to_tetrahedron(a, b, s, tolerance) && !closest_on_tetrahedron(s)) depth = epa(a, b, s, 1e-9 * scale);
  if (!depth) {
    // Touching, or flat cores (two crossing segments): depth 0 across both segments or
    // along the line of the centres.
    Eigen::Vector3d n = centers.norm() > 0.0 ? Eigen::Vector3d(centers.normalized()) : Eigen::Vector3d::UnitX();
    if (a.kind == ConvexCore::Kind::Segment && b.kind == ConvexCore::Kind::Segment) {
      const Eigen::Vector3d across = a.placement.rotation().col(2).cross(b.placement.rotation().col(2));
      if (across.norm() > 1e-9) n = across.normalized() * sign_of(across.dot(centers));
    }
    depth = Depth{0.0, n, a.support(n), b.support(-n)};
  }
  out.normal = depth->normal;
  out.distance = -(std::max(depth->depth, 0.0) + inflation);
  out.point_a = depth->point_a + a.inflation * out.normal;
  out.point_b = depth->point_b - b.inflation * out.normal;
  return out;
}

}  // namespace plenix::platform::rigid::detail
