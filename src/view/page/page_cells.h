// The cells of a page image as its renderer draws them: the page, and the
// one beside it after one black column, in a single grid of
// character/attribute pairs, with bit 7 of each attribute taken out unless
// it is drawn as a bright background. Cells a page's length does not reach
// are character 0 on black.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/page/terminal_page.h"

namespace hueshift::view {

struct PageCells {
  std::vector<uint8_t> cells;  // rows x columns pairs
  unsigned rows = 0;
  unsigned columns = 0;
};

// Fills `grid` from `left` (and `right` beside it) for a picture at
// `scale` (1 to 8). Returns true, or false with a message in `error` (an
// empty page has no image).
bool page_cells(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                PageCells& grid, std::string& error);

}  // namespace hueshift::view
