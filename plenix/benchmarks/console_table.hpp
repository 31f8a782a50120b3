#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace plenix::benchmarks {

struct TableColumn {
  std::string header;
  bool right_justified = false;
  std::string style;  // markup style of the column's cells, e.g. "green"
  std::size_t min_width = 0;
};

/// A console table with a heavy head: centred title, cells never wrapped, each column as wide
/// as its widest text (markup stripped) or its minimum. Cells hold markup.
class ConsoleTable {
 public:
  ConsoleTable(std::string title, std::vector<TableColumn> columns);

  void add_row(std::vector<std::string> cells);
  /// The table's lines as markup, title first.
  std::vector<std::string> render() const;

 private:
  std::string title_;
  std::vector<TableColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
};

/// Code points of the text markup would show.
std::size_t visible_width(const std::string& markup);

}  // namespace plenix::benchmarks
