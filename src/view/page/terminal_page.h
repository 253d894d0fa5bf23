// Drawing a page of screen cells as terminal text: code page 437 glyphs in
// UTF-8 and, for a colour terminal, the PC's attributes as ANSI colours.
#pragma once

#include <cstdint>
#include <string>

namespace hueshift::view {

// A page's cells laid out as the rectangle of its record.
struct PageImage {
  const uint8_t* bytes = nullptr;  // character/attribute pairs
  uint16_t length = 0;             // bytes in `bytes` (the record's page_size)
  uint8_t rows = 0;
  uint8_t columns = 0;
};

struct TerminalStyle {
  bool colour = true;
  // Bit 7 of an attribute as a bright background (as the PC shows it with
  // blinking switched off) instead of as blinking text.
  bool blink_as_bright = false;
};

// The SGR sequence for attribute `a`: "\x1b[0;FG;BGm" with FG 30-37 or 90-97
// (bit 3 the intensity) and BG 40-47; bit 7 adds ";5" (blink), or makes BG
// 100-107 with `blink_as_bright`.
std::string attribute_sgr(uint8_t a, bool blink_as_bright);

// Appends the page's rows to `text`, each ended by "\n"; with `right`, that
// page is drawn on the same rows after two blank columns. In colour each
// cell carries its attribute's colours and every row ends with "\x1b[0m".
// Cells that a page's length does not reach (a page_size that wrapped at
// 65536) are drawn as uncoloured blanks.
void draw_page(std::string& text, const PageImage& left, const PageImage* right,
               const TerminalStyle& style);

}  // namespace hueshift::view
