// A grid of cells drawn as libansilove draws it, from the font table
// (cp437_glyphs.h) alone: 9x16 pixels a cell, the VGA palette, each font
// pixel `scale` x `scale` pixels. The Windows build's PNG pages; the POSIX
// build's tests hold it to libansilove's drawing pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "view/page/page_cells.h"

namespace hueshift::view {

// Replaces `rgb` with the picture of `grid`: 3 bytes a pixel, row by row,
// (columns x 9 x scale) pixels wide and (rows x 16 x scale) high.
// Foreground is the attribute's low nibble, background its high one.
void draw_cells(const PageCells& grid, int scale, std::vector<uint8_t>& rgb);

}  // namespace hueshift::view
