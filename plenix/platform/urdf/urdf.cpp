/*
 * Parses URDF text into a Robot whose links, joints and top-level materials stay in document
 * order. parse_urdf_file reads the whole file and hands the text to a Reader. The Reader parses
 * the XML with tinyxml2 and converts each top-level link, joint and material element. It then
 * checks that the joints form a single tree, which sets root_link, and last copies colour and
 * texture from top-level materials into visuals that only name one. Every error throws ParseError,
 * and the message carries the source name and, where known, the element's tag, name attribute and
 * line.
 */
#include "plenix/platform/urdf/urdf.hpp"

#include <tinyxml2.h>

#include <cctype>
#include <cmath>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace plenix::platform::urdf {
namespace {

using tinyxml2::XMLElement;

// Largest shape dimension accepted, in metres: larger ones are typing errors, and the
// distance code would lose all precision on them.
constexpr double kMaxSize = 1e3;

// Names the source and the element in every message.
class Reader {
 public:
  // The source is used only in messages: the file path for parse_urdf_file, or the caller's label
  // for parse_urdf_string.
  explicit Reader(std::string source) : source_(std::move(source)) {}

  [[noreturn]] void fail(const XMLElement* element, const std::string& what) const {
    std::string where;
    if (element != nullptr) {
      where = "<" + std::string(element->Name());
      if (const char* name = element->Attribute("name")) where += " name=\"" + std::string(name) + "\"";
      where += "> (line " + std::to_string(element->GetLineNum()) + "): ";
    }
    throw ParseError("Error in URDF '" + source_ + "': " + where + what);
  }

  // Returns a copy of the attribute's text; a missing attribute throws instead of yielding null.
  std::string required(const XMLElement* e, const char* attr) const {
    const char* value = e->Attribute(attr);
    if (value == nullptr) fail(e, "missing attribute '" + std::string(attr) + "'");
    return value;
  }

  const XMLElement* required_child(const XMLElement* e, const char* tag) const {
    const XMLElement* child = e->FirstChildElement(tag);
    if (child == nullptr) fail(e, "missing element <" + std::string(tag) + ">");
    return child;
  }

  // Splits on whitespace and parses each token with std::from_chars, which ignores the global
  // locale. Text that is empty or only spaces gives an empty vector, which callers reject through
  // their count checks. "1e999" fails as out of range. "inf" and "nan" parse, so callers that need
  // finite values check for them themselves.
  std::vector<double> numbers(const XMLElement* e, const char* attr, const std::string& text) const {
    std::vector<double> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (true) {
      while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
      if (p == end) break;
      double v = 0.0;
      auto [next, ec] = std::from_chars(p, end, v);
      // from_chars stops at the first character that is not part of a number, so "2x" leaves next
      // on 'x' and is rejected rather than read as 2.
      if (ec != std::errc() || (next < end && !std::isspace(static_cast<unsigned char>(*next)))) {
        fail(e, "attribute '" + std::string(attr) + "' is not a number list: \"" + text + "\"");
      }
      out.push_back(v);
      p = next;
    }
    return out;
  }

  // Exactly one number: "1 2" and "" both throw, and a missing attribute throws through required.
  double number(const XMLElement* e, const char* attr) const {
    auto v = numbers(e, attr, required(e, attr));
    if (v.size() != 1) fail(e, "attribute '" + std::string(attr) + "' must hold one number");
    return v[0];
  }

  // Only absence gives nullopt; a present but malformed value still throws.
  std::optional<double> optional_number(const XMLElement* e, const char* attr) const {
    if (e->Attribute(attr) == nullptr) return std::nullopt;
    return number(e, attr);
  }

  template <int N>
  Eigen::Matrix<double, N, 1> vector(const XMLElement* e, const char* attr) const {
    auto v = numbers(e, attr, required(e, attr));
    if (static_cast<int>(v.size()) != N) {
      fail(e, "attribute '" + std::string(attr) + "' must hold " + std::to_string(N) + " numbers");
    }
    // The map reads v's buffer while v is alive and converts to a fixed-size vector returned by
    // value.
    return Eigen::Map<Eigen::Matrix<double, N, 1>>(v.data());
  }

  // Without <origin>, or without one of its attributes, that part stays zero. Only the first
  // <origin> child is read. The finiteness check catches inf and nan, which numbers accepts.
  Pose origin(const XMLElement* parent) const {
    Pose pose;
    if (const XMLElement* o = parent->FirstChildElement("origin")) {
      if (o->Attribute("xyz")) pose.xyz = vector<3>(o, "xyz");
      if (o->Attribute("rpy")) pose.rpy = vector<3>(o, "rpy");
      if (!pose.xyz.allFinite() || !pose.rpy.allFinite()) fail(o, "attributes 'xyz' and 'rpy' must be finite");
    }
    return pose;
  }

  // A shape dimension must be a finite length in (0, kMaxSize] metres (`zero_ok` admits 0).
  void check_size(const std::string& link, const XMLElement* shape, const char* attr, double value,
                  bool zero_ok = false) const {
    // For example, 1000 passes, 1000.5 and nan fail, and 0 passes only when zero_ok is set.
    if (std::isfinite(value) && value <= kMaxSize && (value > 0.0 || (zero_ok && value == 0.0))) return;
    std::ostringstream text;
    text << value;
    fail(shape, "link \"" + link + "\": " + attr + " " + text.str() + " is not a size in " +
                    (zero_ok ? "[0, " : "(0, ") + "1000] m");
  }

  // Only the first child element of <geometry> is read; any later siblings are ignored.
  Geometry geometry(const std::string& link, const XMLElement* parent) const {
    const XMLElement* g = required_child(parent, "geometry");
    const XMLElement* shape = g->FirstChildElement();
    if (shape == nullptr) fail(g, "empty <geometry>");
    Geometry out;
    const std::string tag = shape->Name();
    if (tag == "box") {
      out.type = GeometryType::Box;
      out.size = vector<3>(shape, "size");
      for (int i = 0; i < 3; ++i) check_size(link, shape, "size", out.size(i));
    } else if (tag == "sphere") {
      out.type = GeometryType::Sphere;
      out.radius = number(shape, "radius");
      check_size(link, shape, "radius", out.radius);
    } else if (tag == "cylinder" || tag == "capsule") {
      out.type = tag == "cylinder" ? GeometryType::Cylinder : GeometryType::Capsule;
      out.radius = number(shape, "radius");
      out.length = number(shape, "length");
      check_size(link, shape, "radius", out.radius);
      // A capsule's length may be 0, but a cylinder's must be positive.
      check_size(link, shape, "length", out.length, out.type == GeometryType::Capsule);
    } else if (tag == "mesh") {
      out.type = GeometryType::Mesh;
      out.filename = required(shape, "filename");
      // Without a scale attribute, the mesh keeps the Geometry default of ones; scale is checked
      // only for finiteness.
      if (shape->Attribute("scale")) out.scale = vector<3>(shape, "scale");
      if (!out.scale.allFinite()) fail(shape, "link \"" + link + "\": scale is not finite");
    } else {
      fail(shape, "unknown geometry type");
    }
    return out;
  }

  // The name may be empty. The four rgba values are taken as written, with no range check.
  Material material(const XMLElement* m) const {
    Material out;
    out.name = m->Attribute("name") ? m->Attribute("name") : "";
    if (const XMLElement* c = m->FirstChildElement("color")) out.rgba = vector<4>(c, "rgba");
    if (const XMLElement* t = m->FirstChildElement("texture")) out.texture = required(t, "filename");
    return out;
  }

  // The link name is read first so that geometry errors can name the link. Visuals and collisions
  // are appended in file order.
  Link link(const XMLElement* e) const {
    Link out;
    out.name = required(e, "name");
    for (const XMLElement* v = e->FirstChildElement("visual"); v; v = v->NextSiblingElement("visual")) {
      Visual visual;
      visual.name = v->Attribute("name") ? v->Attribute("name") : "";
      visual.origin = origin(v);
      visual.geometry = geometry(out.name, v);
      if (const XMLElement* m = v->FirstChildElement("material")) visual.material = material(m);
      out.visuals.push_back(std::move(visual));
    }
    for (const XMLElement* c = e->FirstChildElement("collision"); c; c = c->NextSiblingElement("collision")) {
      Collision collision;
      collision.name = c->Attribute("name") ? c->Attribute("name") : "";
      collision.origin = origin(c);
      collision.geometry = geometry(out.name, c);
      out.collisions.push_back(std::move(collision));
    }
    return out;
  }

  // Lookup is exact and case-sensitive, so "Revolute" throws.
  JointType joint_type(const XMLElement* e, const std::string& type) const {
    static const std::map<std::string, JointType> types = {
        {"revolute", JointType::Revolute}, {"continuous", JointType::Continuous},
        {"prismatic", JointType::Prismatic}, {"fixed", JointType::Fixed},
        {"floating", JointType::Floating}, {"planar", JointType::Planar}};
    auto it = types.find(type);
    if (it == types.end()) fail(e, "unknown joint type \"" + type + "\"");
    return it->second;
  }

  // Without <axis>, the Joint default UnitX stays. A <limit> element gives JointLimits even when
  // it has no attributes. Mimic multiplier and offset default to 1 and 0.
  Joint joint(const XMLElement* e) const {
    Joint out;
    out.name = required(e, "name");
    out.type = joint_type(e, required(e, "type"));
    out.parent = required(required_child(e, "parent"), "link");
    out.child = required(required_child(e, "child"), "link");
    out.origin = origin(e);
    if (const XMLElement* a = e->FirstChildElement("axis")) out.axis = vector<3>(a, "xyz");
    if (const XMLElement* l = e->FirstChildElement("limit")) {
      out.limits = JointLimits{optional_number(l, "lower"), optional_number(l, "upper"),
                               optional_number(l, "effort"), optional_number(l, "velocity")};
    }
    if (const XMLElement* m = e->FirstChildElement("mimic")) {
      Mimic mimic;
      mimic.joint = required(m, "joint");
      mimic.multiplier = optional_number(m, "multiplier").value_or(1.0);
      mimic.offset = optional_number(m, "offset").value_or(0.0);
      out.mimic = mimic;
    }
    return out;
  }

  // Used for tree errors that belong to no single element.
  [[noreturn]] void fail_tree(const std::string& what) const {
    throw ParseError("Error in URDF '" + source_ + "': " + what);
  }

  // One tree: known links, one parent per link, one root, everything reachable.
  void check_tree(Robot& robot) const {
    // The string_view keys point into robot's strings, which stay in place because the vectors are
    // not resized here. Every link name is seeded into children, so contains() tests whether a
    // link exists.
    std::unordered_map<std::string_view, std::string_view> parent_of;
    std::unordered_map<std::string_view, std::vector<std::string_view>> children;
    for (const Link& l : robot.links) children[l.name];
    for (const Joint& j : robot.joints) {
      for (const std::string* link : {&j.parent, &j.child}) {
        if (!children.contains(*link)) {
          fail_tree("joint \"" + j.name + "\" names unknown link \"" + *link + "\"");
        }
      }
      // emplace fails when the child already has a parent joint, which is how a second parent is
      // detected.
      if (!parent_of.emplace(j.child, j.name).second) {
        fail_tree("link \"" + j.child + "\" is the child of two joints");
      }
      children[j.parent].push_back(j.child);
    }
    std::vector<std::string> roots;
    for (const Link& l : robot.links) {
      if (!parent_of.contains(l.name)) roots.push_back(l.name);
    }
    // Roots are links that are no joint's child. With joints a→b and b→a plus a lone link c, c is
    // the only root, and the walk below catches the cycle.
    if (roots.size() != 1) {
      fail_tree(roots.empty() ? "no root link (the joints form a cycle)"
                              : "more than one root link (\"" + roots[0] + "\", \"" + roots[1] + "\")");
    }
    // Each link has at most one parent and the root has none, so no link reachable from the root
    // lies on a cycle, and the walk visits each reachable link once. Fewer visits than links means
    // some links form a cycle apart from the root, as in the example above, where the walk reaches
    // 1 of 3.
    std::vector<std::string_view> stack{roots[0]};
    std::size_t reached = 0;
    while (!stack.empty()) {
      const std::string_view link = stack.back();
      stack.pop_back();
      ++reached;
      for (const std::string_view c : children[link]) stack.push_back(c);
    }
    if (reached != robot.links.size()) fail_tree("the joints form a cycle");
    robot.root_link = roots[0];
  }

  Robot robot(const std::string& xml) const {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
      throw ParseError("Error in URDF '" + source_ + "': malformed XML: " + doc.ErrorStr());
    }
    const XMLElement* root = doc.RootElement();
    // An empty document has no root element, and that case takes the same error.
    if (root == nullptr || std::string(root->Name()) != "robot") {
      throw ParseError("Error in URDF '" + source_ + "': root element is not <robot>");
    }
    Robot out;
    out.name = root->Attribute("name") ? root->Attribute("name") : "";
    std::unordered_set<std::string> seen_links, seen_joints;
    // Only link, joint and material children are read; other top-level tags are skipped.
    for (const XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
      const std::string tag = e->Name();
      if (tag == "link") {
        out.links.push_back(link(e));
        // The duplicate check runs after the element is converted, so errors inside the element
        // are reported first.
        if (!seen_links.insert(out.links.back().name).second) fail(e, "duplicate link name");
      } else if (tag == "joint") {
        out.joints.push_back(joint(e));
        if (!seen_joints.insert(out.joints.back().name).second) fail(e, "duplicate joint name");
      } else if (tag == "material") {
        out.materials.push_back(material(e));
      }
    }
    if (out.links.empty()) throw ParseError("Error in URDF '" + source_ + "': no <link> element");
    // check_tree runs before resolve_materials, so materials are resolved only on a valid tree.
    check_tree(out);
    resolve_materials(out);
    return out;
  }

  static void resolve_materials(Robot& robot) {
    // emplace keeps the first material of each name, so a later definition with the same name is
    // not used.
    std::unordered_map<std::string, const Material*> by_name;  // the first of each name
    for (const Material& m : robot.materials) by_name.emplace(m.name, &m);
    for (Link& l : robot.links) {
      for (Visual& v : l.visuals) {
        // Only a visual material with neither colour nor texture is replaced, by a full copy of
        // the top-level one. An unknown name leaves the material as written.
        if (!v.material || v.material->rgba || v.material->texture) continue;
        if (const auto it = by_name.find(v.material->name); it != by_name.end()) *v.material = *it->second;
      }
    }
  }

 private:
  std::string source_;
};

// Linear search that returns the first match. The pointer stays valid until the vector changes.
// Link and joint names are unique after parsing, but material names may repeat.
template <typename T>
const T* find_named(const std::vector<T>& items, const std::string& name) {
  for (const T& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

}  // namespace

const Link* Robot::find_link(const std::string& n) const { return find_named(links, n); }
const Joint* Robot::find_joint(const std::string& n) const { return find_named(joints, n); }
const Material* Robot::find_material(const std::string& n) const { return find_named(materials, n); }

Robot parse_urdf_file(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw: a missing path, a directory or a failed status check
  // all give FileNotFoundError.
  if (!std::filesystem::is_regular_file(path, ec)) throw FileNotFoundError("File not found: " + path);
  // Binary mode hands the bytes to the XML parser unchanged. A file that exists but cannot be
  // opened is reported as ParseError.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ParseError("Error in URDF '" + path + "': cannot open the file");
  std::ostringstream text;
  text << in.rdbuf();
  return Reader(path).robot(text.str());
}

Robot parse_urdf_string(const std::string& xml, const std::string& source) {
  return Reader(source).robot(xml);
}

// The fallback covers values outside the listed enumerators, such as one made by a cast.
const char* to_string(JointType type) {
  switch (type) {
    case JointType::Revolute: return "revolute";
    case JointType::Continuous: return "continuous";
    case JointType::Prismatic: return "prismatic";
    case JointType::Fixed: return "fixed";
    case JointType::Floating: return "floating";
    case JointType::Planar: return "planar";
  }
  return "unknown";
}

}  // namespace plenix::platform::urdf
