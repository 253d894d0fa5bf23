// The pages' PNG files on every host: 4-bit palette images that decode to
// the font table's drawing (which page_pixels_test.cc holds to
// libansilove's), the same bytes on each host, and an image too large to
// encode refused before any is drawn.
#include "view/page/png_encoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "view/page/page_cells.h"
#include "view/page/page_pixels.h"
#include "view/page/png_decode_test_util.h"
#include "view/page/png_page.h"

namespace hueshift::view {
namespace {

// 16 rows x 16 columns: every character, its attribute from `salt`.
std::vector<uint8_t> every_character(unsigned salt) {
  std::vector<uint8_t> bytes;
  for (unsigned c = 0; c < 256; ++c) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c * 5 + salt));
  }
  return bytes;
}

// The size and CRC-32 of the image of every_character(0x17), 16 x 16 cells
// at scale 1.
constexpr std::size_t kExpectedSize = 4551;
constexpr uLong kExpectedCrc = 398357261;

TEST(PngEncoder, DecodesToTheFontTablesDrawing) {
  const std::vector<uint8_t> bytes = every_character(3);
  const PageImage page{bytes.data(), 512, 16, 16};
  for (const int scale : {1, 3}) {
    for (const bool bright : {false, true}) {
      std::vector<uint8_t> png;
      std::string error;
      ASSERT_TRUE(render_page_png(page, &page, bright, scale, png, error)) << error;
      PageCells grid;
      ASSERT_TRUE(page_cells(page, &page, bright, scale, grid, error)) << error;
      std::vector<uint8_t> pixels;
      draw_cells(grid, scale, pixels);
      std::vector<uint8_t> rgb;
      for (const uint8_t index : pixels) {
        rgb.insert(rgb.end(), vga_palette()[index].begin(), vga_palette()[index].end());
      }
      const DecodedPng decoded = decode_png(png);
      EXPECT_EQ(decoded.width, 33 * 9 * scale);
      EXPECT_EQ(decoded.height, 16 * 16 * scale);
      EXPECT_TRUE(decoded.rgb == rgb) << "scale " << scale << ", bright " << bright;
    }
  }
}

TEST(PngEncoder, WritesFourBitPaletteImagesOfTheSameBytesOnEveryHost) {
  const std::vector<uint8_t> bytes = every_character(0x17);
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(render_page_png(PageImage{bytes.data(), 512, 16, 16}, nullptr, false, 1, png, error))
      << error;
  ASSERT_GT(png.size(), 33U);
  // IHDR: 144 x 256 pixels, bit depth 4, colour type 3 (palette).
  const std::vector<uint8_t> header(png.begin() + 12, png.begin() + 29);
  EXPECT_EQ(header,
            (std::vector<uint8_t>{'I', 'H', 'D', 'R', 0, 0, 0, 144, 0, 0, 1, 0, 4, 3, 0, 0, 0}));
  // The whole file, as every host's build writes it.
  EXPECT_EQ(png.size(), kExpectedSize);
  EXPECT_EQ(crc32(0L, png.data(), static_cast<uInt>(png.size())), kExpectedCrc);
}

TEST(PngEncoder, RefusesAnImageTooLargeToEncode) {
  const uint8_t cell[] = {'A', 0x1F};
  const PageImage page{cell, sizeof cell, 255, 255};
  std::vector<uint8_t> png{1, 2, 3};
  std::string error;
  EXPECT_FALSE(render_page_png(page, &page, false, 8, png, error));
  EXPECT_EQ(error, "the image is too large");
  EXPECT_TRUE(png.empty());
  const uint8_t pixel = 0;
  EXPECT_FALSE(encode_palette_png(0, 1, &pixel, vga_palette(), kPngLevel, png, error));
  EXPECT_EQ(error, "the image is too large");
}

}  // namespace
}  // namespace hueshift::view
