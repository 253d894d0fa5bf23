/*
 * Decodes a PNG held in memory with stb_image, compiled into this source for PNG alone and without
 * file access.
 */
#include "view/page/png_decode_test_util.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace hueshift::view {

DecodedPng decode_png(const std::vector<uint8_t>& png) {
  DecodedPng out;
  if (png.empty() || png[0] != 0x89) return out;
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 3 asks for RGB whatever the file stores, so palette images come out as colours;
  // `channels` is not needed.
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height,
                                          &channels, 3);
  if (pixels == nullptr) return out;
  out.width = width;
  out.height = height;
  out.rgb.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return out;
}

}  // namespace hueshift::view
