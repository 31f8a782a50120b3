/*
 * Reads the YAML table of dimensions into ModelDimensions records. A missing, unknown or malformed
 * key is rejected with an error naming the source and the key path. Each section is read through a
 * Section, which looks keys up across layers (the defaults, then the model's override) and
 * remembers which keys were read, so check_all_read can afterwards report any leftover key as
 * unknown. The top level and each model's own mapping are instead checked with check_keys against
 * fixed key lists.
 */
#include "tools/robot_gen/dimensions.hpp"

#include <yaml-cpp/yaml.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace plenix::tools::robot_gen {
namespace {

// A mapping read from one or more YAML layers, the last layer holding a key winning.
// Every key of every layer must be read: a key nobody asks for is a typo.
class Section {
 public:
  // An absent layer (a section missing from the defaults or from the model) is skipped, so each
  // key may come from either one; a layer that is present must be a mapping.
  Section(std::string source, std::string path, std::vector<YAML::Node> layers)
      : source_(std::move(source)), path_(std::move(path)) {
    for (auto& layer : layers) {
      if (!layer) continue;
      if (!layer.IsMap()) fail(path_, "is not a mapping");
      layers_.push_back(layer);
    }
  }

  double number(const std::string& key) {
    const YAML::Node node = find(key);
    try {
      return node.as<double>();
    } catch (const YAML::Exception&) {
      // fail is [[noreturn]], so no value is needed after the catch.
      fail(path_ + "/" + key, "is not a number");
    }
  }

  Limits limits(const std::string& key) {
    const YAML::Node node = find(key);
    // Exactly four entries, in the order lower, upper, velocity, effort.
    if (!node.IsSequence() || node.size() != 4) fail(path_ + "/" + key, "is not [lower, upper, velocity, effort]");
    try {
      return Limits{node[0].as<double>(), node[1].as<double>(), node[2].as<double>(), node[3].as<double>()};
    } catch (const YAML::Exception&) {
      fail(path_ + "/" + key, "holds a value that is not a number");
    }
  }

  /// Items of a list, each read as a section of its own.
  std::vector<Section> list(const std::string& key) {
    const YAML::Node node = find(key);
    if (!node.IsSequence()) fail(path_ + "/" + key, "is not a list");
    std::vector<Section> out;
    for (std::size_t i = 0; i < node.size(); ++i) {
      // Each item gets a single layer and its own path with its index, for example
      // models/orun_1/wheeled_body/wheels/0, and the caller must check it separately.
      out.emplace_back(source_, path_ + "/" + key + "/" + std::to_string(i), std::vector<YAML::Node>{node[i]});
    }
    return out;
  }

  std::string text(const std::string& key) {
    const YAML::Node node = find(key);
    if (!node.IsScalar()) fail(path_ + "/" + key, "is not a text");
    return node.Scalar();
  }

  /// Throws for a key of any layer that was never read.
  void check_all_read() const {
    for (const auto& layer : layers_) {
      for (const auto& item : layer) {
        const std::string key = item.first.as<std::string>();
        // A key that was present only in the defaults layer and never read is reported too, so the
        // defaults may hold only known keys.
        if (read_.count(key) == 0) fail(path_ + "/" + key, "is not a known key");
      }
    }
  }

 private:
  YAML::Node find(const std::string& key) {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
      // Searching from the last layer lets a model's override win over the default.
      if ((*it)[key]) {
        // Keys are tracked by name only, so a key read from one layer counts as read in every
        // layer.
        read_.insert(key);
        return (*it)[key];
      }
    }
    // fail throws, so reaching here never returns.
    fail(path_ + "/" + key, "is missing");
  }

  [[noreturn]] void fail(const std::string& path, const std::string& what) const {
    throw std::runtime_error(source_ + ": '" + path + "' " + what);
  }

  std::string source_;
  std::string path_;
  std::vector<YAML::Node> layers_;
  std::set<std::string> read_;
};

void check_keys(const std::string& source, const std::string& path, const YAML::Node& node,
                const std::set<std::string>& allowed) {
  // No layering or read tracking here; this only checks the key names of one mapping.
  if (!node.IsMap()) throw std::runtime_error(source + ": '" + path + "' is not a mapping");
  for (const auto& item : node) {
    const std::string key = item.first.as<std::string>();
    if (allowed.count(key) == 0) throw std::runtime_error(source + ": '" + path + "/" + key + "' is not a known key");
  }
}

WheeledBody read_wheeled(Section s) {
  WheeledBody w;
  w.base_length = s.number("base_length");
  w.base_width = s.number("base_width");
  w.base_height = s.number("base_height");
  w.base_bottom = s.number("base_bottom");
  w.wheel_radius = s.number("wheel_radius");
  w.wheel_width = s.number("wheel_width");
  w.steer_drop = s.number("steer_drop");
  for (auto& item : s.list("wheels")) {
    w.wheels.push_back({item.text("prefix"), item.number("x"), item.number("y")});
    // The wheel's keys are tracked by its own Section, so each item is checked on its own.
    item.check_all_read();
  }
  w.steer = s.limits("steer");
  w.drive = s.limits("drive");
  w.shank_length = s.number("shank_length");
  w.shank_radius = s.number("shank_radius");
  w.waist_length = s.number("waist_length");
  w.waist_radius = s.number("waist_radius");
  w.torso_j1 = s.limits("torso_j1");
  w.torso_j2 = s.limits("torso_j2");
  w.torso_j3 = s.limits("torso_j3");
  // Only valid after every read; called earlier, it would report keys that are still to be read as
  // unknown.
  s.check_all_read();
  return w;
}

LiftBody read_lift(Section s) {
  LiftBody l;
  l.foot_size = s.number("foot_size");
  l.foot_height = s.number("foot_height");
  l.column_radius = s.number("column_radius");
  l.column_height = s.number("column_height");
  l.lift_height = s.number("lift_height");
  l.mast_length = s.number("mast_length");
  l.carriage_size = s.number("carriage_size");
  l.flip_height = s.number("flip_height");
  l.lift = s.limits("lift");
  l.flip = s.limits("flip");
  s.check_all_read();
  return l;
}

UpperBody read_upper(Section s) {
  UpperBody u;
  u.chest_depth = s.number("chest_depth");
  u.chest_width = s.number("chest_width");
  u.chest_height = s.number("chest_height");
  u.shoulder_height = s.number("shoulder_height");
  u.shoulder_y = s.number("shoulder_y");
  u.shoulder_mount_y = s.number("shoulder_mount_y");
  u.neck_height = s.number("neck_height");
  u.neck_length = s.number("neck_length");
  u.head_size = s.number("head_size");
  u.head_j1 = s.limits("head_j1");
  u.head_j2 = s.limits("head_j2");
  u.head_j3 = s.limits("head_j3");
  s.check_all_read();
  return u;
}

Arm read_arm(Section s) {
  Arm a;
  a.shoulder_drop = s.number("shoulder_drop");
  a.upper_arm = s.number("upper_arm");
  a.elbow_drop = s.number("elbow_drop");
  a.forearm = s.number("forearm");
  a.flange = s.number("flange");
  a.wrist_to_ee = s.number("wrist_to_ee");
  a.upper_radius = s.number("upper_radius");
  a.fore_radius = s.number("fore_radius");
  a.wrist_radius = s.number("wrist_radius");
  a.j1 = s.limits("j1");
  a.j2 = s.limits("j2");
  a.j3 = s.limits("j3");
  a.j4 = s.limits("j4");
  a.j5 = s.limits("j5");
  a.j6 = s.limits("j6");
  a.j7 = s.limits("j7");
  s.check_all_read();
  return a;
}

Gripper read_gripper(Section s) {
  Gripper g;
  g.palm_length = s.number("palm_length");
  g.palm_width = s.number("palm_width");
  g.palm_thickness = s.number("palm_thickness");
  g.jaw_length = s.number("jaw_length");
  g.jaw_thickness = s.number("jaw_thickness");
  g.jaw_depth = s.number("jaw_depth");
  g.jaw_gap = s.number("jaw_gap");
  g.travel = s.limits("travel");
  s.check_all_read();
  return g;
}

Hand read_hand(Section s) {
  Hand h;
  h.palm_length = s.number("palm_length");
  h.palm_width = s.number("palm_width");
  h.palm_thickness = s.number("palm_thickness");
  h.finger_radius = s.number("finger_radius");
  for (auto& item : s.list("fingers")) {
    h.fingers.push_back({item.text("name"), item.number("offset"), item.number("proximal"), item.number("distal")});
    item.check_all_read();
  }
  h.thumb_base = s.number("thumb_base");
  h.thumb_proximal = s.number("thumb_proximal");
  h.thumb_distal = s.number("thumb_distal");
  h.thumb_j0 = s.limits("thumb_j0");
  h.thumb_j1 = s.limits("thumb_j1");
  h.thumb_j2 = s.limits("thumb_j2");
  h.finger_j1 = s.limits("finger_j1");
  h.finger_j2 = s.limits("finger_j2");
  s.check_all_read();
  return h;
}

ModelDimensions read_model(const std::string& source, const std::string& name, const YAML::Node& defaults,
                           const YAML::Node& model) {
  const std::string path = "models/" + name;
  ModelDimensions m;
  m.model = name;
  // A model picks its body kind by which section it has. Having both or neither makes the two
  // flags equal, which is an error.
  m.wheeled = static_cast<bool>(model["wheeled_body"]);
  if (m.wheeled == static_cast<bool>(model["lift_body"])) {
    throw std::runtime_error(source + ": '" + path + "' needs exactly one of wheeled_body and lift_body");
  }
  // Upper body, arm, gripper and hand put the model's section over the defaults. If both layers
  // lack a section, its first key fails as missing.
  auto section = [&](const char* key) { return Section(source, path + "/" + key, {defaults[key], model[key]}); };
  if (m.wheeled) {
    // Body sections have no defaults layer; the model must give every key.
    m.wheeled_body = read_wheeled(Section(source, path + "/wheeled_body", {model["wheeled_body"]}));
  } else {
    m.lift_body = read_lift(Section(source, path + "/lift_body", {model["lift_body"]}));
  }
  m.upper = read_upper(section("upper_body"));
  m.arm = read_arm(section("arm"));
  m.gripper = read_gripper(section("gripper"));
  m.hand = read_hand(section("hand"));
  // The model's own mapping may hold only these six section names.
  check_keys(source, path, model, {"wheeled_body", "lift_body", "upper_body", "arm", "gripper", "hand"});
  return m;
}

}  // namespace

const ModelDimensions& DimensionTable::model(const std::string& name) const {
  // A linear search that returns the first model with that name.
  for (const auto& m : models) {
    if (m.model == name) return m;
  }
  throw std::invalid_argument("Unknown robot model: " + name);
}

DimensionTable parse_dimensions(const std::string& yaml, const std::string& source) {
  YAML::Node root;
  try {
    root = YAML::Load(yaml);
  } catch (const YAML::Exception& e) {
    // Parse errors are rewrapped so that, like every other error, they name the source.
    throw std::runtime_error(source + ": " + e.what());
  }
  check_keys(source, "", root, {"defaults", "models"});
  const YAML::Node defaults = root["defaults"];
  // defaults is optional; without it, each model must give its four default-able sections in full.
  if (defaults) check_keys(source, "defaults", defaults, {"upper_body", "arm", "gripper", "hand"});
  const YAML::Node models = root["models"];
  if (!models || !models.IsMap()) throw std::runtime_error(source + ": 'models' is missing or not a mapping");
  DimensionTable table;
  // Models keep the order of the YAML mapping.
  for (const auto& item : models) {
    table.models.push_back(read_model(source, item.first.as<std::string>(), defaults, item.second));
  }
  return table;
}

DimensionTable read_dimensions(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("Cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  // The path serves as the source, so every error names the file.
  return parse_dimensions(text.str(), path.string());
}

std::filesystem::path dimensions_relative_path() {
  // The path is relative; main joins it onto the data directory when --dimensions is not given.
  return std::filesystem::path("robots") / "humanoid" / "dimensions.yaml";
}

}  // namespace plenix::tools::robot_gen
