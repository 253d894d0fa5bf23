#include "view/table/colour_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hueshift::view {
namespace {

// A field "AB" in white on blue beside its frame " C" in black on light
// grey, one row at screen row 5, column 10 of menu 2, page 1.
StoredPage field_and_frame() {
  StoredPage page;
  page.menu = 2;
  page.page = 1;
  page.upper_row = 5;
  page.left_column = 10;
  page.rows = 1;
  page.columns = 4;
  page.bytes = {'A', 0x1F, 'B', 0x1F, ' ', 0x70, 'C', 0x70};
  return page;
}

TEST(ColourWarnings, ContrastIsTheWcagRatioOfTheVgaColours) {
  EXPECT_DOUBLE_EQ(contrast_ratio(15, 0), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(0, 15), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(4, 4), 1.0);
  EXPECT_LT(contrast_ratio(8, 1), kLeastContrast);   // dark grey on blue
  EXPECT_GT(contrast_ratio(15, 1), kLeastContrast);  // white on blue
}

TEST(ColourWarnings, WhatAMapDoesToThePages) {
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> entries;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{}, {}},
      // The foreground is the background: the field's text disappears.
      {{{0x1F, 0x11}},
       {"invisible: 1F becomes 11 (blue on blue) on 2 cells in A.MEN; first at A.MEN, menu 2, "
        "page 1, row 5, column 10"}},
      {{{0x1F, 0x18}},
       {"low contrast: 1F becomes 18 (dark grey on blue, 1.7:1, under 3:1) on 2 cells in A.MEN; "
        "first at A.MEN, menu 2, page 1, row 5, column 10"}},
      // The frame takes the field's colours: they meet between B and the blank.
      {{{0x70, 0x1F}},
       {"merged: 1F and 70 both become 1F on 1 cell edge in A.MEN; first at A.MEN, menu 2, page 1, "
        "row 5, column 11"}},
      // A blank cell made invisible is no loss; "C" is.
      {{{0x70, 0x77}},
       {"invisible: 70 becomes 77 (light grey on light grey) on 1 cell in A.MEN; first at A.MEN, "
        "menu 2, page 1, row 5, column 13"}},
      // Swapping the two keeps every text readable and the two apart.
      {{{0x1F, 0x70}, {0x70, 0x1F}}, {}},
  };
  const std::vector<std::string> files = {"A.MEN"};
  for (const Case& c : cases) {
    colour::AttributeMap map{};
    colour::reset_attribute_map(map);
    for (const auto& [from, to] : c.entries) map[from] = to;
    std::vector<std::string> lines;
    for (const ColourWarning& w : find_colour_warnings({field_and_frame()}, map)) {
      lines.push_back(warning_line(w, files));
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(ColourWarnings, NamesEveryFileAndTheFirstPlace) {
  std::vector<StoredPage> pages;
  std::vector<std::string> files;
  for (std::size_t f = 0; f < 5; ++f) {
    files.push_back("F" + std::to_string(f).append(".MEN"));
    StoredPage page = field_and_frame();
    page.file = f;
    pages.push_back(page);
  }
  colour::AttributeMap map{};
  colour::reset_attribute_map(map);
  map[0x1F] = 0x11;
  const auto warnings = find_colour_warnings(pages, map);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warning_line(warnings[0], files),
            "invisible: 1F becomes 11 (blue on blue) on 10 cells in F0.MEN, F1.MEN, F2.MEN and 2 "
            "more; first at F0.MEN, menu 2, page 1, row 5, column 10");
}

}  // namespace
}  // namespace hueshift::view
