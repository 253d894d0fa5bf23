#include "view/cp437.h"

#include <caca.h>

namespace hueshift::view {

uint32_t cp437_glyph(uint8_t c) {
  // libcaca knows the glyphs of 0x01-0x1F and 0x80-0xFF, but leaves 0x00
  // and 0x7F as the control codes they are in ASCII.
  if (c == 0x00) return 0x20;
  if (c == 0x7F) return 0x2302;  // HOUSE
  return caca_cp437_to_utf32(c);
}

void append_utf8(std::string& text, uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | (code_point >> 6));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (code_point >> 18));
    text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace hueshift::view
