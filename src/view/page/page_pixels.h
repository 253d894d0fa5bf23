// A grid of cells drawn as the PC's VGA text mode draws it, from the font
// table (cp437_glyphs.h) alone: 9x16 pixels a cell, each pixel a colour of
// the VGA palette, each font pixel `scale` x `scale` pixels. The tests hold
// it to libansilove's drawing pixel for pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "view/page/page_cells.h"
#include "view/page/png_encoder.h"

namespace hueshift::view {

// The VGA palette, colour c at index c, as libansilove draws it.
const Palette& vga_palette();

// Replaces `pixels` with the picture of `grid`: one palette index a pixel,
// row by row, (columns x 9 x scale) pixels wide and (rows x 16 x scale)
// high. Foreground is the attribute's low nibble, background its high one.
void draw_cells(const PageCells& grid, int scale, std::vector<uint8_t>& pixels);

}  // namespace hueshift::view
