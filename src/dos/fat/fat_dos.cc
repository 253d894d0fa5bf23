#include "dos/fat/fat_dos.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_name.h"
#include "dos/fat/fat_entry.h"
#include "dos/fat/image_window.h"
#include "dos/fat/slot_cache.h"
#include "dos/handle_table.h"
#include "dos/root_drive.h"
#include "dos/seek.h"
#include "dos/transfer_area.h"

namespace hueshift::dos {
namespace {

constexpr std::size_t kBlockBytes = 4096;
constexpr int kCacheBlocks = 64;  // 256 KiB of FAT and directory blocks
constexpr int kDirectoryCursors = 16;
constexpr int kNameIndices = 4;
constexpr int kFileExtents = 16;                  // at most 4 x 65536 names of 16 bytes
constexpr uint32_t kMaxDirectoryEntries = 65536;  // as MS-DOS allows
constexpr uint32_t kEntryBytes = 32;
constexpr uint32_t kSearchEnded = 0xFFFFFF;

constexpr uint8_t kLongNameAttributes = 0x0F;
constexpr uint8_t kDeletedMark = 0xE5;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One directory entry as read from its slot.
struct Entry {
  FcbName name{};
  uint8_t attributes = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
  uint32_t cluster = 0;
  uint64_t offset = 0;  // of the slot, from the image's start
  uint32_t dir = 0;     // the directory's first cluster (0: the fixed root)
  uint32_t slot = 0;    // the slot's index in it
};

enum class Slot { kEntry, kSkip, kEnd };

// The search state in bytes 1 to 20 of the find record (byte 0 is the
// drive byte, dos.h):
//   1..11  the name pattern in its 11-byte form
//   12     the attribute mask
//   13..16 the directory's first cluster (0: the fixed root of FAT12/16)
//   17..19 the slot index of the next entry to look at; 0xFFFFFF: ended
//   20     a check byte over bytes 1..19
struct FatSearch {
  FcbName pattern{};
  uint8_t mask = 0;
  uint32_t directory = 0;
  uint32_t next = 0;
};

uint8_t search_check(const std::array<uint8_t, 21>& bytes) {
  unsigned sum = 0x3C;
  for (int i = 1; i < 20; ++i) {
    sum = ((sum << 1) | (sum >> 7)) & 0xFFu;
    sum = (sum + bytes[i]) & 0xFFu;
  }
  return static_cast<uint8_t>(sum);
}

void encode(const FatSearch& s, std::array<uint8_t, 21>& out) {
  for (int i = 0; i < 11; ++i) out[1 + i] = static_cast<uint8_t>(s.pattern[i]);
  out[12] = s.mask;
  for (int i = 0; i < 4; ++i) out[13 + i] = static_cast<uint8_t>(s.directory >> (8 * i));
  for (int i = 0; i < 3; ++i) out[17 + i] = static_cast<uint8_t>(s.next >> (8 * i));
  out[20] = search_check(out);
}

bool decode(const std::array<uint8_t, 21>& in, FatSearch& s) {
  if (in[20] != search_check(in)) return false;
  for (int i = 0; i < 11; ++i) s.pattern[i] = static_cast<char>(in[1 + i]);
  s.mask = in[12];
  s.directory = u32(&in[13]);
  s.next = static_cast<uint32_t>(in[17]) | (static_cast<uint32_t>(in[18]) << 8) |
           (static_cast<uint32_t>(in[19]) << 16);
  return true;
}

// "BASE.EXT" from the 11-byte form.
void name_text(const FcbName& fcb, std::array<char, 13>& out);

// Puts `entry` into `record` as a search found it, with `size` as its size.
void put_entry(FindRecord& record, const Entry& entry, uint32_t size) {
  std::array<char, 13> name{};
  name_text(entry.name, name);
  record.set_entry(entry.attributes, entry.time, entry.date, size, name.data());
}

void name_text(const FcbName& fcb, std::array<char, 13>& out) {
  out.fill('\0');
  std::size_t n = 0;
  std::size_t base_end = 8;
  while (base_end > 0 && fcb[base_end - 1] == ' ') --base_end;
  for (std::size_t i = 0; i < base_end; ++i) out[n++] = fcb[i];
  std::size_t ext_end = 11;
  while (ext_end > 8 && fcb[ext_end - 1] == ' ') --ext_end;
  if (ext_end > 8) {
    out[n++] = '.';
    for (std::size_t i = 8; i < ext_end; ++i) out[n++] = fcb[i];
  }
}

}  // namespace

struct FatDos::State {
  struct Block {
    uint64_t number = 0;
    uint64_t last_used = 0;  // 0: empty
    std::size_t length = 0;
    std::array<uint8_t, kBlockBytes> bytes{};
  };
  // What is known of a directory's cluster chain: how many distinct
  // clusters it has (up to the entry limit), and a cursor into it.
  struct Directory {
    uint32_t first = 0;
    uint64_t last_used = 0;  // 0: empty
    uint32_t clusters = 0;
    uint32_t cursor_ordinal = 0;
    uint32_t cursor_cluster = 0;
  };
  struct Cursor {
    uint32_t ordinal = 0;
    uint32_t cluster = 0;
  };
  struct NamedSlot {
    FcbName name;
    uint32_t slot;
  };
  struct NameIndex {
    uint32_t dir = 0;
    uint64_t last_used = 0;  // 0: empty
    std::vector<NamedSlot> names;
  };
  // A run of adjacent clusters of an open file: `length` clusters from
  // `cluster`, the first being the file's cluster number `ordinal`.
  struct Extent {
    uint32_t ordinal = 0;
    uint32_t cluster = 0;
    uint32_t length = 0;
  };
  struct OpenFile {
    bool used = false;
    bool writable = false;
    bool written = false;
    bool stamp_given = false;  // sys_set_date_time: close writes `date` and `time`
    uint16_t date = 0;
    uint16_t time = 0;
    uint64_t entry_offset = 0;
    uint32_t first = 0;
    uint32_t size = 0;
    uint32_t clusters = 0;  // valid distinct clusters from the first, at most those needed
    int64_t position = 0;
    Cursor near{};  // the cluster of the last transfer's start
    Cursor far{};   // and of its end
    // The chain as runs of adjacent clusters, when it has at most
    // kFileExtents of them (count 0: walk the FAT instead).
    std::array<Extent, kFileExtents> extents{};
    int extent_count = 0;
    bool open() const { return used; }
  };

  State(DiskImage& i, const FatLayout& l, DosClock& c, char d)
      : image(i, l.volume_offset, volume_limit(l)), layout(l), clock(c), drive(d) {
    // An image cut short holds fewer clusters: those beyond its end are
    // outside the volume, like those beyond the FAT.
    const uint64_t size = image.size();
    const uint64_t whole =
        size > layout.data_offset ? (size - layout.data_offset) / layout.cluster_size : 0;
    fat_max_cluster = layout.max_cluster;
    if (whole + 1 < layout.max_cluster) layout.max_cluster = static_cast<uint32_t>(whole + 1);
  }

  ImageWindow image;  // the volume's partition, or the whole image
  FatLayout layout;
  DosClock& clock;
  RootDrive drive;
  std::string image_path;  // for file_location
  uint32_t partition = 0;
  uint32_t fat_max_cluster = 0;  // as the FAT counts them, the image's end aside
  TransferArea area;
  SlotCache<Block> blocks{kCacheBlocks};
  Block* last_block = nullptr;  // the block of the latest read, looked at first
  SlotCache<Directory> directories{kDirectoryCursors};
  SlotCache<NameIndex> name_indices{kNameIndices};
  HandleTable<OpenFile> files;
  bool predecessors_built = false;
  bool tree_uncounted = false;        // the table is incomplete: nothing is written
  std::vector<uint8_t> predecessors;  // two bits per cluster (kNoPointer, ...)

  // --- Image bytes -------------------------------------------------------
  bool read_cached(uint64_t offset, void* out, std::size_t count);
  void forget_blocks(uint64_t offset, std::size_t count);

  // --- FAT -----------------------------------------------------------------
  bool valid_cluster(uint32_t c) const { return c >= 2 && c <= layout.max_cluster; }
  uint64_t cluster_offset(uint32_t c) const {
    return layout.data_offset + uint64_t{c - 2} * layout.cluster_size;
  }
  bool fat_entry(uint32_t c, uint32_t& value);
  // The next cluster of a chain after `c`: true with `next` when the chain
  // goes on to a cluster of the volume; false at its end, at a bad or free
  // mark, at a number outside the volume, or when the FAT cannot be read.
  bool next_cluster(uint32_t c, uint32_t& next);
  uint32_t chain_length(uint32_t first, uint32_t cap, OpenFile* file = nullptr);
  bool chain_unshared(uint32_t first, uint32_t count, const OpenFile& f);
  void build_predecessors();
  // What points to a cluster, in two bits: nothing; one entry or link;
  // more than one; one directory entry, whose directory has been read.
  static constexpr uint8_t kNoPointer = 0, kNamedOnce = 1, kShared = 2, kReadDirectory = 3;
  // How many things point to `c`: 0, 1, or 2 for more.
  uint8_t predecessor_count(uint32_t c) const {
    const auto state = static_cast<uint8_t>((predecessors[c / 4] >> (2 * (c % 4))) & 3u);
    return state == kReadDirectory ? 1 : state;
  }

  // --- Directories -----------------------------------------------------
  uint32_t root() const { return layout.fat_bits == 32 ? layout.root_cluster : 0; }
  Directory& directory(uint32_t first);
  Slot read_slot(uint32_t dir, uint32_t index, Entry& out, uint8_t* raw_out = nullptr);
  std::string long_name(const Entry& entry);
  bool find_entry(uint32_t dir, const FcbName& name, Entry& out);
  bool resolve(const DosPath& path, int count, uint32_t& dir);
  bool drive_ok(uint16_t number) const { return drive.named_by(number); }
  bool lookup(const char* path, Entry& out);

  // --- Files ---------------------------------------------------------------
  bool cluster_at(OpenFile& f, uint32_t ordinal, uint32_t& cluster);
  uint32_t contiguous(OpenFile& f, uint32_t ordinal, uint32_t cluster, uint32_t wanted);
  // Moves `count` bytes from the file's position through the image, one run
  // of contiguous clusters at a time: `move(image_offset, done, piece)` moves
  // `piece` bytes at `done` of the caller's buffer and returns false when the
  // image fails. Keeps the chain cursors. Returns the bytes moved before the
  // chain ended or the image failed; the position is not changed.
  template <typename Move>
  uint32_t transfer(OpenFile& f, uint32_t count, Move move) {
    uint32_t done = 0;
    bool first_piece = true;
    while (done < count) {
      const uint64_t position = static_cast<uint64_t>(f.position) + done;
      const uint32_t ordinal = static_cast<uint32_t>(position / layout.cluster_size);
      const uint32_t within = static_cast<uint32_t>(position % layout.cluster_size);
      uint32_t cluster = 0;
      if (!cluster_at(f, ordinal, cluster)) break;
      if (first_piece) f.near = Cursor{ordinal, cluster};
      f.far = Cursor{ordinal, cluster};
      first_piece = false;
      const uint32_t left = count - done;
      const uint32_t run = contiguous(
          f, ordinal, cluster, (within + left + layout.cluster_size - 1) / layout.cluster_size);
      const uint32_t piece = static_cast<uint32_t>(
          std::min<uint64_t>(left, uint64_t{run} * layout.cluster_size - within));
      if (!move(cluster_offset(cluster) + within, done, piece)) break;
      done += piece;
    }
    return done;
  }

  // --- Searches --------------------------------------------------------
  bool advance(FatSearch& search, FindRecord& record);
};

bool FatDos::State::read_cached(uint64_t offset, void* out, std::size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  while (count > 0) {
    const uint64_t number = offset / kBlockBytes;
    const std::size_t within = static_cast<std::size_t>(offset % kBlockBytes);
    Block* block = nullptr;
    Block* victim = nullptr;
    if (last_block != nullptr && last_block->last_used != 0 && last_block->number == number) {
      block = last_block;
    } else {
      block = blocks.find([&](const Block& b) { return b.number == number; }, victim);
    }
    if (block == nullptr) {
      const uint64_t start = number * kBlockBytes;
      if (start >= image.size()) return false;
      const uint64_t available = image.size() - start;
      const std::size_t length =
          available < kBlockBytes ? static_cast<std::size_t>(available) : kBlockBytes;
      victim->last_used = 0;
      if (!image.read(start, victim->bytes.data(), length)) return false;
      victim->number = number;
      victim->length = length;
      block = victim;
    }
    blocks.touch(*block);
    last_block = block;
    if (within >= block->length) return false;
    const std::size_t piece = std::min(count, block->length - within);
    std::memcpy(dst, block->bytes.data() + within, piece);
    dst += piece;
    offset += piece;
    count -= piece;
  }
  return true;
}

void FatDos::State::forget_blocks(uint64_t offset, std::size_t count) {
  if (count == 0) return;
  const uint64_t first = offset / kBlockBytes;
  const uint64_t last = (offset + count - 1) / kBlockBytes;
  for (Block& b : blocks.slots()) {
    if (b.last_used != 0 && b.number >= first && b.number <= last) b.last_used = 0;
  }
}

bool FatDos::State::fat_entry(uint32_t c, uint32_t& value) {
  const FatEntryPlace place = fat_entry_place(layout.fat_bits, c);
  const uint64_t at = place.offset;
  const uint64_t width = place.width;
  if (at + width > layout.fat_bytes) return false;
  // The entry's bytes: straight from the latest cache block when it holds
  // them (a chain's entries mostly stand side by side), else through the
  // cache.
  const uint64_t offset = layout.fat_offset + at;
  uint8_t copy[4];
  const uint8_t* b = copy;
  const Block* last = last_block;
  if (last != nullptr && last->last_used != 0 && offset / kBlockBytes == last->number &&
      offset % kBlockBytes + width <= last->length) {
    b = last->bytes.data() + offset % kBlockBytes;
  } else if (!read_cached(offset, copy, static_cast<std::size_t>(width))) {
    return false;
  }
  value = decode_fat_entry(layout.fat_bits, c, b);
  return true;
}

bool FatDos::State::next_cluster(uint32_t c, uint32_t& next) {
  uint32_t value = 0;
  if (!valid_cluster(c) || !fat_entry(c, value) || !valid_cluster(value)) return false;
  next = value;
  return true;
}

// The number of distinct clusters of the chain from `first`, up to `cap`:
// it stops where the chain ends or breaks, and before the first cluster that
// comes round again (Brent's cycle finding, so in constant memory).
// With `file`, its extents are noted on the way (none when there are too
// many, or when the chain comes round again).
uint32_t FatDos::State::chain_length(uint32_t first, uint32_t cap, OpenFile* file) {
  if (file != nullptr) file->extent_count = 0;
  if (cap == 0 || !valid_cluster(first)) return 0;
  bool noting = file != nullptr;
  const auto note = [&](uint64_t ordinal, uint32_t cluster) {
    if (!noting || ordinal >= cap) return;
    OpenFile& f = *file;
    if (f.extent_count > 0) {
      Extent& last = f.extents[static_cast<std::size_t>(f.extent_count - 1)];
      if (cluster == last.cluster + last.length) {
        ++last.length;
        return;
      }
    }
    if (f.extent_count == kFileExtents) {
      f.extent_count = 0;
      noting = false;
      return;
    }
    f.extents[static_cast<std::size_t>(f.extent_count++)] =
        Extent{static_cast<uint32_t>(ordinal), cluster, 1};
  };
  note(0, first);
  uint32_t tortoise = first;
  uint32_t hare = first;
  uint64_t count = 1;  // clusters from the first to the hare
  uint64_t power = 1;
  uint64_t lambda = 0;
  // A cycle whose clusters all lie within the first `cap` is found within
  // three times that many steps; beyond that the first `cap` are distinct.
  const uint64_t step_limit = 3 * uint64_t{cap} + 3;
  bool cycle = false;
  for (uint64_t steps = 0; steps < step_limit; ++steps) {
    uint32_t next = 0;
    if (!next_cluster(hare, next)) return static_cast<uint32_t>(std::min<uint64_t>(count, cap));
    hare = next;
    note(count, hare);
    ++count;
    ++lambda;
    if (hare == tortoise) {
      cycle = true;
      break;
    }
    if (lambda == power) {
      tortoise = hare;
      power *= 2;
      lambda = 0;
    }
  }
  if (!cycle) return cap;
  if (file != nullptr) file->extent_count = 0;
  // The first cluster that comes round again is `mu` steps in.
  uint32_t slow = first;
  uint32_t fast = first;
  for (uint64_t i = 0; i < lambda; ++i) {
    if (!next_cluster(fast, fast)) return 0;
  }
  uint64_t mu = 0;
  while (slow != fast) {
    if (!next_cluster(slow, slow) || !next_cluster(fast, fast)) return 0;
    ++mu;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(mu + lambda, cap));
}

// Counts, for every cluster, what points to it: the directory entries of
// the tree (files and sub-directories, "." and ".." aside) and the FAT's
// links. The tree is walked first, each directory read once: a cluster that
// an entry names as a directory is read when nothing named it before
// (kNamedOnce becomes kReadDirectory) or when only a file's entry did; a
// directory named a third time, after two other entries, may or may not
// have been read, and then the tree counts as uncounted, which refuses
// every write. So a tree that loops ends, and two bits per cluster hold it
// all (64 MiB for the 2^28 clusters that FAT32 can have).
void FatDos::State::build_predecessors() {
  predecessors_built = true;
  tree_uncounted = false;
  // Links from clusters beyond the image's end count too: they are links
  // of the volume all the same.
  predecessors.assign(fat_max_cluster / 4 + 1, 0);
  const auto state_of = [&](uint32_t c) {
    return static_cast<uint8_t>((predecessors[c / 4] >> (2 * (c % 4))) & 3u);
  };
  const auto set_state = [&](uint32_t c, uint8_t state) {
    const unsigned shift = 2 * (c % 4);
    predecessors[c / 4] =
        static_cast<uint8_t>((predecessors[c / 4] & ~(3u << shift)) | (unsigned{state} << shift));
  };
  // One more pointer to `c`; true when it is to be read as a directory.
  const auto point_to = [&](uint32_t c, bool as_directory) {
    const uint8_t state = state_of(c);
    if (state == kNoPointer) {
      set_state(c, as_directory ? kReadDirectory : kNamedOnce);
      return as_directory;
    }
    set_state(c, kShared);
    if (!as_directory) return false;
    if (state == kShared) tree_uncounted = true;
    return state == kNamedOnce;  // a file's entry named it: not read yet
  };

  std::vector<uint32_t> pending{root()};
  if (layout.fat_bits == 32) point_to(root(), true);
  while (!pending.empty() && !tree_uncounted) {
    const uint32_t dir = pending.back();
    pending.pop_back();
    for (uint32_t index = 0;; ++index) {
      Entry entry;
      const Slot slot = read_slot(dir, index, entry);
      if (slot == Slot::kEnd) break;
      if (slot == Slot::kSkip || (entry.attributes & kAttrVolumeLabel) != 0 ||
          entry.name[0] == '.' || !valid_cluster(entry.cluster)) {
        continue;
      }
      if (point_to(entry.cluster, (entry.attributes & kAttrDirectory) != 0)) {
        pending.push_back(entry.cluster);
      }
    }
  }
  if (tree_uncounted) return;

  // The FAT, in large pieces read past the cache, which they would flush.
  constexpr uint64_t kPieceBytes = uint64_t{256} * 1024;
  std::vector<uint8_t> piece;
  uint64_t piece_at = 0;  // the FAT offset of piece[0]
  for (uint32_t c = 2; c <= fat_max_cluster; ++c) {
    const FatEntryPlace place = fat_entry_place(layout.fat_bits, c);
    const uint64_t at = place.offset;
    const uint64_t width = place.width;
    if (at + width > layout.fat_bytes) break;
    if (piece.empty() || at + width > piece_at + piece.size()) {
      piece_at = at;
      piece.resize(static_cast<std::size_t>(std::min(kPieceBytes, layout.fat_bytes - at)));
      if (!image.read(layout.fat_offset + at, piece.data(), piece.size())) {
        // A FAT cut short: its links cannot all be counted.
        tree_uncounted = true;
        return;
      }
    }
    const uint32_t value = decode_fat_entry(layout.fat_bits, c, piece.data() + (at - piece_at));
    if (value >= 2 && value <= fat_max_cluster) point_to(value, false);
  }
}

// True when nothing but the chain's own links and its one directory entry
// points to any of the `count` clusters of the chain from `first` (all of
// which are valid and distinct): no other chain runs into it, and no other
// entry of the tree starts in it.
bool FatDos::State::chain_unshared(uint32_t first, uint32_t count, const OpenFile& f) {
  if (!predecessors_built) build_predecessors();
  if (tree_uncounted) return false;
  if (f.extent_count > 0) {
    for (int i = 0; i < f.extent_count; ++i) {
      const Extent& e = f.extents[static_cast<std::size_t>(i)];
      for (uint32_t c = e.cluster; c < e.cluster + e.length; ++c) {
        if (predecessor_count(c) != 1) return false;
      }
    }
    return true;
  }
  uint32_t c = first;
  for (uint32_t i = 0; i < count; ++i) {
    if (predecessor_count(c) != 1) return false;
    if (i + 1 < count && !next_cluster(c, c)) return false;
  }
  return true;
}

FatDos::State::Directory& FatDos::State::directory(uint32_t first) {
  Directory* victim = nullptr;
  if (Directory* d = directories.find(
          [&](const Directory& candidate) { return candidate.first == first; }, victim)) {
    directories.touch(*d);
    return *d;
  }
  const uint32_t per_cluster = layout.cluster_size / kEntryBytes;
  const uint32_t cap = (kMaxDirectoryEntries + per_cluster - 1) / per_cluster;
  *victim = Directory{};
  victim->first = first;
  victim->clusters = chain_length(first, cap);
  victim->cursor_ordinal = 0;
  victim->cursor_cluster = first;
  directories.touch(*victim);
  return *victim;
}

Slot FatDos::State::read_slot(uint32_t dir, uint32_t index, Entry& out, uint8_t* raw_out) {
  if (index >= kMaxDirectoryEntries) return Slot::kEnd;
  uint64_t offset = 0;
  if (dir == 0) {
    if (layout.fat_bits == 32 || index >= layout.root_entries) return Slot::kEnd;
    offset = layout.root_offset + uint64_t{index} * kEntryBytes;
  } else {
    const uint32_t per_cluster = layout.cluster_size / kEntryBytes;
    const uint32_t ordinal = index / per_cluster;
    Directory& d = directory(dir);
    if (ordinal >= d.clusters) return Slot::kEnd;
    if (ordinal < d.cursor_ordinal) {
      d.cursor_ordinal = 0;
      d.cursor_cluster = dir;
    }
    while (d.cursor_ordinal < ordinal) {
      if (!next_cluster(d.cursor_cluster, d.cursor_cluster)) return Slot::kEnd;
      ++d.cursor_ordinal;
    }
    offset = cluster_offset(d.cursor_cluster) + uint64_t{index % per_cluster} * kEntryBytes;
  }
  uint8_t raw[kEntryBytes];
  if (!read_cached(offset, raw, sizeof raw)) return Slot::kEnd;
  if (raw_out != nullptr) std::memcpy(raw_out, raw, sizeof raw);
  if (raw[0] == 0x00) return Slot::kEnd;
  if (raw[0] == kDeletedMark || (raw[11] & 0x3F) == kLongNameAttributes) return Slot::kSkip;
  std::memcpy(out.name.data(), raw, 11);
  if (raw[0] == 0x05) out.name[0] = static_cast<char>(kDeletedMark);
  out.attributes = raw[11];
  out.time = u16(raw + 22);
  out.date = u16(raw + 24);
  out.size = u32(raw + 28);
  out.cluster = u16(raw + 26);
  if (layout.fat_bits == 32)
    out.cluster |= (static_cast<uint32_t>(u16(raw + 20)) << 16) & 0x0FFFFFFF;
  out.offset = offset;
  return Slot::kEntry;
}

// The first entry named `name` that a path can name: no label, no long
// name, not deleted.
bool FatDos::State::find_entry(uint32_t dir, const FcbName& name, Entry& out) {
  // The directory's names, sorted, each with the slot of its first entry:
  // taken once per directory while it stays among the latest few looked
  // in, so that a run over a large directory does not read it per file.
  NameIndex* victim = nullptr;
  NameIndex* index =
      name_indices.find([&](const NameIndex& candidate) { return candidate.dir == dir; }, victim);
  if (index == nullptr) {
    index = victim;
    index->dir = dir;
    index->names.clear();
    for (uint32_t slot_index = 0;; ++slot_index) {
      const Slot slot = read_slot(dir, slot_index, out);
      if (slot == Slot::kEnd) break;
      if (slot == Slot::kSkip || (out.attributes & kAttrVolumeLabel) != 0) continue;
      index->names.push_back(NamedSlot{out.name, slot_index});
    }
    // Stable, so that of two entries of one name the first comes first.
    std::stable_sort(index->names.begin(), index->names.end(),
                     [](const NamedSlot& a, const NamedSlot& b) { return a.name < b.name; });
    index->names.shrink_to_fit();
  }
  name_indices.touch(*index);
  const auto found =
      std::lower_bound(index->names.begin(), index->names.end(), name,
                       [](const NamedSlot& a, const FcbName& key) { return a.name < key; });
  if (found == index->names.end() || found->name != name) return false;
  out.dir = dir;
  out.slot = found->slot;
  return read_slot(dir, found->slot, out) == Slot::kEntry && out.name == name;
}

// The first cluster of the directory that the first `count` components of
// `path` name (0 for the fixed root). A directory whose cluster is that of
// the root or of a directory above it on the path is not followed.
bool FatDos::State::resolve(const DosPath& path, int count, uint32_t& dir) {
  std::array<uint32_t, DosPath::kMaxComponents + 1> above{};
  dir = root();
  above[0] = dir;
  for (int i = 0; i < count; ++i) {
    FcbName fcb{};
    Entry entry;
    if (!to_fcb_name(path.components[static_cast<std::size_t>(i)].data(), fcb) ||
        !find_entry(dir, fcb, entry) || (entry.attributes & kAttrDirectory) == 0 ||
        !valid_cluster(entry.cluster)) {
      return false;
    }
    for (int j = 0; j <= i; ++j) {
      if (above[static_cast<std::size_t>(j)] == entry.cluster) return false;
    }
    dir = entry.cluster;
    above[static_cast<std::size_t>(i) + 1] = dir;
  }
  return true;
}

// The entry that `path` names (not the root).
bool FatDos::State::lookup(const char* path, Entry& out) {
  DosPath split;
  if (path == nullptr || !split_dos_path(path, split) || !drive_ok(split.drive) ||
      split.count == 0) {
    return false;
  }
  uint32_t dir = 0;
  FcbName fcb{};
  return resolve(split, split.count - 1, dir) &&
         to_fcb_name(split.components[static_cast<std::size_t>(split.count - 1)].data(), fcb) &&
         find_entry(dir, fcb, out);
}

// How many clusters from `ordinal` on (at most `wanted`) follow each other
// on the disk from `cluster`, so that one transfer covers them.
uint32_t FatDos::State::contiguous(OpenFile& f, uint32_t ordinal, uint32_t cluster,
                                   uint32_t wanted) {
  for (int i = 0; i < f.extent_count; ++i) {
    const Extent& e = f.extents[static_cast<std::size_t>(i)];
    if (ordinal >= e.ordinal && ordinal < e.ordinal + e.length) {
      return std::min(wanted, e.ordinal + e.length - ordinal);
    }
  }
  uint32_t run = 1;
  uint32_t c = cluster;
  while (run < wanted && ordinal + run < f.clusters) {
    uint32_t next = 0;
    if (!next_cluster(c, next) || next != c + 1) break;
    c = next;
    ++run;
  }
  if (run > 1) f.far = Cursor{ordinal + run - 1, c};
  return run;
}

// The cluster with number `ordinal` (0 for the first) of an open file, from
// the nearest known point of its chain. The chain has been checked up to
// `f.clusters` at the open.
bool FatDos::State::cluster_at(OpenFile& f, uint32_t ordinal, uint32_t& cluster) {
  if (ordinal >= f.clusters) return false;
  for (int i = 0; i < f.extent_count; ++i) {
    const Extent& e = f.extents[static_cast<std::size_t>(i)];
    if (ordinal >= e.ordinal && ordinal < e.ordinal + e.length) {
      cluster = e.cluster + (ordinal - e.ordinal);
      return true;
    }
  }
  Cursor from{0, f.first};
  for (const Cursor& c : {f.near, f.far}) {
    if (c.cluster != 0 && c.ordinal <= ordinal && c.ordinal > from.ordinal) from = c;
  }
  while (from.ordinal < ordinal) {
    if (!next_cluster(from.cluster, from.cluster)) return false;
    ++from.ordinal;
  }
  cluster = from.cluster;
  return true;
}

bool FatDos::State::advance(FatSearch& search, FindRecord& record) {
  if (search.next != kSearchEnded) {
    for (uint32_t index = search.next;; ++index) {
      Entry entry;
      const Slot slot = read_slot(search.directory, index, entry);
      if (slot == Slot::kEnd) break;
      if (slot == Slot::kSkip || !search_eligible(entry.attributes, search.mask) ||
          !fcb_match(search.pattern, entry.name)) {
        continue;
      }
      put_entry(record, entry, (entry.attributes & kAttrDirectory) != 0 ? 0 : entry.size);
      search.next = index + 1;
      encode(search, record.reserved);
      return true;
    }
  }
  search.next = kSearchEnded;
  encode(search, record.reserved);
  return false;
}

FatDos::FatDos(DiskImage& image, const FatLayout& layout, DosClock& clock, char letter)
    : state_(std::make_unique<State>(image, layout, clock, letter)) {}

FatDos::~FatDos() = default;

int32_t FatDos::sys_get_attributes(const char* path) {
  DosPath split;
  if (path == nullptr || !split_dos_path(path, split) || !state_->drive_ok(split.drive)) return -1;
  if (split.count == 0) return kAttrDirectory;
  Entry entry;
  if (!state_->lookup(path, entry)) return -1;
  return entry.attributes;
}

int16_t FatDos::sys_open(const char* path, uint16_t mode) {
  State& s = *state_;
  const int access = mode & 0x07;
  if (access > 2) return -1;
  const int16_t handle = s.files.free_handle();
  Entry entry;
  if (handle < 0 || !s.lookup(path, entry) ||
      (entry.attributes & (kAttrDirectory | kAttrVolumeLabel)) != 0) {
    return -1;
  }
  const uint32_t cluster_size = s.layout.cluster_size;
  const uint32_t needed =
      static_cast<uint32_t>((uint64_t{entry.size} + cluster_size - 1) / cluster_size);
  State::OpenFile& f = s.files.at(handle);
  f = State::OpenFile{};
  const uint32_t clusters = s.chain_length(entry.cluster, needed, &f);
  const bool writing = access != 0;
  if (writing && (!s.image.writable() || volume_exceeds_partition(s.layout) ||
                  (entry.attributes & kAttrReadOnly) != 0 || clusters != needed)) {
    return -1;  // read-only for everybody, and never a broken chain
  }
  f.writable = writing;
  f.date = entry.date;
  f.time = entry.time;
  f.entry_offset = entry.offset;
  f.first = entry.cluster;
  f.size = entry.size;
  f.clusters = clusters;
  // Only a file whose chain holds exactly its own clusters is written.
  if (writing && needed > 0 && !s.chain_unshared(entry.cluster, needed, f)) return -1;
  f.used = true;
  return handle;
}

// The long name that the slots before `entry` give it, in UTF-8; empty
// when it has none (or the slots do not belong to it: another checksum,
// a gap in their order).
std::string FatDos::State::long_name(const Entry& entry) {
  uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i) {
    const auto c =
        static_cast<uint8_t>(i == 0 && static_cast<uint8_t>(entry.name[0]) == kDeletedMark
                                 ? 0x05
                                 : static_cast<uint8_t>(entry.name[i]));
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
  }
  constexpr int kPieces[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::string name;
  unsigned order = 1;
  for (uint32_t index = entry.slot; index-- > 0 && order <= 20; ++order) {
    uint8_t raw[kEntryBytes];
    Entry slot;
    if (read_slot(entry.dir, index, slot, raw) != Slot::kSkip ||
        (raw[11] & 0x3F) != kLongNameAttributes || raw[0] == kDeletedMark || raw[13] != sum ||
        (raw[0] & 0x1F) != order) {
      return {};
    }
    for (const int at : kPieces) {
      const unsigned c = raw[at] | (raw[at + 1] << 8);
      if (c == 0x0000 || c == 0xFFFF) break;
      if (c < 0x80) {
        name += static_cast<char>(c);
      } else if (c < 0x800) {
        name += static_cast<char>(0xC0 | (c >> 6));
        name += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        name += static_cast<char>(0xE0 | (c >> 12));
        name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        name += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    if ((raw[0] & 0x40) != 0) return name;
  }
  return {};
}

OpenRefusal FatDos::check_open(const char* path, uint16_t mode, std::string& detail) {
  detail.clear();
  State& s = *state_;
  const int access = mode & 0x07;
  if (access > 2) return OpenRefusal::kHostError;
  Entry entry;
  if (!s.lookup(path, entry) || (entry.attributes & (kAttrDirectory | kAttrVolumeLabel)) != 0) {
    return OpenRefusal::kNotFound;
  }
  // A file the user knows by its long name is shown by it too.
  if (const std::string long_name = s.long_name(entry); !long_name.empty()) {
    std::array<char, 13> dos_name{};
    name_text(entry.name, dos_name);
    detail = "long name \"" + long_name + "\", DOS name " + dos_name.data();
  }
  if (access == 0) return OpenRefusal::kNone;
  if ((entry.attributes & kAttrReadOnly) != 0) return OpenRefusal::kReadOnly;
  if (volume_exceeds_partition(s.layout)) return OpenRefusal::kVolumeBeyondPartition;
  const uint32_t cluster_size = s.layout.cluster_size;
  const uint32_t needed =
      static_cast<uint32_t>((uint64_t{entry.size} + cluster_size - 1) / cluster_size);
  State::OpenFile f{};
  const uint32_t clusters = s.chain_length(entry.cluster, needed, &f);
  f.first = entry.cluster;
  f.size = entry.size;
  f.clusters = clusters;
  f.entry_offset = entry.offset;
  if (clusters != needed || (needed > 0 && !s.chain_unshared(entry.cluster, needed, f))) {
    return OpenRefusal::kDamagedChain;
  }
  return s.image.write_refusal();
}

bool FatDos::file_identity(const char* path, FileIdentity& identity) {
  State& s = *state_;
  Entry entry;
  if (!s.lookup(path, entry) || (entry.attributes & (kAttrDirectory | kAttrVolumeLabel)) != 0) {
    return false;
  }
  identity.device = s.image.device();
  identity.inode = s.image.inode();
  if (identity.device == 0 && identity.inode == 0) {
    // An image in memory: its address tells it from any other.
    identity.inode = reinterpret_cast<uintptr_t>(&s.image);
  }
  identity.entry = entry.offset + 1;
  return true;
}

OpenRefusal FatDos::check_open_reading(const char* path, uint16_t mode, std::string& detail,
                                       FileIdentity& identity, bool& identified, int16_t* handle) {
  if (handle != nullptr) *handle = -1;
  identified = file_identity(path, identity);
  const OpenRefusal answer = check_open(path, mode, detail);
  if (answer == OpenRefusal::kNone && handle != nullptr) *handle = sys_open(path, kOpenRead);
  return answer;
}

int16_t FatDos::sys_close(int16_t handle) {
  State& s = *state_;
  State::OpenFile* f = s.files.find(handle);
  if (f == nullptr) return -1;
  f->used = false;
  if (!f->written && !f->stamp_given) return 0;
  // As MS-DOS leaves a file it has written: archive bit set, the date and
  // time of the close, or those given to the handle. One write from the
  // attribute byte to the date, the bytes between as they were read.
  uint8_t raw[kEntryBytes];
  if (!s.image.read(f->entry_offset, raw, sizeof raw)) return -1;
  const DosDateTime now = f->stamp_given ? DosDateTime{f->date, f->time} : s.clock.now();
  if (f->written) raw[11] = static_cast<uint8_t>(raw[11] | kAttrArchive);
  raw[22] = static_cast<uint8_t>(now.time);
  raw[23] = static_cast<uint8_t>(now.time >> 8);
  raw[24] = static_cast<uint8_t>(now.date);
  raw[25] = static_cast<uint8_t>(now.date >> 8);
  s.forget_blocks(f->entry_offset, sizeof raw);
  return s.image.write(f->entry_offset + 11, raw + 11, 26 - 11) ? 0 : -1;
}

int16_t FatDos::sys_set_attributes(const char* path, uint16_t attributes) {
  State& s = *state_;
  Entry entry;
  if (!s.image.writable() || !s.lookup(path, entry) ||
      (entry.attributes & (kAttrDirectory | kAttrVolumeLabel)) != 0) {
    return -1;
  }
  constexpr uint8_t kSettable = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
  const auto byte =
      static_cast<uint8_t>((entry.attributes & ~kSettable) | (attributes & kSettable));
  s.forget_blocks(entry.offset, kEntryBytes);
  return s.image.write(entry.offset + 11, &byte, 1) ? 0 : -1;
}

int16_t FatDos::sys_get_date_time(int16_t handle, uint16_t& date, uint16_t& time) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  date = f->date;
  time = f->time;
  return 0;
}

int16_t FatDos::sys_set_date_time(int16_t handle, uint16_t date, uint16_t time) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr || !f->writable) return -1;
  f->stamp_given = true;
  f->date = date;
  f->time = time;
  return 0;
}

bool FatDos::file_location(int16_t handle, FileLocation& where) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return false;
  where = FileLocation{};
  where.image_path = state_->image_path;
  where.partition = state_->partition;
  where.entry_offset = f->entry_offset;
  return true;
}

void FatDos::set_image_location(std::string path, uint32_t partition) {
  state_->image_path = std::move(path);
  state_->partition = partition;
}

int32_t FatDos::sys_read(int16_t handle, void* buffer, uint32_t count) {
  State& s = *state_;
  State::OpenFile* f = s.files.find(handle);
  if (f == nullptr || (buffer == nullptr && count > 0)) return -1;
  if (f->position >= f->size) return 0;
  const uint32_t wanted =
      static_cast<uint32_t>(std::min<int64_t>(count, int64_t{f->size} - f->position));
  auto* out = static_cast<uint8_t*>(buffer);
  const uint32_t done = s.transfer(*f, wanted, [&](uint64_t at, uint32_t offset, uint32_t piece) {
    return s.image.read(at, out + offset, piece);
  });
  if (done == 0 && wanted > 0) return -1;
  f->position += done;
  return static_cast<int32_t>(done);
}

int32_t FatDos::sys_write(int16_t handle, const void* buffer, uint32_t count) {
  State& s = *state_;
  State::OpenFile* f = s.files.find(handle);
  if (f == nullptr || !f->writable || (buffer == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  // Nothing is allocated: a write must lie wholly inside the file.
  if (f->position + count > f->size) return -1;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const uint32_t done = s.transfer(*f, count, [&](uint64_t at, uint32_t offset, uint32_t piece) {
    s.forget_blocks(at, piece);
    f->written = true;
    return s.image.write(at, in + offset, piece);
  });
  if (done == 0) return -1;
  f->position += done;
  return static_cast<int32_t>(done);
}

int32_t FatDos::sys_seek(int16_t handle, int32_t offset, uint16_t origin) {
  State::OpenFile* f = state_->files.find(handle);
  if (f == nullptr) return -1;
  const int32_t target = seek_position(f->position, f->size, offset, origin);
  if (target >= 0) f->position = target;
  return target;
}

uint16_t FatDos::sys_current_directory(char* buffer, uint16_t drive) {
  return state_->drive.current_directory(buffer, drive);
}

uint16_t FatDos::sys_set_transfer_area(FindRecord* record) {
  state_->area.set(record);
  return 0;
}

uint16_t FatDos::sys_find_first(const char* pattern, uint16_t mask) {
  State& s = *state_;
  if (pattern == nullptr) return kErrPathNotFound;
  std::string directory;
  std::string_view name;
  split_search_pattern(pattern, directory, name);
  FindRecord& record = s.area.record();
  FatSearch search;
  search.mask = static_cast<uint8_t>(mask);
  search.next = kSearchEnded;
  // Whatever happens next, a find_next on this record finds nothing more.
  encode(search, record.reserved);
  DosPath split;
  if (!directory.empty() && !split_dos_path(directory.c_str(), split)) return kErrPathNotFound;
  uint32_t dir = 0;
  if (!s.drive_ok(split.drive) || !s.resolve(split, split.count, dir)) return kErrPathNotFound;
  if (!to_fcb_name(name, search.pattern)) return kErrFileNotFound;
  search.directory = dir;
  if (mask == kAttrVolumeLabel) {
    // The root's label entry, wherever the pattern points.
    for (uint32_t index = 0;; ++index) {
      Entry entry;
      const Slot slot = s.read_slot(s.root(), index, entry);
      if (slot == Slot::kEnd) return kErrNoMoreFiles;
      if (slot == Slot::kSkip || (entry.attributes & kAttrVolumeLabel) == 0) continue;
      if (!fcb_match(search.pattern, entry.name)) return kErrNoMoreFiles;
      put_entry(record, entry, 0);
      encode(search, record.reserved);
      return 0;
    }
  }
  search.next = 0;
  return s.advance(search, record) ? 0 : kErrFileNotFound;
}

uint16_t FatDos::sys_find_next() {
  State& s = *state_;
  FindRecord& record = s.area.record();
  FatSearch search;
  if (!decode(record.reserved, search)) return kErrNoMoreFiles;
  if (search.directory != 0 && !s.valid_cluster(search.directory)) return kErrNoMoreFiles;
  return s.advance(search, record) ? 0 : kErrNoMoreFiles;
}

bool FatDos::sync_writes() { return state_->image.sync(); }

}  // namespace hueshift::dos
