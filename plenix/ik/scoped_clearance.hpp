#pragma once

#include "plenix/ik/base_ik_solver.hpp"

namespace plenix::ik {

/// Sets a solver's collision clearance for one scope and puts the previous one back on exit,
/// so a caller's solver keeps its own setting whatever the solve does.
class ScopedClearance {
 public:
  ScopedClearance(BaseIKSolver& solver, double clearance)
      : solver_(solver), previous_(solver.collision_clearance()) {
    solver_.set_collision_clearance(clearance);
  }
  ~ScopedClearance() { solver_.set_collision_clearance(previous_); }
  ScopedClearance(const ScopedClearance&) = delete;
  ScopedClearance& operator=(const ScopedClearance&) = delete;

 private:
  BaseIKSolver& solver_;
  double previous_;
};

}  // namespace plenix::ik
