/*
 * Builds a copy of a robot SRDF in which links carried by locked joints stop colliding with links
 * that become rigidly joined to them. The constructor reads the source text, groups the locked
 * joints' link frames by the nearest joint that still moves, and turns every pair in a group into
 * a disable_collisions line. It splices those lines in before the closing robot tag and writes the
 * result into a fresh temporary directory. That directory is the only state kept, and the
 * destructor removes it, so the path is valid only while the object lives.
 */
#include "plenix/manager/locked_joints_srdf.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "plenix/core/errors.hpp"

namespace plenix::manager {
namespace {

namespace fs = std::filesystem;
namespace rigid = platform::rigid;

constexpr std::string_view kClosingTag = "</robot>";

// Replaces each of the five XML special characters with its entity, so a name like a"b is written
// as a&quot;b and stays inside its quoted attribute.
std::string xml_attribute_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Turns CR LF pairs and lone CRs into single LFs, so "a\r\nb\rc" becomes "a\nb\nc"; the index
// skips the LF of a pair so it is not written twice.
std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileNotFoundError("File not found: " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path make_private_directory() {
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory with owner-only
  // permissions, which is why the modified pattern string is returned as the path.
  std::string pattern = (fs::temp_directory_path() / "plenix-srdf-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw RuntimeError("Could not create a temporary directory: " + std::string(std::strerror(errno)));
  return pattern;
}

void write_text_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // The state is checked after close so a failure while flushing is reported too.
  if (!out) throw RuntimeError("Could not write " + path.string());
}

}  // namespace

namespace {

// Frames of the link set, one per name, in order of first appearance.
std::vector<rigid::FrameIndex> locked_link_frames(const rigid::Model& model, const std::vector<std::string>& locked_joints) {
  std::vector<rigid::FrameIndex> found;
  std::unordered_set<std::string> seen;
  for (const std::string& joint : locked_joints) {
    const rigid::JointIndex joint_id = model.get_joint_id(joint);
    for (rigid::FrameIndex f = 1; f < model.nframes(); ++f) {
      const rigid::Frame& frame = model.frames[f];
      // A frame counts when the locked joint moves it directly, it is a BODY frame and its name is
      // not the joint's own; seen.insert is tested last, so a name is marked only once it
      // qualifies.
      if (frame.parent_joint == joint_id && frame.name != joint && frame.type == rigid::FrameType::BODY &&
          seen.insert(frame.name).second)
        found.push_back(f);
    }
  }
  return found;
}

}  // namespace

std::vector<std::string> locked_link_names(const rigid::Model& model, const std::vector<std::string>& locked_joints) {
  std::vector<std::string> names;
  for (const rigid::FrameIndex f : locked_link_frames(model, locked_joints)) names.push_back(model.frames[f].name);
  return names;
}

std::vector<std::vector<std::string>> rigid_link_groups(const rigid::Model& model,
                                                        const std::vector<std::string>& locked_joints) {
  std::unordered_set<rigid::JointIndex> locked;
  for (const std::string& joint : locked_joints)
    if (model.exist_joint_name(joint)) locked.insert(model.get_joint_id(joint));
  // The joint that moves a frame once the locked joints are fixed.
  auto moving_joint = [&](rigid::JointIndex joint) {
    while (joint != 0 && locked.contains(joint)) joint = model.parents[joint];
    return joint;
  };
  std::vector<rigid::JointIndex> group_joints;
  std::vector<std::vector<std::string>> groups;
  for (const rigid::FrameIndex f : locked_link_frames(model, locked_joints)) {
    // moving_joint climbs parents while the joint is locked and stops at index 0; e.g. with joints
    // 3 and 5 locked, parents[5]=3 and parents[3]=2, a frame on joint 5 resolves to joint 2.
    const rigid::JointIndex joint = moving_joint(model.frames[f].parent_joint);
    std::size_t k = 0;
    while (k < group_joints.size() && group_joints[k] != joint) ++k;
    // A moving joint not seen before opens a new group at the end, so group order follows the
    // first frame of each group.
    if (k == group_joints.size()) {
      group_joints.push_back(joint);
      groups.emplace_back();
    }
    groups[k].push_back(model.frames[f].name);
  }
  return groups;
}

std::vector<std::string> disable_collision_lines(const std::vector<std::string>& link_names) {
  std::vector<std::string> lines;
  // Each unordered pair once (i < j): n links give n(n-1)/2 lines, and fewer than two give none.
  for (std::size_t i = 0; i < link_names.size(); ++i)
    for (std::size_t j = i + 1; j < link_names.size(); ++j)
      lines.push_back("    <disable_collisions link1=\"" + xml_attribute_text(link_names[i]) + "\" link2=\"" +
                      xml_attribute_text(link_names[j]) + "\" />");
  return lines;
}

std::string derive_srdf_text(std::string_view source_text, const std::vector<std::string>& entry_lines) {
  std::string text = normalize_line_ends(source_text);
  // With no entries the text is still returned normalized, so the written file may differ from the
  // source in line ends.
  if (entry_lines.empty()) return text;
  std::string block;
  for (const std::string& line : entry_lines) block += (block.empty() ? "" : "\n") + line;
  // Entries are joined with LF and the tag re-appended after them; the block starts where the tag
  // stood, after any indent on that line.
  const std::string replacement = block + "\n" + std::string(kClosingTag);
  std::string out;
  std::size_t start = 0;
  // Every occurrence is replaced, not just the last; with none, the final append copies the whole
  // text.
  for (std::size_t pos = text.find(kClosingTag); pos != std::string::npos; pos = text.find(kClosingTag, start)) {
    out.append(text, start, pos - start);
    out += replacement;
    start = pos + kClosingTag.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string derived_srdf_file_name(const fs::path& source_srdf) {
  // For robot.srdf this gives robot_with_locked_joints.srdf; the source directory is not kept.
  return source_srdf.stem().string() + "_with_locked_joints" + source_srdf.extension().string();
}

LockedJointsSrdf::LockedJointsSrdf(const fs::path& source_srdf, const rigid::Model& model,
                                   const std::vector<std::string>& locked_joints) {
  const std::string source_text = read_text_file(source_srdf);
  std::vector<std::string> entries;
  for (const auto& group : rigid_link_groups(model, locked_joints))
    for (std::string& line : disable_collision_lines(group)) entries.push_back(std::move(line));
  const std::string text = derive_srdf_text(source_text, entries);
  directory_ = make_private_directory();
  path_ = directory_ / derived_srdf_file_name(source_srdf);
  try {
    write_text_file(path_, text);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
    throw;
  }
}

LockedJointsSrdf::~LockedJointsSrdf() {
  // Removal errors are ignored so the destructor cannot throw.
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

}  // namespace plenix::manager
