/*
 * Compares the generated text byte for byte: first the sequence for single attributes, then whole
 * pages in plain and coloured form. The pages share one small cell array, and the short and empty
 * ones are made by giving a smaller length or size.
 */
#include "view/page/terminal_page.h"

#include <gtest/gtest.h>

#include <string>

namespace hueshift::view {
namespace {

TEST(TerminalPage, AttributeColours) {
  struct Case {
    uint8_t a;
    bool bright;
    const char* sgr;
  };
  // CE with the bright background gives 93 for its low half E and 100 + 1 for its high half, while
  // 8F appears under both settings to show blink against brightness.
  const Case cases[] = {
      {0x07, false, "\x1b[0;37;40m"},   {0x0F, false, "\x1b[0;97;40m"},
      {0x70, false, "\x1b[0;30;47m"},   {0x1F, false, "\x1b[0;97;44m"},
      {0x1E, false, "\x1b[0;93;44m"},   {0x4E, false, "\x1b[0;93;41m"},
      {0x36, false, "\x1b[0;33;46m"},   {0x25, false, "\x1b[0;35;42m"},
      {0x8F, false, "\x1b[0;97;40;5m"}, {0x8F, true, "\x1b[0;97;100m"},
      {0xCE, true, "\x1b[0;93;101m"},   {0x00, false, "\x1b[0;30;40m"},
  };
  for (const Case& c : cases) EXPECT_EQ(attribute_sgr(c.a, c.bright), c.sgr) << int{c.a};
}

// 2 rows x 3 columns: "a═b" on 1F/1F/4E, "\x01 \x7f" on 70.
const uint8_t kCells[] = {'a', 0x1F, 0xCD, 0x1F, 'b', 0x4E, 0x01, 0x70, ' ', 0x70, 0x7F, 0x70};

TEST(TerminalPage, PlainDrawsGlyphsOnly) {
  const PageImage page{kCells, sizeof kCells, 2, 3};
  std::string text;
  draw_page(text, page, nullptr, {false, false});
  EXPECT_EQ(text, "a═b\n☺ ⌂\n");
}

TEST(TerminalPage, ColourChangesOnlyWhereTheAttributeDoes) {
  const PageImage page{kCells, sizeof kCells, 2, 3};
  std::string text;
  draw_page(text, page, nullptr, {true, false});
  // The first two cells share 1F and so one sequence; the reset at the row's end makes the next
  // row state its colours again.
  EXPECT_EQ(text,
            "\x1b[0;97;44ma═\x1b[0;93;41mb\x1b[0m\n"
            "\x1b[0;30;47m☺ ⌂\x1b[0m\n");
}

TEST(TerminalPage, SideBySideAndShortPage) {
  const PageImage left{kCells, sizeof kCells, 2, 3};
  // The same rectangle, but its page holds only the first four cells.
  const PageImage right{kCells, 8, 2, 3};
  std::string text;
  draw_page(text, left, &right, {false, false});
  EXPECT_EQ(text, "a═b  a═b\n☺ ⌂  ☺  \n");
  text.clear();
  draw_page(text, right, nullptr, {true, false});
  // Eight bytes hold four cells, so the last two of row two are missing: one reset covers both
  // blanks, and the row's own reset follows.
  EXPECT_EQ(text,
            "\x1b[0;97;44ma═\x1b[0;93;41mb\x1b[0m\n"
            "\x1b[0;30;47m☺\x1b[0m  \x1b[0m\n");
}

TEST(TerminalPage, EmptyRectangleDrawsNothing) {
  std::string text;
  draw_page(text, PageImage{kCells, 0, 0, 3}, nullptr, {true, false});
  draw_page(text, PageImage{kCells, 0, 2, 0}, nullptr, {false, false});
  // No rows add nothing, while two rows of no columns still add their line ends.
  EXPECT_EQ(text, "\n\n");
}

}  // namespace
}  // namespace hueshift::view
