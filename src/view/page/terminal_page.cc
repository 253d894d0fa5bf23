/*
 * Walks a page row by row, turning character bytes into UTF-8 glyphs and attribute bytes into
 * escape sequences. A sequence is written only where the attribute changes, and each coloured row
 * closes with a reset, so rows do not depend on one another.
 */
#include "view/page/terminal_page.h"

#include <array>
#include <cstddef>

#include "view/page/cp437.h"

namespace hueshift::view {

namespace {

// ANSI colour numbers of the PC's colours 0-7 (black, blue, green, cyan,
// red, magenta, brown, light grey): ANSI orders red, green and blue the
// other way round.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr const char* kReset = "\x1b[0m";

void draw_row(std::string& text, const PageImage& page, unsigned row, const TerminalStyle& style) {
  // -1 means nothing written yet and -2 that the colours were reset for missing cells; neither can
  // equal an attribute byte.
  int last_attribute = -1;
  for (unsigned column = 0; column < page.columns; ++column) {
    const std::size_t at = (static_cast<std::size_t>(row) * page.columns + column) * 2;
    // A cell needs both its bytes, so one cut off after its character counts as missing.
    if (at + 1 >= page.length) {
      if (style.colour && last_attribute != -2) {
        text += kReset;
        last_attribute = -2;
      }
      text += ' ';
      continue;
    }
    const uint8_t attribute = page.bytes[at + 1];
    if (style.colour && attribute != last_attribute) {
      text += attribute_sgr(attribute, style.blink_as_bright);
      last_attribute = attribute;
    }
    append_utf8(text, cp437_glyph(page.bytes[at]));
  }
  if (style.colour) text += kReset;
}

}  // namespace

std::string attribute_sgr(uint8_t a, bool blink_as_bright) {
  // For 1E: 90 + 3 gives foreground 93, and 40 + 4 gives background 44.
  const int foreground = ((a & 0x08) != 0 ? 90 : 30) + kAnsiColour[a & 0x07];
  const bool blink = (a & 0x80) != 0;
  const int background = (blink && blink_as_bright ? 100 : 40) + kAnsiColour[(a >> 4) & 0x07];
  std::string sgr = "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
  if (blink && !blink_as_bright) sgr += ";5";
  return sgr + "m";
}

void draw_page(std::string& text, const PageImage& left, const PageImage* right,
               const TerminalStyle& style) {
  // The left page's row count governs both pages.
  for (unsigned row = 0; row < left.rows; ++row) {
    draw_row(text, left, row, style);
    if (right != nullptr) {
      text += "  ";
      draw_row(text, *right, row, style);
    }
    text += '\n';
  }
}

}  // namespace hueshift::view
