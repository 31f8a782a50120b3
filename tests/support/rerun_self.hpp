#pragma once

// Runs a program to its end; and one test of this test program again in a process of its
// own, started under another argv[0] from another directory: for code that must not find
// files through either.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace plenix::test_support {

/// File actions for posix_spawn, destroyed when dropped.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

/// Runs `program` with `arguments` (argv[0] first) and this environment under `actions`,
/// and waits for it to end: its wait status. std::runtime_error when it cannot start.
inline int run_to_end(const std::string& program, std::vector<std::string> arguments, SpawnActions& actions) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);
  }
  return status;
}

/// The exit status of this program run as `argv0` in `directory` with only the test
/// `test_name` ("Suite.Name"); -1 when it did not exit.
inline int rerun_test(const std::string& test_name, const std::string& argv0, const std::filesystem::path& directory) {
  SpawnActions actions;
  ::posix_spawn_file_actions_addchdir_np(actions.get(), directory.c_str());
  const int status = run_to_end("/proc/self/exe", {argv0, "--gtest_filter=" + test_name}, actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plenix::test_support
