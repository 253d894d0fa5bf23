// Block copy and fill of program memory, and the program's data segment.
//
// On MS-DOS buffers were handed to the system as far addresses (offset and
// data segment). In a flat address space a buffer is a plain pointer and the
// data segment has no use; `data_segment` is kept so that the run state
// records it as the DOS program did.
#pragma once

#include <cstdint>

namespace hueshift::dos {

// Copies `count` bytes from `src` to `dst`, first byte first. The two blocks
// must not overlap. A count of 0 touches nothing.
void far_copy(void* dst, const void* src, uint16_t count);

// Stores the low byte of `value` into `count` bytes from `dst` on.
void far_fill(void* dst, uint16_t count, uint16_t value);

// The segment of the program's data: always 0 in a flat address space.
uint16_t data_segment();

}  // namespace hueshift::dos
