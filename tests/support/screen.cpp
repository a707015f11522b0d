// ScreenText: a tiny terminal, enough to see what carriage returns and backspaces leave behind.
#include "support/screen.h"

#include <vector>

namespace corvane::test {

std::string ScreenText(std::string_view bytes) {
  std::vector<std::string> rows(1);
  size_t row = 0;
  size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      ++row;
      if (row == rows.size()) rows.emplace_back();
    } else if (c == '\b') {
      if (column > 0) --column;
    } else {
      std::string& cells = rows[row];
      if (cells.size() <= column) cells.resize(column + 1, ' ');
      cells[column++] = c;
    }
  }
  std::string text;
  for (std::string& cells : rows) {
    cells.erase(cells.find_last_not_of(' ') + 1);
    text += cells + "\n";
  }
  text.erase(text.find_last_not_of('\n') + 1);
  return text;
}

}  // namespace corvane::test
