/*
 * An spdlog sink that formats each record with the sink's formatter, passes the text through
 * render_markup with ANSI styling on or off, and writes it to a stdio stream. Whether styling is
 * on is decided once, in the constructor, from NO_COLOR and whether the stream is a terminal.
 */
#include "plenix/core/console_sink.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plenix/core/markup.hpp"

namespace plenix {

bool ansi_styles_wanted(std::FILE* stream) {
  const char* no_color = std::getenv("NO_COLOR");
  // Any non-empty NO_COLOR turns styles off, and so does a stream that is not a terminal, such as
  // output piped to a file.
  return (no_color == nullptr || *no_color == '\0') && ::isatty(::fileno(stream)) != 0;
}

MarkupConsoleSink::MarkupConsoleSink(std::FILE* stream) : stream_(stream), ansi_(ansi_styles_wanted(stream)) {}

void MarkupConsoleSink::sink_it_(const spdlog::details::log_msg& msg) {
  // spdlog's base_sink holds its mutex around this call, so lines from different threads are not
  // interleaved.
  try {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line = render_markup(std::string_view(formatted.data(), formatted.size()), ansi_);
    std::fwrite(line.data(), 1, line.size(), stream_);
  } catch (...) {
    // A log line must never take the caller down.
  }
}

void MarkupConsoleSink::flush_() { std::fflush(stream_); }

}  // namespace plenix
