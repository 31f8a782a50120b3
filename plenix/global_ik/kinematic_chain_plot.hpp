#pragma once

// Debug figure of a joint-space IK solve: initial and optimised kinematic chains, target
// positions and shoulder triangles in one 3-D chart, with end-effector errors printed.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "plenix/fk/fk.hpp"
#include "plenix/global_ik/chart_sink.hpp"
#include "plenix/ik/base_ik_solver.hpp"

namespace plenix::global_ik {

/// Every field is optional; absent frame lists take the defaults below.
struct KinematicChainPlotInput {
  std::optional<fk::FramePoses> initial_fk_dict;
  std::optional<fk::FramePoses> optimized_fk_dict;
  std::optional<std::vector<std::string>> torso_frames;
  std::optional<std::vector<std::string>> r_arm_frames;
  std::optional<std::vector<std::string>> l_arm_frames;
  std::optional<ik::TargetPoseMap> target_pose_dict;
};

const std::vector<std::string>& default_torso_frames();
const std::vector<std::string>& default_r_arm_frames();
const std::vector<std::string>& default_l_arm_frames();

/// Draws the figure into `sink` (nothing at all when both FK mappings are empty) and prints
/// its notices and the end-effector position errors to `out`. Missing frames and empty
/// inputs give notices, never errors; a target pose that is not 4x4 is an
/// InvalidArgumentError before anything is drawn.
void plot_robot_kinematic_chain(const KinematicChainPlotInput& input, ChartSink& sink, std::ostream& out = std::cout);

}  // namespace plenix::global_ik
