#pragma once

// A first-hit collision test prepared once and run at many configurations (the inner loop
// of a sampling search).

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid {

/// Whether any active pair of a geometry model collides at q with a security margin:
/// the return value of compute_collisions(model, data, geometry_model, geometry_data, q,
/// true) with every request's margin at `margin`, computed on buffers of its own, so the
/// caller's data and geometry data are left untouched. Everything that can fail is checked
/// when it is built; a query allocates nothing.
///
/// A query places only what the pairs it tests need, each joint and object once. The
/// spheres of a joint are split into small clusters, each with a bounding sphere: when two
/// bounding spheres are farther apart than their radii and the margin, no sphere pair
/// between the two clusters is tested. Two spheres are compared on their centres in closed
/// form; other pairs take the same pair test as compute_collisions. The pair that collided
/// last is tested first.
///
/// The model and geometry model are referenced: they must outlive the query and must not
/// change while it is used (build a new query after adding objects or pairs).
class CollisionQuery {
 public:
  /// Takes the active flags of `geometry_data`. InvalidArgumentError when `geometry_data`
  /// does not match `geometry_model`, an object's parent joint is not in `model`, or
  /// `margin` is not finite.
  CollisionQuery(const Model& model, const GeometryModel& geometry_model, const GeometryData& geometry_data,
                 double margin);

  /// q has model.nq() entries (InvalidArgumentError otherwise, before anything is computed).
  bool collides(const Eigen::Ref<const Eigen::VectorXd>& q);

  double margin() const { return margin_; }

 private:
  // One pair to test: two objects, and for two spheres the squared reach of their centres.
  struct Test {
    std::uint32_t a;
    std::uint32_t b;
    double reach_squared;
    bool spheres;
  };
  // The sphere pairs between two clusters: tests_[begin, end), skipped together when the
  // clusters' bounding spheres are farther apart than sqrt(reach_squared).
  struct BoundPair {
    std::uint32_t a;  // bound index
    std::uint32_t b;
    double reach_squared;
    std::uint32_t begin;
    std::uint32_t end;
  };
  // A cluster of spheres of one joint, within `radius` of `centre` (joint frame).
  struct Bound {
    JointIndex joint;
    Eigen::Vector3d centre;
    double radius;
  };

  void place_joint(JointIndex joint);
  void place_object(GeometryIndex object);
  bool test(const Test& t);

  const Model& model_;
  const GeometryModel& geometry_;
  double margin_;
  Data data_;
  std::vector<Eigen::Vector3d> centres_;  // per object: its placement's translation
  std::vector<SE3> placements_;           // per object; only those in general pairs are kept
  std::vector<char> full_placement_;      // per object: whether a general pair needs its rotation
  std::vector<Test> tests_;               // sphere pairs grouped by cluster pair, then general pairs
  std::vector<BoundPair> bound_pairs_;
  std::uint32_t general_begin_ = 0;  // first general pair in tests_
  std::vector<Bound> bounds_;
  std::vector<Eigen::Vector3d> bound_centres_;  // world, per bound
  // Placed joints, objects and bounds carry the current query's number.
  std::vector<std::uint32_t> joint_stamp_;
  std::vector<std::uint32_t> object_stamp_;
  std::vector<std::uint32_t> bound_stamp_;
  std::vector<JointIndex> chain_;  // scratch: joints still to place, deepest first
  const double* q_ = nullptr;      // the configuration of the running query
  std::uint32_t query_ = 0;
  std::size_t last_hit_;  // index in tests_ of the pair that collided last, or tests_.size()
};

}  // namespace plenix::platform::rigid
