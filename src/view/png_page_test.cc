/*
 * Pages of a few cells are rendered, decoded again with libpng and checked at chosen pixels, so
 * the tests see the picture and not the PNG's bytes. The remaining tests write small files into a
 * scratch directory and read them back, to show what write_host_file replaces and what it refuses.
 * The refusals rest on the device and inode in FileIdentity, which the tests supply in `keep` or
 * let the function collect in `written`.
 */
#include "view/png_page.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/scratch_dir.h"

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
    // Rows follow each other without padding, three bytes a pixel: in a 27-pixel-wide image, (4,
    // 8) starts at (8 * 27 + 4) * 3 = 660. Nothing checks the range, so x and y must lie inside
    // the image.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Image decode(const std::vector<uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Image out;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return out;
  // The format must be set between the two libpng calls: PNG_IMAGE_SIZE computes the buffer from
  // it, and the second call converts the pixels to it.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) return out;
  // The size is set only once the pixels are read, so a failed decode is a 0 x 0 image.
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

Image render(const PageImage& left, const PageImage* right, bool bright, int scale = 1) {
  std::vector<uint8_t> png;
  std::string error;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this function
  // returns an Image.
  EXPECT_TRUE(render_page_png(left, right, bright, scale, png, error)) << error;
  return decode(png);
}

// 1 row x 3 columns: a blank on blue, '═' white on blue, a blank blinking on black.
const uint8_t kRow[] = {' ', 0x1F, 0xCD, 0x1F, ' ', 0x8F};

TEST(PngPage, CellsAreNineBySixteenInTheAttributesColours) {
  const Image image = render(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, false);
  ASSERT_EQ(image.width, 27);
  ASSERT_EQ(image.height, 16);
  // The points lie near the middle of a cell: x = 4 is in the first cell (0 to 8), and x = 22 = 2
  // * 9 + 4 in the third.
  EXPECT_EQ(image.at(4, 8), kVga[1]);   // blank on blue
  EXPECT_EQ(image.at(22, 8), kVga[0]);  // blink left out: black, not dark grey
}

TEST(PngPage, BoxCharactersJoinAcrossTheNinthColumn) {
  const Image image = render(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, false);
  // Some row of '═' is white across the whole cell, the ninth pixel included.
  int joined_rows = 0;
  for (int y = 0; y < 16; ++y) {
    bool whole = true;
    for (int x = 9; x < 18; ++x) whole = whole && image.at(x, y) == kVga[15];
    joined_rows += whole ? 1 : 0;
  }
  // The character has two horizontal strokes, each one pixel row high. If the ninth column were
  // left blank, no row would count as whole.
  EXPECT_EQ(joined_rows, 2);
}

TEST(PngPage, BlinkAsBrightBackground) {
  const Image image = render(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, true);
  EXPECT_EQ(image.at(22, 8), kVga[8]);
  // 0xC0 has background bits 1100: 12 when bit 7 counts as brightness, 4 when it is left out.
  const uint8_t red_blink[] = {' ', 0xC0};
  EXPECT_EQ(render(PageImage{red_blink, 2, 1, 1}, nullptr, true).at(4, 8), kVga[12]);
  EXPECT_EQ(render(PageImage{red_blink, 2, 1, 1}, nullptr, false).at(4, 8), kVga[4]);
}

TEST(PngPage, SideBySideWithABlackColumnBetweenAndScale) {
  const uint8_t right_row[] = {' ', 0x70, ' ', 0x70, ' ', 0x70};
  const PageImage left{kRow, sizeof kRow, 1, 3};
  const PageImage right{right_row, sizeof right_row, 1, 3};
  const Image image = render(left, &right, false, 2);
  // Three columns, the black one and three more make 7. At scale 2 a cell is 18 pixels wide, so
  // the points below fall in cell 0, in the separator (x = 62) and in the first right-hand cell (x
  // = 80).
  ASSERT_EQ(image.width, 7 * 9 * 2);
  ASSERT_EQ(image.height, 32);
  EXPECT_EQ(image.at(8, 16), kVga[1]);
  EXPECT_EQ(image.at(3 * 18 + 8, 16), kVga[0]);
  EXPECT_EQ(image.at(4 * 18 + 8, 16), kVga[7]);
}

TEST(PngPage, EmptyPageHasNoImage) {
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_FALSE(render_page_png(PageImage{kRow, 0, 0, 3}, nullptr, false, 1, png, error));
  EXPECT_EQ(error, "the page has no cells");
  // This page has cells, so only the scale, one above the limit, can be the reason.
  EXPECT_FALSE(render_page_png(PageImage{kRow, sizeof kRow, 1, 3}, nullptr, false, 9, png, error));
  EXPECT_EQ(error, "the scale must be 1 to 8");
}

TEST(PngPage, WriteHostFileReportsAMissingDirectory) {
  std::string error;
  std::vector<FileIdentity> written;
  EXPECT_FALSE(write_host_file("/nonexistent-dir/x.png", {1, 2}, {}, written, error));
  EXPECT_EQ(error, "No such file or directory");
}

// An image never replaces a file being viewed, nor anything through a
// symbolic link; an older image is replaced whole.
TEST(PngPage, WriteHostFileKeepsTheFilesBeingViewed) {
  testkit::ScratchDir dir;
  const std::string input = dir.make_file("A.MEN", "menu bytes");
  const std::string old_image = dir.make_file("old.png", "a longer old image");
  struct stat st {};
  ASSERT_EQ(::stat(input.c_str(), &st), 0);
  const std::vector<FileIdentity> keep = {
      {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
  // The link leads to the kept input, yet the error expected below is the link's own: the open
  // fails before any identity is compared.
  ASSERT_EQ(::symlink(input.c_str(), dir.path("link.png").c_str()), 0);

  std::string error;
  std::vector<FileIdentity> written;
  EXPECT_FALSE(write_host_file(input, {1, 2}, keep, written, error));
  EXPECT_EQ(error, "is one of the files being viewed, not replaced");
  EXPECT_FALSE(write_host_file(dir.path("link.png"), {1, 2}, keep, written, error));
  EXPECT_EQ(error, "is a symbolic link, not replaced");
  // The old content has 18 bytes and the new 3, so a file not truncated would still show the old
  // tail when read back.
  EXPECT_TRUE(write_host_file(old_image, {'P', 'N', 'G'}, keep, written, error)) << error;

  std::ifstream in(input, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "menu bytes");
  std::ifstream image(old_image, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(image), {}), "PNG");
}

// An image written earlier in the run is never written over, under its own
// name or another (a hard link, or a name differing in case on a file
// system that ignores case).
TEST(PngPage, WriteHostFileNeverReplacesAnImageOfTheSameRun) {
  testkit::ScratchDir dir;
  const std::string first = dir.path("A.MEN-m1-p1.png");
  std::string error;
  std::vector<FileIdentity> written;
  ASSERT_TRUE(write_host_file(first, {'o', 'n', 'e'}, {}, written, error)) << error;
  ASSERT_EQ(written.size(), 1u);
  // A hard link is a second name for the same inode, so only a comparison by identity, not by
  // path, can notice it.
  ASSERT_EQ(::link(first.c_str(), dir.path("other.png").c_str()), 0);
  // `keep` is empty here, so the refusal can come only from the identity that the first write
  // added to `written`.
  for (const std::string& path : {first, dir.path("other.png")}) {
    EXPECT_FALSE(write_host_file(path, {'t', 'w', 'o'}, {}, written, error)) << path;
    EXPECT_EQ(error, "is an image written before in this run, not replaced");
  }
  std::ifstream in(first, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one");
}

}  // namespace
}  // namespace hueshift::view
