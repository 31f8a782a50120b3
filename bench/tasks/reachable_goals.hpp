#pragma once

#include <random>

#include <Eigen/Core>

#include "plenix/plan/plan.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::bench {

/// Whether some configuration puts every frame of `goals` within 0.2 mm / 0.002 rad of its goal,
/// keeps every joint `limit_buffer` inside its limits and is free of self-collision at
/// `collision_margin`: damped least squares from `start` and then from random starts. A
/// reference independent of the library's solvers; a goal it calls unreachable may still be
/// reachable, one it calls reachable is.
bool reachable(utils::RobotWrapper& robot, const plan::PoseMap& goals, const Eigen::VectorXd& start,
               std::mt19937& rng, double limit_buffer = 0.035, double collision_margin = 0.02);

}  // namespace plenix::bench
