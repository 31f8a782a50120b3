#pragma once

#include <string>

namespace plenix {
class MotionManager;
}

namespace plenix::manager {

/// Makes `frame` the manager's only target frame and rebuilds its local IK solver for it.
/// When the rebuild fails (a frame the model lacks) the previous target frames are put back
/// with the previous solver, and the error passes on.
void narrow_to_frame(MotionManager& manager, const std::string& frame);

}  // namespace plenix::manager
