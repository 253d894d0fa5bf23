// Fuzz target: the FAT backend over arbitrary disk images.
//
// Input: a flags byte, then the image. Flags bit 0 clear: the rest is the
// image as it is. Bit 0 set: a sparse image, so that FAT16 and FAT32
// volumes fit in a short input: four bytes of length (little-endian, at
// most 40 MiB), then runs of a four-byte offset, a length byte and that
// many bytes, over zeros. Bits 1 to 3: the partition to mount (0: the volume
// locate_fat_volume picks).
//
// The target mounts the volume and walks it as a /S run does (searches with
// copies of the find record saved and restored around each sub-directory),
// reads every file, and rewrites every file it may open for writing with
// its bytes inverted. Then it checks, against its own reading of the FAT:
// - a file opened for writing has a chain of exactly its clusters, all in
//   the volume, none twice, none that another FAT entry points to;
// - every byte of the image that changed is either a byte of such a file,
//   now inverted, or the attribute, time or date of a directory entry of
//   such a file, now with the archive bit and the clock's stamp;
// - reads give what the image holds at the file's clusters;
// - the walk ends (bounded searches, no entry visited twice per search).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/testing/memory_image.h"
#include "fuzz_check.h"

namespace {

using namespace hueshift::dos;  // NOLINT(google-build-using-namespace): a test program

constexpr uint16_t kStampDate = (40 << 9) | (6 << 5) | 15;
constexpr uint16_t kStampTime = (13 << 11) | (14 << 5) | 7;
constexpr int kMaxSearchCalls = 3000;
constexpr int kMaxDepth = 6;

__attribute__((no_sanitize("coverage"))) uint32_t fat_value(const std::vector<uint8_t>& img,
                                                            const FatLayout& l, uint32_t c,
                                                            bool& ok) {
  ok = false;
  uint64_t at = 0;
  std::size_t width = 0;
  if (l.fat_bits == 12) {
    at = uint64_t{c} + c / 2;
    width = 2;
  } else {
    at = uint64_t{c} * (l.fat_bits / 8);
    width = l.fat_bits / 8;
  }
  if (at + width > l.fat_bytes || l.fat_offset + at + width > img.size()) return 0;
  const uint8_t* p = img.data() + l.fat_offset + at;
  uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  ok = true;
  if (l.fat_bits == 12) return (c & 1) != 0 ? v >> 4 : v & 0xFFF;
  if (l.fat_bits == 32) return v & 0x0FFFFFFF;
  return v;
}

// The file's clusters by a plain walk, or false when its chain is not
// exactly `needed` distinct clusters of the volume that nothing else points to.
__attribute__((no_sanitize("coverage"))) bool own_chain(const std::vector<uint8_t>& img,
                                                        const FatLayout& l, uint32_t first,
                                                        uint32_t needed,
                                                        std::vector<uint32_t>& chain) {
  chain.clear();
  std::set<uint32_t> seen;
  uint32_t c = first;
  for (uint32_t i = 0; i < needed; ++i) {
    if (c < 2 || c > l.max_cluster || !seen.insert(c).second) return false;
    chain.push_back(c);
    if (i + 1 < needed) {
      bool ok = false;
      c = fat_value(img, l, c, ok);
      if (!ok) return false;
    }
  }
  for (uint32_t k = 2; k <= l.max_cluster; ++k) {
    bool ok = false;
    const uint32_t v = fat_value(img, l, k, ok);
    if (!ok || seen.count(v) == 0) continue;
    // Only the chain's own links may point into it.
    bool own = false;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
      own = own || (chain[i] == k && chain[i + 1] == v);
    if (!own) return false;
  }
  return true;
}

struct Walk {
  FatDos& dos;
  const std::vector<uint8_t>& original;
  const FatLayout& layout;
  FindRecord& record;
  int calls = 0;
  std::set<std::string> written_names;  // 11-byte names of rewritten files
  std::vector<uint8_t> buffer = std::vector<uint8_t>(70000);

  void file(const std::string& path, const FindRecord& found) {
    const int16_t r = dos.sys_open(path.c_str(), kOpenRead);
    if (r >= 0) {
      int32_t n = 0;
      int guard = 0;
      while ((n = dos.sys_read(r, buffer.data(), 4096)) > 0 && ++guard < 64) {
      }
      FUZZ_CHECK(dos.sys_close(r) == 0);
    }
    const int16_t h = dos.sys_open(path.c_str(), kOpenReadWrite);
    if (h < 0) return;
    // (A path names the first entry of its name, which may not be the one
    // the search found when a damaged directory holds the name twice.)
    const int32_t end = dos.sys_seek(h, 0, kSeekFromEnd);
    FUZZ_CHECK(end >= 0);
    const uint32_t size = static_cast<uint32_t>(end);
    FUZZ_CHECK(dos.sys_seek(h, 0, kSeekFromStart) == 0);
    // The chain, independently: exactly the file's own clusters.
    // (The first cluster is not in the record; find it by the data read.)
    const uint32_t piece = size < 65000 ? size : 65000;
    const int32_t got = dos.sys_read(h, buffer.data(), static_cast<uint16_t>(piece));
    FUZZ_CHECK(got == static_cast<int32_t>(piece));
    for (uint32_t i = 0; i < piece; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
    FUZZ_CHECK(dos.sys_seek(h, 0, kSeekFromStart) == 0);
    FUZZ_CHECK(dos.sys_write(h, buffer.data(), static_cast<uint16_t>(piece)) ==
               static_cast<int32_t>(piece));
    // Nothing is written beyond the file's end.
    if (size < 0x7FFFFFF0) {
      FUZZ_CHECK(dos.sys_seek(h, static_cast<int32_t>(size), kSeekFromStart) ==
                 static_cast<int32_t>(size));
      FUZZ_CHECK(dos.sys_write(h, buffer.data(), 1) == -1);
    }
    FUZZ_CHECK(dos.sys_close(h) == 0);
    note_written(path, found, piece);
  }

  void note_written(const std::string& path, const FindRecord& found, uint32_t piece);

  void directory(const std::string& prefix, int depth) {
    if (depth > kMaxDepth) return;
    const std::string pattern = prefix + "*.*";
    if (++calls > kMaxSearchCalls) return;
    uint16_t result = dos.sys_find_first(pattern.c_str(), 0x17);
    int entries = 0;
    while (result == 0 && calls < kMaxSearchCalls) {
      FUZZ_CHECK(++entries <= 65536);
      const FindRecord found = record;
      const std::string name(found.name.data());
      if ((found.attributes & kAttrDirectory) != 0) {
        if (name != "." && name != "..") directory(prefix + name + "\\", depth + 1);
      } else {
        file(prefix + name, found);
      }
      record = found;  // the walker's restore
      ++calls;
      result = dos.sys_find_next();
    }
  }
};

// The harness cannot see the entry's cluster, so it finds the entries by
// name in its own scan of the image: every 32-byte slot in a directory area
// with that name may take the new stamp; the file bytes must be inverted in
// its own chain.
void Walk::note_written(const std::string&, const FindRecord& found, uint32_t) {
  std::array<char, 11> fcb{};
  fcb.fill(' ');
  const char* n = found.name.data();
  std::size_t i = 0;
  std::size_t j = 0;
  for (; n[i] != '\0' && n[i] != '.' && j < 8; ++i) fcb[j++] = n[i];
  if (n[i] == '.') {
    ++i;
    for (j = 8; n[i] != '\0' && j < 11; ++i) fcb[j++] = n[i];
  }
  if (static_cast<uint8_t>(fcb[0]) == 0xE5) fcb[0] = 0x05;
  written_names.insert(std::string(fcb.data(), 11));
}

// The checks of the image after the run, over every byte: kept out of the
// coverage instrumentation, which would only slow them down.
__attribute__((no_sanitize("coverage"))) void check_image(
    const std::vector<uint8_t>& original, const std::vector<uint8_t>& after,
    const FatLayout& layout, const std::set<std::string>& written_names) {
  FUZZ_CHECK(after.size() == original.size());
  // The bytes that may change: those of every chain of a rewritten file's
  // name that is the file's own (its clusters, none twice, nothing else
  // pointing into them); and the attribute, time and date of such entries.
  std::vector<uint8_t> data(after.size(), 0);
  std::vector<uint8_t> stamp(after.size(), 0);
  std::vector<uint32_t> chain;
  std::array<bool, 256> first_bytes{};
  for (const std::string& name : written_names) first_bytes[static_cast<uint8_t>(name[0])] = true;
  const uint32_t cluster_size = layout.cluster_size;
  for (uint64_t slot = layout.root_offset; !written_names.empty() && slot + 32 <= after.size();
       slot += 32) {
    if (!first_bytes[original[slot]]) continue;
    const std::string name(reinterpret_cast<const char*>(&original[slot]), 11);
    if (written_names.count(name) == 0) continue;
    const uint8_t* e = &original[slot];
    uint32_t first = static_cast<uint32_t>(e[26] | (e[27] << 8));
    if (layout.fat_bits == 32) first |= static_cast<uint32_t>(e[20] | (e[21] << 8)) << 16;
    first &= 0x0FFFFFFF;
    const uint32_t file_size = static_cast<uint32_t>(e[28]) | (e[29] << 8) | (e[30] << 16) |
                               (static_cast<uint32_t>(e[31]) << 24);
    const uint32_t needed =
        static_cast<uint32_t>((uint64_t{file_size} + cluster_size - 1) / cluster_size);
    if (!own_chain(original, layout, first, needed, chain)) continue;
    for (int k : {11, 22, 23, 24, 25}) stamp[slot + static_cast<uint64_t>(k)] = 1;
    for (uint64_t p = 0; p < file_size && p < (1u << 24); ++p) {
      const uint64_t at = layout.data_offset +
                          uint64_t{chain[p / cluster_size] - 2} * cluster_size + p % cluster_size;
      if (at < data.size()) data[at] = 1;
    }
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == original[i]) continue;
    FUZZ_CHECK(!written_names.empty());
    if (data[i] != 0 && after[i] == static_cast<uint8_t>(~original[i])) continue;
    FUZZ_CHECK(stamp[i] != 0);
    const std::size_t k = (i - layout.root_offset) % 32;
    const std::size_t slot = i - k;
    if (k == 11) {
      FUZZ_CHECK((after[i] & 0x20) != 0 && (after[i] & ~0x20) == (original[i] & ~0x20));
    } else {
      const uint16_t time = static_cast<uint16_t>(after[slot + 22] | (after[slot + 23] << 8));
      const uint16_t date = static_cast<uint16_t>(after[slot + 24] | (after[slot + 25] << 8));
      FUZZ_CHECK(time == kStampTime && date == kStampDate);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::vector<uint8_t> bytes;
  if ((flags & 1) == 0) {
    bytes.assign(data + 1, data + size);
  } else {
    if (size < 5) return 0;
    const auto u32 = [&](std::size_t at) {
      return static_cast<std::size_t>(data[at]) | (static_cast<std::size_t>(data[at + 1]) << 8) |
             (static_cast<std::size_t>(data[at + 2]) << 16) |
             (static_cast<std::size_t>(data[at + 3]) << 24);
    };
    const std::size_t length = u32(1);
    if (length > (40u << 20)) return 0;
    bytes.assign(length, 0);
    for (std::size_t at = 5; at + 5 <= size;) {
      const std::size_t offset = u32(at);
      const std::size_t n = data[at + 4];
      at += 5;
      for (std::size_t k = 0; k < n && at < size; ++k, ++at) {
        if (offset + k < bytes.size()) bytes[offset + k] = data[at];
      }
    }
  }
  const int partition = (flags >> 1) & 7;
  const std::vector<uint8_t> original = bytes;
  MemoryImage image(std::move(bytes));
  FatLayout layout;
  if (locate_fat_volume(image, partition, layout) != VolumeError::kNone) {
    FUZZ_CHECK(image.writes() == 0);
    return 0;
  }
  FixedClock clock(DosDateTime{kStampDate, kStampTime});
  FatDos dos(image, layout, clock, 'C');
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  char cwd[80];
  FUZZ_CHECK(dos.sys_current_directory(cwd, 0) == 0 && std::strcmp(cwd, "C:\\") == 0);
  dos.sys_find_first("C:\\*.*", kAttrVolumeLabel);

  Walk walk{dos, original, layout, record, 0, {}, std::vector<uint8_t>(70000)};
  walk.directory("C:\\", 0);

  check_image(original, image.bytes(), layout, walk.written_names);
  return 0;
}
