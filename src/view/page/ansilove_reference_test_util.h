// Test support (POSIX hosts): a page's cells drawn by libansilove, the
// reference that the font table's drawing (page_pixels.h) is held to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/page/page_cells.h"

namespace hueshift::view {

// Replaces `png` with libansilove's PNG image of `grid` at `scale`, bit 7 a
// bright background with `blink_as_bright`. False with a message in `error`.
bool ansilove_png(const PageCells& grid, bool blink_as_bright, int scale, std::vector<uint8_t>& png,
                  std::string& error);

}  // namespace hueshift::view
