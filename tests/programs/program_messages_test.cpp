// Every program as a user starts it: what it prints and how it exits for --help, usage
// errors and the set-up mistakes a user makes (data directory, busy port, a directory as
// a file).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/scratch_directory.hpp"

// environ is the POSIX array of "NAME=value" texts for this process; run copies it so each program
// inherits everything the case does not override.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Outcome is what one run of a program produced; the test loop compares it with a Case.
struct Outcome {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string output;  // standard output and standard error, interleaved
};

// Runs `program` with `args` and the environment changed by `env` (a null value unsets),
// standard input closed; gives up after 120 s.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env) {
  // The log lives in a scratch directory made for this call, and the child opens it with O_TRUNC,
  // so it holds only this run's output.
  const plenix::test_support::ScratchDirectory scratch("plenix_program");
  const fs::path log = scratch / "output.log";
  std::vector<std::string> environment;
  // Keeps each inherited entry whose name is not a key of env; the name is the text before the
  // first '=', so "A=b=c" is matched as "A", and an entry without '=' is matched on its whole
  // text.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (env.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
  }
  // Overridden names with a value are appended; names mapped to nullopt were dropped above and are
  // not added back, which is how a null value unsets. For example {"PLENIX_DATA_DIR",
  // "/nonexistent"} replaces any inherited value.
  for (const auto& [name, value] : env)
    if (value) environment.push_back(name + "=" + *value);
  // execve takes null-terminated arrays of char*; these point into the strings of environment and
  // argv_text, so those vectors must stay unchanged until execve runs.
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  // argv[0] is the program path itself, followed by the case's arguments.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);

  // The child sends standard output and standard error to the same file before execve, so the two
  // streams land interleaved in the order the program wrote them.
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // A failed open or execve exits with 127, a status no case expects, so such a failure shows up
    // in the status check.
    if (out < 0 || in < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  Outcome outcome;
  int wait_status = 0;
  // Polls with WNOHANG every 20 ms instead of blocking, so a program that hangs is killed after
  // 120 s instead of stalling the whole test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (::waitpid(child, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &wait_status, 0);
      // Marks the timeout so the check below leaves the status at -1.
      wait_status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Only a normal exit yields a status; a child ended by a signal or killed on timeout keeps -1.
  if (wait_status != -1 && WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  // The log is read only after the child has ended, so it holds all the program wrote.
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  outcome.output = text.str();
  return outcome;
}

// A port on 127.0.0.1 that this process listens on for as long as it lives.
class BusyPort {
 public:
  // Binding to port 0 lets the kernel pick a free port, and getsockname reads the chosen number
  // back. The socket keeps listening, so a server binding the same address fails with "Address
  // already in use". On any failure port_ stays 0, which the test's ASSERT_GT rejects.
  BusyPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 1) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket frees the port; fd_ is -1 only when socket() failed.
  ~BusyPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// One invocation of a program, with the exit status and texts its output must and must not hold;
// `what` labels every failure message.
struct Case {
  std::string what;
  std::string program;
  std::vector<std::string> args;
  // Entries override the inherited environment as run describes; an empty map runs the program
  // with the environment unchanged.
  std::map<std::string, std::optional<std::string>> env;
  int status;
  std::vector<std::string> shown;      // texts the output holds
  std::vector<std::string> not_shown;  // texts it must not hold
};

TEST(ProgramMessages, HelpUsageErrorsAndSetupMistakes) {
  // The busy port lives for the whole test, so the busy-port case finds it taken.
  const BusyPort busy;
  ASSERT_GT(busy.port(), 0);
  // PLENIX_SOURCE_DIR and the *_PROGRAM names are macros holding paths of the source tree and of
  // the built programs.
  const std::string source = PLENIX_SOURCE_DIR;
  const std::string urdf = source + "/data/robots/humanoid/orun_1/orun_1/orun_1_collision_spheres.urdf";
  // Port 0 means any free port, as the busy-port message below states, so viewer cases neither
  // clash with each other nor hit the busy port.
  const std::map<std::string, std::optional<std::string>> quiet{{"PLENIX_NO_BROWSER", "1"},
                                                                 {"PLENIX_VIEWER_PORT", "0"}};
  // Expected statuses: 0 for --help, 2 for bad arguments (a directory given as --urdf-path
  // included), and 1 for a missing file, a busy port or a bad PLENIX_DATA_DIR.
  std::vector<Case> cases{
      {"viewer help shows each switch's default", PLENIX_VIEWER_PROGRAM, {"--help"}, quiet, 0,
       {"Path to the URDF file.", "--load-meshes,--no-load-meshes [default: on]",
        "--load-collision-meshes,--no-load-collision-meshes [default: off]", "--dark-theme,--no-dark-theme [default: on]"},
       {"{false}", "OPEN THE FOLLOWING LINK"}},
      {"viewer without a URDF path", PLENIX_VIEWER_PROGRAM, {}, quiet, 2, {"--urdf-path is required"}, {}},
      {"viewer with an unknown option", PLENIX_VIEWER_PROGRAM, {"--urdf-path", urdf, "--fast"}, quiet, 2,
       {"The following argument was not expected: --fast"}, {"OPEN THE FOLLOWING LINK"}},
      {"viewer given a directory", PLENIX_VIEWER_PROGRAM, {"--urdf-path", source}, quiet, 2,
       {"--urdf-path: '" + source + "' is a directory, not a URDF file"}, {"OPEN THE FOLLOWING LINK", "File not found"}},
      {"viewer given a missing file", PLENIX_VIEWER_PROGRAM, {"--urdf-path", "/nonexistent/robot.urdf"}, quiet, 1,
       {"File not found: /nonexistent/robot.urdf"}, {}},
      {"viewer on a busy port", PLENIX_VIEWER_PROGRAM, {"--urdf-path", urdf},
       {{"PLENIX_NO_BROWSER", "1"}, {"PLENIX_VIEWER_PORT", std::to_string(busy.port())}}, 1,
       {"Could not start the scene server on 127.0.0.1:" + std::to_string(busy.port()) +
        ": Address already in use. Set PLENIX_VIEWER_PORT to a free port, or to 0 for any free port."},
       {"OPEN THE FOLLOWING LINK"}},
      {"closed-loop demo help", PLENIX_CLOSED_LOOP_DEMO_PROGRAM, {"--help"}, {}, 0,
       {"closed-loop IK solver", "Usage: plenix-closed-loop-demo"}, {"error ="}},
      {"closed-loop demo with an argument", PLENIX_CLOSED_LOOP_DEMO_PROGRAM, {"orun_1"}, {}, 2,
       {"The following argument was not expected: orun_1"}, {"error ="}},
      {"data directory that does not exist", PLENIX_CLOSED_LOOP_DEMO_PROGRAM, {}, {{"PLENIX_DATA_DIR", "/nonexistent"}},
       1,
       {"The robot data directory '/nonexistent' named by PLENIX_DATA_DIR does not exist; set PLENIX_DATA_DIR to a "
        "directory that holds robots/, or unset it to use the data installed with plenix"},
       {"No entry"}},
      {"data directory without robots/", PLENIX_CLOSED_LOOP_DEMO_PROGRAM, {}, {{"PLENIX_DATA_DIR", source + "/web"}},
       1, {"'" + source + "/web' named by PLENIX_DATA_DIR holds no robots/ directory"}, {"No entry"}},
      {"generator help", PLENIX_ROBOT_GEN_PROGRAM, {"--help"}, {}, 0, {"Usage: plenix-robot-gen [OPTIONS] data_dir"}, {}},
      {"generator without its data directory", PLENIX_ROBOT_GEN_PROGRAM, {}, {}, 2, {"data_dir is required"}, {}},
      {"generator check with every file current", PLENIX_ROBOT_GEN_PROGRAM, {source + "/data", "--check"}, {}, 0,
       {"are up to date"}, {"out of date"}},
  };
#ifdef PLENIX_BENCHMARK_PROGRAM
  // The benchmark cases are added only when PLENIX_BENCHMARK_PROGRAM is defined.
  cases.push_back({"benchmark help", PLENIX_BENCHMARK_PROGRAM, {"--help"}, {}, 0,
                   {"Run plenix performance benchmarks", "--iterations"}, {"Benchmark results saved"}});
  cases.push_back({"benchmark with an unknown robot type", PLENIX_BENCHMARK_PROGRAM, {"--robot-type", "orun_9"}, {}, 2,
                   {"--robot-type"}, {"Benchmark results saved"}});
  cases.push_back({"benchmark example help", PLENIX_BENCHMARK_EXAMPLE_PROGRAM, {"--help"}, {}, 0,
                   {"Usage: plenix-benchmark-example", "example_benchmark_results.json"}, {"Running basic benchmarks"}});
  // The expected text shows that both tokens, 1 and --iterations, are reported as unexpected.
  cases.push_back({"benchmark example with an option", PLENIX_BENCHMARK_EXAMPLE_PROGRAM, {"--iterations", "1"}, {}, 2,
                   {"not expected: 1 --iterations"}, {"Running basic benchmarks"}});
#endif
  // EXPECT rather than ASSERT, so one failing case still lets the others run; each failure carries
  // the case's label and the program's full output.
  for (const Case& c : cases) {
    const Outcome outcome = run(c.program, c.args, c.env);
    EXPECT_EQ(outcome.status, c.status) << c.what << "\n" << outcome.output;
    for (const std::string& text : c.shown)
      EXPECT_NE(outcome.output.find(text), std::string::npos) << c.what << ": no \"" << text << "\" in\n" << outcome.output;
    for (const std::string& text : c.not_shown)
      EXPECT_EQ(outcome.output.find(text), std::string::npos) << c.what << ": \"" << text << "\" in\n" << outcome.output;
  }
}

}  // namespace
