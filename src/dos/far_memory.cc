/*
 * Copies and fills blocks through memcpy and memset, skipping them at count 0 so null pointers
 * pass.
 */
#include "dos/far_memory.h"

#include <cstring>

namespace hueshift::dos {

void far_copy(void* dst, const void* src, uint16_t count) {
  if (count != 0) std::memcpy(dst, src, count);
}

void far_fill(void* dst, uint16_t count, uint16_t value) {
  if (count != 0) std::memset(dst, value & 0xFF, count);
}

}  // namespace hueshift::dos
