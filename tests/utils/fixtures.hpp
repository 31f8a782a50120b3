#pragma once

#include <memory>
#include <string>

#include "plenix/utils/robot_loading.hpp"

namespace plenix::utils::testing {

inline std::string fixture_path(const std::string& name) {
  return std::string(PLENIX_SOURCE_DIR) + "/tests/fixtures/utils/" + name;
}

/// The slider arm: joints slide, elbow, wrist, pin; collision objects torso_0, arm_0, arm_1,
/// hand_0; with its SRDF the arm-hand pairs are removed, leaving three torso pairs.
inline std::shared_ptr<RobotWrapper> slider_arm(bool with_srdf = true) {
  return load_robot(fixture_path("slider_arm.urdf"),
                    with_srdf ? std::optional<std::string>(fixture_path("slider_arm.srdf")) : std::nullopt);
}

/// Configuration (slide, elbow, wrist, pin).
inline Eigen::VectorXd q_of(double slide, double elbow = 0.0, double wrist = 0.0, double pin = 0.25) {
  Eigen::VectorXd q(4);
  q << slide, elbow, wrist, pin;
  return q;
}

}  // namespace plenix::utils::testing
