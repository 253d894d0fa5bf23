/*
 * Renders tiny hand-built pages to PNG, decodes the bytes back to RGB and compares single pixels
 * with the palette. Going through the decoder checks the cell layout, the colours and the encoding
 * together. Each probe falls inside a chosen cell, so its coordinates follow from the cell size,
 * the scale and the column.
 */
#include "view/page/png_page.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "view/page/png_decode_test_util.h"

namespace hueshift::view {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The VGA palette as libansilove draws it.
constexpr std::array<Rgb, 16> kVga = {{{0, 0, 0},
                                       {0, 0, 170},
                                       {0, 170, 0},
                                       {0, 170, 170},
                                       {170, 0, 0},
                                       {170, 0, 170},
                                       {170, 85, 0},
                                       {170, 170, 170},
                                       {85, 85, 85},
                                       {85, 85, 255},
                                       {85, 255, 85},
                                       {85, 255, 255},
                                       {255, 85, 85},
                                       {255, 85, 255},
                                       {255, 255, 85},
                                       {255, 255, 255}}};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    // Three bytes a pixel, row after row: at(4, 8) in an image 27 wide starts at (8 * 27 + 4) * 3
    // = 660. The coordinates must lie inside the image, as nothing checks them here.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Image decode(const std::vector<uint8_t>& png) {
  DecodedPng decoded = decode_png(png);
  return {decoded.width, decoded.height, std::move(decoded.rgb)};
}

Image render(const PageImage& left, const PageImage* right, bool bright, int scale = 1) {
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(render_page_png(left, right, bright, scale, png, error)) << error;
  return decode(png);
}

// 1 row x 3 columns: a blank on blue, '═' white on blue, a blank blinking on black.
const uint8_t kRow[] = {' ', 0x1F, 0xCD, 0x1F, ' ', 0x8F};

TEST(PngPage, CellsAreNineBySixteenInTheAttributesColours) {
  const Image image = render(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, false);
  ASSERT_EQ(image.width, 27);
  ASSERT_EQ(image.height, 16);
  EXPECT_EQ(image.at(4, 8), kVga[1]);   // blank on blue
  // x = 22 is 2 * 9 + 4, the middle of the third cell. Its attribute 8F has background bits 0 once
  // bit 7 is dropped.
  EXPECT_EQ(image.at(22, 8), kVga[0]);  // blink left out: black, not dark grey
}

TEST(PngPage, BoxCharactersJoinAcrossTheNinthColumn) {
  const Image image = render(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, false);
  // Some row of '═' is white across the whole cell, the ninth pixel included.
  int joined_rows = 0;
  // The second cell covers x 9 to 17. Its glyph is a double line, so exactly two of the 16 rows
  // must be white from edge to edge.
  for (int y = 0; y < 16; ++y) {
    bool whole = true;
    for (int x = 9; x < 18; ++x) whole = whole && image.at(x, y) == kVga[15];
    joined_rows += whole ? 1 : 0;
  }
  EXPECT_EQ(joined_rows, 2);
}

TEST(PngPage, BlinkAsBrightBackground) {
  const Image image = render(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, true);
  // With bit 7 kept, the high half of 8F is colour 8.
  EXPECT_EQ(image.at(22, 8), kVga[8]);
  // The high half of C0 is 12 with bit 7 and 4 without it, so the two renderings must differ in
  // the background.
  const uint8_t red_blink[] = {' ', 0xC0};
  EXPECT_EQ(render(PageImage{red_blink, 2, 1, 1}, nullptr, true).at(4, 8), kVga[12]);
  EXPECT_EQ(render(PageImage{red_blink, 2, 1, 1}, nullptr, false).at(4, 8), kVga[4]);
}

TEST(PngPage, SideBySideWithABlackColumnBetweenAndScale) {
  const uint8_t right_row[] = {' ', 0x70, ' ', 0x70, ' ', 0x70};
  const PageImage left{kRow, sizeof kRow, 1, 3};
  const PageImage right{right_row, sizeof right_row, 1, 3};
  const Image image = render(left, &right, false, 2);
  // Three columns, the black one and three more make seven, each 9 pixels wide and doubled by the
  // scale.
  ASSERT_EQ(image.width, 7 * 9 * 2);
  ASSERT_EQ(image.height, 32);
  EXPECT_EQ(image.at(8, 16), kVga[1]);
  // A cell is 18 pixels wide at scale 2, so column 3 is the gap and column 4 the first cell of the
  // right page.
  EXPECT_EQ(image.at(3 * 18 + 8, 16), kVga[0]);
  EXPECT_EQ(image.at(4 * 18 + 8, 16), kVga[7]);
}

TEST(PngPage, EmptyPageHasNoImage) {
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_FALSE(render_page_png(PageImage{kRow, 0, 0, 3}, nullptr, false, 1, png, error));
  EXPECT_EQ(error, "the page has no cells");
  // The page itself is valid here, so only the scale, one past the largest allowed, can be
  // refused.
  EXPECT_FALSE(render_page_png(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, false, 9, png, error));
  EXPECT_EQ(error, "the scale must be 1 to 8");
}

}  // namespace
}  // namespace hueshift::view
