#pragma once

// Collision geometry model from a parsed URDF.

#include <string>
#include <vector>

#include "plenix/platform/rigid/geometry.hpp"
#include "plenix/platform/urdf/urdf.hpp"

namespace plenix::platform::rigid {

/// One object per `<collision>` element, named "<link>_<k>" (k from 0 within a
/// link, in file order), links in the order of the model's BODY frames; each
/// hangs on its link's joint and BODY frame. No pair is added. A mesh becomes the convex
/// hull of its scaled vertices; its file is found as resolve_mesh_path says (relative
/// names from `urdf_directory`) and read as load_convex_mesh says. A mesh file that is not
/// there is a FileNotFoundError, one that cannot be used a ParseError, both naming the
/// link and the path. An object that could lie beyond the largest finite coordinate (see
/// frame_reach) is an InvalidArgumentError.
GeometryModel build_geometry_model(const Model& model, const urdf::Robot& robot,
                                   const std::vector<std::string>& package_dirs = {},
                                   const std::string& urdf_directory = ".");

/// Reads the URDF once and builds both the kinematic and the collision model; meshes are
/// looked up in `package_dirs`, then beside the URDF.
Models build_models_from_urdf(const std::string& urdf_path, const std::vector<std::string>& package_dirs = {});

}  // namespace plenix::platform::rigid
