#pragma once

// Internal: signed distance and collision test of two placed geometry objects.

#include "plenix/platform/rigid/geometry.hpp"

namespace plenix::platform::rigid::detail {

/// Signed distance with witness points and normal (closed form for sphere-sphere,
/// sphere-capsule, sphere-box and sphere-cylinder, support-function distance otherwise).
void pair_distance(const GeometryObject& a, const SE3& oMa, const GeometryObject& b, const SE3& oMb,
                   DistanceResult& result);

/// Whether the signed distance minus `margin` is <= 0.
bool pair_collides(const GeometryObject& a, const SE3& oMa, const GeometryObject& b, const SE3& oMb, double margin);

}  // namespace plenix::platform::rigid::detail
