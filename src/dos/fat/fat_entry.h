// The entries of a file allocation table, 12, 16 or 32 bits each: where the
// entry of a cluster lies in the FAT, and its value read from or written
// into the FAT's bytes. Every reader and writer of FAT entries uses these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hueshift::dos {

// The bytes that hold a cluster's entry: from `offset` (from the FAT's
// start), `width` of them. A 12-bit entry shares its two bytes with a
// neighbour's.
struct FatEntryPlace {
  uint64_t offset = 0;
  std::size_t width = 0;
};

// `fat_bits` is 12, 16 or 32.
FatEntryPlace fat_entry_place(int fat_bits, uint32_t cluster);

// The entry of `cluster` from the bytes at its place (the top four bits of
// a 32-bit entry are not part of it).
uint32_t decode_fat_entry(int fat_bits, uint32_t cluster, const uint8_t* bytes);

// Writes `value` as the entry of `cluster` into the bytes at its place,
// keeping what is not the entry's: the neighbour's half of a 12-bit pair,
// the top four bits of a 32-bit entry.
void encode_fat_entry(int fat_bits, uint32_t cluster, uint32_t value, uint8_t* bytes);

}  // namespace hueshift::dos
