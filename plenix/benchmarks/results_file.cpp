/*
 * Turns benchmark results into the results-file JSON text and saves it to disk. The to_json
 * overloads walk the nested result maps in their stored order, dispatching the variant entries
 * through std::visit, and results_file_text wraps the output with the run's metadata for
 * write_json. save_results_file resolves symbolic links, then either writes a temporary file and
 * renames it over the target or rewrites the target in place. Each failure becomes an exception
 * that carries the errno and the path the caller gave.
 */
#include "plenix/benchmarks/results_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "plenix/core/errors.hpp"

namespace plenix::benchmarks {
namespace {

// These overloads call one another through variant_to_json, so each must be declared before the
// first body that can reach it.
JsonValue to_json(const GroupResults& group);
JsonValue to_json(const ErrorRecord& record);
JsonValue to_json(const RobotResults& robot);
JsonValue to_json(const SingleRobotResults& results);
JsonValue to_json(const AllRobotResults& results);

JsonValue to_json(const GroupResults& group) {
  JsonValue::Object members;
  for (const auto& [name, result] : group) members.emplace_back(name, to_json(result));
  return JsonValue(std::move(members));
}

JsonValue to_json(const ErrorRecord& record) { return JsonValue(JsonValue::Object{{"error", record.error}}); }

template <typename... Ts>
JsonValue variant_to_json(const std::variant<Ts...>& entry) {
  // Each alternative of the variant picks its own to_json overload: a result map, an ErrorRecord
  // or a TestResult.
  return std::visit([](const auto& v) { return to_json(v); }, entry);
}

JsonValue to_json(const RobotResults& robot) {
  JsonValue::Object members;
  for (const auto& [group, entry] : robot) members.emplace_back(group, variant_to_json(entry));
  return JsonValue(std::move(members));
}

JsonValue to_json(const SingleRobotResults& results) {
  JsonValue::Object members;
  for (const auto& [group, entry] : results) members.emplace_back(group, to_json(entry));
  return JsonValue(std::move(members));
}

JsonValue to_json(const AllRobotResults& results) {
  JsonValue::Object members;
  for (const auto& [robot, entry] : results) members.emplace_back(robot, variant_to_json(entry));
  return JsonValue(std::move(members));
}

// Builds messages of the form "[Errno N] <strerror text>: '<path>'".
std::string path_error(int error, const std::filesystem::path& path) {
  return "[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path.string() + "'";
}

[[noreturn]] void throw_save_error(int error, const std::filesystem::path& path) {
  // ENOTDIR counts as not found because a path component that is not a directory means the parent
  // directory does not exist.
  if (error == ENOENT || error == ENOTDIR) throw FileNotFoundError(path_error(error, path));
  throw RuntimeError(path_error(error, path));
}

// Loops because write may accept fewer bytes than asked and retries on EINTR. On false, errno
// still holds the error of the write that failed.
bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The file a chain of symbolic links ends at (the path itself when it is no link).
std::filesystem::path follow_links(std::filesystem::path path) {
  // After 40 hops the chain is treated as a loop and reported as ELOOP against the last path
  // reached.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    // A path that does not exist, or whose status cannot be read, ends the walk. The caller's stat
    // then decides between creating the file and failing.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) || error) return path;
    const std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return path;
    // A relative link target is resolved against the directory that holds the link, not against
    // the working directory.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw_save_error(ELOOP, path);
}

// The process's file-creation mask, read from /proc without changing it (umask() would
// change it for every thread for a moment); 077 when it cannot be read.
mode_t process_umask() {
  constexpr mode_t kFallback = 077;
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kFallback;
  std::string status;
  char chunk[4096];
  // Reads until end of file, because the line may sit beyond the first chunk.
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    status.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The leading newline means the key only matches at the start of a line.
  const std::string key = "\nUmask:";
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return kFallback;
  mode_t mask = 0;
  std::size_t i = at + key.size(), digits = 0;
  while (i < status.size() && (status[i] == ' ' || status[i] == '\t')) ++i;
  // Parses at most four octal digits. For example, "Umask:\t0022" gives 0*8+0, then 0, then 2,
  // then 2*8+2 = 18, which is octal 022.
  for (; i < status.size() && status[i] >= '0' && status[i] <= '7' && digits < 4; ++i, ++digits) {
    mask = static_cast<mode_t>(mask * 8 + (status[i] - '0'));
  }
  // Anything other than a line end after the digits, such as an 8 or a fifth digit, makes the
  // value unusable and gives the fallback.
  const bool ends = i == status.size() || status[i] == '\n';
  return digits > 0 && ends ? mask : kFallback;
}

// A temporary file beside `target` renamed over it; `mode` of the file it replaces, or the
// usual mode of a new file.
void replace_through_rename(const std::filesystem::path& target, const std::filesystem::path& named,
                            const std::string& text, std::optional<mode_t> mode) {
  const auto directory = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // The temporary sits in the target's own directory, so the rename stays within one file system.
  // Its name is the target's name with a dot prefix and a unique suffix.
  std::string pattern = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp rewrites the X characters in place, which is why the name lives in a writable buffer
  // and not in the std::string.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) throw_save_error(errno, named);
  const std::string temporary(name.data());
  const bool written = write_all(fd, text);
  // errno is saved right away because fchmod and close may overwrite it before the failure is
  // reported.
  const int write_error = errno;
  // A new file gets 0666 minus the umask; with umask 022 that is 0644. mkstemp itself creates the
  // file with 0600.
  if (!mode) mode = 0666 & ~process_umask();
  ::fchmod(fd, *mode);
  if (!written || ::close(fd) != 0) {
    // If the write failed, its error is reported. Otherwise the error comes from close.
    const int error = written ? errno : write_error;
    ::unlink(temporary.c_str());
    throw_save_error(error, named);
  }
  // rename replaces the target in one step, so readers see either the old file or the complete new
  // one.
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw_save_error(error, named);
  }
}

void write_in_place(const std::filesystem::path& target, const std::filesystem::path& named, const std::string& text) {
  // There is no O_CREAT: this path runs only for something that already exists, such as a FIFO, a
  // device or a multiply linked file.
  const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) throw_save_error(errno, named);
  const bool written = write_all(fd, text);
  const int write_error = errno;
  // A close failure is reported only when the write succeeded; otherwise the earlier write error
  // takes precedence.
  if (::close(fd) != 0 && written) throw_save_error(errno, named);
  if (!written) throw_save_error(write_error, named);
}

}  // namespace

std::string iso_timestamp(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  // floor, not a truncating cast, keeps the fraction non-negative for times before the epoch.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count();
  const std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  std::string text = buf;
  // Whole seconds get no fraction. Five microseconds print as ".000005".
  if (micros != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
    text += buf;
  }
  return text;
}

JsonValue to_json(const TestResult& result) {
  JsonValue::Array times, successes;
  for (double t : result.times) times.emplace_back(t);
  for (bool s : result.successes) successes.emplace_back(s);
  return JsonValue(JsonValue::Object{
      {"times", std::move(times)}, {"successes", std::move(successes)}, {"iterations", result.iterations}});
}

JsonValue to_json(const RunnerResults& results) { return variant_to_json(results); }

std::string results_file_text(const ResultsDocument& document) {
  // A missing duration is stored as an integer, not the double 0.0, so it is not given
  // json_number's decimal form.
  JsonValue duration = document.total_duration ? JsonValue(*document.total_duration) : JsonValue(0);
  JsonValue::Object members{{"timestamp", document.timestamp},
                            {"robot_type", document.robot_type},
                            {"iterations", document.iterations},
                            {"total_duration", std::move(duration)},
                            {"results", to_json(document.results)}};
  return write_json(JsonValue(std::move(members)));
}

void save_results_file(const std::filesystem::path& path, const std::string& text) {
  // Links are resolved first, so the rename replaces the file the link points to and leaves the
  // link itself in place.
  const std::filesystem::path target = follow_links(path);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    // Only a missing target leads to creating a new file. Any other stat failure stops before
    // anything is written.
    if (errno != ENOENT) throw_save_error(errno, path);
    replace_through_rename(target, path, text, std::nullopt);
    return;
  }
  // The check for write bits matters for root, whose access() call succeeds even on a file with
  // mode 0444.
  const bool writable = ::access(target.c_str(), W_OK) == 0 && (existing.st_mode & 0222) != 0;
  // An unwritable regular file fails here, before any temporary file is created, so the original
  // stays as it was.
  if (S_ISREG(existing.st_mode) && !writable) throw_save_error(EACCES, path);
  // Renaming over a file with several hard links would detach this name from the others, so only
  // single-link regular files take this route. Bits 07777 keep the setuid, setgid and sticky
  // flags.
  if (S_ISREG(existing.st_mode) && existing.st_nlink == 1) {
    replace_through_rename(target, path, text, existing.st_mode & 07777);
    return;
  }
  write_in_place(target, path, text);
}

}  // namespace plenix::benchmarks
