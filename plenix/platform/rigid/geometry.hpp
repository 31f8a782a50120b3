#pragma once

// Collision geometry: shapes attached to joints, collision pairs, per-pair buffers.

#include <Eigen/Core>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "plenix/platform/rigid/model.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace fcl {
template <typename S>
class CollisionGeometry;
}  // namespace fcl

namespace plenix::platform::rigid {

using GeometryIndex = std::size_t;
using PairIndex = std::size_t;

/// Sphere centred at the object's origin.
struct Sphere {
  double radius = 0.0;
};
/// Segment of `length` along the local z axis, centred at the origin, swept by a sphere.
struct Capsule {
  double radius = 0.0;
  double length = 0.0;
};
/// Cylinder of `length` along the local z axis, centred at the origin.
struct Cylinder {
  double radius = 0.0;
  double length = 0.0;
};
/// Box centred at the origin with full edge lengths `size`.
struct Box {
  Eigen::Vector3d size = Eigen::Vector3d::Zero();
};

/// Convex hull of a point set given in the object's frame (a mesh's vertices, scaled).
struct Convex {
  std::shared_ptr<const std::vector<Eigen::Vector3d>> vertices;
};

using Shape = std::variant<Sphere, Capsule, Cylinder, Box, Convex>;

/// A named shape rigidly attached to a joint (and to a frame, normally a link's BODY frame).
class GeometryObject {
 public:
  /// Throws InvalidArgumentError for negative, zero-radius or non-finite dimensions, or a
  /// convex shape without vertices or with a non-finite one.
  GeometryObject(std::string name, JointIndex parent_joint, FrameIndex parent_frame, const SE3& placement,
                 Shape shape);

  std::string name;
  JointIndex parent_joint = 0;
  FrameIndex parent_frame = 0;
  SE3 placement;  ///< in the parent joint frame (in the world for objects on joint 0)

  const Shape& shape() const { return shape_; }
  /// The same shape for FCL queries.
  const std::shared_ptr<const fcl::CollisionGeometry<double>>& fcl_geometry() const { return fcl_geometry_; }

 private:
  Shape shape_;
  std::shared_ptr<const fcl::CollisionGeometry<double>> fcl_geometry_;
};

/// Two geometry objects to test against each other. Equality ignores the order.
struct CollisionPair {
  GeometryIndex first = 0;
  GeometryIndex second = 0;
  bool operator==(const CollisionPair& other) const {
    return (first == other.first && second == other.second) || (first == other.second && second == other.first);
  }
};

/// Geometry objects and the ordered list of pairs to test. May be changed at
/// run time (obstacles added or moved); every GeometryData made from it must
/// then be resized before its next computation.
class GeometryModel {
 public:
  std::vector<GeometryObject> geometry_objects;
  std::vector<CollisionPair> collision_pairs;

  std::size_t ngeoms() const { return geometry_objects.size(); }
  std::size_t npairs() const { return collision_pairs.size(); }

  /// Appends an object; its name must be new and its parent joint valid for
  /// the model it will be used with. Returns its index.
  GeometryIndex add_geometry_object(GeometryObject object);
  /// Index of the object with that name, or ngeoms() when absent.
  GeometryIndex get_geometry_id(const std::string& name) const;
  bool exist_geometry_name(const std::string& name) const;

  /// Replaces the pair list by every (i, j), i < j, in lexicographic order,
  /// except pairs of two objects on the same parent joint.
  void add_all_collision_pairs();
  /// Appends a pair unless it is already listed (in either order); returns
  /// whether it was added. Throws InvalidArgumentError for an index out of
  /// range or an object paired with itself.
  bool add_collision_pair(const CollisionPair& pair);
  /// Removes a pair (in either order); returns whether it was listed.
  bool remove_collision_pair(const CollisionPair& pair);
  void remove_all_collision_pairs() { collision_pairs.clear(); }
  /// Index of a pair (in either order), or npairs() when absent.
  PairIndex find_collision_pair(const CollisionPair& pair) const;
  bool exist_collision_pair(const CollisionPair& pair) const { return find_collision_pair(pair) < npairs(); }
};

/// A kinematic model with its collision geometry.
struct Models {
  Model model;
  GeometryModel geometry_model;
};

/// Settings of one pair's collision test.
struct CollisionRequest {
  double security_margin = 0.0;  ///< the pair collides when its distance is <= this margin
  bool enable_contact = false;   ///< kept for callers; results carry no contact details
};

/// Outcome of one pair's last collision test.
struct CollisionResult {
  bool collision = false;
  bool is_collision() const { return collision; }
  void clear() { collision = false; }
};

/// Outcome of one pair's last distance computation. Signed: negative in
/// penetration. nearest_points[1] - nearest_points[0] == min_distance * normal;
/// the normal points from the first object towards the second.
struct DistanceResult {
  double min_distance = std::numeric_limits<double>::max();
  Eigen::Vector3d nearest_points[2] = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  Eigen::Vector3d normal = Eigen::Vector3d::Zero();
  void clear() { *this = DistanceResult(); }
};

/// Per-pair buffers of a GeometryModel, and the objects' world placements.
/// Cheap to copy; one per thread.
class GeometryData {
 public:
  GeometryData() = default;
  explicit GeometryData(const GeometryModel& geometry_model);

  std::vector<SE3> oMg;                              ///< object placements in the world
  std::vector<bool> active_collision_pairs;          ///< per pair; inactive pairs are skipped
  std::vector<CollisionRequest> collision_requests;  ///< per pair
  std::vector<CollisionResult> collision_results;    ///< per pair
  std::vector<DistanceResult> distance_results;      ///< per pair

  /// Sets the security margin of every pair's request.
  void set_security_margins(double margin);

  /// Matches the buffers to the model's current objects and pairs: a pair
  /// still listed keeps its request, active flag and results (wherever it now
  /// sits); new pairs get defaults.
  void resize(const GeometryModel& geometry_model);

  /// Throws InvalidArgumentError when the buffers do not match the model's
  /// object and pair counts (a stale buffer after the model changed).
  void check(const GeometryModel& geometry_model) const;

 private:
  std::vector<CollisionPair> pairs_;  // the pair list the buffers were sized for
};

const char* shape_name(const Shape& shape);

}  // namespace plenix::platform::rigid
