// Reads a mesh with the engine of a program or library around changes to that binary's
// file, such as a package upgrade makes while it runs:
//   replaced_binary_probe MESH FILE program|library STEP...
// FILE is this program's own file ("program") or a copy of the probe library to load
// ("library"). Steps, in turn: "read" prints what the engine finds (replaced_binary_read.cpp),
// "replace" renames FILE.new over FILE, "delete" deletes FILE, "exhaust" leaves no free
// file descriptor and "release" gives them back.

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" void plenix_replaced_binary_read(const char* mesh, std::string* report);

namespace {

using Read = void (*)(const char*, std::string*);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "replaced_binary_probe: %s\n", why.c_str());
  std::exit(2);
}

// Leaves no free file descriptor while it lives: takes them all under a low limit, so that
// takes few.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    if (::getrlimit(RLIMIT_NOFILE, &given_) != 0) fail("cannot get the descriptor limit");
    rlimit low = given_;
    low.rlim_cur = std::min<rlim_t>(given_.rlim_cur, 64);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) fail("cannot lower the descriptor limit");
    for (int fd = ::dup(STDERR_FILENO); fd >= 0; fd = ::dup(STDERR_FILENO)) taken_.push_back(fd);
    if (errno != EMFILE) fail(std::string("dup: ") + std::strerror(errno));
  }
  ~NoFreeDescriptor() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &given_);
  }
  NoFreeDescriptor(const NoFreeDescriptor&) = delete;
  NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;

 private:
  rlimit given_{};
  std::vector<int> taken_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fail("usage: replaced_binary_probe MESH FILE program|library STEP...");
  const std::string mesh = argv[1], file = argv[2], binary = argv[3];
  ::unsetenv("PLENIX_DATA_DIR");  // the data installed beside the binary is looked up
  Read read = &plenix_replaced_binary_read;
  if (binary == "library") {
    void* const library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) fail(::dlerror());
    read = reinterpret_cast<Read>(::dlsym(library, "plenix_replaced_binary_read"));
    if (read == nullptr) fail(::dlerror());
  } else if (binary != "program") {
    fail("not program or library: " + binary);
  }
  std::optional<NoFreeDescriptor> exhausted;
  for (int i = 4; i < argc; ++i) {
    const std::string step = argv[i];
    if (step == "read") {
      std::string report;
      read(mesh.c_str(), &report);
      std::fputs(report.c_str(), stdout);
    } else if (step == "replace") {
      if (std::rename((file + ".new").c_str(), file.c_str()) != 0) fail("rename: " + std::string(std::strerror(errno)));
    } else if (step == "delete") {
      if (::unlink(file.c_str()) != 0) fail("unlink: " + std::string(std::strerror(errno)));
    } else if (step == "exhaust") {
      exhausted.emplace();
    } else if (step == "release") {
      exhausted.reset();
    } else {
      fail("unknown step " + step);
    }
  }
  return 0;
}
