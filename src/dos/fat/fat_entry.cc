/*
 * Packs FAT entries into bytes and unpacks them, low byte first. A caller takes a cluster's place,
 * then hands the bytes found there to decode or encode with the same width and cluster. Encoding
 * changes those bytes in place, so they must hold the current contents beforehand.
 */
#include "dos/fat/fat_entry.h"

namespace hueshift::dos {
namespace {

uint32_t u16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put(uint8_t* p, uint32_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

FatEntryPlace fat_entry_place(int fat_bits, uint32_t cluster) {
  // Entries take one and a half bytes each: cluster 3 starts at 3 + 1 = 4, halfway into that byte.
  if (fat_bits == 12) return FatEntryPlace{uint64_t{cluster} + cluster / 2, 2};
  const std::size_t width = fat_bits == 32 ? 4 : 2;
  return FatEntryPlace{uint64_t{cluster} * width, width};
}

uint32_t decode_fat_entry(int fat_bits, uint32_t cluster, const uint8_t* bytes) {
  if (fat_bits == 12) return (cluster & 1) != 0 ? u16(bytes) >> 4 : u16(bytes) & 0xFFFu;
  if (fat_bits == 16) return u16(bytes);
  return u32(bytes) & 0x0FFFFFFF;
}

void encode_fat_entry(int fat_bits, uint32_t cluster, uint32_t value, uint8_t* bytes) {
  if (fat_bits == 12) {
    const uint32_t pair = u16(bytes);
    const uint32_t entry = value & 0xFFFu;
    // An odd cluster owns the upper 12 bits: writing 0xAB1 over the pair 0x1232 gives 0xAB12.
    put(bytes, (cluster & 1) != 0 ? (pair & 0x000Fu) | (entry << 4) : (pair & 0xF000u) | entry, 2);
  } else if (fat_bits == 16) {
    put(bytes, value & 0xFFFFu, 2);
  } else {
    put(bytes, (u32(bytes) & 0xF0000000u) | (value & 0x0FFFFFFFu), 4);
  }
}

}  // namespace hueshift::dos
