// Block copy and fill of program memory.
//
// On MS-DOS buffers were handed to the system as far addresses (offset and
// data segment). In a flat address space a buffer is a plain pointer and the
// data segment has no use, so nothing here deals in segments.
#pragma once

#include <cstdint>

namespace hueshift::dos {

// Copies `count` bytes from `src` to `dst`, first byte first. The two blocks
// must not overlap. A count of 0 touches nothing.
void far_copy(void* dst, const void* src, uint16_t count);

// Stores the low byte of `value` into `count` bytes from `dst` on.
void far_fill(void* dst, uint16_t count, uint16_t value);

}  // namespace hueshift::dos
