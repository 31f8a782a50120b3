/*
 * Renders a small bracket markup into ANSI escape sequences or into plain text, and escapes text
 * so it renders literally. render_markup scans the input once and handles backslash escapes first.
 * It then tries each bracketed body as a closing tag or as a space-separated list of known style
 * words; recognised tags push onto or pop from a stack of open styles. After every tag change the
 * whole state is re-emitted as a reset followed by each open style's codes, so closing a tag in
 * the middle of the stack needs no further bookkeeping.
 */
#include "plenix/core/markup.hpp"

#include <array>
#include <optional>
#include <sstream>
#include <vector>

namespace plenix {
namespace {

struct StyleCode {
  std::string_view name;
  std::string_view code;
};

// Style names mapped to SGR parameter strings, searched linearly by style_code.
constexpr std::array<StyleCode, 22> kStyles{{
    {"bold", "1"},          {"dim", "2"},           {"italic", "3"},        {"underline", "4"},
    {"blink", "5"},         {"reverse", "7"},       {"strike", "9"},        {"black", "30"},
    {"red", "31"},          {"green", "32"},        {"yellow", "33"},       {"blue", "34"},
    {"magenta", "35"},      {"cyan", "36"},         {"white", "37"},        {"bright_black", "90"},
    {"bright_red", "91"},   {"bright_green", "92"}, {"bright_yellow", "93"}, {"bright_blue", "94"},
    {"bright_magenta", "95"}, {"bright_cyan", "96"},
}};

std::optional<std::string_view> style_code(std::string_view word) {
  for (const auto& style : kStyles)
    if (style.name == word) return style.code;
  return std::nullopt;
}

struct OpenTag {
  std::string style;  // as written, e.g. "bold red"
  std::string codes;  // e.g. "1;31"
};

/// Parses "bold red" into ANSI codes; nullopt when a word is not a style.
std::optional<std::string> style_codes(std::string_view style) {
  // Splitting on whitespace means "bold  red" parses the same as "bold red", giving "1;31". An
  // empty or all-space body yields nullopt.
  std::istringstream words{std::string(style)};
  std::string word, codes;
  bool any = false;
  while (words >> word) {
    auto code = style_code(word);
    if (!code) return std::nullopt;
    if (!codes.empty()) codes += ';';
    codes += *code;
    any = true;
  }
  if (!any) return std::nullopt;
  return codes;
}

std::string ansi_state(const std::vector<OpenTag>& stack) {
  // Starts with a reset so that styles closed since the last tag disappear. For example, a stack
  // of "1;31" then "4" emits a reset, then ESC[1;31m, then ESC[4m.
  std::string out = "\x1b[0m";
  for (const auto& tag : stack) out += "\x1b[" + tag.codes + "m";
  return out;
}

/// Applies a closing tag "[/]" or "[/style]"; false when nothing matches.
bool close_tag(std::vector<OpenTag>& stack, std::string_view name) {
  if (stack.empty()) return false;
  if (name.empty()) {
    stack.pop_back();
    return true;
  }
  // Searches from the innermost tag, so if "bold" was opened twice, "[/bold]" closes the later
  // one. Tags opened after it stay open.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->style == name) {
      // next(it).base() turns the reverse iterator into the forward iterator for the same element.
      stack.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

}  // namespace

std::string render_markup(std::string_view text, bool ansi) {
  std::string out;
  out.reserve(text.size());
  std::vector<OpenTag> stack;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Only "\[" and "\\" are escapes; a backslash before any other character is copied as is.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == '\\')) {
      out += text[i + 1];
      i += 2;
      continue;
    }
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }
    const auto end = text.find(']', i + 1);
    if (end == std::string_view::npos) {
      // An unclosed "[" is copied, together with everything after it, verbatim, and scanning
      // stops.
      out += text.substr(i);
      break;
    }
    const std::string_view body = text.substr(i + 1, end - i - 1);
    bool is_tag = false;
    if (!body.empty() && body.front() == '/') {
      is_tag = close_tag(stack, body.substr(1));
    } else if (auto codes = style_codes(body)) {
      stack.push_back({std::string(body), *codes});
      is_tag = true;
    }
    if (!is_tag) {
      // Only the "[" is emitted before scanning resumes at the next character. This lets a tag
      // nested inside still be found: "[x[bold]" prints "[x" and opens bold.
      out += '[';
      ++i;
      continue;
    }
    if (ansi) out += ansi_state(stack);
    i = end + 1;
  }
  // A final reset is added only when styles are still open, so unclosed tags do not leak into
  // later output.
  if (ansi && !stack.empty()) out += "\x1b[0m";
  return out;
}

std::string markup_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Both characters that render_markup treats specially get a backslash in front; "]" on its own
    // is never special.
    if (c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace plenix
