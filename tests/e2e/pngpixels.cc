// pngpixels: the pixels of a PNG image, whatever its encoding (palette or
// true colour, any bit depth), for scripts that compare two encoders'
// images: "WIDTH HEIGHT" on a line, then the RGB bytes, row by row.
//
//   pngpixels IMAGE.png
//
// Exits 0, or 1 with a message on standard error when IMAGE is no PNG.
#include <png.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: pngpixels IMAGE.png\n", stderr);
    return 1;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
    std::fprintf(stderr, "pngpixels: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "pngpixels: %s: %s\n", argv[1], image.message);
    return 1;
  }
  std::printf("%u %u\n", image.width, image.height);
  std::fwrite(rgb.data(), 1, rgb.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
