/*
 * Writes the benchmark tool's console lines to one stream, passing markup through render_markup
 * with or without ANSI styles, and flushes each line with std::endl.
 */
#include "plenix/benchmarks/markup_console.hpp"

#include <unistd.h>

#include <cstdlib>

#include "plenix/core/markup.hpp"

namespace plenix::benchmarks {

bool MarkupConsole::stdout_wants_ansi() { return ::isatty(STDOUT_FILENO) != 0 && std::getenv("NO_COLOR") == nullptr; }

void MarkupConsole::print(std::string_view markup) { out_ << render_markup(markup, ansi_) << std::endl; }

void MarkupConsole::print_plain(std::string_view text) { out_ << text << std::endl; }

}  // namespace plenix::benchmarks
