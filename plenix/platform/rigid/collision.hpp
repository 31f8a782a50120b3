#pragma once

// Geometry placements, collision tests and distances over a GeometryModel's pairs.

#include <Eigen/Core>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/rigid/model.hpp"

namespace plenix::platform::rigid {

/// World placement of every object into geometry_data.oMg, from the joint
/// placements in data.oMi (as left by forward_kinematics).
void update_geometry_placements(const Model& model, const Data& data, const GeometryModel& geometry_model,
                                GeometryData& geometry_data);

/// forward_kinematics at q, then update_geometry_placements.
void update_geometry_placements(const Model& model, Data& data, const GeometryModel& geometry_model,
                                GeometryData& geometry_data, const Eigen::VectorXd& q);

/// Tests one pair at the current placements: clears its collision result,
/// then sets it. A pair collides when its signed distance minus the security
/// margin of its request is <= 0 (touching counts). Returns the verdict.
bool compute_collision(const GeometryModel& geometry_model, GeometryData& geometry_data, PairIndex pair);

/// Clears every collision result, then tests the active pairs in order at the
/// current placements; with `stop_at_first_collision` the pairs after the
/// first colliding one stay cleared. Distance results are not touched.
/// Returns whether any tested pair collides.
bool compute_collisions(const GeometryModel& geometry_model, GeometryData& geometry_data,
                        bool stop_at_first_collision = false);

/// Joint placements of q into data.oMi (frame placements are not updated),
/// object placements, then compute_collisions. Nothing is written when q has
/// the wrong size or the geometry data does not match the geometry model.
bool compute_collisions(const Model& model, Data& data, const GeometryModel& geometry_model,
                        GeometryData& geometry_data, const Eigen::VectorXd& q, bool stop_at_first_collision = false);

/// Signed distance, witness points and normal of one pair at the current
/// placements into its distance result; returns that result.
const DistanceResult& compute_distance(const GeometryModel& geometry_model, GeometryData& geometry_data,
                                       PairIndex pair);

/// compute_distance for every active pair, in order. Returns the index of the
/// pair with the smallest distance (npairs() when no pair is active).
PairIndex compute_distances(const GeometryModel& geometry_model, GeometryData& geometry_data);

/// Joint placements of q, object placements, then compute_distances.
PairIndex compute_distances(const Model& model, Data& data, const GeometryModel& geometry_model,
                            GeometryData& geometry_data, const Eigen::VectorXd& q);

}  // namespace plenix::platform::rigid
