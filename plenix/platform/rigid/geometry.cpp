/*
 * Validates the shapes of a model's geometry objects, builds their FCL geometry, and keeps
 * per-pair query state in step with the model's collision pairs. A GeometryObject checks its
 * shape's dimensions and builds the matching FCL geometry when constructed, throwing
 * InvalidArgumentError on bad input. GeometryModel keeps objects with unique names and a list of
 * index pairs; its lookups are linear scans that return the container's size when nothing matches.
 * GeometryData holds one placement per object and, for each pair, an active flag, a request and
 * two results; after the model's pairs change, resize must run before check accepts the data.
 */
#include "plenix/platform/rigid/geometry.hpp"

#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/convex.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>

#include <cmath>
#include <map>
#include <utility>

#include "plenix/platform/rigid/errors.hpp"

namespace plenix::platform::rigid {
namespace {

// Rejects NaN, infinities and negative values; zero passes only when positive is false. For
// example, a capsule of length 0 is accepted, but a cylinder of length 0 throws.
void check_dimension(const std::string& object, const char* what, double value, bool positive) {
  if (!std::isfinite(value) || value < 0.0 || (positive && value == 0.0)) {
    throw InvalidArgumentError("Geometry object '" + object + "' has an invalid " + what);
  }
}

// Every branch validates before it allocates, so a throw never leaves a half-built geometry
// behind.
std::shared_ptr<const fcl::CollisionGeometry<double>> make_fcl(const std::string& name, const Shape& shape) {
  struct Visitor {
    const std::string& name;
    std::shared_ptr<const fcl::CollisionGeometry<double>> operator()(const Sphere& s) const {
      check_dimension(name, "radius", s.radius, true);
      return std::make_shared<fcl::Sphered>(s.radius);
    }
    std::shared_ptr<const fcl::CollisionGeometry<double>> operator()(const Capsule& c) const {
      check_dimension(name, "radius", c.radius, true);
      check_dimension(name, "length", c.length, false);
      return std::make_shared<fcl::Capsuled>(c.radius, c.length);
    }
    std::shared_ptr<const fcl::CollisionGeometry<double>> operator()(const Cylinder& c) const {
      check_dimension(name, "radius", c.radius, true);
      check_dimension(name, "length", c.length, true);
      return std::make_shared<fcl::Cylinderd>(c.radius, c.length);
    }
    std::shared_ptr<const fcl::CollisionGeometry<double>> operator()(const Box& b) const {
      for (int i = 0; i < 3; ++i) check_dimension(name, "size", b.size(i), true);
      return std::make_shared<fcl::Boxd>(b.size);
    }
    // Throws when the vertex pointer is null, the list is empty, or any vertex has a non-finite
    // component.
    std::shared_ptr<const fcl::CollisionGeometry<double>> operator()(const Convex& c) const {
      if (!c.vertices || c.vertices->empty()) {
        throw InvalidArgumentError("Geometry object '" + name + "' has no vertices");
      }
      for (const Eigen::Vector3d& v : *c.vertices) {
        if (!v.allFinite()) throw InvalidArgumentError("Geometry object '" + name + "' has a non-finite vertex");
      }
      // No faces: FCL then finds support points by a scan over all vertices, so every query
      // sees the convex hull of the points whatever the mesh's own faces were.
      auto convex = std::make_shared<fcl::Convexd>(c.vertices, 0, std::make_shared<const std::vector<int>>(), false);
      // Fills the local bounding box from the vertices here, because the geometry is handed back
      // only through a pointer to const.
      convex->computeLocalAABB();
      return convex;
    }
  };
  return std::visit(Visitor{name}, shape);
}

}  // namespace

// make_fcl reads the members name and shape_, not the moved-from parameters, so those two members
// must be declared before fcl_geometry_.
GeometryObject::GeometryObject(std::string object_name, JointIndex joint, FrameIndex frame, const SE3& object_placement,
                               Shape object_shape)
    : name(std::move(object_name)),
      parent_joint(joint),
      parent_frame(frame),
      placement(object_placement),
      shape_(std::move(object_shape)),
      fcl_geometry_(make_fcl(name, shape_)) {}

// A duplicate name throws before anything is appended; the returned index is the new object's
// position.
GeometryIndex GeometryModel::add_geometry_object(GeometryObject object) {
  if (exist_geometry_name(object.name)) {
    throw InvalidArgumentError("Geometry object name '" + object.name + "' is already taken");
  }
  geometry_objects.push_back(std::move(object));
  return geometry_objects.size() - 1;
}

// Returns ngeoms() when no object has the name, which is the sentinel exist_geometry_name tests
// against.
GeometryIndex GeometryModel::get_geometry_id(const std::string& name) const {
  for (GeometryIndex i = 0; i < geometry_objects.size(); ++i) {
    if (geometry_objects[i].name == name) return i;
  }
  return geometry_objects.size();
}

bool GeometryModel::exist_geometry_name(const std::string& name) const { return get_geometry_id(name) < ngeoms(); }

// Replaces every existing pair and pairs each two objects on different parent joints once, with
// first below second. With objects 0 and 1 on one joint and 2 on another, the result is (0,2) and
// (1,2).
void GeometryModel::add_all_collision_pairs() {
  collision_pairs.clear();
  for (GeometryIndex i = 0; i < ngeoms(); ++i) {
    for (GeometryIndex j = i + 1; j < ngeoms(); ++j) {
      if (geometry_objects[i].parent_joint != geometry_objects[j].parent_joint) collision_pairs.push_back({i, j});
    }
  }
}

// Out-of-range indices and self-pairs throw; a pair that is already present returns false and
// leaves the list unchanged.
bool GeometryModel::add_collision_pair(const CollisionPair& pair) {
  if (pair.first >= ngeoms() || pair.second >= ngeoms()) {
    throw InvalidArgumentError("Collision pair (" + std::to_string(pair.first) + ", " + std::to_string(pair.second) +
                               ") is out of range (the model has " + std::to_string(ngeoms()) + " objects)");
  }
  if (pair.first == pair.second) {
    throw InvalidArgumentError("Collision pair (" + std::to_string(pair.first) + ", " + std::to_string(pair.second) +
                               ") pairs an object with itself");
  }
  if (exist_collision_pair(pair)) return false;
  collision_pairs.push_back(pair);
  return true;
}

bool GeometryModel::remove_collision_pair(const CollisionPair& pair) {
  const PairIndex index = find_collision_pair(pair);
  if (index == npairs()) return false;
  // Erasing keeps the order, so every later pair shifts down one index, and GeometryData's
  // per-pair vectors no longer line up until resize runs.
  collision_pairs.erase(collision_pairs.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

PairIndex GeometryModel::find_collision_pair(const CollisionPair& pair) const {
  for (PairIndex i = 0; i < collision_pairs.size(); ++i) {
    if (collision_pairs[i] == pair) return i;
  }
  return collision_pairs.size();
}

GeometryData::GeometryData(const GeometryModel& geometry_model) { resize(geometry_model); }

void GeometryData::set_security_margins(double margin) {
  for (CollisionRequest& request : collision_requests) request.security_margin = margin;
}

// Matches old and new pairs by their (first, second) indices, so a pair that survives keeps its
// flag, request and results even if its index moved. New pairs start active with default values.
void GeometryData::resize(const GeometryModel& geometry_model) {
  const std::size_t n = geometry_model.npairs();
  std::vector<bool> active(n, true);
  std::vector<CollisionRequest> requests(n);
  std::vector<CollisionResult> collisions(n);
  std::vector<DistanceResult> distances(n);
  std::map<std::pair<GeometryIndex, GeometryIndex>, PairIndex> previous;
  // If a pair appears twice in pairs_, emplace keeps its first index.
  for (PairIndex old = 0; old < pairs_.size(); ++old) previous.emplace(std::pair(pairs_[old].first, pairs_[old].second), old);
  for (PairIndex i = 0; i < n; ++i) {
    const CollisionPair& pair = geometry_model.collision_pairs[i];
    const auto it = previous.find(std::pair(pair.first, pair.second));
    if (it == previous.end()) continue;
    active[i] = active_collision_pairs[it->second];
    requests[i] = collision_requests[it->second];
    collisions[i] = collision_results[it->second];
    distances[i] = distance_results[it->second];
  }
  // Keeps the existing placements at the leading indices.
  oMg.resize(geometry_model.ngeoms());
  active_collision_pairs = std::move(active);
  collision_requests = std::move(requests);
  collision_results = std::move(collisions);
  distance_results = std::move(distances);
  pairs_ = geometry_model.collision_pairs;
}

// Compares sizes only, so data whose pairs were swapped for the same number of different pairs
// still passes.
void GeometryData::check(const GeometryModel& geometry_model) const {
  const std::size_t n = geometry_model.npairs();
  if (oMg.size() != geometry_model.ngeoms() || collision_requests.size() != n || collision_results.size() != n ||
      distance_results.size() != n || active_collision_pairs.size() != n) {
    throw InvalidArgumentError("The geometry data does not match the geometry model (" +
                               std::to_string(collision_results.size()) + " pairs in the data, " + std::to_string(n) +
                               " in the model): resize it after changing the model");
  }
}

// The names follow the order of the Shape variant's alternatives; any other index, including a
// valueless variant, gives "unknown".
const char* shape_name(const Shape& shape) {
  switch (shape.index()) {
    case 0: return "sphere";
    case 1: return "capsule";
    case 2: return "cylinder";
    case 3: return "box";
    case 4: return "convex";
  }
  return "unknown";
}

}  // namespace plenix::platform::rigid
