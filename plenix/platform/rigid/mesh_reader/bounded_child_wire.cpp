/*
 * Builds and reads the answer frame between the started program and its parent, and works out the
 * child's limits without allocating where that matters. header and announced_size write and read
 * the payload size after the kind byte. The address space helpers and seconds_refusal give
 * apply_limits its values and its reasons for refusal.
 */
#include "plenix/platform/rigid/mesh_reader/bounded_child_wire.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace plenix::platform::rigid::detail::wire {

std::string header(char kind, std::uint64_t size) {
  // The whole header is filled with the kind byte, then bytes 1 to 8 are overwritten with the
  // size.
  std::string text(kHeader, kind);
  std::memcpy(text.data() + 1, &size, sizeof size);
  return text;
}

std::optional<std::uint64_t> announced_size(const std::string& data) {
  if (data.size() < kHeader) return std::nullopt;
  std::uint64_t size = 0;
  // The size is read from bytes 1 to 8 whatever the kind byte holds.
  std::memcpy(&size, data.data() + 1, sizeof size);
  return size;
}

// A fixed stack buffer keeps this read from allocating. It returns 0 when open or read fails.
std::size_t address_space_size() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  std::size_t pages = 0;
  // Only the leading digits count, up to the space before the next field. That first field is in
  // pages, so it is multiplied by the page size.
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::optional<std::uint64_t> address_space_limit(std::size_t current, std::size_t memory_bytes) {
  // RLIM_INFINITY is the largest value: a finite limit stays below it.
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(RLIM_INFINITY) - 1;
  static_assert(std::numeric_limits<std::size_t>::max() <= std::numeric_limits<std::uint64_t>::max());
  // The test is written as a subtraction so that current + memory_bytes is never computed when it
  // would overflow.
  if (current > largest || memory_bytes > largest - current) return std::nullopt;
  return static_cast<std::uint64_t>(current) + memory_bytes;
}

std::string memory_overflow_text(std::size_t current, std::size_t memory_bytes) {
  return "the memory limit of " + std::to_string(memory_bytes) + " bytes overflows when added to the process's use of " +
         std::to_string(current) + " bytes";
}

std::string seconds_text(double seconds) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
  return std::string(text, end);
}

std::optional<std::string> seconds_refusal(double seconds) {
  // A NaN fails the comparison, so it is refused too.
  if (seconds > 0.0 && std::isfinite(seconds)) return std::nullopt;
  return "the time limit must be a finite number of seconds above 0, not " + seconds_text(seconds);
}

}  // namespace plenix::platform::rigid::detail::wire
