// A libcaca canvas as a PageOutput: the designer's screen. Each page is
// painted with its cells' glyphs and the PC colours (libcaca's 16 colours
// are the PC's, in the same order), bit 7 as blinking; the original
// beside the result when asked.
#pragma once

#include "view/design/caca_library.h"
#include "view/page/page_output.h"

namespace hueshift::view {

// Paints `page` on `canvas` at column `x`, row `y`.
void paint_page(const Canvas& canvas, int x, int y, const PageImage& page);

class CanvasOutput final : public PageOutput {
 public:
  // Pages go to `x`, `y`; with `side_by_side`, the original there and the
  // result two columns to its right.
  CanvasOutput(const Canvas& canvas, int x, int y, bool side_by_side)
      : canvas_(canvas), x_(x), y_(y), side_by_side_(side_by_side) {}
  void on_page(const DrawnPage& page) override;

 private:
  Canvas canvas_;
  int x_;
  int y_;
  bool side_by_side_;
};

}  // namespace hueshift::view
