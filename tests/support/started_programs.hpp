#pragma once

// What the processes that run_program starts turn out to be: the command name the kernel
// keeps for each (the file name of the program it runs, at most 15 bytes), so a test can
// tell a program started fresh from a copy of the caller.

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plenix/platform/rigid/bounded_child.hpp"

namespace plenix::test_support {

/// The kernel's command name of `pid`, and whether it has ended; empty when it is gone.
inline std::pair<std::string, bool> command_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return {"", true};
  const char state = stat[close + 2];
  return {stat.substr(open + 1, close - open - 1), state == 'Z' || state == 'X'};
}

/// The command name of the process behind `pidfd` once it runs a program other than this
/// one, or once it has ended (a copy of this program keeps this program's name); empty
/// when it was reaped already.
inline std::string started_command(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  long pid = -1;
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Pid:", 0) == 0) pid = std::stol(line.substr(4));
  }
  if (pid <= 0) return {};
  const std::string self = command_of(::getpid()).first;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto [command, ended] = command_of(pid);
    if (command != self || ended || std::chrono::steady_clock::now() > give_up) return command;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

/// While it lives, the command name of every process run_program starts.
class StartedCommands {
 public:
  StartedCommands() {
    const std::lock_guard lock(mutex());
    list().clear();
    platform::rigid::detail::set_child_started_hook(&record);
  }
  ~StartedCommands() { platform::rigid::detail::set_child_started_hook(nullptr); }
  StartedCommands(const StartedCommands&) = delete;
  StartedCommands& operator=(const StartedCommands&) = delete;

  std::vector<std::string> commands() const {
    const std::lock_guard lock(mutex());
    return list();
  }

 private:
  static void record(int pidfd) {
    std::string command = started_command(pidfd);
    const std::lock_guard lock(mutex());
    list().push_back(std::move(command));
  }
  static std::mutex& mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::vector<std::string>& list() {
    static std::vector<std::string> instance;
    return instance;
  }
};

}  // namespace plenix::test_support
