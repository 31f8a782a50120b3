/*
 * Lays out a ConsoleTable as lines of markup framed with box-drawing borders. render first
 * measures every column as the widest of its minimum, its escaped header and each of its cells,
 * all through visible_width, which strips markup and counts code points. Those widths drive both
 * the cell padding and the rule lengths, so a cell and the border above it span the same columns.
 * add_row rejects a row whose cell count differs from the column count, which lets render index
 * row[c] directly.
 */
#include "plenix/benchmarks/console_table.hpp"

#include <algorithm>

#include "plenix/core/errors.hpp"
#include "plenix/core/markup.hpp"

namespace plenix::benchmarks {
namespace {

std::string repeat(const std::string& unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Padding is based on visible width, so markup tags add no spaces, and text already wider than the
// column gets none.
std::string pad(const std::string& markup, std::size_t width, bool right) {
  const std::size_t shown = visible_width(markup);
  const std::string fill(width > shown ? width - shown : 0, ' ');
  return right ? fill + markup : markup + fill;
}

std::string styled(const std::string& style, const std::string& markup) {
  return style.empty() ? markup : "[" + style + "]" + markup + "[/" + style + "]";
}

std::string rule(const std::vector<std::size_t>& widths, const std::string& left, const std::string& line,
                 const std::string& joint, const std::string& right) {
  std::string out = left;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) out += joint;
    // Each column's rule spans width + 2, covering the single space on each side of the cell.
    out += repeat(line, widths[i] + 2);
  }
  return out + right;
}

}  // namespace

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per code point:
// "µs" is 3 bytes but counts 2. A character drawn double-wide still counts as one.
std::size_t visible_width(const std::string& markup) {
  const std::string shown = render_markup(markup, false);
  return static_cast<std::size_t>(
      std::count_if(shown.begin(), shown.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

ConsoleTable::ConsoleTable(std::string title, std::vector<TableColumn> columns)
    : title_(std::move(title)), columns_(std::move(columns)) {}

void ConsoleTable::add_row(std::vector<std::string> cells) {
  if (cells.size() != columns_.size())
    throw InvalidArgumentError("A table row needs " + std::to_string(columns_.size()) + " cells, got " +
                               std::to_string(cells.size()));
  rows_.push_back(std::move(cells));
}

std::vector<std::string> ConsoleTable::render() const {
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    // Headers are plain text, so they are escaped before measuring; cells are already markup.
    std::size_t width = std::max(columns_[c].min_width, visible_width(markup_escape(columns_[c].header)));
    for (const auto& row : rows_) width = std::max(width, visible_width(row[c]));
    widths.push_back(width);
  }
  // The left border plus, for each column, its width, two spaces and a right border. Widths 4 and
  // 10 give 1 + 7 + 13 = 21. This total is used only to centre the title.
  std::size_t total = 1;
  for (auto w : widths) total += w + 3;

  std::vector<std::string> lines;
  const std::size_t title_width = visible_width(markup_escape(title_));
  // A title wider than the table is left unindented instead of underflowing.
  const std::size_t indent = total > title_width ? (total - title_width) / 2 : 0;
  lines.push_back(std::string(indent, ' ') + "[italic]" + markup_escape(title_) + "[/italic]");
  lines.push_back(rule(widths, "┏", "━", "┳", "┓"));
  std::string header = "┃";
  for (std::size_t c = 0; c < columns_.size(); ++c)
    header += " " + pad(styled("bold", markup_escape(columns_[c].header)), widths[c], columns_[c].right_justified) + " ┃";
  lines.push_back(header);
  lines.push_back(rule(widths, "┡", "━", "╇", "┩"));
  for (const auto& row : rows_) {
    std::string line = "│";
    for (std::size_t c = 0; c < columns_.size(); ++c)
      line += " " + pad(styled(columns_[c].style, row[c]), widths[c], columns_[c].right_justified) + " │";
    lines.push_back(line);
  }
  lines.push_back(rule(widths, "└", "─", "┴", "┘"));
  return lines;
}

}  // namespace plenix::benchmarks
