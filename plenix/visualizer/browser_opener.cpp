/*
 * Decides whether the viewer may open a browser, and opens one. can_show_gui compares the
 * console's owner with the real user id, and browser_disabled_by_environment reads an opt-out
 * variable. open_in_browser runs the opener directly through posix_spawnp rather than through a
 * shell.
 */
#include "plenix/visualizer/browser_opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "plenix/visualizer/visualizer.hpp"

extern char** environ;

namespace plenix::visualizer {

bool can_show_gui() {
  struct stat info {};
  if (::stat("/dev/console", &info) != 0) return false;
  return info.st_uid == ::getuid();
}

bool browser_disabled_by_environment() {
  const char* value = std::getenv(NO_BROWSER_ENV);
  // Unset, empty or "0" keep the browser enabled; any other text, even "false", disables it.
  return value != nullptr && std::string(value) != "" && std::string(value) != "0";
}

void open_in_browser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return;
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // A new session detaches the opener from the viewer's terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::string program = "xdg-open";
  std::string argument = url;
  // argv takes non-const pointers, hence the local copies, and it must end with a null pointer.
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int status = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return;
  // Reap the opener whenever it ends; the viewer never waits for it.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace plenix::visualizer
