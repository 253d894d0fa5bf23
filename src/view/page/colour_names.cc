/*
 * Turns PC text colours and attribute bytes into words, RGB values and hex digits. The two tables
 * share one index, the colour number 0 to 15, and the functions mask their argument before the
 * lookup, so out-of-range numbers wrap and at() does not throw.
 */
#include "view/page/colour_names.h"

#include <array>
#include <cstdio>

namespace hueshift::view {

namespace {

constexpr std::array<const char* const, 16> kNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

// Bits 0, 1 and 2 of the index add 170 to blue, green and red, and bit 3 adds 85 to all three: 9
// is {85, 85, 255}. Entry 6 is the exception, with its green halved to 85 to make brown.
constexpr std::array<std::array<int, 3>, 16> kVga = {{{0, 0, 0},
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

}  // namespace

// The pointer is to a string constant, so the caller does not free it. 0x1F gives "white", the
// same as 15.
const char* pc_colour_name(unsigned c) {
  const char* const name = kNames.at(c & 0x0FU);
  return name;
}

// 0x1E gives "yellow on blue, intense" and 0xCF gives "white on red, intense, blinking".
std::string attribute_description(uint8_t a) {
  std::string text = pc_colour_name(a & 0x0F);
  text += " on ";
  // Three bits, as bit 7 is reported as blinking; the background is therefore one of the first
  // eight names.
  text += pc_colour_name((a >> 4) & 0x07);
  if ((a & 0x08) != 0) text += ", intense";
  if ((a & 0x80) != 0) text += ", blinking";
  return text;
}

std::array<int, 3> vga_rgb(unsigned c) { return kVga.at(c & 15U); }

std::string hex2(unsigned v) {
  // Room for two digits and the final zero; the mask keeps the low byte, so 0x1A5 gives "A5" and 5
  // gives "05".
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFFU);
  return text;
}

}  // namespace hueshift::view
