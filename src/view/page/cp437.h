// Code page 437 characters as Unicode, for drawing screen cells in a
// terminal: every byte is shown as the glyph the PC's text mode draws for it,
// the graphic ones of the control range 0x01-0x1F and 0x7F included.
#pragma once

#include <cstdint>
#include <string>

namespace hueshift::view {

// The Unicode code point of the glyph of code page 437 byte `c`. 0x00 (drawn
// empty by the PC) gives a blank, 0xFF a no-break space.
uint32_t cp437_glyph(uint8_t c);

// Appends `code_point` to `text` in UTF-8.
void append_utf8(std::string& text, uint32_t code_point);

}  // namespace hueshift::view
