/*
 * Runs a fixed two-arm closed-loop IK demonstration. It loads the orun_1 collision-sphere
 * description, builds a start with both arms bent and clipped to the joint limits, and places both
 * goals relative to the torso frame. It then hands them to GlobalClosedLoopIKSolver, whose
 * progress goes to the given stream.
 */
#include "plenix/global_ik/closed_loop_demo.hpp"

#include <array>
#include <string>

#include "plenix/global_ik/global_closed_loop_ik.hpp"
#include "plenix/platform/descriptions/catalogue.hpp"
#include "plenix/plenix.hpp"
#include "plenix/utils/robot_utils.hpp"

namespace plenix::global_ik {
namespace rigid = platform::rigid;

namespace {

// Start angles of the seven joints of each arm (clipped to the model's limits).
constexpr std::array<double, 7> kLeftArmStart = {0.0, 0.3, 0.0, -1.2, 0.0, 0.3, 0.0};
// Only the second and sixth angles change sign between the arms, so the two starts mirror each
// other.
constexpr std::array<double, 7> kRightArmStart = {0.0, -0.3, 0.0, -1.2, 0.0, -0.3, 0.0};

}  // namespace

int run_closed_loop_demo(std::ostream& console) {
  plenix::initialize();
  const auto& variant = platform::descriptions::robots()["humanoid"]["orun_1"]["orun_1"];
  const std::filesystem::path urdf = variant["collision_spheres_urdf"].path();
  auto robot = utils::RobotWrapper::from_urdf(urdf.string(), urdf.parent_path().string());
  const rigid::Model& model = *robot->model;

  Eigen::VectorXd start = Eigen::VectorXd::Zero(model.nq());
  // Joint names are built as L_arm_j1 to L_arm_j7 and R_arm_j1 to R_arm_j7. Each lookup gives the
  // configuration index that receives the angle.
  for (int j = 0; j < 7; ++j) {
    const std::string suffix = "_arm_j" + std::to_string(j + 1);
    start(utils::get_q_idx_from_joint_name(*robot, "L" + suffix)) = kLeftArmStart[static_cast<std::size_t>(j)];
    start(utils::get_q_idx_from_joint_name(*robot, "R" + suffix)) = kRightArmStart[static_cast<std::size_t>(j)];
  }
  // The solver iterates from this start, so it is clipped into the limits first.
  start = start.cwiseMax(model.lower_position_limit).cwiseMin(model.upper_position_limit);

  // Arguments in order: error-norm threshold 1e-4, at most 1000 iterations, step 0.1 and damping
  // 1e-5.
  const GlobalClosedLoopIKSolver solver(robot, "L_ee", "R_ee", 0.0001, 1000, 0.1, 0.00001, start, console);
  const rigid::SE3 torso = utils::compute_fk(*robot, start, {"torso_l3"}, false).at("torso_l3");
  // Composing torso * offset expresses the offset in the torso frame and keeps the torso's
  // orientation.
  const rigid::SE3 left = torso * rigid::SE3(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.2, 0.4, 0.1));
  const rigid::SE3 right = torso * rigid::SE3(Eigen::Matrix3d::Identity(), Eigen::Vector3d(0.2, -0.4, 0.1));
  solver.solve_CLIK(left.to_homogeneous(), right.to_homogeneous(), console);
  return 0;
}

}  // namespace plenix::global_ik
