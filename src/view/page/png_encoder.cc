/*
 * Writes a palette image as a complete PNG file in memory. encode_palette_png packs the pixels
 * into scanlines, deflates them in one call and then appends the signature and four chunks through
 * put_chunk. Compression comes before any output, so a failure leaves `png` empty.
 */
#include "view/page/png_encoder.h"

#include <zlib.h>

#include <cstddef>

namespace hueshift::view {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The IHDR chunk's data, numbers big-endian.
struct ImageHeader {
  // Byte arrays rather than integers: they fix the byte order and leave no padding.
  uint8_t width[4];
  uint8_t height[4];
  uint8_t bit_depth;
  uint8_t colour_type;
  uint8_t compression;
  uint8_t filter;
  uint8_t interlace;
};
// The struct is written out byte for byte as the chunk's data, which PNG fixes at 13 bytes.
static_assert(sizeof(ImageHeader) == 13);

constexpr uint8_t kPaletteColourType = 3;

void put_u32(uint8_t* to, uint32_t value) {
  to[0] = static_cast<uint8_t>(value >> 24);
  to[1] = static_cast<uint8_t>(value >> 16);
  to[2] = static_cast<uint8_t>(value >> 8);
  to[3] = static_cast<uint8_t>(value);
}

// Appends the chunk `type` with the `size` bytes at `data`: its length, its
// type, the data and the CRC-32 of type and data.
void put_chunk(std::vector<uint8_t>& png, const char (&type)[5], const uint8_t* data,
               std::size_t size) {
  uint8_t length[4];
  put_u32(length, static_cast<uint32_t>(size));
  png.insert(png.end(), length, length + 4);
  // An offset, not a pointer, because the inserts that follow may move the buffer.
  const std::size_t type_at = png.size();
  // Four bytes only: the string's closing NUL is no part of the chunk.
  png.insert(png.end(), type, type + 4);
  if (size > 0) png.insert(png.end(), data, data + size);
  uint8_t crc[4];
  put_u32(crc, static_cast<uint32_t>(
                   crc32(0L, png.data() + type_at, static_cast<uInt>(png.size() - type_at))));
  png.insert(png.end(), crc, crc + 4);
}

// The picture's rows as PNG scanlines: filter type 0, then two pixels a
// byte, the first in the high nibble.
std::vector<uint8_t> scanlines(unsigned width, unsigned height, const uint8_t* pixels) {
  // The filter byte plus half the width rounded up: 5 pixels take 1 + 3 = 4 bytes.
  const std::size_t stride = 1 + (static_cast<std::size_t>(width) + 1) / 2;
  // The zeros already serve as each row's filter byte, which the loop steps over.
  std::vector<uint8_t> lines(stride * height, 0);
  for (unsigned y = 0; y < height; ++y) {
    const uint8_t* in = pixels + static_cast<std::size_t>(y) * width;
    uint8_t* out = lines.data() + y * stride + 1;
    unsigned x = 0;
    for (; x + 1 < width; x += 2) {
      *out++ = static_cast<uint8_t>((in[x] & 0x0FU) << 4 | (in[x + 1] & 0x0FU));
    }
    // An odd last pixel takes the high nibble and leaves the low one 0.
    if (x < width) *out = static_cast<uint8_t>((in[x] & 0x0FU) << 4);
  }
  return lines;
}

}  // namespace

bool encode_palette_png(unsigned width, unsigned height, const uint8_t* pixels,
                        const Palette& palette, int level, std::vector<uint8_t>& png,
                        std::string& error) {
  png.clear();
  // Multiplied in 64 bits so that a huge size cannot wrap below the limit. Scanlines take at most
  // two bytes a pixel, so 2^28 pixels stay within zlib's 32-bit counts.
  if (width == 0 || height == 0 || uint64_t{width} * height > kMaxPngPixels) {
    error = "the image is too large";
    return false;
  }
  const std::vector<uint8_t> lines = scanlines(width, height, pixels);

  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) {
    error = "cannot start zlib";
    return false;
  }
  // With deflateBound's room a single Z_FINISH call can complete the stream, so a result other
  // than Z_STREAM_END is a failure.
  std::vector<uint8_t> data(deflateBound(&stream, static_cast<uLong>(lines.size())));
  stream.next_in = const_cast<Bytef*>(lines.data());
  stream.avail_in = static_cast<uInt>(lines.size());
  stream.next_out = data.data();
  stream.avail_out = static_cast<uInt>(data.size());
  const int deflated = deflate(&stream, Z_FINISH);
  data.resize(stream.total_out);
  // Ended before the result is tested, so that the error return frees zlib's state too.
  deflateEnd(&stream);
  if (deflated != Z_STREAM_END) {
    error = "cannot compress the image";
    return false;
  }

  ImageHeader header{};
  put_u32(header.width, width);
  put_u32(header.height, height);
  header.bit_depth = 4;
  header.colour_type = kPaletteColourType;
  uint8_t colours[16 * 3];
  for (std::size_t c = 0; c < palette.size(); ++c) {
    for (std::size_t i = 0; i < 3; ++i) colours[c * 3 + i] = palette[c][i];
  }
  constexpr std::size_t kChunkFraming = 12;  // length, type and CRC of each of the 4 chunks
  png.reserve(sizeof kSignature + kChunkFraming * 4 + sizeof header + sizeof colours + data.size());
  png.insert(png.end(), kSignature, kSignature + sizeof kSignature);
  // PNG requires IHDR first, the palette before the image data and IEND last.
  put_chunk(png, "IHDR", reinterpret_cast<const uint8_t*>(&header), sizeof header);
  put_chunk(png, "PLTE", colours, sizeof colours);
  put_chunk(png, "IDAT", data.data(), data.size());
  put_chunk(png, "IEND", nullptr, 0);
  return true;
}

}  // namespace hueshift::view
