#include "plenix/plan/fine_motion_validator.hpp"

#ifdef PLENIX_WITH_OMPL

#include <algorithm>
#include <cmath>
#include <limits>

namespace plenix::plan {
namespace ob = ompl::base;

FineMotionValidator::FineMotionValidator(ob::SpaceInformation* si, double max_step)
    : ob::MotionValidator(si), max_step_(max_step), space_(si->getStateSpace()), scratch_(space_->allocState()) {}

FineMotionValidator::~FineMotionValidator() { space_->freeState(scratch_); }

unsigned int FineMotionValidator::segments(const ob::State* s1, const ob::State* s2) const {
  const double parts = std::ceil(si_->distance(s1, s2) / max_step_);
  // A distance that is not a number gives one part: its end state is tested and fails.
  if (!(parts >= 1.0)) return 1u;
  return static_cast<unsigned int>(std::min(parts, static_cast<double>(std::numeric_limits<unsigned int>::max())));
}

bool FineMotionValidator::valid_at(const ob::State* s1, const ob::State* s2, unsigned int k, unsigned int n) const {
  space_->interpolate(s1, s2, static_cast<double>(k) / n, scratch_);
  return si_->isValid(scratch_);
}

bool FineMotionValidator::checkMotion(const ob::State* s1, const ob::State* s2) const {
  // The end state first: a rejected end is the common case and needs one test.
  bool valid = si_->isValid(s2);
  const unsigned int n = valid ? segments(s1, s2) : 1u;
  if (valid && n > 1) {
    // Inner states k = 1 .. n-1, coarse to fine: first the multiples of the largest power
    // of two p below n, then the odd multiples of p/2, p/4, ..., 1. Each k comes once.
    unsigned int p = 1;
    while (p <= (n - 1) / 2) p *= 2;
    for (unsigned int k = p; valid && k < n; k += p) valid = valid_at(s1, s2, k, n);
    for (unsigned int stride = p / 2; valid && stride >= 1; stride /= 2) {
      for (unsigned int k = stride; valid && k < n; k += 2 * stride) valid = valid_at(s1, s2, k, n);
    }
  }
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
  bool valid = true;
  unsigned int k = 1;
  for (; k <= n; ++k) {
    valid = k == n ? si_->isValid(s2) : valid_at(s1, s2, k, n);
    if (!valid) break;
  }
  if (!valid) {
    last_valid.second = static_cast<double>(k - 1) / n;
    if (last_valid.first != nullptr) space_->interpolate(s1, s2, last_valid.second, last_valid.first);
    ++invalid_;
  } else {
    ++valid_;
  }
  return valid;
}

}  // namespace plenix::plan

#endif
