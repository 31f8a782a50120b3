/*
 * Reads the disable_collisions entries of an SRDF file with tinyxml2 and removes the matching
 * collision pairs from a geometry model. remove_collision_pairs reads all entries first, so a read
 * failure throws before any pair is touched. It then maps each entry's two link names to BODY
 * frames and erases the pairs whose objects hang on those frames.
 */
#include "plenix/platform/rigid/srdf.hpp"

#include <tinyxml2.h>

#include <filesystem>

#include "plenix/platform/rigid/errors.hpp"

namespace plenix::platform::rigid {

std::vector<DisabledCollision> read_disabled_collisions(const std::string& srdf_path) {
  // The extension is checked before the file is looked at, so a wrong name gives
  // InvalidArgumentError even when the file is also missing.
  if (std::filesystem::path(srdf_path).extension() != ".srdf") {
    throw InvalidArgumentError("Invalid SRDF file '" + srdf_path + "': the extension is not .srdf");
  }
  std::error_code ec;
  // The error_code overload stops filesystem errors from throwing here; it returns false, so such
  // a path is reported as not found.
  if (!std::filesystem::is_regular_file(srdf_path, ec)) throw FileNotFoundError("File not found: " + srdf_path);
  tinyxml2::XMLDocument doc;
  if (doc.LoadFile(srdf_path.c_str()) != tinyxml2::XML_SUCCESS) {
    throw ParseError("Error in SRDF '" + srdf_path + "': " + doc.ErrorStr());
  }
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (root == nullptr || std::string(root->Name()) != "robot") {
    throw ParseError("Error in SRDF '" + srdf_path + "': root element is not <robot>");
  }
  std::vector<DisabledCollision> out;
  for (const tinyxml2::XMLElement* e = root->FirstChildElement("disable_collisions"); e != nullptr;
       e = e->NextSiblingElement("disable_collisions")) {
    const char* link1 = e->Attribute("link1");
    const char* link2 = e->Attribute("link2");
    if (link1 == nullptr || link2 == nullptr) {
      throw ParseError("Error in SRDF '" + srdf_path + "': <disable_collisions> (line " +
                       std::to_string(e->GetLineNum()) + "): missing attribute '" + (link1 ? "link2" : "link1") + "'");
    }
    const char* reason = e->Attribute("reason");
    out.push_back(DisabledCollision{link1, link2, reason ? reason : ""});
  }
  return out;
}

std::size_t remove_collision_pairs(const Model& model, GeometryModel& geometry_model, const std::string& srdf_path) {
  const std::vector<DisabledCollision> entries = read_disabled_collisions(srdf_path);
  std::size_t removed = 0;
  for (const DisabledCollision& entry : entries) {
    if (entry.link1 == entry.link2) continue;
    const FrameIndex f1 = model.get_frame_id(entry.link1, FrameType::BODY);
    const FrameIndex f2 = model.get_frame_id(entry.link2, FrameType::BODY);
    // A result of nframes() means the name has no BODY frame; that entry is skipped.
    if (f1 == model.nframes() || f2 == model.nframes()) continue;
    auto& pairs = geometry_model.collision_pairs;
    const auto before = pairs.size();
    std::erase_if(pairs, [&](const CollisionPair& pair) {
      const FrameIndex a = geometry_model.geometry_objects[pair.first].parent_frame;
      const FrameIndex b = geometry_model.geometry_objects[pair.second].parent_frame;
      return (a == f1 && b == f2) || (a == f2 && b == f1);
    });
    // Counts only the pairs erased for this entry; a pair matched by an earlier entry is already
    // gone, so it is never counted twice.
    removed += before - pairs.size();
  }
  return removed;
}

}  // namespace plenix::platform::rigid
