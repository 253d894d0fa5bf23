/*
 * Draws a grid of character/attribute pairs as palette indices, one byte a pixel. draw_cells goes
 * through the cell rows, the font rows within each and then the columns; glyph_row supplies nine
 * font pixels, each of which picks the attribute's foreground or background nibble. The colours
 * themselves are not looked up here: the indices go with vga_palette(), whose entry c is colour c.
 */
#include "view/page/page_pixels.h"

#include <cstddef>
#include <cstring>

#include "view/page/colour_names.h"
#include "view/page/cp437_glyphs.h"
#include "view/page/png_page.h"

namespace hueshift::view {

namespace {

Palette make_vga_palette() {
  Palette palette{};
  for (unsigned c = 0; c < palette.size(); ++c) {
    const std::array<int, 3> rgb = vga_rgb(c);
    for (std::size_t i = 0; i < 3; ++i) palette[c][i] = static_cast<uint8_t>(rgb[i]);
  }
  return palette;
}

// The nine font pixels of `character`'s row `y`, bit 8 the leftmost; the
// ninth column repeats the eighth for the box characters 0xC0 to 0xDF.
unsigned glyph_row(uint8_t character, int y) {
  const unsigned bits = kCp437Glyphs[character][y];
  const bool joins = character >= 0xC0 && character <= 0xDF;
  // The shift frees bit 0 for the ninth column. A font byte 0xFF becomes 0x1FF for character 0xC4,
  // so that lines meet the next cell, but 0x1FE for 'A', which leaves a background gap.
  return bits << 1U | (joins ? bits & 0x01U : 0U);
}

}  // namespace

const Palette& vga_palette() {
  // Built on the first call and once only, even when several threads make that call together.
  static const Palette palette = make_vga_palette();
  return palette;
}

void draw_cells(const PageCells& grid, int scale, std::vector<uint8_t>& pixels) {
  const std::size_t cell_width = static_cast<std::size_t>(kCellWidth) * scale;
  const std::size_t width = grid.columns * cell_width;
  const std::size_t height = static_cast<std::size_t>(grid.rows) * kCellHeight * scale;
  // Old pixels may survive the resize; the loops below overwrite each of them.
  pixels.resize(width * height);
  for (unsigned row = 0; row < grid.rows; ++row) {
    const uint8_t* cells = grid.cells.data() + static_cast<std::size_t>(row) * grid.columns * 2;
    for (int y = 0; y < kCellHeight; ++y) {
      // The first pixel row of this font row: row 2, y 3 at scale 2 gives (2 x 16 + 3) x 2 = 70,
      // and the copy below fills 71.
      const std::size_t first = (static_cast<std::size_t>(row) * kCellHeight + y) * scale;
      uint8_t* out = pixels.data() + first * width;
      for (std::size_t column = 0; column < grid.columns; ++column) {
        const uint8_t fore = cells[column * 2 + 1] & 0x0FU;
        const uint8_t back = cells[column * 2 + 1] >> 4U;
        const unsigned bits = glyph_row(cells[column * 2], y);
        for (int x = kCellWidth - 1; x >= 0; --x) {
          const uint8_t colour = (bits >> static_cast<unsigned>(x) & 1U) != 0 ? fore : back;
          if (scale == 1) {
            *out++ = colour;
          } else {
            std::memset(out, colour, static_cast<std::size_t>(scale));
            out += scale;
          }
        }
      }
      // The font row's other pixel rows are the same.
      const uint8_t* line = pixels.data() + first * width;
      for (int copy = 1; copy < scale; ++copy) {
        std::memcpy(pixels.data() + (first + copy) * width, line, width);
      }
    }
  }
}

}  // namespace hueshift::view
