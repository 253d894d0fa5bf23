// The words for a PC text-mode attribute byte: the names of its foreground
// and background colours, and its intensity and blink bits, as the
// colour listing and the colour table skeleton write them; and the
// colours themselves in the VGA palette, for the warnings and the report.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hueshift::view {

// The name of PC colour `c` (0 to 15): "black", "blue", "green", "cyan",
// "red", "magenta", "brown", "light grey", then their intense forms "dark
// grey", "light blue", "light green", "light cyan", "light red", "light
// magenta", "yellow", "white".
const char* pc_colour_name(unsigned c);

// The red, green and blue (0 to 255) of PC colour `c` (0 to 15) in the VGA
// palette (colour 14, yellow, is 255 255 85).
std::array<int, 3> vga_rgb(unsigned c);

// The two upper-case hexadecimal digits of the low byte of `v`: "1F".
std::string hex2(unsigned v);

// "FOREGROUND on BACKGROUND", then ", intense" when bit 3 is set and
// ", blinking" when bit 7 is set: 0x1F is "white on blue, intense", 0x87
// "light grey on black, blinking". At most kMaxDescriptionLength characters.
std::string attribute_description(uint8_t a);

inline constexpr std::size_t kMaxDescriptionLength = 46;

}  // namespace hueshift::view
