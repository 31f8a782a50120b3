#include "plenix/platform/rigid/convex_distance.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace plenix::platform::rigid::detail {
namespace {

constexpr int kMaxGjkIterations = 128;
constexpr int kMaxGjkRestarts = 8;
constexpr int kMaxEpaIterations = 256;
constexpr int kMaxVertices = 4 + kMaxEpaIterations;
constexpr int kMaxFaces = 4 + 2 * kMaxEpaIterations;
// A tetrahedron whose volume is below this fraction of the product of its edges from one
// corner is flat: the signs of its sub-volumes are round-off.
constexpr double kFlatVolume = 1e-9;

// A point of the Minkowski difference a - b with the two points it came from (left
// unset on construction: the polytope holds hundreds).
struct Vertex {
  Eigen::Vector3d w, a, b;
};

Vertex support(const ConvexCore& a, const ConvexCore& b, const Eigen::Vector3d& direction) {
  const Eigen::Vector3d pa = a.support(direction), pb = b.support(-direction);
  return Vertex{pa - pb, pa, pb};
}

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

// Some vertices of a simplex with the weights of their hull's point nearest the origin, and
// that point. The point is kept as computed, not summed from the weights: far from the
// origin, near-equal vertices cancel in the sum and leave few digits of its direction.
struct Feature {
  std::array<int, 4> index{};
  std::array<double, 4> weight{};
  int size = 0;
  Eigen::Vector3d closest = Eigen::Vector3d::Zero();
};

using Corners = std::array<Vertex, 4>;

Corners zero_corners() {
  Corners corners;
  for (Vertex& c : corners) c = Vertex{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  return corners;
}

// The simplex of GJK with its point nearest the origin and that point's weights.
struct Simplex {
  Corners v = zero_corners();
  std::array<double, 4> weight{};
  int size = 0;
  Eigen::Vector3d closest = Eigen::Vector3d::Zero();

  // Keeps the vertices of f only, with its weights and point.
  void reduce_to(const Feature& f) {
    bool in_place = true;
    for (int i = 0; i < f.size; ++i) in_place = in_place && f.index[i] == i;
    if (!in_place) {
      std::array<Vertex, 4> kept;
      for (int i = 0; i < f.size; ++i) kept[i] = v[f.index[i]];
      for (int i = 0; i < f.size; ++i) v[i] = kept[i];
    }
    for (int i = 0; i < f.size; ++i) weight[i] = f.weight[i];
    size = f.size;
    closest = f.closest;
  }
  // The two witness points, weighted like the nearest point.
  std::pair<Eigen::Vector3d, Eigen::Vector3d> witnesses() const {
    Eigen::Vector3d pa = Eigen::Vector3d::Zero(), pb = Eigen::Vector3d::Zero();
    for (int i = 0; i < size; ++i) {
      pa += weight[i] * v[i].a;
      pb += weight[i] * v[i].b;
    }
    return {pa, pb};
  }
};

Feature vertex_feature(const Corners& v, int i) { return Feature{{i}, {1.0}, 1, v[i].w}; }

// Nearest point of the segment v[i] v[j] to the origin, on the feature that holds it.
Feature on_segment(const Corners& v, int i, int j) {
  const Eigen::Vector3d& a = v[i].w;
  const Eigen::Vector3d ab = v[j].w - a;
  const double len2 = ab.squaredNorm();
  const double t = len2 > 0.0 ? -a.dot(ab) / len2 : 0.0;
  if (t <= 0.0) return vertex_feature(v, i);
  if (t >= 1.0) return vertex_feature(v, j);
  return Feature{{i, j}, {1.0 - t, t}, 2, a + t * ab};
}

// Unnormalised barycentric weights of p in the triangle a b c with normal n: the signed
// areas of the sub-triangles at p, each a cross product of its own edges. Accurate on
// slivers (a face of a 1000 m x 1 mm plate), where differences of dot products lose every
// digit.
std::array<double, 3> area_weights(const Eigen::Vector3d& n, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                   const Eigen::Vector3d& c, const Eigen::Vector3d& p) {
  return {n.dot((b - p).cross(c - p)), n.dot((c - p).cross(a - p)), n.dot((a - p).cross(b - p))};
}

// Nearest point of a triangle to the origin.
Feature on_triangle(const Corners& v, int ia, int ib, int ic) {
  const Eigen::Vector3d &a = v[ia].w, &b = v[ib].w, &c = v[ic].w;
  const Eigen::Vector3d n = (b - a).cross(c - a);
  const double n2 = n.squaredNorm();
  if (n2 > 0.0 && std::isfinite(n2)) {
    const Eigen::Vector3d p = n * (n.dot(a) / n2);  // the origin projected onto the plane
    const auto [wa, wb, wc] = area_weights(n, a, b, c, p);
    const double sum = wa + wb + wc;
    if (wa >= 0.0 && wb >= 0.0 && wc >= 0.0 && sum > 0.0) return Feature{{ia, ib, ic}, {wa / sum, wb / sum, wc / sum}, 3, p};
  }
  // Outside the triangle (or degenerate): the nearest of its edges.
  Feature best = on_segment(v, ia, ib);
  for (const Feature& edge : {on_segment(v, ib, ic), on_segment(v, ic, ia)}) {
    if (edge.closest.squaredNorm() < best.closest.squaredNorm()) best = edge;
  }
  return best;
}

double det3(const Eigen::Vector3d& x, const Eigen::Vector3d& y, const Eigen::Vector3d& z) {
  return x.dot(y.cross(z));
}

// Nearest point of the tetrahedron v[0..3]: the whole of it (true) when it holds the
// origin, otherwise the nearest of the faces the origin may lie beyond. A flat
// tetrahedron never holds the origin, nor one that a separating plane of the search
// (`apart`) keeps off it: there its faces are all tried.
bool on_tetrahedron(const Corners& v, bool apart, Feature& nearest) {
  const Eigen::Vector3d &a = v[0].w, &b = v[1].w, &c = v[2].w, &d = v[3].w;
  const Eigen::Vector3d ab = b - a, ac = c - a, ad = d - a;
  const double volume = det3(ab, ac, ad);
  const bool flat = !(std::abs(volume) > kFlatVolume * ab.norm() * ac.norm() * ad.norm());
  // Sub-volumes with the origin in place of each corner, signed like the whole.
  const double sign = volume < 0.0 ? -1.0 : 1.0;
  const std::array<double, 4> part = {sign * det3(b, c, d), sign * -det3(a, ac, ad), sign * det3(ab, -a, ad),
                                      sign * det3(ab, ac, -a)};
  const bool signs_inside = part[0] >= 0.0 && part[1] >= 0.0 && part[2] >= 0.0 && part[3] >= 0.0;
  if (!flat && !apart && signs_inside) {
    const double sum = part[0] + part[1] + part[2] + part[3];
    nearest = Feature{{0, 1, 2, 3}, {part[0] / sum, part[1] / sum, part[2] / sum, part[3] / sum}, 4,
                      Eigen::Vector3d::Zero()};
    return true;
  }
  // The face opposite corner i when the origin is beyond it (all when the signs say nothing).
  static constexpr int kOpposite[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};
  const bool all = flat || apart || signs_inside;
  double best = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; ++i) {
    if (!all && part[i] > 0.0) continue;
    const Feature face = on_triangle(v, kOpposite[i][0], kOpposite[i][1], kOpposite[i][2]);
    if (face.closest.squaredNorm() < best) {
      best = face.closest.squaredNorm();
      nearest = face;
    }
  }
  return false;
}

// Nearest feature of the first one to three vertices.
Feature nearest_feature(const Corners& v, int size) {
  if (size == 1) return vertex_feature(v, 0);
  if (size == 2) return on_segment(v, 0, 1);
  return on_triangle(v, 0, 1, 2);
}

// ---------------------------------------------------------------------------------------
// Depth: the expanding polytope (EPA) inside the difference a - b, a convex hull grown one
// support point at a time towards the boundary nearest the origin.

struct Depth {
  double depth;
  Eigen::Vector3d normal;  // outward normal of the nearest face, from a towards b
  Eigen::Vector3d point_a, point_b;
};

struct Face {
  std::array<int, 3> v;         // counter-clockwise seen from outside
  std::array<int, 3> adj;       // face across edge e (v[e] -> v[e+1])
  std::array<int, 3> adj_edge;  // that edge's index in the face across
  Eigen::Vector3d n;            // unit outward normal
  double dist;                  // signed distance of the plane from the origin
  bool live;
};

class Polytope {
 public:
  // A tetrahedron of four vertices spanning a volume.
  bool start(const std::array<Vertex, 4>& tetra) {
    for (int i = 0; i < 4; ++i) vs_[i] = tetra[i];
    nv_ = 4;
    if (det3(vs_[1].w - vs_[0].w, vs_[2].w - vs_[0].w, vs_[3].w - vs_[0].w) > 0.0) std::swap(vs_[1], vs_[2]);
    static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
    nf_ = 0;
    for (const auto& f : kFaces) {
      if (!make_face(f[0], f[1], f[2], faces_[nf_])) return false;
      ++nf_;
    }
    // Each edge's twin: the same two corners the other way round.
    for (int f = 0; f < 4; ++f) {
      for (int e = 0; e < 3; ++e) {
        const int from = faces_[f].v[e], to = faces_[f].v[(e + 1) % 3];
        for (int g = 0; g < 4; ++g) {
          for (int k = 0; k < 3; ++k) {
            if (faces_[g].v[k] == to && faces_[g].v[(k + 1) % 3] == from) {
              faces_[f].adj[e] = g;
              faces_[f].adj_edge[e] = k;
            }
          }
        }
      }
    }
    return true;
  }

  int nearest() const {
    int best = -1;
    for (int f = 0; f < nf_; ++f) {
      if (faces_[f].live && (best < 0 || faces_[f].dist < faces_[best].dist)) best = f;
    }
    return best;
  }

  // Adds w, seen from face `seen`: removes the faces that see it and closes the hole with
  // faces to w. False, with the polytope as it was, when there is no room or the faces
  // that see w do not make one disc (round-off on nearly coplanar faces).
  bool add(const Vertex& w, int seen) {
    if (nv_ == kMaxVertices) return false;
    // Flood from the seen face over the faces that see w; the edges where it stops are the horizon.
    auto& killed = killed_;
    auto &stack_face = stack_face_, &stack_edge = stack_edge_;
    int nkilled = 0, nhorizon = 0, top = 0;
    faces_[seen].live = false;
    killed[nkilled++] = seen;
    for (int e = 0; e < 3; ++e) {
      stack_face[top] = faces_[seen].adj[e];
      stack_edge[top++] = faces_[seen].adj_edge[e];
    }
    bool ok = true;
    while (top > 0 && ok) {
      --top;
      const int f = stack_face[top], e = stack_edge[top];
      Face& face = faces_[f];
      if (!face.live) continue;
      if (face.n.dot(w.w) - face.dist <= 0.0) {
        ok = nhorizon < kMaxFaces;
        if (ok) horizon_[nhorizon++] = {f, e};
        continue;
      }
      face.live = false;
      killed[nkilled++] = f;
      for (int k = 1; k <= 2; ++k) {
        stack_face[top] = face.adj[(e + k) % 3];
        stack_edge[top++] = face.adj_edge[(e + k) % 3];
      }
    }
    // Slots for the new faces: the removed ones first, then fresh ones.
    auto& slots = slots_;
    int nslots = 0;
    for (int i = 0; i < nkilled && nslots < nhorizon; ++i) slots[nslots++] = killed[i];
    for (int f = nf_; f < kMaxFaces && nslots < nhorizon; ++f) slots[nslots++] = f;
    ok = ok && nslots == nhorizon && nhorizon >= 3;
    // Each new face (q -> p along the horizon, then to w) meets the next where the horizon
    // goes on; one disc means every corner of the horizon starts exactly one edge.
    auto& next = next_;
    for (int h = 0; h < nhorizon && ok; ++h) {
      const Face& outside = faces_[horizon_[h][0]];
      const int q = outside.v[horizon_[h][1]];
      next[h] = -1;
      for (int k = 0; k < nhorizon; ++k) {
        const Face& other = faces_[horizon_[k][0]];
        if (other.v[(horizon_[k][1] + 1) % 3] != q) continue;
        if (next[h] >= 0) ok = false;
        next[h] = k;
      }
      ok = ok && next[h] >= 0;
    }
    // ... and the edges close into a single loop through all of them.
    for (int h = 0, steps = 0; ok && steps < nhorizon; ++steps) {
      h = next[h];
      ok = (h == 0) == (steps == nhorizon - 1);
    }
    // ... and every new face has a normal.
    const int index = nv_;
    vs_[index] = w;
    Face made;
    for (int h = 0; h < nhorizon && ok; ++h) {
      const Face& outside = faces_[horizon_[h][0]];
      const int e = horizon_[h][1];
      ok = make_face(outside.v[(e + 1) % 3], outside.v[e], index, made);
    }
    if (!ok) {
      for (int i = 0; i < nkilled; ++i) faces_[killed[i]].live = true;
      return false;
    }
    ++nv_;
    auto& prev = prev_;
    for (int h = 0; h < nhorizon; ++h) prev[next[h]] = h;
    // The outside faces first: a slot may still hold one of the removed faces.
    for (int h = 0; h < nhorizon; ++h) {
      const auto [f, e] = horizon_[h];
      horizon_[h][0] = faces_[f].v[(e + 1) % 3];
      horizon_[h][1] = faces_[f].v[e];
      faces_[f].adj[e] = slots[h];
      faces_[f].adj_edge[e] = 0;
      made_adj_[h] = {f, e};
    }
    for (int h = 0; h < nhorizon; ++h) {
      Face& face = faces_[slots[h]];
      make_face(horizon_[h][0], horizon_[h][1], index, face);
      face.adj = {made_adj_[h][0], slots[next[h]], slots[prev[h]]};
      face.adj_edge = {made_adj_[h][1], 2, 1};
      nf_ = std::max(nf_, slots[h] + 1);
    }
    return true;
  }

  // Barycentric weights of the origin's projection on face f's plane, from signed areas.
  std::array<double, 3> weights(int f) const {
    const Face& face = faces_[f];
    std::array<double, 3> w =
        area_weights(face.n, vs_[face.v[0]].w, vs_[face.v[1]].w, vs_[face.v[2]].w, face.dist * face.n);
    const double sum = w[0] + w[1] + w[2];
    if (!(std::abs(sum) > 0.0)) return {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
    for (double& x : w) x /= sum;
    return w;
  }

  // Depth, normal and witness points at the origin's projection on the nearest boundary.
  // Faces within `tolerance` of the nearest are as near (coplanar triangles of a box's face
  // or a cylinder's cap): the one whose triangle holds the projection gives the points.
  Depth witness(int nearest, double tolerance) const {
    int best = nearest;
    double best_inside = -std::numeric_limits<double>::infinity();
    for (int f = 0; f < nf_; ++f) {
      if (!faces_[f].live || faces_[f].dist > faces_[nearest].dist + tolerance) continue;
      const std::array<double, 3> w = weights(f);
      const double inside = std::min({w[0], w[1], w[2]});
      if (inside > best_inside) {
        best_inside = inside;
        best = f;
      }
    }
    const Face& face = faces_[best];
    std::array<double, 3> w = weights(best);
    double sum = 0.0;
    for (double& x : w) sum += (x = std::max(0.0, x));
    const Vertex &a = vs_[face.v[0]], &b = vs_[face.v[1]], &c = vs_[face.v[2]];
    return Depth{std::max(0.0, face.dist), face.n, (w[0] * a.a + w[1] * b.a + w[2] * c.a) / sum,
                 (w[0] * a.b + w[1] * b.b + w[2] * c.b) / sum};
  }

  const Face& face(int f) const { return faces_[f]; }
  bool has_vertex_near(const Face& face, const Eigen::Vector3d& w, double tolerance) const {
    for (const int i : face.v) {
      if ((vs_[i].w - w).norm() <= tolerance) return true;
    }
    return false;
  }

 private:
  bool make_face(int i, int j, int k, Face& face) const {
    const Eigen::Vector3d n = (vs_[j].w - vs_[i].w).cross(vs_[k].w - vs_[i].w);
    const double norm = n.norm();
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    const Eigen::Vector3d unit = n / norm;
    face = Face{{i, j, k}, {-1, -1, -1}, {0, 0, 0}, unit, unit.dot(vs_[i].w + vs_[j].w + vs_[k].w) / 3.0, true};
    return true;
  }

  std::array<Vertex, kMaxVertices> vs_;
  std::array<Face, kMaxFaces> faces_;
  int nv_ = 0, nf_ = 0;
  // Scratch of add(): the horizon, the faces removed and the slots and links of the new ones.
  std::array<std::array<int, 2>, kMaxFaces> horizon_, made_adj_;
  std::array<int, kMaxFaces> killed_, slots_, next_, prev_;
  std::array<int, 2 * kMaxFaces + 3> stack_face_, stack_edge_;
};

// The polytope of the calling thread: about 90 KB, too large for the stack of a small
// thread, so it is allocated on the thread's first depth query and reused after that.
Polytope& thread_polytope() {
  thread_local std::unique_ptr<Polytope> polytope;
  if (!polytope) polytope = std::make_unique<Polytope>();
  return *polytope;
}

// Grows the simplex GJK stopped on (its hull at the origin) to a tetrahedron of support
// points with a volume: each new corner the farthest off the span of the others among
// supports in a few directions. False when the difference is flat (two crossing segments),
// with `normal` across its plane or line.
bool grow_to_tetrahedron(const ConvexCore& a, const ConvexCore& b, Simplex& s, double flat, Eigen::Vector3d& normal) {
  const auto farthest = [&](const auto& off_span, std::initializer_list<Eigen::Vector3d> directions) {
    Vertex best = s.v[0];
    double best_off = flat;
    for (const Eigen::Vector3d& d : directions) {
      const Vertex candidate = support(a, b, d);
      const double off = off_span(candidate.w);
      if (off > best_off) {
        best_off = off;
        best = candidate;
      }
    }
    if (best_off == flat) return false;
    s.v[s.size++] = best;
    return true;
  };
  if (s.size == 1) {
    const Eigen::Vector3d o = s.v[0].w;
    if (!farthest([&](const Eigen::Vector3d& w) { return (w - o).norm(); },
                  {Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(),
                   -Eigen::Vector3d::UnitY(), Eigen::Vector3d::UnitZ(), -Eigen::Vector3d::UnitZ()})) {
      return false;
    }
  }
  double length = 0.0;
  if (s.size == 2) {
    const Eigen::Vector3d o = s.v[0].w, e = unit_or(s.v[1].w - o, normal, length);
    if (!(length > 0.0)) return false;
    const Eigen::Vector3d u = e.unitOrthogonal(), v = e.cross(u);
    const Eigen::Vector3d off_line = normal - normal.dot(e) * e;
    normal = off_line.norm() > 1e-6 ? Eigen::Vector3d(off_line.normalized()) : u;
    const double c = 0.5, r = std::sqrt(3.0) / 2.0;
    if (!farthest([&](const Eigen::Vector3d& w) { return e.cross(w - o).norm(); },
                  {u, -u, c * u + r * v, -c * u - r * v, -c * u + r * v, c * u - r * v})) {
      return false;
    }
  }
  if (s.size == 3) {
    const Eigen::Vector3d o = s.v[0].w;
    const Eigen::Vector3d n = unit_or((s.v[1].w - o).cross(s.v[2].w - o), normal, length);
    if (!(length > 0.0)) return false;
    normal = n;
    if (!farthest([&](const Eigen::Vector3d& w) { return std::abs(n.dot(w - o)); }, {n, -n})) return false;
  }
  return true;
}

struct PolytopeDepth {
  Depth depth;
  Eigen::Vector3d along;  // of the face normals tried, the one the difference reaches least along
  double reach;           // that reach (>= the depth)
  bool converged;         // the nearest face within the tolerance of the difference's reach
  int supports;           // support points taken
};

// EPA from a tetrahedron of support points. The origin may lie on or just outside it (GJK
// stops within a tolerance): a face with the origin beyond has a negative distance, is the
// nearest, and is pushed out by the support point along its normal.
std::optional<PolytopeDepth> epa(const ConvexCore& a, const ConvexCore& b, const Simplex& tetra, double tolerance) {
  Polytope& polytope = thread_polytope();
  if (!polytope.start(tetra.v)) return std::nullopt;
  int best = polytope.nearest();
  Eigen::Vector3d along = polytope.face(best).n;
  double least = std::numeric_limits<double>::infinity();
  bool converged = false;
  int supports = 0;
  for (int iteration = 0; iteration <= kMaxEpaIterations; ++iteration) {
    const Face& nearest = polytope.face(best);
    const Vertex w = support(a, b, nearest.n);
    ++supports;
    if (w.w.dot(nearest.n) < least) {
      least = w.w.dot(nearest.n);
      along = nearest.n;
    }
    converged = w.w.dot(nearest.n) - nearest.dist <= tolerance || polytope.has_vertex_near(nearest, w.w, tolerance);
    if (converged || iteration == kMaxEpaIterations || !polytope.add(w, best)) break;
    best = polytope.nearest();
  }
  return PolytopeDepth{polytope.witness(best, tolerance), along, least, converged, supports};
}

// GJK on the cores from the support along `direction`: true when they touch or overlap
// (`s` then at or around the origin), otherwise `s` is the simplex nearest the origin.
// `lower` is the best gap of a separating plane found so far (a lower bound on the cores'
// distance). The distance only ever goes down; when a new vertex brings no decrease
// (round-off, or a far vertex of tiny weight tilting the simplex off the way), the search
// goes on from the simplex without its least weighted vertex, a bounded number of times,
// and the best simplex is kept.
bool gjk(const ConvexCore& a, const ConvexCore& b, const Eigen::Vector3d& direction, double tolerance, Simplex& s) {
  s.v[0] = support(a, b, direction);
  s.weight[0] = 1.0;
  s.size = 1;
  s.closest = s.v[0].w;
  Eigen::Vector3d v = s.v[0].w;
  std::optional<Simplex> best;  // before the last restart
  double best_v2 = std::numeric_limits<double>::infinity(), lower = -std::numeric_limits<double>::infinity();
  for (int iteration = 0, restarts = 0; iteration < kMaxGjkIterations; ++iteration) {
    const double v2 = v.squaredNorm(), vn = std::sqrt(v2);
    if (vn <= tolerance) return true;
    const Vertex w = support(a, b, -v);
    lower = std::max(lower, v.dot(w.w) / vn);
    const double best_vn = std::sqrt(std::min(v2, best_v2));
    if (best_vn - lower <= std::max(1e-12 * best_vn, tolerance)) break;  // converged
    bool stalled = false;
    for (int i = 0; i < s.size; ++i) stalled = stalled || (w.w - s.v[i].w).norm() <= tolerance;
    if (!stalled) {
      s.v[s.size] = w;  // tried in the spare slot
      Feature nearest;
      if (s.size < 3) {
        nearest = nearest_feature(s.v, s.size + 1);
      } else if (on_tetrahedron(s.v, lower > tolerance, nearest)) {
        s.size = 4;
        s.reduce_to(nearest);
        return true;
      }
      stalled = !(nearest.closest.squaredNorm() < v2);
      if (!stalled) {
        ++s.size;
        s.reduce_to(nearest);
        v = s.closest;
      }
    }
    if (stalled) {
      if (s.size < 2 || restarts == kMaxGjkRestarts) break;
      ++restarts;
      if (v2 < best_v2) {
        best = s;
        best_v2 = v2;
      }
      int drop = 0;
      for (int i = 1; i < s.size; ++i) {
        if (s.weight[i] < s.weight[drop]) drop = i;
      }
      std::swap(s.v[drop], s.v[s.size - 1]);
      --s.size;
      s.reduce_to(nearest_feature(s.v, s.size));
      v = s.closest;
    }
  }
  if (best && best_v2 < v.squaredNorm()) s = *best;
  return false;
}

// ---------------------------------------------------------------------------------------
// Least reach: near a cylinder's axis every side direction of the difference reaches about
// as far, the polytope's faces close in on the side all round, and its steps run out long
// before the least reach is found (a narrow flat strip of the side, or its kinks). A local
// search over directions finds it.

// A list of at most N items that is never filled beyond that (each N is built from the
// named parts that fill it).
template <class T, int N>
struct Bounded {
  static constexpr int kCapacity = N;
  std::array<T, N> items;
  int size = 0;
  void push(const T& item) {
    if (size < N) items[size++] = item;
  }
};

// Up to kMaxEdges edge directions of a core (world).
constexpr int kMaxEdges = 3;
using Edges = Bounded<Eigen::Vector3d, kMaxEdges>;

// Directions tried in one round of the search: steps round the direction, one against the
// reach's gradient, two along each tied edge of either core and one onto each crossing of
// two of them.
constexpr int kRoundSteps = 6;
constexpr int kDownhillSteps = 1;
constexpr int kMaxTiedEdges = 2 * kMaxEdges;  // of both cores
constexpr int kMaxKinkSteps = 2 * kMaxTiedEdges;
constexpr int kMaxCrossings = kMaxTiedEdges * (kMaxTiedEdges - 1) / 2;
constexpr int kMaxTrials = kRoundSteps + kDownhillSteps + kMaxKinkSteps + kMaxCrossings;
static_assert(kMaxTrials == 34, "the header states 34 support points a round");

// Where the search starts from (see least_reach_from_starts): the polytope's best, each
// direction normal to an edge of both cores or to an edge of one (a box's face, a
// cylinder's cap), both ways, and kSideSamples directions round each cylinder's side.
constexpr int kReachStarts = 3;
constexpr int kSideSamples = 16;
constexpr int kMaxEdgeNormals = 2 * (kMaxEdges * kMaxEdges + 2 * kMaxEdges);
constexpr int kMaxCandidates = 1 + kMaxEdgeNormals + 2 * kSideSamples;
static_assert(kMaxCandidates == 63);

constexpr int kMaxReachRounds = 160;

// Work of the search, counted in points scanned: a hull's support scans all its points, any
// other core's counts as one. The search stops before a step it cannot pay for, so that its
// cost is bounded by what it is given, whatever the input.
class SearchBudget {
 public:
  explicit SearchBudget(long long work) : left_(work) {}
  bool take(long long work) {
    if (work > left_) return false;
    left_ -= work;
    return true;
  }

 private:
  long long left_;
};

long long support_work(const ConvexCore& core) {
  return core.kind == ConvexCore::Kind::Hull ? static_cast<long long>(core.points->size()) : 1;
}

// The search's work at most for a pair whose supports scan 64 points together (a hull of up
// to 63 points against any other core): every support of the candidates and of every round,
// and each round's scan for the tied edges of either core. It is never cut short there.
constexpr long long kFreeSearchWork =
    64LL * (kMaxCandidates + kReachStarts * kMaxReachRounds * (kMaxTrials + 2));
static_assert(kFreeSearchWork == 1'109'952, "the header states this bound");

// The directions of the core's straight edges: a segment's or cylinder's axis, a box's axes
// (a hull's edges are not known).
Edges edge_directions(const ConvexCore& core) {
  Edges out;
  const Eigen::Matrix3d& r = core.placement.rotation();
  if (core.kind == ConvexCore::Kind::Segment || core.kind == ConvexCore::Kind::Cylinder) out.push(r.col(2));
  if (core.kind == ConvexCore::Kind::Box) {
    for (int i = 0; i < 3; ++i) out.push(r.col(i));
  }
  return out;
}

// The core's straight edges whose two ends reach within `slack` of each other along world
// direction `direction`: across such an edge the reach has a kink, and the least reach often
// lies on one. A hull's are the edges from its farthest point to the next two.
Edges tied_edges(const ConvexCore& core, const Eigen::Vector3d& direction, double slack) {
  Edges out;
  const Eigen::Matrix3d& r = core.placement.rotation();
  const Eigen::Vector3d d = r.transpose() * direction;
  switch (core.kind) {
    case ConvexCore::Kind::Point:
      break;
    case ConvexCore::Kind::Segment:
    case ConvexCore::Kind::Cylinder:
      if (2.0 * core.half_size.z() * std::abs(d.z()) <= slack) out.push(r.col(2));
      break;
    case ConvexCore::Kind::Box:
      for (int i = 0; i < 3; ++i) {
        if (2.0 * core.half_size(i) * std::abs(d(i)) <= slack) out.push(r.col(i));
      }
      break;
    case ConvexCore::Kind::Hull: {
      // The three farthest points along d, farthest first: two edges from the first.
      constexpr int kFarthest = 3;
      static_assert(kFarthest - 1 <= Edges::kCapacity);
      std::array<double, kFarthest> top;
      top.fill(-std::numeric_limits<double>::infinity());
      std::array<const Eigen::Vector3d*, kFarthest> at{};
      for (const Eigen::Vector3d& p : *core.points) {
        double reach = d.dot(p);
        const Eigen::Vector3d* point = &p;
        for (int k = 0; k < kFarthest; ++k) {
          if (reach > top[k]) {
            std::swap(reach, top[k]);
            std::swap(point, at[k]);
          }
        }
      }
      for (int k = 1; k < kFarthest; ++k) {
        if (at[k] && top[0] - top[k] <= slack) out.push(r * (*at[k] - *at[0]));
      }
      break;
    }
  }
  return out;
}

// A unit direction with the difference's reach along it and the support point giving it.
struct Reach {
  Eigen::Vector3d n;
  double reach;
  Eigen::Vector3d w;
};

Reach reach_along(const ConvexCore& a, const ConvexCore& b, const Eigen::Vector3d& n) {
  const Vertex v = support(a, b, n);
  return Reach{n, n.dot(v.w), v.w};
}

// Local search for the direction along which the difference reaches least, from `best`:
// each round tries kRoundSteps steps round the direction (turned by the golden angle from
// round to round), a step against the reach's gradient (the support point's part across the
// direction), steps along the kinks of either core's reach and, where two kinks cross, the
// direction normal to both edges; the step grows after a gain and shrinks otherwise, down to
// 1e-12 rad or for at most kMaxReachRounds rounds, or until the budget cannot pay for a
// round. `size` is the length scale of the pair.
Reach least_reach(const ConvexCore& a, const ConvexCore& b, Reach best, double size, SearchBudget& budget) {
  constexpr double kGoldenAngle = 2.399963229728653;
  const long long pair_work = support_work(a) + support_work(b);
  double step = 0.02;
  for (int round = 0; round < kMaxReachRounds && step > 1e-12; ++round) {
    const Eigen::Vector3d n = best.n;
    const Eigen::Vector3d u = n.unitOrthogonal(), v = n.cross(u);
    Bounded<Eigen::Vector3d, kMaxTrials> trials;
    Bounded<Eigen::Vector3d, kMaxTiedEdges> tied;  // of both cores
    const auto step_along = [&](const Eigen::Vector3d& t) { trials.push((n + step * t).normalized()); };
    for (int k = 0; k < kRoundSteps; ++k) {
      const double angle = round * kGoldenAngle + k * (2.0 * M_PI / kRoundSteps);
      step_along(std::cos(angle) * u + std::sin(angle) * v);
    }
    double length = 0.0;
    const Eigen::Vector3d downhill = unit_or(n.dot(best.w) * n - best.w, u, length);
    if (length > 0.0) step_along(downhill);
    for (const auto& [core, sign] : {std::pair(&a, 1.0), std::pair(&b, -1.0)}) {
      if (core->kind == ConvexCore::Kind::Hull && !budget.take(support_work(*core))) return best;
      const Edges edges = tied_edges(*core, sign * n, 2.0 * step * size);
      for (int e = 0; e < edges.size; ++e) {
        const Eigen::Vector3d across = unit_or(edges.items[e].cross(n), u, length);
        if (!(length > 1e-12 * edges.items[e].norm())) continue;
        step_along(across);
        step_along(-across);
        tied.push(edges.items[e]);
      }
    }
    for (int i = 0; i < tied.size; ++i) {
      for (int j = i + 1; j < tied.size; ++j) {
        const Eigen::Vector3d normal = unit_or(tied.items[i].cross(tied.items[j]), n, length);
        if (length > 1e-9 * tied.items[i].norm() * tied.items[j].norm()) {
          trials.push(normal.dot(n) < 0.0 ? -normal : normal);
        }
      }
    }
    if (!budget.take(trials.size * pair_work)) return best;
    Reach next = best;
    for (int k = 0; k < trials.size; ++k) {
      const Reach trial = reach_along(a, b, trials.items[k]);
      if (trial.reach < next.reach) next = trial;
    }
    if (next.reach < best.reach) {
      best = next;
      step = std::min(0.3, 1.5 * step);
    } else {
      step *= 0.4;
    }
  }
  return best;
}

// The least reach from a few starts. Near a cylinder's axis the least reach lies on the
// cylinder's side, among a few nearly as deep local least reaches (often two facing ways),
// which the polytope's best does not tell apart. Candidates: `along` (the polytope's best,
// whose reach is `reach`), the directions normal to an edge of each core or to a box's face
// or a cylinder's cap, both ways, and kSideSamples directions normal to each cylinder's axis;
// the best kReachStarts of them at least 0.5 rad apart are searched from, as far as the
// budget goes.
Reach least_reach_from_starts(const ConvexCore& a, const ConvexCore& b, const Eigen::Vector3d& along, double reach,
                              double size, SearchBudget& budget) {
  Bounded<Eigen::Vector3d, kMaxCandidates - 1> directions;  // besides `along`
  const Edges ea = edge_directions(a), eb = edge_directions(b);
  const auto add_both_ways = [&](const Eigen::Vector3d& direction) {
    double length = 0.0;
    const Eigen::Vector3d n = unit_or(direction, along, length);
    if (!(length > 1e-9 * direction.cwiseAbs().maxCoeff())) return;
    directions.push(n);
    directions.push(-n);
  };
  for (int i = 0; i < ea.size; ++i) {
    for (int j = 0; j < eb.size; ++j) add_both_ways(ea.items[i].cross(eb.items[j]));
  }
  for (const Edges* edges : {&ea, &eb}) {
    for (int i = 0; i < edges->size; ++i) add_both_ways(edges->items[i]);
  }
  for (const ConvexCore* core : {&a, &b}) {
    if (core->kind != ConvexCore::Kind::Cylinder) continue;
    const Eigen::Matrix3d& r = core->placement.rotation();
    for (int k = 0; k < kSideSamples; ++k) {
      const double angle = 2.0 * M_PI * k / kSideSamples;
      directions.push(std::cos(angle) * r.col(0) + std::sin(angle) * r.col(1));
    }
  }
  const Reach polytope_best{along, reach, Eigen::Vector3d::Zero()};
  if (!budget.take((1 + directions.size) * (support_work(a) + support_work(b)))) return polytope_best;
  Bounded<Reach, kMaxCandidates> candidates;
  candidates.push(reach_along(a, b, along));
  for (int k = 0; k < directions.size; ++k) candidates.push(reach_along(a, b, directions.items[k]));
  std::sort(candidates.items.begin(), candidates.items.begin() + candidates.size,
            [](const Reach& x, const Reach& y) { return x.reach < y.reach; });
  Reach best = candidates.items[0];
  Bounded<Eigen::Vector3d, kReachStarts> started;
  for (int k = 0; k < candidates.size && started.size < kReachStarts; ++k) {
    bool near = false;
    for (int i = 0; i < started.size; ++i) near = near || started.items[i].dot(candidates.items[k].n) > std::cos(0.5);
    if (near) continue;
    started.push(candidates.items[k].n);
    const Reach found = least_reach(a, b, candidates.items[k], size, budget);
    if (found.reach < best.reach) best = found;
  }
  return best;
}

// Depth from outside, for a polytope that did not converge: b moved along `along` just
// beyond the difference's reach there, GJK's nearest point of the difference to that shift
// is a boundary point q near the one nearest the origin. The difference's reach along q
// bounds the depth from above, and so does |q| up to GJK's tolerance; the lesser is exact
// where the depth hardly changes with the direction (a point near a cylinder's axis), which
// the polytope approaches slowly; the witness points give q. On a curved side GJK's q may
// lie a little beyond the difference (the foot on the plane of a sliver of its simplex):
// then |q| exceeds the reach along q. Rejected (nullopt) when the depth is not between the
// polytope's, a lower bound, and `reach`, the reach along `along`.
std::optional<Depth> depth_from_outside(const ConvexCore& a, const ConvexCore& b, const PolytopeDepth& polytope,
                                        const Eigen::Vector3d& along, double reach, double tolerance) {
  const double below = polytope.depth.depth;
  const Eigen::Vector3d shift = (reach + std::max(reach - below, tolerance)) * along;
  ConvexCore moved = b;
  moved.placement = SE3(b.placement.rotation(), b.placement.translation() + shift);
  Simplex s;
  if (gjk(a, moved, -along, 1e-3 * tolerance, s)) return std::nullopt;
  const auto [pa, pb] = s.witnesses();
  const Eigen::Vector3d q = shift + s.closest;  // a - b at the witnesses, b unmoved
  const double length = q.norm();
  if (!(length > 0.0)) return std::nullopt;
  const Eigen::Vector3d normal = q / length;
  const double depth = std::min(length, reach_along(a, b, normal).reach);
  if (!(depth > below - tolerance && depth < reach + tolerance)) return std::nullopt;
  return Depth{depth, normal, pa, pb - shift};
}

// The depth where the polytope did not converge: from outside along the least reach the
// search finds, else along the polytope's own best direction; nullopt when neither is
// accepted (the polytope's nearest face, a lower bound, stands). The search may scan
// kFreeSearchWork points or half as many as the polytope's supports did, whichever is more.
std::optional<Depth> depth_beyond_polytope(const ConvexCore& a, const ConvexCore& b, const PolytopeDepth& polytope,
                                           double tolerance) {
  SearchBudget budget(std::max(kFreeSearchWork, polytope.supports * (support_work(a) + support_work(b)) / 2));
  const Reach least = least_reach_from_starts(a, b, polytope.along, polytope.reach, a.extent() + b.extent(), budget);
  if (least.reach < polytope.reach) {
    if (std::optional<Depth> depth = depth_from_outside(a, b, polytope, least.n, least.reach, tolerance)) return depth;
  }
  return depth_from_outside(a, b, polytope, polytope.along, polytope.reach, tolerance);
}

// Witness points moved apart by half their mismatch each so that
// b - a == distance * normal holds to round-off.
void settle(Eigen::Vector3d& pa, Eigen::Vector3d& pb, double distance, const Eigen::Vector3d& normal) {
  const Eigen::Vector3d mid = 0.5 * (pa + pb);
  pa = mid - 0.5 * distance * normal;
  pb = mid + 0.5 * distance * normal;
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
      double radial = std::sqrt(d.x() * d.x() + d.y() * d.y());
      if (!(radial > 1e-150 && radial < 1e150)) radial = std::hypot(d.x(), d.y());  // squares out of range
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

  Simplex s;
  const bool overlap = gjk(a, b, centers.norm() > 0.0 ? Eigen::Vector3d(-centers) : Eigen::Vector3d(Eigen::Vector3d::UnitX()),
                           tolerance, s);
  const Eigen::Vector3d v = s.closest;

  ConvexDistance out;
  if (!overlap) {
    auto [pa, pb] = s.witnesses();
    const double core = v.norm();
    out.normal = -v / core;
    out.distance = core - inflation;
    settle(pa, pb, core, out.normal);
    out.point_a = pa + a.inflation * out.normal;
    out.point_b = pb - b.inflation * out.normal;
    return out;
  }

  // The cores touch or overlap: the depth of the difference's boundary below the origin.
  double length = 0.0;
  Eigen::Vector3d across = unit_or(centers, Eigen::Vector3d::UnitX(), length);
  if (!with_depth) {
    out.distance = -inflation;
    out.normal = across;
    out.point_a = out.point_b = a.placement.translation();
    return out;
  }
  std::optional<Depth> depth;
  if (s.size == 4 || grow_to_tetrahedron(a, b, s, 1e-9 * scale, across)) {
    if (const std::optional<PolytopeDepth> polytope = epa(a, b, s, 1e-9 * scale)) {
      depth = polytope->depth;
      if (!polytope->converged) {
        if (const std::optional<Depth> outside = depth_beyond_polytope(a, b, *polytope, 1e-9 * scale)) depth = outside;
      }
    }
  }
  if (!depth) {
    // A flat difference (crossing segments) or one too thin to span a volume: depth 0
    // across it, at the points GJK found.
    if (across.dot(centers) < 0.0) across = -across;
    s.size = std::min(s.size, 3);
    s.reduce_to(nearest_feature(s.v, s.size));
    const auto [pa, pb] = s.witnesses();
    depth = Depth{0.0, across, pa, pb};
  }
  out.normal = depth->normal;
  out.distance = -(depth->depth + inflation);
  settle(depth->point_a, depth->point_b, -depth->depth, out.normal);
  out.point_a = depth->point_a + a.inflation * out.normal;
  out.point_b = depth->point_b - b.inflation * out.normal;
  return out;
}

}  // namespace plenix::platform::rigid::detail
