// The pages' images against libansilove's drawing, pixel for pixel: every
// character in every colour pair, blink bit and scale.
#include "view/page/page_pixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/page/ansilove_reference_test_util.h"
#include "view/page/png_decode_test_util.h"
#include "view/page/png_page.h"

namespace hueshift::view {
namespace {

// 16 rows x 16 columns: every character, its attribute from `salt`.
std::vector<uint8_t> every_character(unsigned salt) {
  std::vector<uint8_t> bytes;
  for (unsigned c = 0; c < 256; ++c) {
    bytes.push_back(static_cast<uint8_t>(c));
    // The sum wraps to a byte. As 7 is odd, the 256 characters get 256 different attributes
    // whatever the salt: with salt 0, character 40 gets 280 - 256 = 0x18.
    bytes.push_back(static_cast<uint8_t>(c * 7 + salt));
  }
  return bytes;
}

struct Case {
  unsigned salt;
  bool bright;
  int scale;
  bool beside;
  uint16_t right_length;  // of the page beside: a short one leaves cells black
};

TEST(PagePixels, DrawWhatLibansiloveDraws) {
  // A full page is 512 bytes, 256 pairs. A right page of length 100 reaches 50 cells, three rows
  // and two cells of the fourth, and one of length 0 reaches none.
  const Case cases[] = {
      {0, false, 1, false, 512},  {1, true, 1, false, 512},  {3, false, 2, true, 512},
      {5, true, 3, true, 100},    {7, false, 4, false, 512}, {11, true, 5, true, 0},
      {13, false, 6, false, 512}, {15, true, 7, false, 512}, {9, false, 8, true, 512}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> left_bytes = every_character(c.salt);
    // Each right-hand attribute is 0x40 away from the left page's at the same place, so the two
    // halves never hold the same cell.
    const std::vector<uint8_t> right_bytes = every_character(c.salt + 0x40);
    const PageImage left{left_bytes.data(), 512, 16, 16};
    const PageImage right{right_bytes.data(), c.right_length, 16, 16};
    const PageImage* beside = c.beside ? &right : nullptr;
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(render_page_png(left, beside, c.bright, c.scale, png, error)) << error;
    const DecodedPng drawn = decode_png(png);
    // The reference drawing takes a grid, not pages, so one is built from the same pages and
    // settings as the image under test.
    PageCells grid;
    ASSERT_TRUE(page_cells(left, beside, c.bright, c.scale, grid, error)) << error;
    std::vector<uint8_t> reference;
    ASSERT_TRUE(ansilove_png(grid, c.bright, c.scale, reference, error)) << error;
    const DecodedPng expected = decode_png(reference);
    const std::vector<uint8_t>& rgb = drawn.rgb;
    // Taken from the grid, so that it holds with and without a page beside: 33 columns at scale 2
    // are 594 pixels, 16 columns at scale 1 are 144.
    const int width = static_cast<int>(grid.columns) * 9 * c.scale;
    EXPECT_EQ(drawn.width, width) << "salt " << c.salt;
    EXPECT_EQ(expected.width, width) << "salt " << c.salt;
    EXPECT_EQ(expected.height, 16 * 16 * c.scale) << "salt " << c.salt;
    // Must stop the test on a mismatch, as the loop below indexes both images by the size of one.
    ASSERT_EQ(expected.rgb.size(), rgb.size()) << "salt " << c.salt;
    // The size itself stands for "no difference". A byte index turns into a place by way of its
    // pixel: byte 3000 is pixel 1000, which at width 144 is x 136, y 6.
    std::size_t first_difference = rgb.size();
    for (std::size_t i = 0; i < rgb.size() && first_difference == rgb.size(); ++i) {
      if (rgb[i] != expected.rgb[i]) first_difference = i;
    }
    EXPECT_EQ(first_difference, rgb.size())
        << "salt " << c.salt << ": first differing pixel at x " << (first_difference / 3) % width
        << ", y " << (first_difference / 3) / width;
  }
}

}  // namespace
}  // namespace hueshift::view
