/*
 * Tests read_description_paths, which walks a catalogue tree robots/humanoid/<model>/<type> and
 * collects, per robot type in ROBOT_TYPE_TABLE, its collision-spheres URDF path and SRDF path. A
 * missing entry surfaces as a KeyError nesting the catalogue's LookupError.
 */
#include "plenix/configs/core/description_paths.hpp"

#include <gtest/gtest.h>

#include <exception>

#include "plenix/configs/core/robot_types.hpp"
#include "plenix/core/errors.hpp"
#include "plenix/platform/descriptions/catalogue.hpp"

namespace plenix::configs {
namespace {

using platform::descriptions::Entry;
using platform::descriptions::LookupError;

// A catalogue with the files of every robot type under /cat/<model>/<type>; `without_srdf`
// names a type whose SRDF entry is left out.
Entry catalogue(const std::string& without_srdf = "") {
  Entry humanoid("robots/humanoid");
  for (const char* model : {"orun_1", "orun_1u", "orun_1p"}) {
    Entry model_entry("robots/humanoid/" + std::string(model));
    // Only types whose table entry names this model are placed under it, so each type appears
    // once, under its own model.
    for (const auto& [robot_type, type_model] : ROBOT_TYPE_TABLE) {
      if (type_model != model) continue;
      const std::string type(robot_type);
      const std::filesystem::path dir = std::filesystem::path("/cat") / model / type;
      Entry variant(model_entry.key_path() + "/" + type);
      // Both a plain URDF and a spheres URDF are present so the test can show which one is read.
      variant.insert("urdf", Entry("urdf", dir / "plain.urdf"));
      variant.insert("collision_spheres_urdf", Entry("collision_spheres_urdf", dir / "spheres.urdf"));
      if (type != without_srdf) variant.insert("srdf", Entry("srdf", dir / "robot.srdf"));
      model_entry.insert(type, variant);
    }
    humanoid.insert(model, model_entry);
  }
  Entry robots("robots");
  robots.insert("humanoid", humanoid);
  return robots;
}

TEST(DescriptionPaths, ReadsBothFilesOfEveryTypeThroughItsModel) {
  // One entry per table type, keyed in table order.
  const auto paths = read_description_paths(catalogue());
  ASSERT_EQ(paths.size(), ROBOT_TYPE_TABLE.size());
  EXPECT_EQ(paths.keys().front(), "orun_1");
  // urdf_path comes from the collision_spheres_urdf entry, not the plain urdf one.
  EXPECT_EQ(paths.at("orun_1u_gripper"),
            (DescriptionPaths{"/cat/orun_1u/orun_1u_gripper/spheres.urdf", "/cat/orun_1u/orun_1u_gripper/robot.srdf"}));
  EXPECT_EQ(paths.at("orun_1p_k7m2").urdf_path, "/cat/orun_1p/orun_1p_k7m2/spheres.urdf");
}

TEST(DescriptionPaths, AMissingEntryIsAKeyErrorCarryingTheLookupError) {
  // Two failing trees: one lacks a single type's SRDF, the other has no humanoid branch at all.
  for (const Entry& robots : {catalogue("orun_1p_k7m2"), Entry("robots")}) {
    try {
      read_description_paths(robots);
      ADD_FAILURE() << "no error";
    } catch (const KeyError& e) {
      // The KeyError must also be a std::nested_exception so the LookupError stays reachable as
      // its cause.
      const auto* cause = dynamic_cast<const std::nested_exception*>(&e);
      ASSERT_NE(cause, nullptr);
      EXPECT_THROW(cause->rethrow_nested(), LookupError);
    }
  }
}

}  // namespace
}  // namespace plenix::configs
