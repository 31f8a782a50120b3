#include "plenix/platform/scene/urdf_model.hpp"

#include <Eigen/Geometry>
#include <deque>
#include <stdexcept>

namespace plenix::platform::scene {

namespace fs = std::filesystem;

namespace {

// Only these joint types take a configuration value; every other type is posed by its origin
// alone.
bool movable(urdf::JointType type) {
  return type == urdf::JointType::Revolute || type == urdf::JointType::Continuous ||
         type == urdf::JointType::Prismatic;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Builds a 4x4 transform from a URDF origin. The rotation is yaw about Z times pitch about Y times
// roll about X, which applies roll first about the fixed axes. The translation is xyz.
Eigen::Matrix4d origin_transform(const urdf::Pose& pose) {
  const Eigen::Matrix3d rotation = (Eigen::AngleAxisd(pose.rpy.z(), Eigen::Vector3d::UnitZ()) *
                                    Eigen::AngleAxisd(pose.rpy.y(), Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(pose.rpy.x(), Eigen::Vector3d::UnitX()))
                                       .toRotationMatrix();
  Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
  t.topLeftCorner<3, 3>() = rotation;
  t.topRightCorner<3, 1>() = pose.xyz;
  return t;
}

// With load_meshes set, every mesh of every visual and collision must resolve to an existing
// regular file, or the load throws FileNotFoundError naming the resolved path.
UrdfModel UrdfModel::load(const fs::path& urdf_path, bool load_meshes) {
  UrdfModel model(urdf::parse_urdf_file(urdf_path.string()), urdf_path.parent_path());
  if (load_meshes) {
    auto check = [&](const urdf::Geometry& g) {
      if (g.type != urdf::GeometryType::Mesh) return;
      const fs::path file = model.resolve_mesh(g.filename);
      if (!fs::is_regular_file(file)) throw urdf::FileNotFoundError("File not found: " + file.string());
    };
    for (const urdf::Link& link : model.robot_.links) {
      for (const urdf::Visual& v : link.visuals) check(v.geometry);
      for (const urdf::Collision& c : link.collisions) check(c.geometry);
    }
  }
  return model;
}

// The order matters here: link indices must exist before build_steps looks them up, and q_ is
// sized only after the actuated joints are counted. The initial transforms are then computed at
// the zero configuration.
UrdfModel::UrdfModel(urdf::Robot robot, fs::path base_dir) : robot_(std::move(robot)), base_dir_(std::move(base_dir)) {
  for (const urdf::Link& link : robot_.links) {
    link_index_[link.name] = link_names_.size();
    link_names_.push_back(link.name);
  }
  build_steps();
  q_ = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(actuated_names_.size()));
  compute_transforms();
}

void UrdfModel::build_steps() {
  // Actuated joints are numbered in declaration order, skipping fixed and mimic joints. With
  // joints shoulder (revolute), gripper (fixed) and elbow (revolute), q is [shoulder, elbow].
  std::map<std::string, int> actuated_index;
  for (const urdf::Joint& joint : robot_.joints) {
    if (movable(joint.type) && !joint.mimic) {
      actuated_index[joint.name] = static_cast<int>(actuated_names_.size());
      actuated_names_.push_back(joint.name);
    }
  }
  // Breadth-first from the root, so parents are posed before children.
  std::map<std::string, std::vector<std::size_t>> children;
  // Joints are grouped by parent link name, so each link dequeued below finds the joints that hang
  // from it.
  for (std::size_t j = 0; j < robot_.joints.size(); ++j) children[robot_.joints[j].parent].push_back(j);
  // Only links reachable from the root get a step; the transform of any other link stays the
  // identity.
  std::deque<std::string> pending{robot_.root_link};
  while (!pending.empty()) {
    const std::string link = pending.front();
    pending.pop_front();
    for (std::size_t j : children[link]) {
      const urdf::Joint& joint = robot_.joints[j];
      JointStep step;
      step.joint = j;
      // at() throws std::out_of_range when a joint names a link that the robot does not list.
      step.parent_link = link_index_.at(joint.parent);
      step.child_link = link_index_.at(joint.child);
      step.origin = origin_transform(joint.origin);
      // A zero axis stays zero rather than being normalised, so a moving joint with no axis adds
      // no motion.
      step.axis = joint.axis.norm() > 0.0 ? Eigen::Vector3d(joint.axis.normalized()) : Eigen::Vector3d::Zero();
      if (movable(joint.type)) {
        if (joint.mimic) {
          auto leader = actuated_index.find(joint.mimic->joint);
          // A mimic joint may follow only an actuated joint; a leader that is itself a mimic, or
          // is unknown, is rejected.
          if (leader == actuated_index.end()) {
            throw std::invalid_argument("Joint " + joint.name + " mimics " + joint.mimic->joint +
                                        ", which is not an actuated joint");
          }
          // Non-moving joints keep the default step indices, so joint_value gives them 0.
          step.leader = leader->second;
          step.multiplier = joint.mimic->multiplier;
          step.offset = joint.mimic->offset;
        } else {
          step.actuated = actuated_index.at(joint.name);
        }
      }
      steps_.push_back(step);
      pending.push_back(joint.child);
    }
  }
}

std::vector<JointLimit> UrdfModel::actuated_joint_limits() const {
  std::vector<JointLimit> out;
  for (const std::string& name : actuated_names_) {
    const urdf::Joint* joint = robot_.find_joint(name);
    JointLimit limit{name, std::nullopt, std::nullopt};
    // Continuous joints have no position bounds even when <limit> is present.
    if (joint->limits && joint->type != urdf::JointType::Continuous) {
      limit.lower = joint->limits->lower;
      limit.upper = joint->limits->upper;
    }
    out.push_back(limit);
  }
  return out;
}

void UrdfModel::update_cfg(const Eigen::Ref<const Eigen::VectorXd>& q) {
  // A shorter vector is allowed and sets only the leading joints; with six actuated joints and q
  // of size 2, joints 0 and 1 change, and 2 to 5 keep their earlier values.
  if (q.size() > q_.size()) {
    throw std::invalid_argument("Expected at most " + std::to_string(q_.size()) + " joint values, got " +
                                std::to_string(q.size()));
  }
  q_.head(q.size()) = q;
  compute_transforms();
}

void UrdfModel::update_cfg(const std::vector<std::pair<std::string, double>>& values) {
  // Names that match no actuated joint are skipped silently; when a name appears twice, the later
  // value wins.
  for (const auto& [name, value] : values) {
    for (std::size_t i = 0; i < actuated_names_.size(); ++i) {
      if (actuated_names_[i] == name) {
        q_[static_cast<Eigen::Index>(i)] = value;
        break;
      }
    }
  }
  compute_transforms();
}

double UrdfModel::joint_value(const JointStep& step) const {
  if (step.actuated >= 0) return q_[step.actuated];
  // A mimic joint's value is leader times multiplier plus offset, so a leader at 0.5 with
  // multiplier 2 and offset 0.1 gives 1.1.
  if (step.leader >= 0) return q_[step.leader] * step.multiplier + step.offset;
  return 0.0;
}

void UrdfModel::compute_transforms() {
  // Every link restarts at the identity, so links without a step sit at the origin of the robot.
  transforms_.assign(link_names_.size(), Eigen::Matrix4d::Identity());
  for (const JointStep& step : steps_) {
    Eigen::Matrix4d motion = Eigen::Matrix4d::Identity();
    const double value = joint_value(step);
    // Only revolute, continuous and prismatic joints move; for any other type the motion stays the
    // identity.
    switch (robot_.joints[step.joint].type) {
      case urdf::JointType::Revolute:
      case urdf::JointType::Continuous:
        motion.topLeftCorner<3, 3>() = Eigen::AngleAxisd(value, step.axis).toRotationMatrix();
        break;
      case urdf::JointType::Prismatic:
        motion.topRightCorner<3, 1>() = step.axis * value;
        break;
      default:
        break;
    }
    // Steps are in breadth-first order, so the parent's world transform is already final when the
    // child's is composed as parent, times joint origin, times joint motion.
    transforms_[step.child_link] = transforms_[step.parent_link] * step.origin * motion;
  }
}

Eigen::Matrix4d UrdfModel::get_transform(const std::string& link_name) const {
  auto it = link_index_.find(link_name);
  // An unknown link name throws std::out_of_range.
  if (it == link_index_.end()) throw std::out_of_range("Link not found: " + link_name);
  return transforms_[it->second];
}

fs::path UrdfModel::resolve_mesh(const std::string& filename) const {
  if (starts_with(filename, "file://")) return fs::path(filename.substr(7));
  if (starts_with(filename, "package://")) {
    const std::string rest = filename.substr(10);
    const auto slash = rest.find('/');
    const std::string package = rest.substr(0, slash);
    // A URI with no slash after the package name has no inner path, so the package directory
    // itself is returned.
    const std::string inside = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    // The package directory is the URDF's directory or one of its ancestors.
    for (fs::path dir = fs::absolute(base_dir_); !dir.empty(); dir = dir.parent_path()) {
      // The walk goes up from the URDF's absolute directory. A directory named after the package
      // is the package, and a directory that contains the package as a child also resolves it.
      if (dir.filename() == package) return dir / inside;
      if (fs::is_directory(dir / package)) return dir / package / inside;
      // A filesystem root is its own parent, so this stops the walk there.
      if (dir == dir.parent_path()) break;
    }
    // When no ancestor matches, the inner path is taken relative to the URDF's directory.
    return base_dir_ / inside;
  }
  fs::path path(filename);
  // A relative filename is resolved against the URDF's directory, not the working directory.
  return path.is_absolute() ? path : base_dir_ / path;
}

}  // namespace plenix::platform::scene
