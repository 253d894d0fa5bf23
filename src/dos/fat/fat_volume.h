// Where a FAT volume lies in a disk image and how it is laid out.
//
// An image is either a bare volume (floppies, "superfloppy" media: the boot
// sector comes first) or a disk with an MBR partition table: primary
// partitions 1 to 4 by their slot, logical ones in an extended partition
// numbered from 5 in the order of their chain, as Linux and fdisk number
// them. Sector sizes from 512 to 4096 bytes are read from the boot sector.
// DOS 1 floppies (160, 180, 320 and 360 KB) whose boot sector holds no BIOS
// parameter block are recognised by their size and media byte, as DOS 2
// and later recognise them.
#pragma once

#include <cstdint>

#include "dos/disk_image.h"

namespace hueshift::dos {

struct FatLayout {
  int fat_bits = 0;               // 12, 16 or 32
  uint64_t volume_offset = 0;     // bytes from the image's start
  uint32_t bytes_per_sector = 0;  // 512 to 4096
  uint32_t cluster_size = 0;      // bytes per cluster
  uint64_t fat_offset = 0;        // the FAT in use, from the image's start
  uint64_t fat_bytes = 0;         // its length
  uint64_t root_offset = 0;       // FAT12/16: the fixed root directory
  uint32_t root_entries = 0;      // FAT12/16: its slots
  uint32_t root_cluster = 0;      // FAT32: the root directory's first cluster
  uint64_t data_offset = 0;       // cluster 2, from the image's start
  uint32_t max_cluster = 0;       // the highest cluster number in use (>= 2)
  uint64_t volume_bytes = 0;      // the length that the boot sector gives the volume
  uint64_t partition_end = 0;     // a partition's end, from the image's start (0: a bare volume)
};

// Where the volume's bytes end for its backend: its partition's end, or the
// image's end for a bare volume (UINT64_MAX: the image's end, whatever it is).
uint64_t volume_limit(const FatLayout& layout);

// True when the boot sector of a partition's volume claims more than the
// partition holds. Such a volume is read within its partition only and
// never written.
bool volume_exceeds_partition(const FatLayout& layout);

enum class VolumeError {
  kNone,
  kTooShort,          // the image ends before a boot sector
  kNotFat,            // neither a FAT boot sector nor a partition table
  kExfat,             // an exFAT volume
  kContainer,         // a virtual disk container (VHD, VHDX, qcow, VMDK, VDI)
  kGpt,               // a GUID partition table
  kNoPartitionTable,  // a partition was asked for, but the image is a bare volume
  kNoSuchPartition,   // the partition table has no such partition
  kPartitionNotFat,   // the partition holds no FAT volume
  kNoFatPartition,    // no partition given, and none holds a FAT volume
};

// The message for a VolumeError (lower case, no final stop), for lines such
// as "D=disk.img@3: there is no partition 3".
const char* volume_error_text(VolumeError error);

// Finds the FAT volume of `image`: with `partition` 0 the bare volume, or on
// a partitioned disk its first partition that holds a FAT volume; otherwise
// that partition of the disk. Fills `out` on kNone.
VolumeError locate_fat_volume(DiskImage& image, int partition, FatLayout& out);

// Reads the boot sector at `offset` into `out`. kNone, kTooShort, kExfat or
// kNotFat. With `bare_image`, a DOS 1 floppy without a parameter block is
// recognised too.
VolumeError read_fat_layout(DiskImage& image, uint64_t offset, bool bare_image, FatLayout& out);

}  // namespace hueshift::dos
