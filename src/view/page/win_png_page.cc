// The PNG pages on Windows: the page's cells drawn from the font table
// (page_pixels.h), exactly as libansilove draws them on POSIX hosts, and
// encoded by stb_image_write.
#include <cstddef>
#include <cstdint>

#include "view/page/page_cells.h"
#include "view/page/page_pixels.h"
#include "view/page/png_page.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace hueshift::view {

namespace {

// stb_image_write's sink: appends to the vector `context` points to.
void append(void* context, void* data, int size) {
  auto* png = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  png->insert(png->end(), bytes, bytes + size);
}

}  // namespace

bool render_page_png(const PageImage& left, const PageImage* right, bool blink_as_bright, int scale,
                     std::vector<uint8_t>& png, std::string& error) {
  png.clear();
  PageCells grid;
  if (!page_cells(left, right, blink_as_bright, scale, grid, error)) return false;
  const int width = static_cast<int>(grid.columns) * kCellWidth * scale;
  const int height = static_cast<int>(grid.rows) * kCellHeight * scale;
  // stb_image_write counts the image's bytes in an int.
  if ((static_cast<int64_t>(width) * 3 + 1) * height > INT32_MAX / 2) {
    error = "the image is too large";
    return false;
  }
  std::vector<uint8_t> rgb;
  draw_cells(grid, scale, rgb);
  if (stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3) == 0 ||
      png.empty()) {
    png.clear();
    error = "cannot encode the image";
    return false;
  }
  return true;
}

}  // namespace hueshift::view
