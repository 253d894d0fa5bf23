// The position that a seek moves a file to, as every backend computes it.
#pragma once

#include <cstdint>

namespace hueshift::dos {

// The position `offset` bytes from `origin` (kSeekFromStart, from
// `position` for kSeekFromCurrent, from `size` for kSeekFromEnd). -1 for any
// other origin, and when the target lies before the start or beyond 31
// bits; the caller's position then stays.
int32_t seek_position(int64_t position, int64_t size, int32_t offset, uint16_t origin);

}  // namespace hueshift::dos
