// Drawing a page of screen cells as a PNG image: the PC's 9-pixel-wide VGA
// font (box characters joined across cells), its 16-colour palette, 16
// pixel rows per text row. On POSIX hosts libansilove draws it; on Windows
// the font table (page_pixels.h) draws the same pixels and stb_image_write
// encodes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace hueshift::view
