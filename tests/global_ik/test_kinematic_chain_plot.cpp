/*
 * Tests plot_robot_kinematic_chain, which draws initial and optimised forward-kinematics frame
 * positions into a ChartSink and writes notices and end-effector errors to a stream. The drawing
 * has per-chain scatters and lines, shoulder triangles and target markers. RecordingSink turns
 * each sink call into one line of text, so whole draw sequences can be compared. SvgChartSink is
 * checked by reading its file back. Inputs come from poses, which stacks named frames along z, and
 * at, which places a 4x4 target at a point.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plenix/core/errors.hpp"
#include "plenix/global_ik/kinematic_chain_plot.hpp"
#include "plenix/global_ik/svg_chart_sink.hpp"
#include "tests/support/scratch_directory.hpp"

namespace gik = plenix::global_ik;
namespace rigid = plenix::platform::rigid;

namespace {

// Keeps what was drawn, one line of text per call.
class RecordingSink : public gik::ChartSink {
 public:
  // Width and height are cut to int, so a 16 by 12 figure records as "begin 16x12".
  void begin(double w, double h) override { calls.push_back("begin " + std::to_string(int(w)) + "x" + std::to_string(int(h))); }
  void scatter(const gik::Points3& points, const gik::PointStyle& s) override {
    calls.push_back("scatter " + std::to_string(points.rows()) + " " + s.color + " " + s.marker + " " + s.label);
    scattered.push_back(points);
  }
  void line(const gik::Points3& points, const gik::LineStyle& s) override {
    calls.push_back("line " + std::to_string(points.rows()) + " " + s.color + " " + s.style + " " + s.label);
    lines.push_back(points);
  }
  void show(const gik::ChartLayout& layout) override { calls.push_back("show " + layout.title); }
  std::vector<std::string> calls;
  std::vector<gik::Points3> scattered, lines;
};

// All rotations are identity, and shift sets x for every frame. A frame whose name starts with 'R'
// sits at y=-0.2 and any other at y=0.2. z grows by 0.1 per frame in list order, e.g. the first at
// 0.1 and the tenth at 1.0.
plenix::fk::FramePoses poses(const std::vector<std::string>& names, double shift) {
  plenix::fk::FramePoses out;
  double z = 0.0;
  for (const auto& name : names) {
    out.insert_or_assign(name, rigid::SE3(Eigen::Matrix3d::Identity(), Eigen::Vector3d(shift, name[0] == 'R' ? -0.2 : 0.2, z += 0.1)));
  }
  return out;
}

// Covers the torso, head and both arms with ten frames. The tenth, L_ee, lands at z=1.0 under
// poses.
const std::vector<std::string> kAll = {"torso_j1", "torso_j2", "torso_j3", "head_l3", "R_arm_j1", "R_arm_j2",
                                       "R_ee",     "L_arm_j1", "L_arm_j2", "L_ee"};

// Identity rotation with translation (x, y, z), built as a dynamic-size matrix like the other
// target matrices here.
Eigen::MatrixXd at(double x, double y, double z) {
  Eigen::MatrixXd m = Eigen::Matrix4d::Identity();
  m.block<3, 1>(0, 3) << x, y, z;
  return m;
}

}  // namespace

TEST(KinematicChainPlot, NoticesForMissingInputs) {
  {
    RecordingSink sink;
    std::ostringstream out;
    // Empty input prints one warning and makes no sink calls, not even begin.
    gik::plot_robot_kinematic_chain({}, sink, out);
    EXPECT_EQ(out.str(), "Warning: No FK data provided for plotting\n");
    EXPECT_TRUE(sink.calls.empty());
  }
  {
    // Only an optimised mapping, lacking "R_arm_j1": three chains, the optimised triangle
    // through "R_arm_j3", no initial triangle, no error block.
    RecordingSink sink;
    std::ostringstream out;
    auto optimized = poses({"torso_j1", "head_l3", "R_arm_j3", "R_ee", "L_arm_j1", "L_ee"}, 0.0);
    gik::plot_robot_kinematic_chain({.optimized_fk_dict = optimized}, sink, out);
    EXPECT_EQ(out.str(), "No initial configuration data provided\n");
    EXPECT_EQ(sink.calls, (std::vector<std::string>{
                              "begin 16x12",
                              "scatter 2 darkred o torso OPTIMIZED", "line 2 darkred - ",
                              "scatter 2 darkgreen o right_arm OPTIMIZED", "line 2 darkgreen - ",
                              "scatter 2 darkblue o left_arm OPTIMIZED", "line 2 darkblue - ",
                              "line 4 darkviolet - optimized shoulder triangle",
                              "show Robot Configuration: Initial vs Optimized"}));
    // Row 1 of the four-point triangle is R_arm_j3's position, so the optimised triangle uses
    // R_arm_j3 when R_arm_j1 is absent.
    EXPECT_EQ(sink.lines.back().row(1), optimized.at("R_arm_j3").translation().transpose());
  }
}

TEST(KinematicChainPlot, ChainsTargetsAndErrors) {
  {
    // A chain list the mapping does not know gives three lines; the rest is drawn.
    RecordingSink sink;
    std::ostringstream out;
    gik::plot_robot_kinematic_chain({.initial_fk_dict = poses({"torso_j1", "R_ee"}, 0.0),
                                     .optimized_fk_dict = poses(kAll, 0.1),
                                     .torso_frames = std::vector<std::string>{"nope"},
                                     .target_pose_dict = plenix::ik::TargetPoseMap{{"L_ee", at(0.1, 0.2, 1.0)}}},
                                    sink, out);
    // A warning appears for each chain whose requested frames all miss its mapping, with the
    // frames available and the frames requested. Right-arm initial finds R_ee, so it draws one
    // point and gets no warning. The L_ee target equals the optimised L_ee pose, tenth in kAll at
    // x=0.1, y=0.2, z=1.0, so its error prints as zero.
    EXPECT_EQ(out.str(),
              "Warning: No positions found for torso initial\n"
              "  Available frames: ['torso_j1', 'R_ee']\n"
              "  Requested frames: ['nope']\n"
              "Warning: No positions found for left_arm initial\n"
              "  Available frames: ['torso_j1', 'R_ee']\n"
              "  Requested frames: ['L_arm_j1', 'L_arm_j2', 'L_arm_j3', 'L_arm_j4', 'L_arm_j5', 'L_arm_j6', "
              "'L_arm_j7', 'L_ee', 'L_mf_tip']\n"
              "Warning: No positions found for torso optimized\n"
              "  Available frames: ['torso_j1', 'torso_j2', 'torso_j3', 'head_l3', 'R_arm_j1', 'R_arm_j2', 'R_ee', "
              "'L_arm_j1', 'L_arm_j2', 'L_ee']\n"
              "  Requested frames: ['nope']\n"
              "\n=== End Effector Position Errors ===\n"
              "L_ee: 0.000000m\n");
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "scatter 1 lightcoral ^ right_arm INITIAL"),
              sink.calls.end());
    // Each target is drawn as one gold star labelled with its frame name.
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "scatter 1 gold * L_ee target"), sink.calls.end());
  }
  {
    // Initial data and targets without an optimised mapping: no error block.
    RecordingSink sink;
    std::ostringstream out;
    gik::plot_robot_kinematic_chain({.initial_fk_dict = poses(kAll, 0.0),
                                     .target_pose_dict = plenix::ik::TargetPoseMap{{"R_ee", at(0, 0, 0)}}},
                                    sink, out);
    EXPECT_EQ(out.str(), "No optimized configuration data provided\n");
    // The initial triangle is the second-to-last call, just before show, and is dashed purple
    // where the optimised one is solid darkviolet.
    EXPECT_EQ(sink.calls[sink.calls.size() - 2], "line 4 purple -- initial shoulder triangle");
  }
  RecordingSink sink;
  std::ostringstream out;
  // A 3x3 target matrix raises InvalidArgumentError before anything is drawn, as the empty call
  // list confirms.
  EXPECT_THROW(gik::plot_robot_kinematic_chain({.initial_fk_dict = poses(kAll, 0.0),
                                                .target_pose_dict = plenix::ik::TargetPoseMap{{"R_ee", Eigen::MatrixXd::Zero(3, 3)}}},
                                               sink, out),
               plenix::InvalidArgumentError);
  EXPECT_TRUE(sink.calls.empty());
}

TEST(KinematicChainPlot, SvgSinkWritesAStandaloneFile) {
  const plenix::test_support::ScratchDirectory scratch("chain_plot");
  const auto path = scratch / "chain.svg";
  gik::SvgChartSink sink(path);
  std::ostringstream out;
  gik::plot_robot_kinematic_chain({.initial_fk_dict = poses(kAll, 0.0), .optimized_fk_dict = poses(kAll, 0.1),
                                   .target_pose_dict = plenix::ik::TargetPoseMap{{"R_ee", at(0.1, -0.2, 0.7)}}},
                                  sink, out);
  std::ifstream file(path);
  const std::string svg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 1536 by 1152 pixels is the 16 by 12 figure size times 96.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1536\" height=\"1152\"", 0), 0u);
  for (const char* part : {"Robot Configuration: Initial vs Optimized", "font-weight=\"bold\"", "X (m)", "Z (m)",
                           "torso INITIAL", "left_arm OPTIMIZED", "R_ee target", "initial shoulder triangle",
                           "stroke-dasharray", "fill=\"gold\"", "</svg>"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
  // A path in a missing directory gives RuntimeError. Building the sink and calling show happen in
  // one expression, so either step may be the one that raises.
  EXPECT_THROW(gik::SvgChartSink("/nonexistent-dir/x.svg").show({}), plenix::RuntimeError);
}
