/*
 * Draws page images, which are pairs of character and attribute bytes stored row by row, on a
 * libcaca canvas, either the result alone or the original beside it.
 */
#include "view/design/canvas_output.h"

#include "view/page/cp437.h"

namespace hueshift::view {

void paint_page(const Canvas& canvas, int x, int y, const PageImage& page) {
  for (unsigned r = 0; r < page.rows; ++r) {
    for (unsigned c = 0; c < page.columns; ++c) {
      const std::size_t at = (static_cast<std::size_t>(r) * page.columns + c) * 2;
      uint8_t character = ' ';
      uint8_t attribute = 0;
      // A page shorter than its grid is filled up with blanks of attribute 0.
      if (at + 1 < page.length) {
        character = page.bytes[at];
        attribute = page.bytes[at + 1];
      }
      // 0xCE, for example, gives foreground 14, background 4 and blinking.
      canvas.caca.set_color_ansi(canvas.canvas, attribute & 0x0FU, (attribute >> 4) & 0x07U);
      canvas.caca.set_attr(canvas.canvas, (attribute & 0x80U) != 0 ? CACA_BLINK : 0);
      canvas.caca.put_char(canvas.canvas, x + static_cast<int>(c), y + static_cast<int>(r),
                           cp437_glyph(character));
    }
  }
  // The canvas keeps its style, so later text would blink after a last cell with bit 7 set.
  canvas.caca.set_attr(canvas.canvas, 0);
}

void CanvasOutput::on_page(const DrawnPage& page) {
  if (side_by_side_) {
    paint_page(canvas_, x_, y_, page.original);
    paint_page(canvas_, x_ + page.original.columns + 2, y_, page.result);
  } else {
    paint_page(canvas_, x_, y_, page.result);
  }
}

}  // namespace hueshift::view
