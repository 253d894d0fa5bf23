#include "work/run_buffer.h"

#include <algorithm>
#include <new>

namespace hueshift::work {

RunBuffer::RunBuffer(std::size_t limit)
    : limit_(std::max(limit, kRunBufferMinimum) & ~std::size_t{1}) {}

std::size_t RunBuffer::make_room(std::size_t wanted) {
  if (wanted <= size_ || size_ == limit_) return size_;
  std::size_t grown = kRunBufferMinimum + 2;  // 64 KiB
  while (grown < wanted && grown < limit_) grown *= 2;
  grown = std::min(grown, limit_);
  // Not value-initialised: nothing is taken out of the buffer that was not
  // read into it first.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[grown]);
  if (bytes == nullptr) return size_;
  bytes_ = std::move(bytes);
  size_ = grown;
  return size_;
}

}  // namespace hueshift::work
