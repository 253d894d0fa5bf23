/*
 * Finds a FAT volume in a disk image and turns its boot sector into byte offsets and limits.
 * Sector 0 is first tried as a bare volume, and only when that fails as a partition table, whose
 * partitions are then tried as volumes in turn or by number. Each candidate goes through the same
 * steps: the parameter block is parsed and checked, then the layout is computed from it. The
 * caller's layout is assigned only on success, so a failed attempt leaves it as it was.
 */
#include "dos/fat/fat_volume.h"

#include <array>
#include <cstring>

#include "dos/container_format.h"

namespace hueshift::dos {
namespace {

constexpr std::size_t kSectorBytes = 512;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A power of two has a single bit set, so v & (v - 1) clears it to 0; zero passes that test too
// and is ruled out separately.
bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The parameters of a BIOS parameter block, as read or as DOS 1 implied.
struct Bpb {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t reserved_sectors = 0;
  uint32_t fat_count = 0;
  uint32_t root_entries = 0;
  uint32_t total_sectors = 0;
  uint32_t fat_sectors = 0;
  bool fat32 = false;
  uint32_t active_fat = 0;  // FAT32 with mirroring off: the FAT in use
  uint32_t root_cluster = 0;
};

// Fills `b` field by field while checking, so after a false return it may hold part of a rejected
// block.
bool parse_bpb(const uint8_t* s, Bpb& b) {
  b.bytes_per_sector = u16(s + 0x0B);
  b.sectors_per_cluster = s[0x0D];
  b.reserved_sectors = u16(s + 0x0E);
  b.fat_count = s[0x10];
  b.root_entries = u16(s + 0x11);
  // The 16-bit count is 0 when the volume is described by the 32-bit one.
  b.total_sectors = u16(s + 0x13) != 0 ? u16(s + 0x13) : u32(s + 0x20);
  const uint32_t fat16_sectors = u16(s + 0x16);
  // A zero 16-bit FAT size marks the FAT32 form of the block, in which the fields from 0x24 on
  // have the meanings read below.
  b.fat32 = fat16_sectors == 0;
  b.fat_sectors = b.fat32 ? u32(s + 0x24) : fat16_sectors;
  // layout_from_bpb divides by the sector and cluster sizes, so zeros must be stopped here.
  if (b.bytes_per_sector < 512 || b.bytes_per_sector > 4096 || !power_of_two(b.bytes_per_sector) ||
      !power_of_two(b.sectors_per_cluster) || b.reserved_sectors == 0 || b.fat_count == 0 ||
      b.total_sectors == 0 || b.fat_sectors == 0) {
    return false;
  }
  const uint8_t media = s[0x15];
  if (media != 0xF0 && media < 0xF8) return false;
  if (b.fat32) {
    if (b.root_entries != 0) return false;
    const uint16_t flags = u16(s + 0x28);
    // Bit 7 turns mirroring off and the low four bits then number the FAT in use; a number beyond
    // the FAT count is ignored and FAT 0 stays.
    if ((flags & 0x80) != 0 && (flags & 0x0F) < b.fat_count) b.active_fat = flags & 0x0F;
    b.root_cluster = u32(s + 0x2C) & 0x0FFFFFFF;
  } else if (b.root_entries == 0) {
    return false;
  }
  return true;
}

// DOS 1 floppies: no parameter block; the size and the FAT's media byte
// tell the format.
bool dos1_bpb(DiskImage& image, uint64_t offset, Bpb& b) {
  struct Format {
    uint64_t size;
    uint8_t media;
    uint32_t sectors_per_cluster, root_entries, total_sectors, fat_sectors;
  };
  // The sizes are the sector counts times 512, as in 320 * 512 = 163840.
  static constexpr std::array<Format, 4> kFormats{{
      {163840, 0xFE, 1, 64, 320, 1},
      {184320, 0xFC, 1, 64, 360, 2},
      {327680, 0xFF, 2, 112, 640, 1},
      {368640, 0xFD, 2, 112, 720, 2},
  }};
  std::array<uint8_t, 3> fat{};
  // The format is told by the size of the whole image, so this works only at offset 0. The FAT is
  // read at sector 1, right after the single reserved sector.
  if (offset != 0 || !image.read(kSectorBytes, fat.data(), fat.size())) return false;
  for (const Format& f : kFormats) {
    if (image.size() == f.size && fat[0] == f.media && fat[1] == 0xFF && fat[2] == 0xFF) {
      // Clears what a failed parse_bpb may have left, such as the FAT32 flag.
      b = Bpb{};
      b.bytes_per_sector = 512;
      b.sectors_per_cluster = f.sectors_per_cluster;
      b.reserved_sectors = 1;
      b.fat_count = 2;
      b.root_entries = f.root_entries;
      b.total_sectors = f.total_sectors;
      b.fat_sectors = f.fat_sectors;
      return true;
    }
  }
  return false;
}

// Lays the areas out in order: reserved sectors, all FAT copies, the fixed root directory, then
// the clusters. With 1 reserved sector, 2 FATs of 9 and 224 root entries (14 sectors), data starts
// at sector 1 + 18 + 14 = 33.
bool layout_from_bpb(const Bpb& b, uint64_t offset, FatLayout& out) {
  const uint64_t bps = b.bytes_per_sector;
  const uint64_t root_sectors = (uint64_t{b.root_entries} * 32 + bps - 1) / bps;
  const uint64_t data_sector =
      uint64_t{b.reserved_sectors} + uint64_t{b.fat_count} * b.fat_sectors + root_sectors;
  // Also keeps the unsigned subtraction below from wrapping.
  if (data_sector >= b.total_sectors) return false;
  // Sectors left over after the last whole cluster are not counted.
  const uint64_t clusters = (b.total_sectors - data_sector) / b.sectors_per_cluster;
  if (clusters == 0) return false;
  FatLayout l;
  // As Linux and mtools tell them: FAT32 by the layout of the parameter
  // block, FAT12 and FAT16 by the count of clusters.
  l.fat_bits = b.fat32 ? 32 : (clusters < 4085 ? 12 : 16);
  l.volume_offset = offset;
  l.bytes_per_sector = b.bytes_per_sector;
  l.cluster_size = b.bytes_per_sector * b.sectors_per_cluster;
  l.fat_bytes = uint64_t{b.fat_sectors} * bps;
  // Points at the active copy, while the root and data areas come after all the copies.
  l.fat_offset =
      offset + (uint64_t{b.reserved_sectors} + uint64_t{b.active_fat} * b.fat_sectors) * bps;
  l.root_offset =
      offset + (uint64_t{b.reserved_sectors} + uint64_t{b.fat_count} * b.fat_sectors) * bps;
  l.root_entries = b.fat32 ? 0 : b.root_entries;
  l.root_cluster = b.root_cluster;
  l.data_offset = offset + data_sector * bps;
  l.volume_bytes = uint64_t{b.total_sectors} * bps;
  // The highest cluster: as many as the data area holds, as many as the FAT
  // can name, and never a number that stands for bad or end of chain.
  uint64_t max_cluster = clusters + 1;
  // Numbering starts at 2, so 2847 clusters end at 2848. A 12-bit FAT of 9 sectors has 4608 * 8 /
  // 12 = 3072 entries and can name them all; a shorter FAT lowers the limit.
  const uint64_t fat_entries =
      l.fat_bytes * 8 / static_cast<uint64_t>(l.fat_bits == 32 ? 32 : l.fat_bits);
  // Entries 0 and 1 belong to no cluster, so a usable FAT needs at least three.
  if (fat_entries < 3) return false;
  if (max_cluster > fat_entries - 1) max_cluster = fat_entries - 1;
  const uint64_t limit = l.fat_bits == 12 ? 0xFF6 : l.fat_bits == 16 ? 0xFFF6 : 0x0FFFFFF6;
  if (max_cluster > limit) max_cluster = limit;
  if (max_cluster < 2) return false;
  l.max_cluster = static_cast<uint32_t>(max_cluster);
  // Has to wait until max_cluster has its final value.
  if (l.fat_bits == 32 && (l.root_cluster < 2 || l.root_cluster > l.max_cluster)) return false;
  out = l;
  return true;
}

struct Partition {
  uint64_t start_lba = 0;
  uint64_t sectors = 0;
  bool present = false;
};

bool is_extended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// The partition table of sector 0, or false when the sector holds none.
bool read_mbr(const uint8_t* s, std::array<Partition, 4>& primary, std::array<uint8_t, 4>& types) {
  if (s[510] != 0x55 || s[511] != 0xAA) return false;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = s + 446 + std::ptrdiff_t{16} * i;
    // A boot flag other than 0x00 or 0x80 means these bytes are not a partition table, even with
    // the signature in place.
    if (e[0] != 0x00 && e[0] != 0x80) return false;
    types[i] = e[4];
    primary[i] = Partition{u32(e + 8), u32(e + 12), e[4] != 0 && u32(e + 12) != 0};
    any = any || primary[i].present;
  }
  return any;
}

// Tries the LBA units a disk may use: 512 bytes, or the sector size that the
// partition's own boot sector states.
VolumeError partition_layout(DiskImage& image, const Partition& p, FatLayout& out) {
  // An exFAT finding at the 512-byte unit is kept for the caller; other failures end as kNotFat.
  VolumeError first = VolumeError::kNotFat;
  for (uint64_t unit = 512; unit <= 4096; unit *= 2) {
    FatLayout l;
    const VolumeError e = read_fat_layout(image, p.start_lba * unit, false, l);
    // At larger units the boot sector must state that same sector size, or a volume met at a
    // wrongly scaled address would be accepted. At 512 any valid sector size will do.
    if (e == VolumeError::kNone && (unit == 512 || l.bytes_per_sector == unit)) {
      l.partition_end = (p.start_lba + p.sectors) * unit;
      out = l;
      return e;
    }
    if (unit == 512 && e == VolumeError::kExfat) first = e;
  }
  return first;
}

}  // namespace

uint64_t volume_limit(const FatLayout& layout) {
  return layout.partition_end != 0 ? layout.partition_end : UINT64_MAX;
}

// The first comparison guards the subtraction, which would wrap if the partition ended before the
// volume's start.
bool volume_exceeds_partition(const FatLayout& layout) {
  return layout.partition_end != 0 &&
         (layout.partition_end < layout.volume_offset ||
          layout.volume_bytes > layout.partition_end - layout.volume_offset);
}

const char* volume_error_text(VolumeError error) {
  switch (error) {
    case VolumeError::kNone:
      return "a FAT volume";
    case VolumeError::kTooShort:
      return "too short for a disk image";
    case VolumeError::kNotFat:
      return "not a FAT volume";
    case VolumeError::kExfat:
      return "an exFAT volume, which DOS cannot read";
    case VolumeError::kContainer:
      return "a virtual disk container, not a raw image (qemu-img convert -O raw makes one)";
    case VolumeError::kGpt:
      return "a GUID partition table, which DOS cannot read";
    case VolumeError::kNoPartitionTable:
      return "a bare volume with no partition table";
    case VolumeError::kNoSuchPartition:
      return "no such partition";
    case VolumeError::kPartitionNotFat:
      return "the partition holds no FAT volume";
    case VolumeError::kNoFatPartition:
      return "no partition holds a FAT volume";
  }
  return "not a FAT volume";
}

VolumeError read_fat_layout(DiskImage& image, uint64_t offset, bool bare_image, FatLayout& out) {
  std::array<uint8_t, kSectorBytes> s{};
  if (!image.read(offset, s.data(), s.size())) return VolumeError::kTooShort;
  // Tested before the parameter block so that exFAT gets its own error instead of kNotFat.
  if (std::memcmp(s.data() + 3, "EXFAT   ", 8) == 0) return VolumeError::kExfat;
  Bpb b;
  if (parse_bpb(s.data(), b) && layout_from_bpb(b, offset, out)) return VolumeError::kNone;
  if (bare_image && dos1_bpb(image, offset, b) && layout_from_bpb(b, offset, out)) {
    return VolumeError::kNone;
  }
  return VolumeError::kNotFat;
}

VolumeError locate_fat_volume(DiskImage& image, int partition, FatLayout& out) {
  std::array<uint8_t, kSectorBytes> s{};
  if (!image.read(0, s.data(), s.size())) return VolumeError::kTooShort;
  if (container_format(s.data()) != nullptr) return VolumeError::kContainer;
  FatLayout bare;
  // A FAT boot sector can carry the 0x55 0xAA signature too, so the sector is read as a table only
  // when it does not parse as a volume.
  const VolumeError as_volume = read_fat_layout(image, 0, true, bare);
  std::array<Partition, 4> primary{};
  std::array<uint8_t, 4> types{};
  const bool has_table = as_volume != VolumeError::kNone && read_mbr(s.data(), primary, types);
  if (!has_table) {
    if (partition != 0) {
      return as_volume == VolumeError::kNone ? VolumeError::kNoPartitionTable : as_volume;
    }
    if (as_volume == VolumeError::kNone) out = bare;
    return as_volume;
  }
  for (uint8_t type : types) {
    // Type 0xEE in any slot rejects the disk, whichever partition was asked for.
    if (type == 0xEE) return VolumeError::kGpt;
  }

  // Partitions in their numbering: 1 to 4, then the logical ones from 5.
  constexpr int kMaxLogical = 128;
  std::array<Partition, 4 + kMaxLogical> all{};
  // Starts at 4 even when primary slots are empty, so the first logical partition is always number
  // 5.
  int count = 4;
  for (int i = 0; i < 4; ++i) all[i] = primary[i];  // an extended one holds no volume itself
  for (int i = 0; i < 4; ++i) {
    if (!primary[i].present || !is_extended(types[i])) continue;
    // Links to the next table count from the start of the extended partition, but a logical
    // partition's start counts from its own table. With the extended one at 1000, a link of 500
    // leads to 1500, and a start of 63 there means 1563.
    const uint64_t extended = primary[i].start_lba;
    uint64_t ebr = extended;
    // A chain longer than the table holds, or one that points back, ends.
    for (int n = 0; n < kMaxLogical && count < static_cast<int>(all.size()); ++n) {
      std::array<uint8_t, kSectorBytes> e{};
      // An unreadable or unsigned table ends the walk, and the partitions found so far stay
      // usable.
      if (!image.read(ebr * 512, e.data(), e.size()) || e[510] != 0x55 || e[511] != 0xAA) break;
      const uint8_t* first = e.data() + 446;
      const uint8_t* next = e.data() + 462;
      if (first[4] != 0 && u32(first + 12) != 0) {
        all[static_cast<std::size_t>(count++)] =
            Partition{ebr + u32(first + 8), u32(first + 12), true};
      }
      if (!is_extended(next[4]) || u32(next + 8) == 0) break;
      const uint64_t following = extended + u32(next + 8);
      // Addresses must strictly rise, so a looping chain cannot repeat.
      if (following <= ebr) break;
      ebr = following;
    }
    break;  // one extended partition, as DOS has it
  }

  if (partition != 0) {
    if (partition < 1 || partition > count ||
        !all[static_cast<std::size_t>(partition - 1)].present) {
      return VolumeError::kNoSuchPartition;
    }
    const VolumeError e =
        partition_layout(image, all[static_cast<std::size_t>(partition - 1)], out);
    // Only exFAT keeps its own error here; other failures become kPartitionNotFat.
    return e == VolumeError::kNone || e == VolumeError::kExfat ? e : VolumeError::kPartitionNotFat;
  }
  // Goes by partition number, not by position on the disk, and passes over partitions that fail
  // for whatever reason.
  for (int i = 0; i < count; ++i) {
    if (all[static_cast<std::size_t>(i)].present &&
        partition_layout(image, all[static_cast<std::size_t>(i)], out) == VolumeError::kNone) {
      return VolumeError::kNone;
    }
  }
  return VolumeError::kNoFatPartition;
}

}  // namespace hueshift::dos
