/*
 * Adds an offset to the base that the origin selects and refuses targets outside 0 to 0x7FFFFFFF.
 */
#include "dos/seek.h"

#include "dos/dos.h"

namespace hueshift::dos {

int32_t seek_position(int64_t position, int64_t size, int32_t offset, uint16_t origin) {
  constexpr int64_t kMaxPosition = 0x7FFFFFFF;
  int64_t base = 0;
  if (origin == kSeekFromCurrent) {
    base = position;
  } else if (origin == kSeekFromEnd) {
    base = size;
  } else if (origin != kSeekFromStart) {
    return -1;
  }
  // The 64-bit sum lets 0x7FFFFFFF + 1 be seen as too large instead of overflowing.
  const int64_t target = base + offset;
  if (target < 0 || target > kMaxPosition) return -1;
  return static_cast<int32_t>(target);
}

}  // namespace hueshift::dos
