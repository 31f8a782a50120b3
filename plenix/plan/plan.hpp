#pragma once

// The planner package: its shared types, OMPL's availability and the package start-up.

#include <cstdint>
#include <string>
#include <vector>

#include "plenix/core/ordered_map.hpp"
#include "plenix/platform/rigid/se3.hpp"

namespace plenix::plan {

/// A motion plan: joint mappings in path order.
using Plan = std::vector<JointMap>;
/// Frame name to pose.
using PoseMap = OrderedMap<std::string, platform::rigid::SE3>;

/// True when the sampling planner (OMPLPlanner) is built into the library.
#ifdef PLENIX_WITH_OMPL
inline constexpr bool OMPL_AVAILABLE = true;
#else
inline constexpr bool OMPL_AVAILABLE = false;
#endif

/// OMPL_AVAILABLE, unless a test simulates a build without OMPL.
bool ompl_available();

/// The package start-up, once per process (plenix::initialize() runs it): routes OMPL's
/// own messages to the library's logger at debug level, or, without OMPL, logs the
/// warning "OMPL dependencies not available" and the four installation hints.
void initialize_package();

/// Logs the warning "OMPL dependencies not available" and the four installation hints.
void log_ompl_missing();

/// The installation hints, one line each.
const std::vector<std::string>& ompl_install_hints();

/// Seeds OMPL's random generators so that searches repeat. Takes effect only when called
/// before the first OMPL planner, sampler or path simplifier of the process is built;
/// later, OMPL keeps its sequence (and says so at debug level). Does nothing without OMPL.
void seed_ompl(std::uint32_t seed);

namespace detail {
/// The sampling planner's own probe: without OMPL, its first call logs the missing-library
/// lines (once per process, or once per simulated absence).
void probe_ompl_for_sampling_planner();
}  // namespace detail

namespace testing {

/// While alive, the package behaves as if built without OMPL: ompl_available() is false,
/// and the first OMPLPlanner built in the scope logs the missing-library lines again.
class ScopedOMPLAbsence {
 public:
  ScopedOMPLAbsence();
  ~ScopedOMPLAbsence();
  ScopedOMPLAbsence(const ScopedOMPLAbsence&) = delete;
  ScopedOMPLAbsence& operator=(const ScopedOMPLAbsence&) = delete;
};

}  // namespace testing

}  // namespace plenix::plan
