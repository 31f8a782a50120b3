#pragma once

// The description files of the nine robot types, as text, with their place in the data tree.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/robot_gen/humanoid.hpp"

namespace plenix::tools::robot_gen {

struct GeneratedFile {
  std::filesystem::path relative_path;  ///< below the data directory
  std::string text;
};

/// Relative paths: robots/humanoid/<model>/<type>/<type>_collision_spheres.urdf and <type>.srdf.
std::filesystem::path urdf_relative_path(const RobotType& type);
std::filesystem::path srdf_relative_path(const RobotType& type);

/// URDF and SRDF of one type.
std::vector<GeneratedFile> generate(const RobotType& type, const DimensionTable& table);
/// Both files of all nine types.
std::vector<GeneratedFile> generate_all(const DimensionTable& table);

/// Writes the files below `data_dir`, creating directories as needed.
void write_files(const std::filesystem::path& data_dir, const std::vector<GeneratedFile>& files);
/// Relative paths of the files whose content below `data_dir` differs from the text (or is missing).
std::vector<std::filesystem::path> stale_files(const std::filesystem::path& data_dir,
                                               const std::vector<GeneratedFile>& files);

}  // namespace plenix::tools::robot_gen
