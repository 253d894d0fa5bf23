/*
 * Checks the attribute descriptions, then the census from counting through merging to the printed
 * line. The pages are small byte arrays of character and attribute pairs, so each expected count
 * and place can be worked out by hand. The line tests compare whole strings, so a change in
 * spacing or escape codes shows up there.
 */
#include "view/table/colour_census.h"

#include <gtest/gtest.h>

#include <string>

#include "view/page/colour_names.h"

namespace hueshift::view {
namespace {

TEST(ColourNames, DescribeBothColoursIntensityAndBlink) {
  struct Case {
    uint8_t attribute;
    const char* text;
  };
  // The low four bits pick the foreground, bits 4 to 6 the background and bit 7 blinking: FD is D
  // on 7 with blinking, and 4E is E on 4.
  const Case cases[] = {
      {0x00, "black on black"},
      {0x07, "light grey on black"},
      {0x08, "dark grey on black, intense"},
      {0x1F, "white on blue, intense"},
      {0x4E, "yellow on red, intense"},
      {0x70, "black on light grey"},
      {0x87, "light grey on black, blinking"},
      {0xFD, "light magenta on light grey, intense, blinking"},
  };
  for (const Case& c : cases) EXPECT_EQ(attribute_description(c.attribute), c.text);
  std::size_t longest = 0;
  for (unsigned a = 0; a < 256; ++a) {
    longest = std::max(longest, attribute_description(static_cast<uint8_t>(a)).size());
  }
  // Equality over all 256 attributes: the constant has to be changed whenever a rewording alters
  // the longest description.
  EXPECT_EQ(longest, kMaxDescriptionLength);
}

// A 2 x 3 rectangle at row 5, column 10: every cell is counted, and each
// attribute keeps the screen place of its first cell.
TEST(ColourCensus, CountsCellsAndKeepsTheFirstPlace) {
  RecordInfo record;
  record.menu_number = 2;
  record.header.upper_row = 5;
  record.header.left_column = 10;
  record.header.row_count = 2;
  record.header.column_count = 3;
  // Three pairs make a row, so 'd' starts the second one.
  const uint8_t first[] = {'a', 0x1F, 'b', 0x1F, 'c', 0x70, 'd', 0x1F, 'e', 0x4E, 'f', 0x70};
  const uint8_t second[] = {'a', 0x07, 'b', 0x4E, 'c', 0x1F, 'd', 0x1F, 'e', 0x1F, 'f', 0x1F};
  ColourCensus census{};
  count_page_colours(record, 1, first, sizeof first, census);
  count_page_colours(record, 2, second, sizeof second, census);

  EXPECT_EQ(attributes_in_use(census), 4u);
  const auto expect = [&](uint8_t a, uint64_t cells, uint16_t page, unsigned row, unsigned column) {
    EXPECT_EQ(census[a].cells, cells) << int{a};
    EXPECT_EQ(census[a].menu, 2) << int{a};
    EXPECT_EQ(census[a].page, page) << int{a};
    EXPECT_EQ(census[a].row, row) << int{a};
    EXPECT_EQ(census[a].column, column) << int{a};
  };
  // Three cells on the first page and four on the second; the place stays that of 'a'.
  expect(0x1F, 7, 1, 5, 10);
  expect(0x70, 2, 1, 5, 12);
  // 'e' is cell 4 of the first page, which is row 1, column 1 of the rectangle, hence 6 and 11 on
  // screen. The cell on page 2 only adds to the count.
  expect(0x4E, 2, 1, 6, 11);
  expect(0x07, 1, 2, 5, 10);

  ColourCensus all{};
  // The fields are cells, menu, page, row and column. This attribute is already present, so
  // merging adds 1 to its 3 cells and leaves its place alone.
  all[0x07] = {3, 1, 1, 0, 0};
  merge_census(census, all);
  EXPECT_EQ(all[0x07].cells, 4u);
  EXPECT_EQ(all[0x07].menu, 1);  // the place it already had
  EXPECT_EQ(all[0x1F].cells, 7u);
  EXPECT_EQ(all[0x1F].row, 5u);
}

// A page whose length stops short of its rectangle (a page size that
// wrapped) has only the cells it holds.
TEST(ColourCensus, OnlyTheCellsThePageHolds) {
  RecordInfo record;
  record.menu_number = 1;
  record.header.row_count = 2;
  record.header.column_count = 2;
  const uint8_t bytes[] = {'a', 0x1F, 'b', 0x1F, 'c', 0x70};
  ColourCensus census{};
  // Passes 4 of the 6 bytes, so the third cell, with attribute 70, must not be counted.
  count_page_colours(record, 1, bytes, 4, census);
  EXPECT_EQ(census[0x1F].cells, 2u);
  EXPECT_EQ(census[0x70].cells, 0u);
}

TEST(ColourCensus, LineWithAndWithoutSwatch) {
  const AttributeUse use{664, 1, 1, 5, 20};
  EXPECT_EQ(colour_line(0x1F, use, false, false),
            "   1F   white on blue, intense            664 cells, first at menu 1, page 1, row 5, "
            "column 20");
  EXPECT_EQ(colour_line(0x1F, use, true, false),
            "  \x1b[0;97;44m 1F \x1b[0m  white on blue, intense            664 cells, first at "
            "menu 1, page 1, row 5, column 20");
  const AttributeUse one{1, 3, 2, 24, 79};
  // With bit 7 as a bright background the code is 107 and no blink code is sent, though the
  // description still says blinking. At 46 characters it overruns its 30 columns, so the count
  // follows directly in its own six.
  EXPECT_EQ(colour_line(0xFD, one, true, true),
            "  \x1b[0;95;107m FD \x1b[0m  light magenta on light grey, intense, blinking      1 "
            "cell, first at menu 3, page 2, row 24, column 79");
  // The same bit with the flag off gives the plain background 40 and the blink code 5.
  EXPECT_EQ(colour_line(0x87, one, true, false),
            "  \x1b[0;37;40;5m 87 \x1b[0m  light grey on black, blinking       1 cell, first at "
            "menu 3, page 2, row 24, column 79");
}

}  // namespace
}  // namespace hueshift::view
