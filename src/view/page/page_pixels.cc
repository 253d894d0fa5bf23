#include "view/page/page_pixels.h"

#include <array>
#include <cstddef>

#include "view/page/colour_names.h"
#include "view/page/cp437_glyphs.h"
#include "view/page/png_page.h"

namespace hueshift::view {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The VGA colour `c`, as libansilove draws it.
Rgb palette(unsigned c) {
  const std::array<int, 3> rgb = vga_rgb(c);
  return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
}

// Whether the font pixel (x, y) of `character` is foreground; x 8 is the
// ninth column.
bool lit(uint8_t character, int x, int y) {
  const uint8_t bits = kCp437Glyphs[character][y];
  if (x < 8) return (bits & (0x80 >> x)) != 0;
  return character >= 0xC0 && character <= 0xDF && (bits & 0x01) != 0;
}

}  // namespace

void draw_cells(const PageCells& grid, int scale, std::vector<uint8_t>& rgb) {
  const std::size_t width = static_cast<std::size_t>(grid.columns) * kCellWidth * scale;
  const std::size_t height = static_cast<std::size_t>(grid.rows) * kCellHeight * scale;
  rgb.assign(width * height * 3, 0);
  for (unsigned row = 0; row < grid.rows; ++row) {
    for (unsigned column = 0; column < grid.columns; ++column) {
      const std::size_t at = (static_cast<std::size_t>(row) * grid.columns + column) * 2;
      const uint8_t character = grid.cells[at];
      const uint8_t attribute = grid.cells[at + 1];
      const Rgb fore = palette(attribute & 0x0FU);
      const Rgb back = palette(attribute >> 4U);
      for (int y = 0; y < kCellHeight * scale; ++y) {
        const std::size_t line = static_cast<std::size_t>(row) * kCellHeight * scale + y;
        uint8_t* out =
            rgb.data() + (line * width + static_cast<std::size_t>(column) * kCellWidth * scale) * 3;
        for (int x = 0; x < kCellWidth * scale; ++x) {
          const Rgb& colour = lit(character, x / scale, y / scale) ? fore : back;
          *out++ = colour.r;
          *out++ = colour.g;
          *out++ = colour.b;
        }
      }
    }
  }
}

}  // namespace hueshift::view
