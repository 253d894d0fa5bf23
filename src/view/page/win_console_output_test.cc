#include "view/page/win_console_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hueshift::view {
namespace {

// 2 rows x 3 columns: "a═b" on 1F/9F/4E, "\x01 \x7f" on 70, and one cell
// that the page's length does not reach.
const uint8_t kCells[] = {'a', 0x1F, 0xCD, 0x9F, 'b', 0x4E, 0x01, 0x70, ' ', 0x70};

std::wstring glyphs(const std::vector<CHAR_INFO>& cells) {
  std::wstring text;
  for (const CHAR_INFO& cell : cells) text += cell.Char.UnicodeChar;
  return text;
}

std::vector<WORD> attributes(const std::vector<CHAR_INFO>& cells) {
  std::vector<WORD> words;
  for (const CHAR_INFO& cell : cells) words.push_back(cell.Attributes);
  return words;
}

TEST(ConsoleOutput, CellsAreTheGlyphsAndThePcAttributes) {
  const PageImage page{kCells, sizeof kCells, 2, 3};
  struct Case {
    unsigned row;
    bool colour;
    bool bright;
    std::wstring glyphs;
    std::vector<WORD> attributes;
  };
  const Case cases[] = {
      // The console's attribute bits are the PC's: blue 1, green 2, red 4,
      // intensity 8, the same for the background; bit 7 is its bright
      // background, kept only when the blink bit is shown as one.
      {0, true, false, L"a\u2550b", {0x1F, 0x1F, 0x4E}},
      {0, true, true, L"a\u2550b", {0x1F, 0x9F, 0x4E}},
      {0, false, false, L"a\u2550b", {0x07, 0x07, 0x07}},
      {1, true, false, L"\u263A \u0020", {0x70, 0x70, 0x07}},
  };
  for (const Case& c : cases) {
    std::vector<CHAR_INFO> cells;
    console_row(page, nullptr, c.row, c.colour, c.bright, 0x07, cells);
    EXPECT_EQ(glyphs(cells), c.glyphs) << c.row << c.colour << c.bright;
    EXPECT_EQ(attributes(cells), c.attributes) << c.row << c.colour << c.bright;
  }
}

TEST(ConsoleOutput, TheResultBesideTheOriginalAfterTwoBlanks) {
  const uint8_t left[] = {'x', 0x1F, 'y', 0x1F};
  const uint8_t right[] = {'x', 0x70, 'y', 0x4E};
  const PageImage before{left, sizeof left, 1, 2};
  const PageImage after{right, sizeof right, 1, 2};
  std::vector<CHAR_INFO> cells;
  console_row(before, &after, 0, true, false, 0x07, cells);
  EXPECT_EQ(glyphs(cells), L"xy  xy");
  EXPECT_EQ(attributes(cells), (std::vector<WORD>{0x1F, 0x1F, 0x07, 0x07, 0x70, 0x4E}));
}

// Under a test runner standard output is a pipe or a file: no console.
TEST(ConsoleOutput, AHandleThatIsNoConsoleIsText) {
  EXPECT_EQ(open_console(INVALID_HANDLE_VALUE), ConsoleKind::kNone);
  EXPECT_EQ(open_console(nullptr), ConsoleKind::kNone);
}

}  // namespace
}  // namespace hueshift::view
