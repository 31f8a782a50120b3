#pragma once

#ifdef PLENIX_WITH_OMPL

#include <utility>

#include <ompl/base/MotionValidator.h>
#include <ompl/base/SpaceInformation.h>

namespace plenix::plan {

/// Checks a motion by testing states along it no farther apart than `max_step` in the
/// state space's distance, however coarse the space's own checking resolution is.
class FineMotionValidator final : public ompl::base::MotionValidator {
 public:
  /// `si` owns this validator, so only its plain pointer is kept.
  FineMotionValidator(ompl::base::SpaceInformation* si, double max_step);

  bool checkMotion(const ompl::base::State* s1, const ompl::base::State* s2) const override;
  /// On failure, `last_valid` gets the last valid state (when its state is set) and the
  /// fraction of the motion where it lies.
  bool checkMotion(const ompl::base::State* s1, const ompl::base::State* s2,
                   std::pair<ompl::base::State*, double>& last_valid) const override;

  double max_step() const { return max_step_; }

 private:
  unsigned int segments(const ompl::base::State* s1, const ompl::base::State* s2) const;

  double max_step_;
};

}  // namespace plenix::plan

#endif
