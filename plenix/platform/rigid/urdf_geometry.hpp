#pragma once

// Collision geometry model from a parsed URDF.

#include <string>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::platform::rigid {

/// One object per `<collision>` element, named "<link>_<k>" (k from 0 within a
/// link, in file order), links in the order of the model's BODY frames; each
/// hangs on its link's joint and BODY frame. No pair is added. Mesh collision
/// elements are rejected with InvalidArgumentError naming the link.
GeometryModel build_geometry_model(const Model& model, const urdf::Robot& robot);

/// Reads the URDF once and builds both the kinematic and the collision model.
Models build_models_from_urdf(const std::string& urdf_path);

}  // namespace plenix::platform::rigid
