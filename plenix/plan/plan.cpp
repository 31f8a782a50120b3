/*
 * Keeps the package's process-wide OMPL state: whether OMPL counts as available, the one-time
 * start-up that routes OMPL's console output to the library logger, seeding of OMPL's random
 * numbers, and the once-only missing-library log. Two atomic flags carry this state. A test scope
 * sets the simulated absence and resets the probe flag on entry and on exit, so the
 * missing-library lines can be logged again.
 */
#include "plenix/plan/plan.hpp"

#include <atomic>
#include <mutex>

#include "plenix/core/log.hpp"
#include "plenix/plenix.hpp"

#ifdef PLENIX_WITH_OMPL
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>
#endif

namespace plenix::plan {
namespace {

std::atomic<bool> g_simulated_absence{false};
std::atomic<bool> g_sampling_probe_done{false};

#ifdef PLENIX_WITH_OMPL
// Every OMPL message, whatever its level, goes to the library's logger at debug level.
class LoggerOutputHandler final : public ompl::msg::OutputHandler {
 public:
  void log(const std::string& text, ompl::msg::LogLevel /*level*/, const char* /*filename*/, int /*line*/) override {
    // Escaped so that text inside OMPL's messages is not read as markup by the logger.
    log_debug(markup_escape(text));
  }
};

void route_ompl_output() {
  // Static so that the handler outlives every OMPL message, since OMPL is given only its address.
  static LoggerOutputHandler handler;
  ompl::msg::useOutputHandler(&handler);
  // Lets every OMPL message through; filtering is left to the library logger at debug level.
  ompl::msg::setLogLevel(ompl::msg::LOG_DEBUG);
}
#endif

}  // namespace

bool ompl_available() { return OMPL_AVAILABLE && !g_simulated_absence.load(); }

const std::vector<std::string>& ompl_install_hints() {
  static const std::vector<std::string> hints{
      "On Debian or Ubuntu, install OMPL and rebuild with -DPLENIX_WITH_OMPL=ON:",
      "  sudo apt-get install libompl-dev libboost-filesystem-dev libboost-system-dev",
      "Elsewhere, build OMPL 1.5 or later from its release sources:",
      "  https://github.com/ompl/ompl/releases",
  };
  return hints;
}

void log_ompl_missing() {
  log_warning("OMPL dependencies not available");
  for (const std::string& hint : ompl_install_hints()) log_info(hint);
}

void initialize_package() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef PLENIX_WITH_OMPL
    route_ompl_output();
#endif
    if (!ompl_available()) log_ompl_missing();
  });
}

void seed_ompl(std::uint32_t seed) {
  initialize();
#ifdef PLENIX_WITH_OMPL
  ompl::RNG::setSeed(seed);
#else
  (void)seed;
#endif
}

namespace detail {
void probe_ompl_for_sampling_planner() {
  if (ompl_available()) return;
  // exchange lets only the first caller after a reset log the lines, even across threads.
  if (!g_sampling_probe_done.exchange(true)) log_ompl_missing();
}
}  // namespace detail

namespace testing {
ScopedOMPLAbsence::ScopedOMPLAbsence() {
  g_simulated_absence = true;
  g_sampling_probe_done = false;
}
ScopedOMPLAbsence::~ScopedOMPLAbsence() {
  g_simulated_absence = false;
  g_sampling_probe_done = false;
}
}  // namespace testing

}  // namespace plenix::plan
