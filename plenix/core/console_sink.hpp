#pragma once

#include <cstdio>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace plenix {

/// True when `stream` is a terminal and NO_COLOR is unset or empty.
bool ansi_styles_wanted(std::FILE* stream);

/// Console sink that renders markup as ANSI styles on a terminal (unless NO_COLOR is set to
/// a non-empty value) and strips it otherwise.
/// Writes one line per record to `stream`; never throws.
class MarkupConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit MarkupConsoleSink(std::FILE* stream = stdout);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  std::FILE* stream_;
  bool ansi_;
};

}  // namespace plenix
