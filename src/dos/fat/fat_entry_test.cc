/*
 * Checks the places of FAT entries against listed offsets, decoding against known bytes, and
 * encoding by a round trip at each width. In the round trip the place selects the bytes to write,
 * decoding reads them back, and the next cluster's entry, taken before the write, must come out
 * the same after it.
 */
#include "dos/fat/fat_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hueshift::dos {
namespace {

TEST(FatEntry, PlacesOfEachWidth) {
  struct Case {
    int bits;
    uint32_t cluster;
    uint64_t offset;
    std::size_t width;
  };
  const Case cases[] = {
      {12, 2, 3, 2}, {12, 3, 4, 2},    {12, 4, 6, 2}, {16, 2, 4, 2}, {16, 0xFFF5, 0x1FFEA, 2},
      {32, 2, 8, 4}, {32, 100, 400, 4}};
  for (const Case& c : cases) {
    const FatEntryPlace place = fat_entry_place(c.bits, c.cluster);
    EXPECT_EQ(place.offset, c.offset) << c.bits << " " << c.cluster;
    EXPECT_EQ(place.width, c.width) << c.bits << " " << c.cluster;
  }
}

// Known bytes decode as DOS reads them; an entry written reads back, and
// the bytes around it stay.
TEST(FatEntry, DecodesKnownBytesAndEncodesWithoutTouchingNeighbours) {
  // FAT12 clusters 2 and 3 share the bytes 0x34 0x12 0xAB... : 2 is 0x234,
  // 3 is 0xAB1.
  const uint8_t fat12[] = {0x34, 0x12, 0xAB};
  EXPECT_EQ(decode_fat_entry(12, 2, fat12), 0x234u);
  // Cluster 3 lies at offset 4 and cluster 2 at 3, hence the step of one byte.
  EXPECT_EQ(decode_fat_entry(12, 3, fat12 + 1), 0xAB1u);
  const uint8_t fat32[] = {0x78, 0x56, 0x34, 0xF2};
  EXPECT_EQ(decode_fat_entry(32, 2, fat32), 0x02345678u);
  EXPECT_EQ(decode_fat_entry(16, 2, fat32), 0x5678u);

  for (int bits : {12, 16, 32}) {
    for (uint32_t cluster = 2; cluster < 40; ++cluster) {
      for (uint32_t value : {0u, 1u, 0xFF7u, 0xFFFu, 0x123u, 0xABCu}) {
        // The furthest entry read is that of cluster 40, at 32 bits in bytes 160 to 163, so 200
        // bytes are enough.
        std::vector<uint8_t> bytes(200, 0xA5);
        const FatEntryPlace place = fat_entry_place(bits, cluster);
        const uint32_t before_next = decode_fat_entry(
            bits, cluster + 1, bytes.data() + fat_entry_place(bits, cluster + 1).offset);
        encode_fat_entry(bits, cluster, value, bytes.data() + place.offset);
        EXPECT_EQ(decode_fat_entry(bits, cluster, bytes.data() + place.offset), value)
            << bits << " " << cluster;
        EXPECT_EQ(decode_fat_entry(bits, cluster + 1,
                                   bytes.data() + fat_entry_place(bits, cluster + 1).offset),
                  before_next)
            << bits << " " << cluster;
        if (bits == 32) {
          // Decoding masks these four bits off, so only the raw byte shows that the 0xA of the
          // fill was kept.
          EXPECT_EQ(bytes[place.offset + 3] & 0xF0, 0xA0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace hueshift::dos
