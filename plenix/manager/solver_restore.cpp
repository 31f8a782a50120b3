/*
 * Puts saved IK solvers back into the manager's slots, which it holds by reference, so it must not
 * outlive them.
 */
#include "plenix/manager/solver_restore.hpp"

#include "plenix/core/log.hpp"
#include "plenix/ik/base_ik_solver.hpp"

namespace plenix::manager {

void SolverRestore::restore() { restore_side(false); }

void SolverRestore::restore_replaced() { restore_side(true); }

void SolverRestore::restore_side(bool only_replaced) {
  // With only_replaced, a slot that still holds the saved solver is left alone and nothing is
  // logged.
  if (saved_local_ && !(only_replaced && local_ == saved_local_)) {
    local_ = saved_local_;
    log_info("Restored original local IK solver configuration");
  }
  if (saved_global_ && !(only_replaced && global_ == saved_global_)) {
    global_ = saved_global_;
    log_info("Restored original global IK solver configuration");
  }
}

}  // namespace plenix::manager
