// The converter's run buffer: where a whole file is read, translated and
// written back from, or, for a file larger than it may grow, as many whole
// pages of a record as it holds. It starts empty and grows when a larger file
// needs it, to a size of its own limit at most, and keeps what it has for the
// rest of the run, so that one run allocates it a few times at most. Its
// bytes are not cleared: each use reads into it before anything is taken out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hueshift::work {

// What a run buffer grows to at most: a file up to this size is read whole.
inline constexpr std::size_t kRunBufferLimit = std::size_t{4} << 20;
// What it holds at least once it is used: the largest page that a header can
// describe (page sizes are even and fit in 16 bits).
inline constexpr std::size_t kRunBufferMinimum = 65534;

class RunBuffer {
 public:
  // `limit` (even, at least kRunBufferMinimum) is the most it grows to.
  explicit RunBuffer(std::size_t limit = kRunBufferLimit);
  RunBuffer(const RunBuffer&) = delete;
  RunBuffer& operator=(const RunBuffer&) = delete;

  // Makes room for `wanted` bytes, as far as the limit allows, and returns
  // the room there is (the size() after the call). Grows to the next power
  // of two at least kRunBufferMinimum, or to the limit; when memory runs
  // out it keeps what it had.
  std::size_t make_room(std::size_t wanted);

  uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t limit() const { return limit_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t limit_;
};

}  // namespace hueshift::work
