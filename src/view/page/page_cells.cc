#include "view/page/page_cells.h"

#include <cstddef>

namespace hueshift::view {

namespace {

// Copies one row of `page` into `cells` (a row of the combined grid).
void copy_row(const PageImage& page, unsigned row, bool blink_as_bright, uint8_t* cells) {
  for (unsigned column = 0; column < page.columns; ++column) {
    const std::size_t at = (static_cast<std::size_t>(row) * page.columns + column) * 2;
    uint8_t character = 0;
    uint8_t attribute = 0;
    if (at + 1 < page.length) {
      character = page.bytes[at];
      attribute = page.bytes[at + 1];
    }
    // Without bright backgrounds libansilove still takes background 8 (bit 7
    // on black) as dark grey; the cell must arrive without its blink bit.
    if (!blink_as_bright) attribute = static_cast<uint8_t>(attribute & 0x7F);
    cells[static_cast<std::size_t>(column) * 2] = character;
    cells[static_cast<std::size_t>(column) * 2 + 1] = attribute;
  }
}

}  // namespace

bool page_cells(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                PageCells& grid, std::string& error) {
  grid = PageCells{};
  if (scale < 1 || scale > 8) {
    error = "the scale must be 1 to 8";
    return false;
  }
  if (left.rows == 0 || left.columns == 0) {
    error = "the page has no cells";
    return false;
  }
  const unsigned gap = right != nullptr ? 1 : 0;
  grid.rows = left.rows;
  grid.columns = left.columns + (right != nullptr ? gap + right->columns : 0);
  grid.cells.assign(static_cast<std::size_t>(grid.rows) * grid.columns * 2, 0);
  for (unsigned row = 0; row < left.rows; ++row) {
    uint8_t* line = grid.cells.data() + static_cast<std::size_t>(row) * grid.columns * 2;
    copy_row(left, row, blink_as_bright, line);
    if (right != nullptr && row < right->rows) {
      copy_row(*right, row, blink_as_bright,
               line + static_cast<std::size_t>(left.columns + gap) * 2);
    }
  }
  return true;
}

}  // namespace hueshift::view
