/*
 * Splits a transfer at block boundaries and looks up the block of each piece in a map. Reading
 * leaves absent blocks absent, while put creates them; write adds the writable check and the count
 * on top of put. The range is checked before the first piece, so a refused transfer copies
 * nothing.
 */
#include "dos/testing/sparse_image.h"

#include <algorithm>
#include <cstring>

namespace hueshift::dos {

bool SparseImage::read(uint64_t offset, void* buffer, std::size_t count) {
  if (!image_range_ok(size_, offset, count)) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const uint64_t number = offset / kBlockBytes;
    const std::size_t within = static_cast<std::size_t>(offset % kBlockBytes);
    // The piece ends with the block or the request, whichever comes first: offset 4090 and count
    // 10 give 6 bytes of block 0, then 4 of block 1.
    const std::size_t piece = std::min(count, kBlockBytes - within);
    const auto found = blocks_.find(number);
    if (found == blocks_.end()) {
      std::memset(out, 0, piece);
    } else {
      std::memcpy(out, found->second.data() + within, piece);
    }
    out += piece;
    offset += piece;
    count -= piece;
  }
  return true;
}

bool SparseImage::write(uint64_t offset, const void* buffer, std::size_t count) {
  if (!writable_ || !put(offset, buffer, count)) return false;
  ++writes_;
  return true;
}

bool SparseImage::put(uint64_t offset, const void* buffer, std::size_t count) {
  if (!image_range_ok(size_, offset, count)) return false;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const uint64_t number = offset / kBlockBytes;
    const std::size_t within = static_cast<std::size_t>(offset % kBlockBytes);
    const std::size_t piece = std::min(count, kBlockBytes - within);
    // A block already held is kept; a new one starts zeroed, so the bytes around the piece still
    // read as zeros.
    Block& block = blocks_.try_emplace(number, Block{}).first->second;
    std::memcpy(block.data() + within, in, piece);
    in += piece;
    offset += piece;
    count -= piece;
  }
  return true;
}

uint8_t SparseImage::at(uint64_t offset) const {
  const auto found = blocks_.find(offset / kBlockBytes);
  if (offset >= size_ || found == blocks_.end()) return 0;
  return found->second[static_cast<std::size_t>(offset % kBlockBytes)];
}

}  // namespace hueshift::dos
