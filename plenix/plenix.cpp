/*
 * Runs the library's one-time start-up and exposes the paths and export list it fills in.
 * initialize() guards run_startup() with a once flag and a thread-local re-entry flag. Each
 * accessor calls initialize() before reading the shared StartupState.
 */
#include "plenix/plenix.hpp"

#include <dlfcn.h>

#include <iostream>
#include <mutex>

#include "plenix/benchmarks/package.hpp"
#include "plenix/configs/initialize_configs.hpp"
#include "plenix/core/log.hpp"
#include "plenix/plan/plan.hpp"
#include "plenix/startup.hpp"

namespace plenix {
namespace {

struct StartupState {
  std::filesystem::path lib_path;
  std::filesystem::path cfg_path;
  std::vector<std::string> exports;
};

// This is a function-local static, so it is constructed on first use.
StartupState& state() {
  static StartupState instance;
  return instance;
}

std::filesystem::path library_directory() {
  Dl_info info{};
  // Looks up the shared object that holds initialize's own address. If that lookup or
  // canonicalisation fails, it falls back to the working directory.
  if (::dladdr(reinterpret_cast<void*>(&initialize), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec) return path.parent_path();
  }
  return std::filesystem::current_path();
}

void run_startup() {
  logger();  // the single console sink, message text only
  StartupState& s = state();
  s.lib_path = library_directory();
  s.cfg_path = s.lib_path.parent_path() / "configs";
  configs::initialize_configs();
  plan::initialize_package();
  s.exports = load_benchmarks_guarded(
      [] { return benchmarks::load_package(benchmarks::built_components(), std::cout); });
}

thread_local bool t_in_startup = false;

}  // namespace

void initialize() {
  static std::once_flag once;
  // Start-up code that calls an entry point on the same thread returns here. Without this check,
  // the nested call would wait on the once flag that this same thread still has running.
  if (t_in_startup) return;  // entry points called while start-up itself runs
  std::call_once(once, [] {
    t_in_startup = true;
    try {
      run_startup();
    } catch (...) {
      t_in_startup = false;
      throw;
    }
    t_in_startup = false;
  });
}

const std::filesystem::path& LIB_PATH() {
  initialize();
  return state().lib_path;
}

const std::filesystem::path& CFG_PATH() {
  initialize();
  return state().cfg_path;
}

const std::vector<std::string>& exported_packages() {
  initialize();
  return state().exports;
}

}  // namespace plenix
