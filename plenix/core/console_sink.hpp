#pragma once

#include <cstdio>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace plenix {

/// Console sink that renders markup as ANSI styles on a terminal and strips it otherwise.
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
