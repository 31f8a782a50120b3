/*
 * Decides reachability by multi-start damped least squares. The first attempt starts from `start`
 * as given, the next ones from points near it, and the rest from uniform draws inside the buffered
 * limits. An attempt counts only if solve converges and the result is free of collisions at the
 * margin. solve sums one damped step per goal frame, gives up once the summed squared error stops
 * falling, caps the largest joint step and clamps q to the limits. rng is advanced across calls,
 * so results depend on the order of calls.
 */
#include "reachable_goals.hpp"

#include <algorithm>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/Geometry>

#include "plenix/platform/rigid/jacobian.hpp"
#include "plenix/utils/collision_check.hpp"

namespace plenix::bench {
namespace rigid = platform::rigid;
namespace {

constexpr int kStarts = 60;
constexpr int kStartsNearby = 20;  // the first ones spread 0.25 rad about `start`
constexpr int kIterations = 200;
constexpr double kPositionTolerance = 2e-4;
constexpr double kRotationTolerance = 2e-3;
// Added to the diagonal of J·Jᵀ so that the LDLT solve stays defined when J loses rank.
constexpr double kDamping = 1e-4;
// Scaling the whole dq keeps its direction. For example, a largest entry of 0.6 halves every
// entry.
constexpr double kLargestStep = 0.3;

// Damped least squares on every goal at once, clamped to [low, high]; true when all are met.
bool solve(const rigid::Model& model, rigid::Data& data, const plan::PoseMap& goals, const Eigen::VectorXd& low,
           const Eigen::VectorXd& high, Eigen::VectorXd& q) {
  Eigen::MatrixXd J(6, model.nv());
  double best = std::numeric_limits<double>::infinity();
  int since_best = 0;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    Eigen::VectorXd dq = Eigen::VectorXd::Zero(model.nv());
    bool met = true;
    double error = 0.0;
    for (const auto& [frame, goal] : goals) {
      const rigid::FrameIndex id = model.get_frame_id(frame);
      // J is reused across frames and iterations, so it is cleared first.
      J.setZero();
      rigid::compute_frame_jacobian(model, data, q, id, rigid::ReferenceFrame::LOCAL_WORLD_ALIGNED, J);
      const rigid::SE3& pose = data.oMf[id];
      Eigen::Matrix<double, 6, 1> e;
      e.head<3>() = goal.translation() - pose.translation();
      // Rotation error as an axis-angle vector of goal·poseᵀ, in world axes, to match the
      // LOCAL_WORLD_ALIGNED Jacobian.
      const Eigen::AngleAxisd turn(Eigen::Matrix3d(goal.rotation() * pose.rotation().transpose()));
      e.tail<3>() = turn.angle() * turn.axis();
      met = met && e.head<3>().norm() <= kPositionTolerance && e.tail<3>().norm() <= kRotationTolerance;
      error += e.squaredNorm();
      Eigen::MatrixXd JJt = J * J.transpose();
      JJt.diagonal().array() += kDamping;
      // Damped step Jᵀ(J·Jᵀ + λI)⁻¹e for this frame alone. The steps of all frames are summed into
      // dq.
      dq += J.transpose() * JJt.ldlt().solve(e);
    }
    // Tolerances are tested on the error before any step, so q is returned exactly as it met them.
    if (met) return true;
    // An attempt that stops improving is given up.
    if (error < 0.99 * best) {
      best = error;
      since_best = 0;
    } else if (++since_best >= 20) {
      return false;
    }
    const double largest = dq.lpNorm<Eigen::Infinity>();
    if (largest > kLargestStep) dq *= kLargestStep / largest;
    q = (q + dq).cwiseMax(low).cwiseMin(high);
  }
  return false;
}

}  // namespace

bool reachable(utils::RobotWrapper& robot, const plan::PoseMap& goals, const Eigen::VectorXd& start,
               std::mt19937& rng, double limit_buffer, double collision_margin) {
  const rigid::Model& model = *robot.model;
  rigid::Data data(model);
  const Eigen::VectorXd low = model.lower_position_limit.array() + limit_buffer;
  const Eigen::VectorXd high = model.upper_position_limit.array() - limit_buffer;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int attempt = 0; attempt < kStarts; ++attempt) {
    Eigen::VectorXd q = start;
    // On attempt 0 the loop does not run, so q stays equal to `start`. The nearby draws lie within
    // ±0.25 of start before clamping.
    for (Eigen::Index i = 0; attempt > 0 && i < q.size(); ++i) {
      q[i] = attempt < kStartsNearby ? std::clamp(start[i] + 0.5 * (unit(rng) - 0.5), low[i], high[i])
                                     : low[i] + unit(rng) * (high[i] - low[i]);
    }
    // The collision check runs only after convergence, and its failure moves on to the next start.
    if (solve(model, data, goals, low, high, q) &&
        !utils::check_collisions_at_state(robot, q, collision_margin, true).is_collision_present) {
      return true;
    }
  }
  return false;
}

}  // namespace plenix::bench
