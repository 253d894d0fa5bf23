/*
 * Lays the page or pages out as a grid of cells, draws the grid into pixels and encodes those as a
 * palette PNG. Each step runs only if the one before succeeded, and failure leaves its message in
 * the caller's string.
 */
#include "view/page/png_page.h"

#include "view/page/page_cells.h"
#include "view/page/page_pixels.h"

namespace hueshift::view {

bool encode_cells_png(const PageCells& grid, int scale, std::vector<uint8_t>& png,
                      std::string& error) {
  png.clear();
  // Widened to 64 bits before multiplying, so the limit check sees the true size; the casts to
  // unsigned come after it.
  const uint64_t width = uint64_t{grid.columns} * kCellWidth * scale;
  const uint64_t height = uint64_t{grid.rows} * kCellHeight * scale;
  if (width * height > kMaxPngPixels) {
    error = "the image is too large";
    return false;
  }
  std::vector<uint8_t> pixels;
  draw_cells(grid, scale, pixels);
  return encode_palette_png(static_cast<unsigned>(width), static_cast<unsigned>(height),
                            pixels.data(), vga_palette(), kPngLevel, png, error);
}

bool render_page_png(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                     std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  PageCells grid;
  if (!page_cells(left, right, blink_as_bright, scale, grid, error)) return false;
  return encode_cells_png(grid, scale, png, error);
}

}  // namespace hueshift::view
