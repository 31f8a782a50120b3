#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plenix/platform/rigid/model.hpp"
#include "plenix/utils/robot_wrapper.hpp"

namespace plenix::smooth_trajectory::testing {

/// A serial chain of revolute joints with the given names and velocity limits; no collision model.
inline std::shared_ptr<utils::RobotWrapper> make_robot(const std::vector<std::string>& names,
                                                       const std::vector<double>& velocity_limits) {
  auto model = std::make_shared<platform::rigid::Model>();
  platform::rigid::JointIndex parent = 0;
  for (size_t k = 0; k < names.size(); ++k)
    parent = model->add_joint(parent, platform::rigid::JointType::REVOLUTE, Eigen::Vector3d::UnitZ(),
                              platform::rigid::SE3::Identity(), names[k], -3.0, 3.0, velocity_limits[k], 10.0);
  return std::make_shared<utils::RobotWrapper>(model, nullptr);
}

/// `dof` joints named "j0", "j1", ... with velocity limit 2.0.
inline std::shared_ptr<utils::RobotWrapper> make_robot(int dof) {
  std::vector<std::string> names;
  for (int k = 0; k < dof; ++k) names.push_back(std::string("j").append(std::to_string(k)));
  return make_robot(names, std::vector<double>(static_cast<size_t>(dof), 2.0));
}

}  // namespace plenix::smooth_trajectory::testing
