#pragma once

// Runs one test of this test program again in a process of its own, started under another
// argv[0] from another directory: for code that must not find files through either.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace plenix::test_support {

/// The exit status of this program run as `argv0` in `directory` with only the test
/// `test_name` ("Suite.Name"); -1 when it did not exit.
inline int rerun_test(const std::string& test_name, const std::string& argv0, const std::filesystem::path& directory) {
  std::vector<std::string> text{argv0, "--gtest_filter=" + test_name};
  std::vector<char*> argv;
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot run this test program again");
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plenix::test_support
