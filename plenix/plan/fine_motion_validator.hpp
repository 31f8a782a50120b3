#pragma once

#ifdef PLENIX_WITH_OMPL

#include <utility>

#include <ompl/base/MotionValidator.h>
#include <ompl/base/SpaceInformation.h>

namespace plenix::plan {

/// Checks a motion by testing states along it no farther apart than `max_step` in the
/// state space's distance, however coarse the space's own checking resolution is. The end
/// state is tested first, then the inner states from coarse to fine (halving the spacing),
/// so that a collision in the middle is found after few tests. Allocates nothing per motion.
class FineMotionValidator final : public ompl::base::MotionValidator {
 public:
  /// `si` owns this validator, so only its plain pointer is kept.
  FineMotionValidator(ompl::base::SpaceInformation* si, double max_step);
  ~FineMotionValidator() override;
  FineMotionValidator(const FineMotionValidator&) = delete;
  FineMotionValidator& operator=(const FineMotionValidator&) = delete;

  bool checkMotion(const ompl::base::State* s1, const ompl::base::State* s2) const override;
  /// Tests from `s1` towards `s2` in order. On failure, `last_valid` gets the last valid
  /// state (when its state is set) and the fraction of the motion where it lies.
  bool checkMotion(const ompl::base::State* s1, const ompl::base::State* s2,
                   std::pair<ompl::base::State*, double>& last_valid) const override;

  double max_step() const { return max_step_; }
  /// Number of equal parts a motion is cut into: every part at most `max_step` long.
  unsigned int segments(const ompl::base::State* s1, const ompl::base::State* s2) const;

 private:
  bool valid_at(const ompl::base::State* s1, const ompl::base::State* s2, unsigned int k, unsigned int n) const;

  double max_step_;
  ompl::base::StateSpacePtr space_;
  ompl::base::State* scratch_;  // owned; freed through `space_`
};

}  // namespace plenix::plan

#endif
