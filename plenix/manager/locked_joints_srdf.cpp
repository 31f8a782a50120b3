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
  std::string pattern = (fs::temp_directory_path() / "plenix-srdf-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw RuntimeError("Could not create a temporary directory: " + std::string(std::strerror(errno)));
  return pattern;
}

void write_text_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw RuntimeError("Could not write " + path.string());
}

}  // namespace

std::vector<std::string> locked_link_names(const rigid::Model& model, const std::vector<std::string>& locked_joints) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const std::string& joint : locked_joints) {
    const rigid::JointIndex joint_id = model.get_joint_id(joint);
    for (rigid::FrameIndex f = 1; f < model.nframes(); ++f) {
      const rigid::Frame& frame = model.frames[f];
      if (frame.parent_joint == joint_id && frame.name != joint && frame.type == rigid::FrameType::BODY &&
          seen.insert(frame.name).second)
        names.push_back(frame.name);
    }
  }
  return names;
}

std::vector<std::string> disable_collision_lines(const std::vector<std::string>& link_names) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < link_names.size(); ++i)
    for (std::size_t j = i + 1; j < link_names.size(); ++j)
      lines.push_back("    <disable_collisions link1=\"" + xml_attribute_text(link_names[i]) + "\" link2=\"" +
                      xml_attribute_text(link_names[j]) + "\" />");
  return lines;
}

std::string derive_srdf_text(std::string_view source_text, const std::vector<std::string>& entry_lines) {
  std::string text = normalize_line_ends(source_text);
  if (entry_lines.empty()) return text;
  std::string block;
  for (const std::string& line : entry_lines) block += (block.empty() ? "" : "\n") + line;
  const std::string replacement = block + "\n" + std::string(kClosingTag);
  std::string out;
  std::size_t start = 0;
  for (std::size_t pos = text.find(kClosingTag); pos != std::string::npos; pos = text.find(kClosingTag, start)) {
    out.append(text, start, pos - start);
    out += replacement;
    start = pos + kClosingTag.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string derived_srdf_file_name(const fs::path& source_srdf) {
  return source_srdf.stem().string() + "_with_locked_joints" + source_srdf.extension().string();
}

LockedJointsSrdf::LockedJointsSrdf(const fs::path& source_srdf, const rigid::Model& model,
                                   const std::vector<std::string>& locked_joints) {
  const std::string source_text = read_text_file(source_srdf);
  const std::string text =
      derive_srdf_text(source_text, disable_collision_lines(locked_link_names(model, locked_joints)));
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
  std::error_code ignored;
  fs::remove_all(directory_, ignored);
}

}  // namespace plenix::manager
