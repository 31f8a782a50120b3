#pragma once

// SRDF text: joint groups and link pairs whose collision checks are disabled.

#include <string>
#include <utility>
#include <vector>

namespace plenix::tools::robot_gen {

struct JointGroup {
  std::string name;
  std::vector<std::string> joints;
};

struct DisabledPair {
  std::string link1;
  std::string link2;
  std::string reason;  ///< "Adjacent", "Default" or "Never"
  bool operator==(const DisabledPair&) const = default;
};

/// The text ends with the one closing tag "</robot>" and a line feed.
std::string write_srdf(const std::string& robot_name, const std::string& header_comment,
                       const std::vector<JointGroup>& groups, const std::vector<DisabledPair>& pairs);

}  // namespace plenix::tools::robot_gen
