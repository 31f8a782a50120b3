/*
 * Holds the joint state that one generator cycle produced, starting at zero, and feeds it back as
 * the next cycle's current state.
 */
#include "plenix/platform/otg/output_parameter.hpp"

namespace plenix::platform::otg {

OutputParameter::OutputParameter(std::size_t dofs)
    : degrees_of_freedom(dofs),
      new_position(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      new_velocity(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))),
      new_acceleration(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(dofs))) {}

// Only the state is copied; the targets and limits are left unchanged.
void OutputParameter::pass_to_input(InputParameter& input) const {
  input.current_position = new_position;
  input.current_velocity = new_velocity;
  input.current_acceleration = new_acceleration;
}

}  // namespace plenix::platform::otg
