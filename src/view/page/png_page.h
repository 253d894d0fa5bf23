// Drawing a page of screen cells as a PNG image: the PC's 9-pixel-wide VGA
// font (box characters joined across cells), its 16-colour palette, 16
// pixel rows per text row. The same code on every host: the cells
// (page_cells.h), their pixels from the font table (page_pixels.h), a
// 4-bit palette PNG (png_encoder.h); the same page gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "view/page/page_cells.h"
#include "view/page/terminal_page.h"

namespace hueshift::view {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;

// Renders `left` (and `right` beside it, after one black column) into `png`,
// which it replaces, each pixel drawn as `scale` x `scale` pixels (1 to 8). Bit 7 of an attribute
// is drawn as a bright background with `blink_as_bright`, and otherwise left out (the cell drawn as
// if not blinking). Cells a page's length does not reach are black. Returns true, or false with a
// message in `error` (an empty page has no image).
bool render_page_png(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                     std::vector<uint8_t>& png, std::string& error);

// Replaces `png` with the image of cells `grid` (page_cells.h) drawn at
// `scale`; false with a message in `error` when it cannot be encoded ("the
// image is too large" past kMaxPngPixels).
bool encode_cells_png(const PageCells& grid, int scale, std::vector<uint8_t>& png,
                      std::string& error);

}  // namespace hueshift::view
