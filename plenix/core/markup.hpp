#pragma once

#include <string>
#include <string_view>

namespace plenix {

/// Renders console markup ("[bold red]text[/]", "[/bold]", "\\[" and "\\\\" for a literal bracket and backslash):
/// as ANSI styles when `ansi` is true, otherwise with the tags removed.
/// Brackets that do not form a known tag are kept as text; rendering never throws.
std::string render_markup(std::string_view text, bool ansi);

/// Escapes text so that render_markup shows it literally.
std::string markup_escape(std::string_view text);

}  // namespace plenix
