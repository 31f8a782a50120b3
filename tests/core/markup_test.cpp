/*
 * Exercises render_markup with and without ANSI output, and markup_escape. Known style tags are
 * dropped or turned into escape codes. Unknown, stray, unclosed or empty brackets pass through as
 * text, and a backslash makes a bracket literal.
 */
#include "plenix/core/markup.hpp"

#include <gtest/gtest.h>

namespace plenix {
namespace {

TEST(Markup, StripsKnownTagsWithoutTerminal) {
  const std::pair<const char*, const char*> cases[] = {
      {"[bold]Done[/bold]", "Done"},
      {"[bold red]Error:[/] failed", "Error: failed"},
      {"[green]a[/green] [yellow]b[/]", "a b"},
      {"plain [1, 2] list", "plain [1, 2] list"},
      {"[unknown]x[/unknown]", "[unknown]x[/unknown]"},
      {"[/]stray close", "[/]stray close"},
      {"unclosed [bold", "unclosed [bold"},
      {"[]", "[]"},
      {"\\[bold] literal", "[bold] literal"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_markup(in, false), out) << in;
}

TEST(Markup, RendersAnsiOnTerminal) {
  // On a terminal each style starts with a reset followed by its code, and a closing tag or the
  // end of the text adds a final reset, as the unclosed [red] case shows.
  EXPECT_EQ(render_markup("[bold]x[/]", true), "\x1b[0m\x1b[1mx\x1b[0m");
  EXPECT_EQ(render_markup("[red]x", true), "\x1b[0m\x1b[31mx\x1b[0m");
}

TEST(Markup, EscapedCallerTextIsShownLiterally) {
  for (const char* caller : {"[red]joint", "a\\[b]", "trailing\\", "[/]"}) {
    // Escaping caller text and then wrapping it in markup must give the text back unchanged, even
    // with a trailing backslash.
    EXPECT_EQ(render_markup("[bold]" + markup_escape(caller) + "[/]", false), caller) << caller;
  }
}

}  // namespace
}  // namespace plenix
