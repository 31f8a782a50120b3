#include "plenix/plan/fine_motion_validator.hpp"

#ifdef PLENIX_WITH_OMPL

#include <algorithm>
#include <cmath>

namespace plenix::plan {
namespace ob = ompl::base;

FineMotionValidator::FineMotionValidator(ob::SpaceInformation* si, double max_step)
    : ob::MotionValidator(si), max_step_(max_step) {}

unsigned int FineMotionValidator::segments(const ob::State* s1, const ob::State* s2) const {
  const double distance = si_->distance(s1, s2);
  return std::max(1u, static_cast<unsigned int>(std::ceil(distance / max_step_)));
}

bool FineMotionValidator::checkMotion(const ob::State* s1, const ob::State* s2) const {
  // The end state first: a rejected end is the common case and needs one test.
  if (!si_->isValid(s2)) {
    ++invalid_;
    return false;
  }
  const unsigned int n = segments(s1, s2);
  ob::State* state = si_->allocState();
  bool valid = true;
  for (unsigned int k = 1; k < n && valid; ++k) {
    si_->getStateSpace()->interpolate(s1, s2, static_cast<double>(k) / n, state);
    valid = si_->isValid(state);
  }
  si_->freeState(state);
  if (valid) {
    ++valid_;
  } else {
    ++invalid_;
  }
  return valid;
}

bool FineMotionValidator::checkMotion(const ob::State* s1, const ob::State* s2,
                                      std::pair<ob::State*, double>& last_valid) const {
  const unsigned int n = segments(s1, s2);
  ob::State* state = si_->allocState();
  bool valid = true;
  unsigned int k = 1;
  for (; k <= n; ++k) {
    if (k == n) {
      valid = si_->isValid(s2);
    } else {
      si_->getStateSpace()->interpolate(s1, s2, static_cast<double>(k) / n, state);
      valid = si_->isValid(state);
    }
    if (!valid) break;
  }
  if (!valid) {
    last_valid.second = static_cast<double>(k - 1) / n;
    if (last_valid.first != nullptr) si_->getStateSpace()->interpolate(s1, s2, last_valid.second, last_valid.first);
    ++invalid_;
  } else {
    ++valid_;
  }
  si_->freeState(state);
  return valid;
}

}  // namespace plenix::plan

#endif
