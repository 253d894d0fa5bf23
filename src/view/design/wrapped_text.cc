/*
 * Cuts rows off the front of the text until the rest fits the width; that rest, even when empty,
 * is the last row.
 */
#include "view/design/wrapped_text.h"

#include <cstddef>

namespace hueshift::view {

std::vector<std::string> wrapped_text(const std::string& text, int width) {
  const std::size_t columns = width < 1 ? 1 : static_cast<std::size_t>(width);
  std::vector<std::string> rows;
  std::size_t start = 0;
  while (text.size() - start > columns) {
    // Looks one column past the row, so a blank right after a full row still ends it.
    std::size_t end = text.rfind(' ', start + columns);
    // A blank at or before start would give no row: "ab abcdefghij" at width 5 finds the blank at
    // 2 again when start is 3.
    if (end == std::string::npos || end <= start) {
      rows.push_back(text.substr(start, columns));
      start += columns;
      continue;
    }
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  rows.push_back(text.substr(start));
  return rows;
}

}  // namespace hueshift::view
