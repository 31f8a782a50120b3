/*
 * Narrows a motion manager to one target frame, saving the previous frame list so a failed solver
 * rebuild can restore it before rethrowing.
 */
#include "plenix/manager/frame_narrowing.hpp"

#include "plenix/motion_manager.hpp"

namespace plenix::manager {

void narrow_to_frame(MotionManager& manager, const std::string& frame) {
  std::vector<std::string> previous = manager.target_frames();
  manager.set_target_frames({frame});
  try {
    manager.initialize_local_ik_solver();
  } catch (...) {
    manager.set_target_frames(std::move(previous));
    throw;
  }
}

}  // namespace plenix::manager
