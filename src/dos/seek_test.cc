/*
 * Runs a table of seeks through seek_position, covering each origin, an unknown one, and targets
 * at and beyond both limits.
 */
#include "dos/seek.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "dos/dos.h"

namespace hueshift::dos {
namespace {

TEST(SeekPosition, MovesFromEachOriginWithin31Bits) {
  struct Case {
    int64_t position;
    int64_t size;
    int32_t offset;
    uint16_t origin;
    int32_t target;
  };
  // With position 0x7FFFFFF0, an offset of 0xF reaches the highest position, 0x7FFFFFFF, and 0x10
  // is one too many. Origin 3 is refused even with offset 0.
  const Case cases[] = {
      {10, 100, 5, kSeekFromStart, 5},
      {10, 100, 5, kSeekFromCurrent, 15},
      {10, 100, -5, kSeekFromEnd, 95},
      {10, 100, 0, kSeekFromEnd, 100},
      {10, 100, 50, kSeekFromEnd, 150},  // past the end is a position too
      {10, 100, -11, kSeekFromCurrent, -1},
      {10, 100, -1, kSeekFromStart, -1},
      {10, 100, 0, 3, -1},
      {0x7FFFFFF0, 0, 0xF, kSeekFromCurrent, 0x7FFFFFFF},
      {0x7FFFFFF0, 0, 0x10, kSeekFromCurrent, -1},
      {0, 0x7FFFFFFF, 1, kSeekFromEnd, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seek_position(c.position, c.size, c.offset, c.origin), c.target)
        << c.position << " " << c.size << " " << c.offset << " " << c.origin;
  }
}

}  // namespace
}  // namespace hueshift::dos
