/*
 * Copies to and from one byte vector, refusing a range that image_range_ok rejects for the
 * vector's current size.
 */
#include "dos/testing/memory_image.h"

#include <cstring>

namespace hueshift::dos {

bool MemoryImage::read(uint64_t offset, void* buffer, std::size_t count) {
  if (!image_range_ok(bytes_.size(), offset, count)) return false;
  // With a zero count memcpy is skipped, so `buffer` may then be null.
  if (count > 0) std::memcpy(buffer, bytes_.data() + offset, count);
  return true;
}

bool MemoryImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  if (!writable_ || !image_range_ok(bytes_.size(), offset, count)) return false;
  if (count > 0) std::memcpy(bytes_.data() + offset, buffer, count);
  ++writes_;
  return true;
}

}  // namespace hueshift::dos
