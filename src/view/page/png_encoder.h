// PNG files of 16-colour pictures, written the same way on every host: 4
// bits a pixel, a palette of 16 colours, every row unfiltered, the image
// data one zlib stream (zlib's deflate, the same release in both hosts'
// builds, so that a picture gives the same bytes on each).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hueshift::view {

using Palette = std::array<std::array<uint8_t, 3>, 16>;

// The deflate level of the pages' images, chosen by measurement
// (bench/README.md): over screens of text in boxes, level 3 costs no more
// time than level 1 and writes images two fifths smaller; level 6 saves a
// quarter more at twice the processor time, level 9 a fifth more again at
// three times the time of 6.
inline constexpr int kPngLevel = 3;

// The largest picture encoded, in pixels: larger ones are refused.
inline constexpr uint64_t kMaxPngPixels = uint64_t{1} << 28;

// Replaces `png` with the PNG file of the `width` x `height` picture
// `pixels` (one palette index, 0 to 15, a pixel, row by row) in the colours
// `palette`, deflated at `level` (0 to 9). Returns true, or false with a
// message in `error` ("the image is too large", or zlib's failure).
bool encode_palette_png(unsigned width, unsigned height, const uint8_t* pixels,
                        const Palette& palette, int level, std::vector<uint8_t>& png,
                        std::string& error);

}  // namespace hueshift::view
