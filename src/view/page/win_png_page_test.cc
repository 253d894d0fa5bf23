// The Windows build's PNG pages: what stb_image_write encodes decodes to
// the font table's drawing (which page_pixels_test.cc holds to
// libansilove's on POSIX hosts), and an image too large to encode is
// refused before any is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/page/page_cells.h"
#include "view/page/page_pixels.h"
#include "view/page/png_decode_test_util.h"
#include "view/page/png_page.h"

namespace hueshift::view {
namespace {

TEST(WinPngPage, EncodesTheFontTablesDrawing) {
  std::vector<uint8_t> bytes;
  for (unsigned c = 0; c < 256; ++c) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c * 5 + 3));
  }
  const PageImage page{bytes.data(), 512, 16, 16};
  for (const int scale : {1, 3}) {
    for (const bool bright : {false, true}) {
      std::vector<uint8_t> png;
      std::string error;
      ASSERT_TRUE(render_page_png(page, &page, bright, scale, png, error)) << error;
      PageCells grid;
      ASSERT_TRUE(page_cells(page, &page, bright, scale, grid, error)) << error;
      std::vector<uint8_t> rgb;
      draw_cells(grid, scale, rgb);
      const DecodedPng decoded = decode_png(png);
      EXPECT_EQ(decoded.width, 33 * 9 * scale);
      EXPECT_EQ(decoded.height, 16 * 16 * scale);
      EXPECT_TRUE(decoded.rgb == rgb) << "scale " << scale << ", bright " << bright;
    }
  }
}

TEST(WinPngPage, RefusesAnImageTooLargeToEncode) {
  const uint8_t cell[] = {'A', 0x1F};
  const PageImage page{cell, sizeof cell, 255, 255};
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_FALSE(render_page_png(page, &page, false, 8, png, error));
  EXPECT_EQ(error, "the image is too large");
  EXPECT_TRUE(png.empty());
}

}  // namespace
}  // namespace hueshift::view
