/*
 * Draws a before-and-after figure of a joint-space IK solve into a ChartSink. For each FK mapping,
 * the torso and arm chains become a scatter of frame positions joined by a line, targets become
 * star markers, and a head-to-shoulders triangle outlines the upper body.
 * plot_robot_kinematic_chain checks every target's shape first, then drives a local Figure. That
 * Figure holds the sink, the notice stream and a colour table keyed by configuration type and
 * chain name. Notices and end-effector errors go to the stream, and the chart is shown last with a
 * fixed title.
 */
#include "plenix/global_ik/kinematic_chain_plot.hpp"

#include <fmt/format.h>

#include <map>

#include "plenix/core/errors.hpp"
#include "plenix/core/text.hpp"

namespace plenix::global_ik {
namespace {

using ColorTable = std::map<std::string, std::map<std::string, std::string>>;

// Looked up first by "initial" or "optimized", then by chain name; entries exist only for torso,
// right_arm and left_arm.
ColorTable color_table() {
  return {{"initial", {{"torso", "orange"}, {"right_arm", "lightcoral"}, {"left_arm", "lightskyblue"}}},
          {"optimized", {{"torso", "darkred"}, {"right_arm", "darkgreen"}, {"left_arm", "darkblue"}}}};
}

// An absent mapping and an empty one are treated alike everywhere below.
bool has_data(const std::optional<fk::FramePoses>& fk_dict) { return fk_dict && !fk_dict->empty(); }

class Figure {
 public:
  Figure(ChartSink& sink, std::ostream& out) : sink_(sink), out_(out), colors_(color_table()) {}

  void plot_chain(const std::optional<fk::FramePoses>& fk_dict, const std::vector<std::string>& frames,
                  const std::string& chain_name, const std::string& config_type, double alpha = 0.8) {
    // Frames missing from the mapping are skipped, so a chain is drawn through whichever of its
    // frames exist, in list order.
    if (frames.empty() || !has_data(fk_dict)) return;
    std::vector<Eigen::Vector3d> found;
    for (const std::string& name : frames) {
      if (fk_dict->contains(name)) found.push_back(fk_dict->at(name).translation());
    }
    // Only when none of the requested frames exist is a warning printed, listing both the
    // available and the requested names.
    if (found.empty()) {
      out_ << "Warning: No positions found for " << chain_name << " " << config_type << "\n";
      out_ << "  Available frames: " << format_names(fk_dict->keys()) << "\n";
      out_ << "  Requested frames: " << format_names(frames) << "\n";
      return;
    }
    Points3 points(static_cast<Eigen::Index>(found.size()), 3);
    for (std::size_t i = 0; i < found.size(); ++i) points.row(static_cast<Eigen::Index>(i)) = found[i].transpose();
    // Any config_type other than "initial" is drawn with the optimised colours, marker and line
    // style.
    const bool initial = config_type == "initial";
    const std::string& color = colors_[initial ? "initial" : "optimized"][chain_name];
    // Initial points use triangles with black edges and dashed lines, optimised ones circles with
    // white edges and solid lines, so the two configurations stay apart where they overlap.
    sink_.scatter(points, {.color = color,
                           .marker = initial ? "^" : "o",
                           .size = initial ? 150.0 : 120.0,
                           .edge_color = initial ? "black" : "white",
                           .edge_width = 2.0,
                           .alpha = alpha,
                           .label = chain_name + (initial ? " INITIAL" : " OPTIMIZED")});
    sink_.line(points, {.color = color, .style = initial ? "--" : "-", .width = initial ? 4.0 : 5.0, .alpha = alpha});
  }

  void plot_shoulder_triangle(const std::optional<fk::FramePoses>& fk_dict, const std::string& config_type) {
    if (!has_data(fk_dict)) return;
    // Returns the translation of the first listed name present; each arm corner prefers joint j1,
    // then j3, then the end effector.
    auto corner = [&](std::initializer_list<const char*> names) -> std::optional<Eigen::Vector3d> {
      for (const char* name : names) {
        if (fk_dict->contains(name)) return fk_dict->at(name).translation();
      }
      return std::nullopt;
    };
    const auto head = corner({"head_l3"});
    const auto right = corner({"R_arm_j1", "R_arm_j3", "R_ee"});
    const auto left = corner({"L_arm_j1", "L_arm_j3", "L_ee"});
    // A missing corner drops the triangle silently, unlike plot_chain, which prints a warning.
    if (!head || !right || !left) return;
    Points3 points(4, 3);
    // The head appears twice so the polyline closes back on itself.
    points << head->transpose(), right->transpose(), left->transpose(), head->transpose();
    const bool initial = config_type == "initial";
    sink_.line(points, {.color = initial ? "purple" : "darkviolet",
                        .style = initial ? "--" : "-",
                        .width = initial ? 2.0 : 3.0,
                        .alpha = 1.0,
                        .label = config_type + " shoulder triangle"});
  }

 private:
  ChartSink& sink_;
  std::ostream& out_;
  ColorTable colors_;
};

}  // namespace

// Function-local static built on first call; the returned reference stays valid for the program's
// lifetime.
const std::vector<std::string>& default_torso_frames() {
  static const std::vector<std::string> frames = {"torso_j1", "torso_j2", "torso_j3", "head_l3"};
  return frames;
}

const std::vector<std::string>& default_r_arm_frames() {
  static const std::vector<std::string> frames = {"R_arm_j1", "R_arm_j2", "R_arm_j3", "R_arm_j4", "R_arm_j5",
                                                  "R_arm_j6", "R_arm_j7", "R_ee",     "R_mf_tip"};
  return frames;
}

const std::vector<std::string>& default_l_arm_frames() {
  static const std::vector<std::string> frames = {"L_arm_j1", "L_arm_j2", "L_arm_j3", "L_arm_j4", "L_arm_j5",
                                                  "L_arm_j6", "L_arm_j7", "L_ee",     "L_mf_tip"};
  return frames;
}

void plot_robot_kinematic_chain(const KinematicChainPlotInput& input, ChartSink& sink, std::ostream& out) {
  if (input.target_pose_dict) {
    for (const auto& [name, pose] : *input.target_pose_dict) {
      // All targets are checked before any output, so a malformed pose throws before the sink or
      // stream receives anything.
      if (pose.rows() != 4 || pose.cols() != 4) {
        throw InvalidArgumentError("Target pose for " + name + " must be a 4x4 numpy array");
      }
    }
  }
  const auto& initial = input.initial_fk_dict;
  const auto& optimized = input.optimized_fk_dict;
  // Returning before sink.begin leaves the sink untouched when neither mapping has data.
  if (!has_data(initial) && !has_data(optimized)) {
    out << "Warning: No FK data provided for plotting\n";
    return;
  }
  // Each reference binds either to the caller's list inside input or to the static default; both
  // outlive this call.
  const auto& torso = input.torso_frames ? *input.torso_frames : default_torso_frames();
  const auto& r_arm = input.r_arm_frames ? *input.r_arm_frames : default_r_arm_frames();
  const auto& l_arm = input.l_arm_frames ? *input.l_arm_frames : default_l_arm_frames();

  sink.begin(16.0, 12.0);
  Figure figure(sink, out);
  // Initial is drawn before optimized; a mapping without data gets a notice instead of its three
  // chains.
  for (const auto& [fk_dict, config_type] : {std::pair{&initial, "initial"}, std::pair{&optimized, "optimized"}}) {
    if (has_data(*fk_dict)) {
      figure.plot_chain(*fk_dict, torso, "torso", config_type);
      figure.plot_chain(*fk_dict, r_arm, "right_arm", config_type);
      figure.plot_chain(*fk_dict, l_arm, "left_arm", config_type);
    } else {
      out << "No " << config_type << " configuration data provided\n";
    }
  }

  const bool has_targets = input.target_pose_dict && !input.target_pose_dict->empty();
  if (has_targets) {
    for (const auto& [name, pose] : *input.target_pose_dict) {
      Points3 point(1, 3);
      // Only the translation column of each 4x4 target is plotted; orientation is not shown.
      point.row(0) = pose.block<3, 1>(0, 3).transpose();
      sink.scatter(point, {.color = "gold",
                           .marker = "*",
                           .size = 300.0,
                           .edge_color = "black",
                           .edge_width = 2.0,
                           .alpha = 1.0,
                           .label = name + " target"});
    }
  }

  figure.plot_shoulder_triangle(initial, "initial");
  figure.plot_shoulder_triangle(optimized, "optimized");

  // Prints position-only Euclidean errors in metres, with six decimals. For example, optimised
  // R_ee at (0.5, 0, 1) and target at (0.5, 0.003, 0.996) print 0.005000m. An end absent from
  // either mapping is skipped silently.
  if (has_targets && has_data(optimized)) {
    out << "\n=== End Effector Position Errors ===\n";
    for (const char* ee : {"R_ee", "L_ee"}) {
      if (!input.target_pose_dict->contains(ee) || !optimized->contains(ee)) continue;
      const Eigen::Vector3d target = input.target_pose_dict->at(ee).block<3, 1>(0, 3);
      out << ee << ": " << fmt::format("{:.6f}", (optimized->at(ee).translation() - target).norm()) << "m\n";
    }
  }

  ChartLayout layout;
  layout.title = "Robot Configuration: Initial vs Optimized";
  sink.show(layout);
}

}  // namespace plenix::global_ik
