// Test support: a PNG image decoded to RGB pixels (stb_image), so that
// tests compare what a renderer drew, whatever its encoder.
#pragma once

#include <cstdint>
#include <vector>

namespace hueshift::view {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row
};

// The pixels of `png`; width and height 0 when it is no PNG image.
DecodedPng decode_png(const std::vector<uint8_t>& png);

}  // namespace hueshift::view
