#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plenix/platform/rigid/model.hpp"

namespace plenix::manager {

/// Names of the links carried by the locked joints: for each joint, the BODY frames (from
/// index 1 on) whose parent joint it is and whose name differs from the joint's. Each name
/// is listed once, in order of first appearance.
std::vector<std::string> locked_link_names(const platform::rigid::Model& model,
                                           const std::vector<std::string>& locked_joints);

/// The names of `locked_link_names` grouped by the body they belong to once the joints are
/// locked: two links share a group when the nearest joint above each that stays active (or
/// the world) is the same, so they keep a fixed placement to each other. Groups and names
/// keep their order of first appearance.
std::vector<std::vector<std::string>> rigid_link_groups(const platform::rigid::Model& model,
                                                        const std::vector<std::string>& locked_joints);

/// One `<disable_collisions .../>` line (four blanks of indent) per unordered pair of
/// different links; link names are escaped as XML attribute text.
std::vector<std::string> disable_collision_lines(const std::vector<std::string>& link_names);

/// The source text with CR LF and lone CR line ends turned into LF and, when there are
/// entries, the entry block inserted before every "</robot>".
std::string derive_srdf_text(std::string_view source_text, const std::vector<std::string>& entry_lines);

/// "<stem>_with_locked_joints<ext>" for a source SRDF path.
std::string derived_srdf_file_name(const std::filesystem::path& source_srdf);

/// The SRDF with the pairs of each rigid link group disabled (links that the locked joints
/// carry on different moving bodies keep their pairs), written into a fresh private temporary
/// directory under the derived file name. The directory and the file are removed when the
/// object is destroyed.
class LockedJointsSrdf {
 public:
  /// Reads `source_srdf` (FileNotFoundError "File not found: {path}" when it cannot be
  /// opened), derives the text for the links of `locked_joints` and writes it.
  LockedJointsSrdf(const std::filesystem::path& source_srdf, const platform::rigid::Model& model,
                   const std::vector<std::string>& locked_joints);
  ~LockedJointsSrdf();
  LockedJointsSrdf(const LockedJointsSrdf&) = delete;
  LockedJointsSrdf& operator=(const LockedJointsSrdf&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path path_;
};

}  // namespace plenix::manager
