#pragma once

#include <memory>

namespace plenix::ik {
class BaseIKSolver;
}

namespace plenix::manager {

/// The manager's solvers that an IK request saved before installing temporary ones, and
/// their reinstallation (each logged at info level) when the request ends.
class SolverRestore {
 public:
  /// Binds the manager's two solver slots; nothing is saved yet.
  SolverRestore(std::shared_ptr<ik::BaseIKSolver>& local, std::shared_ptr<ik::BaseIKSolver>& global)
      : local_(local), global_(global) {}

  void save_local() { saved_local_ = local_; }
  void save_global() { saved_global_ = global_; }

  /// Reinstalls every saved solver; a side saved while it had no solver is left as it is.
  void restore();
  /// Reinstalls only the saved solvers that something else has replaced since.
  void restore_replaced();

 private:
  void restore_side(bool only_replaced);

  std::shared_ptr<ik::BaseIKSolver>& local_;
  std::shared_ptr<ik::BaseIKSolver>& global_;
  // Empty: not saved, or there was no solver to put back.
  std::shared_ptr<ik::BaseIKSolver> saved_local_;
  std::shared_ptr<ik::BaseIKSolver> saved_global_;
};

}  // namespace plenix::manager
