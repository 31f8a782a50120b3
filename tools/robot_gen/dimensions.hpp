#pragma once

// The table of dimensions from which every robot description is generated. Lengths in
// metres, angles in radians, velocities in rad/s (m/s for prismatic joints).

#include <filesystem>
#include <string>
#include <vector>

#include "tools/robot_gen/tree_builder.hpp"

namespace plenix::tools::robot_gen {

struct WheelModule {
  std::string prefix;  ///< "B", "L" or "R"
  double x = 0.0;
  double y = 0.0;
};

/// Three-wheeled base with a folding three-joint torso on top (orun_1, orun_1p).
struct WheeledBody {
  double base_length = 0.0, base_width = 0.0, base_height = 0.0, base_bottom = 0.0;
  double wheel_radius = 0.0, wheel_width = 0.0, steer_drop = 0.0;
  std::vector<WheelModule> wheels;
  Limits steer, drive;
  double shank_length = 0.0, shank_radius = 0.0;  ///< torso_j1 -> torso_j2
  double waist_length = 0.0, waist_radius = 0.0;  ///< torso_j2 -> torso_j3
  Limits torso_j1, torso_j2, torso_j3;
};

/// Pedestal with a vertical lift and a torso-flip joint (orun_1u).
struct LiftBody {
  double foot_size = 0.0, foot_height = 0.0;
  double column_radius = 0.0, column_height = 0.0;  ///< fixed column, top above the floor
  double lift_height = 0.0;                         ///< Lift origin above the floor
  double mast_length = 0.0;                         ///< moving mast below the Lift origin, sliding in the column
  double carriage_size = 0.0, flip_height = 0.0;    ///< torso_flip above the lift origin
  Limits lift, flip;
};

/// Chest, shoulders and head.
struct UpperBody {
  double chest_depth = 0.0, chest_width = 0.0, chest_height = 0.0;
  double shoulder_height = 0.0;   ///< shoulder above the chest joint
  double shoulder_y = 0.0;        ///< shoulder centre off the mid-plane
  double shoulder_mount_y = 0.0;  ///< first shoulder joint off the mid-plane
  double neck_height = 0.0, neck_length = 0.0, head_size = 0.0;
  Limits head_j1, head_j2, head_j3;
};

struct Arm {
  double shoulder_drop = 0.0;  ///< shoulder centre -> upper-arm yaw joint
  double upper_arm = 0.0;      ///< shoulder centre -> elbow
  double elbow_drop = 0.0;     ///< elbow -> forearm yaw joint
  double forearm = 0.0;        ///< elbow -> wrist centre
  double flange = 0.0;         ///< wrist centre -> last joint
  double wrist_to_ee = 0.0;    ///< wrist centre -> end-effector frame
  double upper_radius = 0.0, fore_radius = 0.0, wrist_radius = 0.0;
  Limits j1, j2, j3, j4, j5, j6, j7;
};

struct Gripper {
  double palm_length = 0.0, palm_width = 0.0, palm_thickness = 0.0;
  double jaw_length = 0.0, jaw_thickness = 0.0, jaw_depth = 0.0, jaw_gap = 0.0;
  Limits travel;
};

struct Finger {
  std::string name;     ///< "ff", "mf", "rf", "lf"
  double offset = 0.0;  ///< across the palm, towards the thumb
  double proximal = 0.0, distal = 0.0;
};

struct Hand {
  double palm_length = 0.0, palm_width = 0.0, palm_thickness = 0.0;
  double finger_radius = 0.0;
  std::vector<Finger> fingers;
  double thumb_base = 0.0;  ///< thumb root along the palm
  double thumb_proximal = 0.0, thumb_distal = 0.0;
  Limits thumb_j0, thumb_j1, thumb_j2, finger_j1, finger_j2;
};

struct ModelDimensions {
  std::string model;
  bool wheeled = true;
  WheeledBody wheeled_body;
  LiftBody lift_body;
  UpperBody upper;
  Arm arm;
  Gripper gripper;
  Hand hand;
};

/// Dimensions of every model of the table.
struct DimensionTable {
  std::vector<ModelDimensions> models;
  /// Throws std::invalid_argument for a model the table lacks.
  const ModelDimensions& model(const std::string& name) const;
};

/// Reads the YAML table: `defaults` (upper_body, arm, gripper, hand) and `models`, each
/// with a wheeled_body or a lift_body and optional overrides of the default sections.
/// Throws std::runtime_error naming the source and the key for a missing, unknown or
/// malformed entry.
DimensionTable parse_dimensions(const std::string& yaml, const std::string& source);
DimensionTable read_dimensions(const std::filesystem::path& path);

/// Where the generator finds the table below a data directory.
std::filesystem::path dimensions_relative_path();

}  // namespace plenix::tools::robot_gen
