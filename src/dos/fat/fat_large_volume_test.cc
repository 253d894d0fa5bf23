// FAT32 volumes with more clusters than a small image can hold (16M and
// more, up to the 2^28 that FAT32 can count), synthesised over a sparse
// image: the shared-chain test holds for them as for small ones.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/testing/sparse_image.h"

namespace hueshift::dos {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kReserved = 32;
constexpr uint32_t kRoot = 2;
constexpr uint32_t kSub = 3;
constexpr DosDateTime kNow{(46 << 9) | (12 << 5) | 22, (19 << 11) | (30 << 5) | 5};

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

// A FAT32 volume of `clusters` clusters of one 512-byte sector: the root at
// cluster 2 and SUB at cluster 3, each one cluster long.
struct BigVolume {
  explicit BigVolume(uint32_t clusters)
      : fat_sectors((uint64_t{clusters} + 2) * 4 / kSector + 1),
        total(kReserved + 2 * fat_sectors + clusters),
        image(total * kSector) {
    std::array<uint8_t, kSector> boot{};
    boot[0] = 0xEB;
    boot[1] = 0x58;
    boot[2] = 0x90;
    std::memcpy(&boot[3], "HUESHIFT", 8);
    put16(&boot[0x0B], kSector);
    boot[0x0D] = 1;
    put16(&boot[0x0E], kReserved);
    boot[0x10] = 2;
    boot[0x15] = 0xF8;
    put32(&boot[0x20], static_cast<uint32_t>(total));
    put32(&boot[0x24], static_cast<uint32_t>(fat_sectors));
    put32(&boot[0x2C], kRoot);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    image.put(0, boot.data(), boot.size());
    link(0, 0x0FFFFFF8);
    link(1, 0x0FFFFFFF);
    link(kRoot, 0x0FFFFFFF);
    link(kSub, 0x0FFFFFFF);
    entry(kSub, 0, ".          ", 0x10, kSub, 0);
    entry(kSub, 1, "..         ", 0x10, 0, 0);
    entry(kRoot, 0, "SUB        ", 0x10, kSub, 0);
  }

  uint64_t data(uint32_t cluster) const {
    return (kReserved + 2 * fat_sectors + uint64_t{cluster - 2}) * kSector;
  }
  void link(uint32_t from, uint32_t to) {
    std::array<uint8_t, 4> v{};
    put32(v.data(), to);
    for (uint64_t fat = 0; fat < 2; ++fat) {
      image.put((kReserved + fat * fat_sectors) * kSector + uint64_t{from} * 4, v.data(), 4);
    }
  }
  void entry(uint32_t dir, uint32_t slot, const char* name11, uint8_t attributes, uint32_t first,
             uint32_t size) {
    std::array<uint8_t, 32> e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    put16(&e[20], first >> 16);
    put16(&e[26], first);
    put32(&e[28], size);
    image.put(data(dir) + uint64_t{slot} * 32, e.data(), e.size());
  }
  // A file of `size` bytes in `count` clusters from `first` on, in slot
  // `slot` of `dir`.
  void file(uint32_t dir, uint32_t slot, const char* name11, uint32_t first, uint32_t count,
            uint32_t size) {
    entry(dir, slot, name11, 0x20, first, size);
    for (uint32_t i = 0; i + 1 < count; ++i) link(first + i, first + i + 1);
    link(first + count - 1, 0x0FFFFFFF);
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(first));
    image.put(data(first), bytes.data(), bytes.size());
  }

  uint64_t fat_sectors;
  uint64_t total;
  SparseImage image;
};

// 17M clusters: beyond 2^24, with the files' clusters beyond it too.
constexpr uint32_t kClusters = 17u << 20;
constexpr uint32_t kA = (16u << 20) + 100;   // A.MEN: 1500 bytes, 3 clusters
constexpr uint32_t kB = (16u << 20) + 200;   // B.MEN: 1000 bytes, 2 clusters
constexpr uint32_t kIn = (16u << 20) + 300;  // SUB\IN.MEN: 600 bytes, 2 clusters

void fill(BigVolume& v) {
  v.file(kRoot, 1, "A       MEN", kA, 3, 1500);
  v.file(kRoot, 2, "B       MEN", kB, 2, 1000);
  v.file(kSub, 2, "IN      MEN", kIn, 2, 600);
}

TEST(FatLargeVolume, TheSharedChainTestHoldsBeyond16MClusters) {
  struct Case {
    const char* name;
    void (*damage)(BigVolume&);
    bool a, b, in;  // writable
  };
  const Case cases[] = {
      {"intact", [](BigVolume&) {}, true, true, true},
      // A's chain runs on into the root directory's cluster.
      {"A into the root", [](BigVolume& v) { v.link(kA + 1, kRoot); }, false, true, true},
      // A's chain runs into SUB's cluster, whose IN.MEN would vanish.
      {"A into SUB", [](BigVolume& v) { v.link(kA + 1, kSub); }, false, true, true},
      // B's entry names A's chain too.
      {"two entries, one chain",
       [](BigVolume& v) { v.entry(kRoot, 2, "B       MEN", 0x20, kA, 1500); }, false, false, true},
      // A sub-directory entry names B's second cluster.
      {"an entry inside B", [](BigVolume& v) { v.entry(kSub, 3, "X          ", 0x10, kB + 1, 0); },
       true, false, true},
      // Two files and then a directory name one cluster: whether that
      // directory was read cannot be told from two bits, so its entries may
      // be uncounted, and nothing on the volume is written.
      {"a directory named after two files",
       [](BigVolume& v) {
         const uint32_t d = (16u << 20) + 400;
         v.link(d, 0x0FFFFFFF);
         v.entry(kRoot, 3, "F1         ", 0x20, d, 10);
         v.entry(kRoot, 4, "F2         ", 0x20, d, 10);
         v.entry(kRoot, 5, "D          ", 0x10, d, 0);
       },
       false, false, false},
      // A's chain runs into IN.MEN.
      {"A into SUB\\IN.MEN", [](BigVolume& v) { v.link(kA + 1, kIn + 1); }, false, true, false},
  };
  for (const Case& c : cases) {
    BigVolume v(kClusters);
    fill(v);
    c.damage(v);
    FatLayout layout;
    ASSERT_EQ(locate_fat_volume(v.image, 0, layout), VolumeError::kNone) << c.name;
    ASSERT_EQ(layout.fat_bits, 32);
    ASSERT_GT(layout.max_cluster, 16u << 20);
    FixedClock clock(kNow);
    FatDos dos(v.image, layout, clock, 'C');
    const struct {
      const char* path;
      bool writable;
    } files[] = {{"C:\\A.MEN", c.a}, {"C:\\B.MEN", c.b}, {"C:\\SUB\\IN.MEN", c.in}};
    for (const auto& f : files) {
      const int16_t h = dos.sys_open(f.path, kOpenReadWrite);
      EXPECT_EQ(h >= 0, f.writable) << c.name << ": " << f.path;
      if (h >= 0) {
        EXPECT_EQ(dos.sys_close(h), 0);
      }
      const int16_t r = dos.sys_open(f.path, kOpenRead);
      EXPECT_GE(r, 0) << c.name << ": " << f.path;
      dos.sys_close(r);
    }
  }
}

// The largest volume FAT32 counts: the table covers every cluster, and a
// file at the last cluster is written where it lies.
TEST(FatLargeVolume, TheLargestFat32VolumeIsCheckedWhole) {
  BigVolume v(0x0FFFFFF5);
  const uint32_t last = 0x0FFFFFF6;
  v.file(kRoot, 1, "A       MEN", last - 1, 2, 700);
  v.file(kRoot, 2, "B       MEN", 1000, 1, 100);
  v.link(999, last);  // a stray chain runs into A's last cluster
  FatLayout layout;
  ASSERT_EQ(locate_fat_volume(v.image, 0, layout), VolumeError::kNone);
  EXPECT_EQ(layout.max_cluster, last);
  FixedClock clock(kNow);
  FatDos dos(v.image, layout, clock, 'C');
  EXPECT_EQ(dos.sys_open("C:\\A.MEN", kOpenReadWrite), -1);
  const int16_t h = dos.sys_open("C:\\B.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  const std::vector<uint8_t> ones(100, 1);
  EXPECT_EQ(dos.sys_write(h, ones.data(), 100), 100);
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(v.image.at(v.data(1000)), 1);
  EXPECT_EQ(v.image.at(v.data(1000) + 99), 1);
  EXPECT_EQ(v.image.at(v.data(1000) + 100), 0);
}

}  // namespace
}  // namespace hueshift::dos
