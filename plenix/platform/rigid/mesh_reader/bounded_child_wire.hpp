#pragma once

// Internal: how run_program (../bounded_child.hpp) and the program it starts
// (bounded_child_main.hpp) talk to each other: the command line and the answer's frame.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plenix::platform::rigid::detail::wire {

/// The started program's command line: its path, the memory limit in bytes, the time limit
/// in seconds, then the arguments of its work.
inline constexpr int kMemoryArgument = 1;
inline constexpr int kSecondsArgument = 2;
inline constexpr int kFirstWorkArgument = 3;

/// The descriptor the started program writes its answer to.
inline constexpr int kAnswerFd = 3;

/// An answer: one kind byte, the payload's size (std::uint64_t, native byte order), the payload.
inline constexpr char kValue = 'V';       ///< what the work returned
inline constexpr char kError = 'E';       ///< the text of the work's exception
inline constexpr char kBadLimits = 'L';   ///< why the limits cannot be applied
inline constexpr std::size_t kHeader = 1 + sizeof(std::uint64_t);

/// The number the whole of `text` spells; empty when it spells none.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The header of an answer of `kind` with `size` bytes of payload.
std::string header(char kind, std::uint64_t size);

/// The payload size an answer's header announces; empty when `data` holds no whole header.
std::optional<std::uint64_t> announced_size(const std::string& data);

/// The process's address-space size in bytes, read from /proc without allocating; 0 when
/// unknown.
std::size_t address_space_size();

/// The address-space limit of a process that uses `current` bytes and may add
/// `memory_bytes`; empty when the sum does not fit a finite resource limit.
std::optional<std::uint64_t> address_space_limit(std::size_t current, std::size_t memory_bytes);

/// Why `memory_bytes` cannot be added to `current`.
std::string memory_overflow_text(std::size_t current, std::size_t memory_bytes);

/// Shortest text that reads back as `seconds` ("1", "0.5", "1e-07", "nan").
std::string seconds_text(double seconds);

/// Why `seconds` is no time limit (not finite, or not above 0); empty when it is one.
std::optional<std::string> seconds_refusal(double seconds);

}  // namespace plenix::platform::rigid::detail::wire
