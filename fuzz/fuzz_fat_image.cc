// Fuzz target: the FAT backend over arbitrary disk images.
//
// Input: a flags byte, then the image. Flags bit 0 clear: the rest is the
// image as it is. Bit 0 set: a sparse image, so that FAT16 and FAT32
// volumes fit in a short input: its length (little-endian), then runs of an
// offset, a length byte and that many bytes, over zeros. Lengths and
// offsets take four bytes (images of at most 40 MiB), or with bit 4 set
// five bytes (images of at most 16 GiB: FAT32 volumes of tens of millions
// of clusters, of which only the bytes given are held). Bits 1 to 3: the
// partition to mount (0: the volume locate_fat_volume picks).
//
// The target mounts the volume and surveys it: it walks it as a /S run
// does (searches with copies of the find record saved and restored around
// each sub-directory), listing every entry and reading every file. Then it
// walks it again and rewrites every file it may open for writing with its
// first bytes inverted, and surveys the result on a fresh mount. It checks:
// - every byte of the image that changed lies in the volume's partition,
//   and is either a byte of a rewritten file's chain (exactly its
//   clusters, none twice, none that another FAT entry points to), now
//   inverted, or the attribute, time or date of a directory entry of such
//   a file, now with the archive bit and the clock's stamp;
// - a volume larger than its partition is never written;
// - the second survey lists the same entries as the first (a rewritten
//   file's with the archive bit and the stamp), every file not rewritten
//   reads as before (but for bytes where a directory entry's stamp may lie,
//   which a damaged chain through a directory reads), and every rewritten
//   one reads as its first bytes inverted once: so no write went into a
//   directory or into another file's clusters;
// - the walks end (bounded searches, no entry visited twice per search).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat/fat_dos.h"
#include "dos/fat/fat_volume.h"
#include "dos/testing/sparse_image.h"
#include "fuzz_check.h"

namespace {

using namespace hueshift::dos;  // NOLINT(google-build-using-namespace): a test program

constexpr uint16_t kStampDate = (40 << 9) | (6 << 5) | 15;
constexpr uint16_t kStampTime = (13 << 11) | (14 << 5) | 7;
constexpr int kMaxSearchCalls = 3000;
constexpr int kMaxDepth = 6;
constexpr uint32_t kRewritten = 65000;  // the bytes of a file that are inverted
constexpr uint64_t kNarrowLimit = uint64_t{40} << 20;
constexpr uint64_t kWideLimit = uint64_t{16} << 30;

using Blocks = std::map<uint64_t, SparseImage::Block>;

__attribute__((no_sanitize("coverage"))) uint8_t byte_at(const Blocks& blocks, uint64_t at) {
  const auto found = blocks.find(at / SparseImage::kBlockBytes);
  return found == blocks.end() ? 0 : found->second[at % SparseImage::kBlockBytes];
}

__attribute__((no_sanitize("coverage"))) uint32_t fat_value(const Blocks& img, const FatLayout& l,
                                                            uint32_t c, bool& ok) {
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
  if (at + width > l.fat_bytes) return 0;
  uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    v |= static_cast<uint32_t>(byte_at(img, l.fat_offset + at + i)) << (8 * i);
  }
  ok = true;
  if (l.fat_bits == 12) return (c & 1) != 0 ? v >> 4 : v & 0xFFF;
  if (l.fat_bits == 32) return v & 0x0FFFFFFF;
  return v;
}

// Every FAT link of the original image that points to a cluster (from the
// blocks held only: the others are zeros, free clusters): target -> the
// clusters whose entries point to it.
__attribute__((no_sanitize("coverage"))) std::unordered_map<uint32_t, std::vector<uint32_t>>
fat_links(const Blocks& img, const FatLayout& l) {
  std::unordered_map<uint32_t, std::vector<uint32_t>> links;
  std::set<uint32_t> candidates;
  const uint64_t fat_end = l.fat_offset + l.fat_bytes;
  for (const auto& [number, block] : img) {
    const uint64_t start = number * SparseImage::kBlockBytes;
    if (start + SparseImage::kBlockBytes <= l.fat_offset || start >= fat_end) continue;
    // The clusters whose entries have a byte in this block.
    const uint64_t from = start > l.fat_offset ? start - l.fat_offset : 0;
    const uint64_t to =
        std::min<uint64_t>(fat_end, start + SparseImage::kBlockBytes) - l.fat_offset;
    const uint64_t first = l.fat_bits == 12 ? from * 2 / 3 : from / (l.fat_bits / 8);
    const uint64_t last = l.fat_bits == 12 ? to * 2 / 3 + 1 : to / (l.fat_bits / 8);
    for (uint64_t c = first > 2 ? first - 1 : 2; c <= last && c <= l.max_cluster; ++c) {
      candidates.insert(static_cast<uint32_t>(c));
    }
  }
  for (uint32_t c : candidates) {
    bool ok = false;
    const uint32_t v = fat_value(img, l, c, ok);
    if (ok && v >= 2 && v <= l.max_cluster) links[v].push_back(c);
  }
  return links;
}

// The file's clusters by a plain walk, or false when its chain is not
// exactly `needed` distinct clusters of the volume that no other FAT entry
// points into.
__attribute__((no_sanitize("coverage"))) bool own_chain(
    const Blocks& img, const FatLayout& l,
    const std::unordered_map<uint32_t, std::vector<uint32_t>>& links, uint32_t first,
    uint32_t needed, std::vector<uint32_t>& chain) {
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
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const auto found = links.find(chain[i]);
    if (found == links.end()) continue;
    // Only the chain's own link may point to a cluster of it.
    for (uint32_t from : found->second) {
      if (i == 0 || from != chain[i - 1]) return false;
    }
  }
  return true;
}

uint64_t hash_bytes(uint64_t h, const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// What a survey saw of one listed entry.
struct Seen {
  uint8_t attributes = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  uint32_t size = 0;
  bool readable = false;
  uint64_t plain = 0;     // the hash of its bytes as read
  uint64_t inverted = 0;  // the same with the first bytes inverted, as a rewrite leaves them
  // The hash of its bytes but those that a directory entry's stamp may
  // change (the bytes 11 and 22 to 25 of each 32): a damaged file whose
  // chain runs through a directory reads the stamps of that directory.
  uint64_t unstamped = 0;
};

bool stamp_byte(uint32_t at) {
  const uint32_t k = at % 32;
  return k == 11 || (k >= 22 && k <= 25);
}

struct Walk {
  Walk(FatDos& d, FindRecord& r, bool rw) : dos(d), record(r), rewrite(rw) {}

  FatDos& dos;
  FindRecord& record;
  bool rewrite;  // false: survey only
  int calls = 0;
  std::set<std::string> written_names;  // 11-byte names of rewritten files
  std::set<std::string> written_paths;
  std::multimap<std::string, Seen> seen;  // by path
  std::vector<uint8_t> buffer = std::vector<uint8_t>(70000);

  void survey_file(const std::string& path, Seen& s) {
    const int16_t r = dos.sys_open(path.c_str(), kOpenRead);
    if (r < 0) return;
    const int32_t end = dos.sys_seek(r, 0, kSeekFromEnd);
    FUZZ_CHECK(dos.sys_seek(r, 0, kSeekFromStart) == 0);
    const uint32_t invert =
        end > 0 ? std::min<uint32_t>(static_cast<uint32_t>(end), kRewritten) : 0;
    s.readable = true;
    s.plain = 0xCBF29CE484222325ull;
    s.inverted = s.plain;
    s.unstamped = s.plain;
    uint32_t done = 0;
    int32_t n = 0;
    int guard = 0;
    while ((n = dos.sys_read(r, buffer.data(), 4096)) > 0 && ++guard < 64) {
      s.plain = hash_bytes(s.plain, buffer.data(), static_cast<std::size_t>(n));
      for (int32_t i = 0; i < n; ++i) {
        if (!stamp_byte(done + static_cast<uint32_t>(i))) {
          s.unstamped = hash_bytes(s.unstamped, &buffer[static_cast<std::size_t>(i)], 1);
        }
      }
      for (int32_t i = 0; i < n; ++i) {
        if (done + static_cast<uint32_t>(i) < invert) buffer[i] = static_cast<uint8_t>(~buffer[i]);
      }
      s.inverted = hash_bytes(s.inverted, buffer.data(), static_cast<std::size_t>(n));
      done += static_cast<uint32_t>(n);
    }
    FUZZ_CHECK(dos.sys_close(r) == 0);
  }

  void rewrite_file(const std::string& path, const FindRecord& found) {
    // A damaged directory may hold a name twice: its path is rewritten once.
    if (written_paths.count(path) != 0) return;
    const int16_t h = dos.sys_open(path.c_str(), kOpenReadWrite);
    if (h < 0) return;
    // (A path names the first entry of its name, which may not be the one
    // the search found when a damaged directory holds the name twice.)
    const int32_t end = dos.sys_seek(h, 0, kSeekFromEnd);
    FUZZ_CHECK(end >= 0);
    const uint32_t size = static_cast<uint32_t>(end);
    FUZZ_CHECK(dos.sys_seek(h, 0, kSeekFromStart) == 0);
    const uint32_t piece = size < kRewritten ? size : kRewritten;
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
    note_written(found);
    written_paths.insert(path);
  }

  void note_written(const FindRecord& found);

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
      Seen s{found.attributes, found.packed_date(), found.packed_time(), found.file_size()};
      if ((found.attributes & kAttrDirectory) != 0) {
        if (name != "." && name != "..") directory(prefix + name + "\\", depth + 1);
      } else if (rewrite) {
        rewrite_file(prefix + name, found);
      } else {
        survey_file(prefix + name, s);
      }
      if (!rewrite) seen.emplace(prefix + name, s);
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
void Walk::note_written(const FindRecord& found) {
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

// The checks of the image's bytes after the run, over every block either
// image holds: kept out of the coverage instrumentation, which would only
// slow them down.
__attribute__((no_sanitize("coverage"))) void check_image(
    const Blocks& original, const Blocks& after, const FatLayout& layout,
    const std::set<std::string>& written_names) {
  // The bytes that may change: those of every chain of a rewritten file's
  // name that is the file's own (its clusters, none twice, no other FAT
  // entry pointing into them); and the attribute, time and date of such
  // entries.
  std::unordered_map<uint32_t, uint32_t> data;  // cluster -> bytes from its start
  std::set<uint64_t> stamp;                     // slots
  const uint32_t cluster_size = layout.cluster_size;
  if (!written_names.empty()) {
    const auto links = fat_links(original, layout);
    std::vector<uint32_t> chain;
    std::array<bool, 256> first_bytes{};
    for (const std::string& name : written_names) first_bytes[static_cast<uint8_t>(name[0])] = true;
    for (const auto& [number, block] : original) {
      for (std::size_t within = 0; within < SparseImage::kBlockBytes; within += 32) {
        const uint64_t slot = number * SparseImage::kBlockBytes + within;
        if (slot < layout.root_offset || (slot - layout.root_offset) % 32 != 0) continue;
        const uint8_t* e = block.data() + within;
        if (!first_bytes[e[0]]) continue;
        const std::string name(reinterpret_cast<const char*>(e), 11);
        if (written_names.count(name) == 0) continue;
        uint32_t first = static_cast<uint32_t>(e[26] | (e[27] << 8));
        if (layout.fat_bits == 32) first |= static_cast<uint32_t>(e[20] | (e[21] << 8)) << 16;
        first &= 0x0FFFFFFF;
        const uint32_t file_size = static_cast<uint32_t>(e[28]) | (e[29] << 8) | (e[30] << 16) |
                                   (static_cast<uint32_t>(e[31]) << 24);
        const uint32_t needed =
            static_cast<uint32_t>((uint64_t{file_size} + cluster_size - 1) / cluster_size);
        if (needed > (1u << 24) / cluster_size + 1) continue;
        if (!own_chain(original, layout, links, first, needed, chain)) continue;
        stamp.insert(slot);
        for (uint32_t k = 0; k < needed; ++k) {
          const uint64_t left = uint64_t{file_size} - uint64_t{k} * cluster_size;
          const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(left, cluster_size));
          uint32_t& allowed = data[chain[k]];
          allowed = std::max(allowed, bytes);
        }
      }
    }
  }
  const uint64_t volume_end = volume_limit(layout);
  const auto check_byte = [&](uint64_t i, uint8_t before, uint8_t now) {
    FUZZ_CHECK(!written_names.empty());
    FUZZ_CHECK(i >= layout.volume_offset && i < volume_end);
    if (i >= layout.data_offset && now == static_cast<uint8_t>(~before)) {
      const uint64_t cluster = (i - layout.data_offset) / cluster_size + 2;
      const auto found =
          cluster <= 0x0FFFFFFF ? data.find(static_cast<uint32_t>(cluster)) : data.end();
      if (found != data.end() && (i - layout.data_offset) % cluster_size < found->second) return;
    }
    FUZZ_CHECK(i >= layout.root_offset);
    const uint64_t k = (i - layout.root_offset) % 32;
    const uint64_t slot = i - k;
    FUZZ_CHECK(stamp.count(slot) != 0);
    if (k == 11) {
      FUZZ_CHECK((now & 0x20) != 0 && (now & ~0x20) == (before & ~0x20));
    } else {
      FUZZ_CHECK(k >= 22 && k <= 25);
      const uint16_t time =
          static_cast<uint16_t>(byte_at(after, slot + 22) | (byte_at(after, slot + 23) << 8));
      const uint16_t date =
          static_cast<uint16_t>(byte_at(after, slot + 24) | (byte_at(after, slot + 25) << 8));
      FUZZ_CHECK(time == kStampTime && date == kStampDate);
    }
  };
  for (const auto& [number, block] : after) {
    const auto old = original.find(number);
    for (std::size_t k = 0; k < SparseImage::kBlockBytes; ++k) {
      const uint8_t before = old == original.end() ? 0 : old->second[k];
      if (block[k] != before) check_byte(number * SparseImage::kBlockBytes + k, before, block[k]);
    }
  }
  // A block only the original holds cannot have changed: writes add blocks.
  for (const auto& [number, block] : original) FUZZ_CHECK(after.count(number) != 0);
}

// The second survey against the first: the same entries, the rewritten
// files stamped and inverted once, every other file as it was.
__attribute__((no_sanitize("coverage"))) void check_surveys(
    const std::multimap<std::string, Seen>& before, const std::multimap<std::string, Seen>& after,
    const std::set<std::string>& written_paths) {
  FUZZ_CHECK(before.size() == after.size());
  auto a = after.begin();
  for (auto b = before.begin(); b != before.end(); ++b, ++a) {
    FUZZ_CHECK(a->first == b->first);
    const Seen& old = b->second;
    const Seen& now = a->second;
    FUZZ_CHECK(now.size == old.size && now.readable == old.readable);
    if (written_paths.count(b->first) == 0) {
      FUZZ_CHECK(now.attributes == old.attributes && now.date == old.date && now.time == old.time);
      FUZZ_CHECK(now.unstamped == old.unstamped);
      continue;
    }
    // A path names the first entry of its name; another entry of the same
    // name in a damaged directory keeps its stamp.
    const bool stamped = now.attributes == (old.attributes | 0x20) && now.date == kStampDate &&
                         now.time == kStampTime;
    const bool kept =
        now.attributes == old.attributes && now.date == old.date && now.time == old.time;
    FUZZ_CHECK(stamped || kept);
    FUZZ_CHECK(now.plain == old.inverted);
  }
}

bool load_sparse(const uint8_t* data, std::size_t size, bool wide,
                 std::unique_ptr<SparseImage>& out) {
  const std::size_t field = wide ? 5 : 4;
  const auto number = [&](std::size_t at) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < field; ++i) v |= static_cast<uint64_t>(data[at + i]) << (8 * i);
    return v;
  };
  if (size < 1 + field) return false;
  const uint64_t length = number(1);
  if (length > (wide ? kWideLimit : kNarrowLimit)) return false;
  out = std::make_unique<SparseImage>(length);
  for (std::size_t at = 1 + field; at + field + 1 <= size;) {
    const uint64_t offset = number(at);
    const std::size_t n = data[at + field];
    at += field + 1;
    const std::size_t available = std::min(n, size - at);
    if (offset < length) {
      out->put(offset, data + at,
               static_cast<std::size_t>(std::min<uint64_t>(available, length - offset)));
    }
    at += available;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  std::unique_ptr<SparseImage> image;
  if ((flags & 1) == 0) {
    image = std::make_unique<SparseImage>(size - 1);
    image->put(0, data + 1, size - 1);
  } else if (!load_sparse(data, size, (flags & 0x10) != 0, image)) {
    return 0;
  }
  const int partition = (flags >> 1) & 7;
  const Blocks original = image->blocks();
  FatLayout layout;
  if (locate_fat_volume(*image, partition, layout) != VolumeError::kNone) {
    FUZZ_CHECK(image->writes() == 0);
    return 0;
  }
  FixedClock clock(DosDateTime{kStampDate, kStampTime});
  FindRecord record;

  std::multimap<std::string, Seen> first_survey;
  {
    FatDos dos(*image, layout, clock, 'C');
    dos.sys_set_transfer_area(&record);
    char cwd[80];
    FUZZ_CHECK(dos.sys_current_directory(cwd, 0) == 0 && std::strcmp(cwd, "C:\\") == 0);
    dos.sys_find_first("C:\\*.*", kAttrVolumeLabel);
    Walk survey{dos, record, false};
    survey.directory("C:\\", 0);
    first_survey = std::move(survey.seen);
  }
  FUZZ_CHECK(image->writes() == 0);

  std::set<std::string> written_names;
  std::set<std::string> written_paths;
  {
    FatDos dos(*image, layout, clock, 'C');
    dos.sys_set_transfer_area(&record);
    Walk walk{dos, record, true};
    walk.directory("C:\\", 0);
    written_names = std::move(walk.written_names);
    written_paths = std::move(walk.written_paths);
  }
  if (volume_exceeds_partition(layout)) FUZZ_CHECK(image->writes() == 0);
  check_image(original, image->blocks(), layout, written_names);

  {
    FatDos dos(*image, layout, clock, 'C');
    dos.sys_set_transfer_area(&record);
    Walk survey{dos, record, false};
    survey.directory("C:\\", 0);
    check_surveys(first_survey, survey.seen, written_paths);
  }
  return 0;
}
