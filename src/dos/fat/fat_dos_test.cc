/*
 * Checks the FAT backend against images made by mkfs.fat, mtools and sfdisk, both by the results
 * of its calls and by comparing image bytes before and after. make_volume builds a well-formed
 * volume, and Damaged a small FAT16 one whose FAT and directory slots a test can patch. Mounted
 * takes its own copy of the bytes, locates the volume and puts a backend on it, so patches must
 * come before mounting; later ones do not reach the mounted copy. Searches deliver their results
 * through the record inside Mounted, which list reads after each step.
 */
#include "dos/fat/fat_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_clock.h"
#include "dos/fat/fat_entry.h"
#include "dos/fat/fat_volume.h"
#include "dos/testing/memory_image.h"
#include "testkit/fat_tools.h"

namespace hueshift::dos {
namespace {

using testkit::ImageDir;

// Date and time that the listing test expects on files put on an image. Years count from 1980 and
// seconds go in steps of two, so the pair prints as 2664 528F.
constexpr uint16_t kPutDate = (19 << 9) | (3 << 5) | 4;           // 1999-03-04
constexpr uint16_t kPutTime = (10 << 11) | (20 << 5) | (30 / 2);  // 10:20:30
// Differs from the stamp of the put files in both date and time, so a stamp taken from the clock
// on close cannot be mistaken for the old one.
constexpr DosDateTime kNow{(46 << 9) | (12 << 5) | 22, (19 << 11) | (30 << 5) | 5};

// Byte i is seed + 7 * i modulo 256: seed 1 gives 1, 8, 15 and, at i = 37, 260 wrapped to 4. Two
// files with different seeds differ at every offset, so data read from the wrong file shows.
std::vector<uint8_t> bytes_of(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// The backend refers to the image, clock and record of this object, so the object must stay where
// it was built for as long as dos is used.
struct Mounted {
  // Partition 0 leaves the choice to locate_fat_volume: an image without a partition table is
  // taken as one volume, and the partition test gets the same volume for 0 as for 1.
  explicit Mounted(std::vector<uint8_t> bytes, int partition = 0, bool writable = true)
      : image(std::move(bytes), writable), clock(kNow) {
    error = locate_fat_volume(image, partition, layout);
    // On any error dos stays null, so a test has to look at error before it uses dos.
    if (error == VolumeError::kNone) {
      dos = std::make_unique<FatDos>(image, layout, clock, 'A');
      // Set once here, since every sys_find_first and sys_find_next of the tests reports through
      // this record.
      dos->sys_set_transfer_area(&record);
    }
  }
  MemoryImage image;
  FixedClock clock;
  FatLayout layout;
  VolumeError error = VolumeError::kNone;
  // Declared after image and clock, so it is destroyed before them, as the backend's constructor
  // requires.
  std::unique_ptr<FatDos> dos;
  FindRecord record;
};

// One line per entry a search returns: "NAME ATTR DATE TIME SIZE".
std::string list(Dos& dos, FindRecord& record, const char* pattern, uint16_t mask) {
  std::string text;
  // The first nonzero result ends the loop, whatever its code. A search that fails at once
  // therefore gives an empty string, just like one without matches; tests that care about the code
  // call sys_find_first themselves.
  for (uint16_t r = dos.sys_find_first(pattern, mask); r == 0; r = dos.sys_find_next()) {
    char line[80];
    std::snprintf(line, sizeof line, "%s %02X %04X %04X %u\n", record.name.data(),
                  record.attributes, record.packed_date(), record.packed_time(),
                  record.file_size());
    text += line;
  }
  return text;
}

// Returns an empty vector when the open fails. A read that fails later ends the loop like the end
// of the file does, so the caller gets the bytes up to there.
std::vector<uint8_t> read_all(Dos& dos, const char* path) {
  std::vector<uint8_t> out;
  const int16_t h = dos.sys_open(path, kOpenRead);
  if (h < 0) return out;
  std::array<uint8_t, 1000> buffer{};
  // A 3000-byte file takes four calls: three of 1000 bytes and one that returns 0. As 1000 is no
  // multiple of a sector, the reads also start and end in the middle of sectors.
  for (int32_t n; (n = dos.sys_read(h, buffer.data(), buffer.size())) > 0;) {
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  dos.sys_close(h);
  return out;
}

// A volume made by mkfs.fat with `options`, `kilobytes` long, filled with
// mtools: MENUS\MAIN.MEN (3000 bytes), HELP.HLP, a long name, a deleted
// file, files with each attribute, and the label DATA.
std::vector<uint8_t> make_volume(const std::string& options, int kilobytes) {
  ImageDir dir;
  const std::string image = "v.img";
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // cannot be used in a function that returns one. A failed tool is reported, but the steps after
  // it still run.
  EXPECT_EQ(testkit::run_tool("mkfs.fat -C " + options + " " + dir.path(image) + " " +
                              std::to_string(kilobytes)),
            0)
      << options;
  EXPECT_TRUE(dir.mtools("mmd", image, "::MENUS"));
  // The listing test expects the root entries in the order of these steps, so moving or adding a
  // file here changes its expected text.
  EXPECT_TRUE(dir.put(image, "::MENUS/MAIN.MEN", bytes_of(3000, 1)));
  EXPECT_TRUE(dir.put(image, "::HELP.HLP", bytes_of(700, 2)));
  EXPECT_TRUE(dir.put(image, "::A long name.men", bytes_of(10, 3)));
  EXPECT_TRUE(dir.put(image, "::GONE.MEN", bytes_of(10, 4)));
  EXPECT_TRUE(dir.mtools("mdel", image, "::GONE.MEN"));
  EXPECT_TRUE(dir.put(image, "::HIDDEN.MEN", bytes_of(10, 5)));
  EXPECT_TRUE(dir.put(image, "::SYSTEM.MEN", bytes_of(10, 6)));
  EXPECT_TRUE(dir.put(image, "::READONLY.MEN", bytes_of(10, 7)));
  EXPECT_TRUE(dir.put(image, "::NOARC.MEN", bytes_of(10, 8)));
  // Files are put with the archive bit set (0x20), so these changes give 0x22, 0x24, 0x21 and, for
  // NOARC.MEN, 0.
  EXPECT_TRUE(dir.mtools("mattrib", image, "+h ::HIDDEN.MEN"));
  EXPECT_TRUE(dir.mtools("mattrib", image, "+s ::SYSTEM.MEN"));
  EXPECT_TRUE(dir.mtools("mattrib", image, "+r ::READONLY.MEN"));
  EXPECT_TRUE(dir.mtools("mattrib", image, "-a ::NOARC.MEN"));
  EXPECT_TRUE(dir.mtools("mlabel", image, "::DATA"));
  return testkit::read_host_file(dir.path(image));
}

// Bytes that differ between two images: "offset" each.
std::vector<std::size_t> differences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Offsets come out in ascending order. Only the common length is compared, so bytes past the end
  // of the shorter image are not reported.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

// The root directory slot of `name` (11-byte form) in a FAT12/16 volume.
std::size_t root_slot(const Mounted& m, const char* name11) {
  // The name is padded with spaces to 8 + 3 characters and has no dot. The result 0 means not
  // found; it cannot be a slot, because the boot sector lies there.
  for (std::size_t i = 0; i < m.layout.root_entries; ++i) {
    const std::size_t at = m.layout.root_offset + 32 * i;
    if (std::memcmp(&m.image.bytes()[at], name11, 11) == 0) return at;
  }
  return 0;
}

// FAT stores its numbers with the low byte first: bytes 34 12 (hex) read as 0x1234. put16 is the
// inverse.
uint16_t u16_at(const std::vector<uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(FatVolume, ReadsEachFatTypeAndSectorSize) {
  struct Case {
    const char* options;
    int kilobytes;
    int fat_bits;
    uint32_t sector;
  };
  // The FAT type follows from the number of clusters, so the sizes are tied to the options. With
  // -s 1 and 2048-byte sectors, 12000 KB gives a little under 6000 clusters, which lies in the
  // FAT16 range of 4085 to 65524.
  const Case cases[] = {
      {"-F 12", 1440, 12, 512},
      {"-F 16", 20000, 16, 512},
      {"-F 32", 40000, 32, 512},
      {"-F 12 -S 1024", 2000, 12, 1024},
      {"-F 16 -S 2048 -s 1", 12000, 16, 2048},
      {"-F 12 -S 4096", 4000, 12, 4096},
  };
  for (const Case& c : cases) {
    Mounted m(make_volume(c.options, c.kilobytes));
    ASSERT_EQ(m.error, VolumeError::kNone) << c.options;
    EXPECT_EQ(m.layout.fat_bits, c.fat_bits) << c.options;
    EXPECT_EQ(m.layout.bytes_per_sector, c.sector) << c.options;
    // This read passes through the root, a sub-directory and the file's data, so a wrong offset
    // for any of these areas shows up here.
    EXPECT_EQ(read_all(*m.dos, "A:\\MENUS\\MAIN.MEN"), bytes_of(3000, 1)) << c.options;
    // Only the start, "DATA 08 ", is fixed. The label's date and time are not known beforehand, so
    // the rest is compared with a second listing, which also shows that a pattern without drive or
    // path searches the root.
    EXPECT_EQ(list(*m.dos, m.record, "A:\\*.*", kAttrVolumeLabel),
              "DATA 08 " + std::string(list(*m.dos, m.record, "*.*", 8).substr(8)))
        << c.options;
  }
}

TEST(FatVolume, FindsPrimaryAndLogicalPartitions) {
  ImageDir dir;
  const std::string disk = dir.path("disk.img");
  ASSERT_EQ(testkit::run_tool("truncate -s 16M " + disk), 0);
  // 1: FAT12 at sector 2048; 2: extended, holding logical 5 (FAT16).
  ASSERT_EQ(testkit::run_tool("printf 'start=2048, size=4096, type=1\\nstart=8192, type=5\\n"
                              "start=10240, type=6\\n' | sfdisk -q " +
                              disk),
            0);
  ASSERT_EQ(testkit::run_tool("mkfs.fat -F 12 --offset 2048 " + disk + " 2048"), 0);
  ASSERT_EQ(testkit::run_tool("mkfs.fat -F 16 -s 1 --offset 10240 " + disk + " 10000"), 0);
  ASSERT_TRUE(dir.put("disk.img@@1048576", "::ONE.MEN", bytes_of(100, 1)));
  ASSERT_TRUE(dir.put("disk.img@@5242880", "::FIVE.MEN", bytes_of(100, 5)));
  const std::vector<uint8_t> bytes = testkit::read_host_file(disk);

  struct Case {
    int partition;
    VolumeError error;
    uint64_t offset;
  };
  // Logical partitions count from 5 even when primary numbers are free. So 2 is the extended
  // partition, which holds no FAT volume itself, 3 is an empty place in the table, and 6 lies past
  // the last logical one.
  const Case cases[] = {
      {0, VolumeError::kNone, 1048576},      {1, VolumeError::kNone, 1048576},
      {5, VolumeError::kNone, 5242880},      {2, VolumeError::kPartitionNotFat, 0},
      {3, VolumeError::kNoSuchPartition, 0}, {6, VolumeError::kNoSuchPartition, 0},
  };
  for (const Case& c : cases) {
    Mounted m(bytes, c.partition);
    ASSERT_EQ(m.error, c.error) << c.partition;
    // A refused partition has no backend to read from.
    if (c.error != VolumeError::kNone) continue;
    EXPECT_EQ(m.layout.volume_offset, c.offset);
    const char* name = c.offset == 1048576 ? "A:\\ONE.MEN" : "A:\\FIVE.MEN";
    EXPECT_EQ(read_all(*m.dos, name), bytes_of(100, c.offset == 1048576 ? 1 : 5));
  }
}

TEST(FatVolume, RefusesWhatIsNoFatVolume) {
  std::vector<uint8_t> zeros(std::size_t{64} * 1024, 0);
  std::vector<uint8_t> exfat = zeros;
  // Eight characters are copied without the terminating zero, into the place after the three-byte
  // jump of a boot sector.
  std::memcpy(&exfat[3], "EXFAT   ", 8);
  std::vector<uint8_t> vhd = zeros;
  std::memcpy(&vhd[0], "conectix", 8);
  std::vector<uint8_t> gpt = zeros;
  // Builds one entry of an MBR partition table by hand: the table starts at byte 446, with the
  // type at +4, the first sector at +8 and the sector count at +12. The two bytes at 510 mark the
  // sector as an MBR.
  gpt[446 + 4] = 0xEE;
  gpt[446 + 8] = 1;
  gpt[446 + 12] = 100;
  gpt[510] = 0x55;
  gpt[511] = 0xAA;
  // Starts from a volume that would otherwise mount, so that the sector size of zero alone must
  // cause the refusal.
  std::vector<uint8_t> broken = make_volume("-F 12", 1440);
  broken[11] = 0;  // bytes per sector
  broken[12] = 0;
  struct Case {
    std::vector<uint8_t> bytes;
    int partition;
    VolumeError error;
  };
  // The 100-byte image is shorter than one sector, and the 360 KB floppy is a good volume that is
  // asked for a partition it does not have.
  const Case cases[] = {
      {zeros, 0, VolumeError::kNotFat},
      {exfat, 0, VolumeError::kExfat},
      {vhd, 0, VolumeError::kContainer},
      {gpt, 0, VolumeError::kGpt},
      {std::vector<uint8_t>(100, 0), 0, VolumeError::kTooShort},
      {make_volume("-F 12", 360), 1, VolumeError::kNoPartitionTable},
      {broken, 0, VolumeError::kNotFat},
  };
  for (const Case& c : cases) {
    MemoryImage image(c.bytes);
    FatLayout layout;
    EXPECT_EQ(locate_fat_volume(image, c.partition, layout), c.error) << volume_error_text(c.error);
  }
}

TEST(FatVolume, ReadsDos1FloppiesWithoutParameterBlock) {
  ImageDir dir;
  ASSERT_EQ(testkit::run_tool("mkfs.fat -C -f 2 -r 64 -s 1 -R 1 -M 0xFE -h 0 " + dir.path("f.img") +
                              " 160"),
            0);
  // The file is put before the parameter block is cleared, because mtools needs that block to find
  // its way on the image.
  ASSERT_TRUE(dir.put("f.img", "::OLD.MEN", bytes_of(900, 9)));
  std::vector<uint8_t> bytes = testkit::read_host_file(dir.path("f.img"));
  std::fill(bytes.begin() + 3, bytes.begin() + 62, 0);  // no parameter block
  Mounted m(bytes);
  ASSERT_EQ(m.error, VolumeError::kNone);
  EXPECT_EQ(m.layout.root_entries, 64u);
  // 900 bytes fill one cluster of 512 and part of a second, so a right result needs the correct
  // places of FAT, root and data.
  EXPECT_EQ(read_all(*m.dos, "OLD.MEN"), bytes_of(900, 9));
}

TEST(FatDos, ListsEntriesAsDosStoresThem) {
  Mounted m(make_volume("-F 12", 1440));
  ASSERT_EQ(m.error, VolumeError::kNone);
  Dos& dos = *m.dos;
  char put[32];
  std::snprintf(put, sizeof put, "%04X %04X", kPutDate, kPutTime);
  const std::string stamp = put;
  // Slot order; the long name by its short alias; the deleted file and the
  // long-name slots passed over; the label only with mask 0x08.
  const std::string all = list(dos, m.record, "A:\\*.*", 0x17);
  // Mask 0x17 is read-only, hidden, system and directory together (1 + 2 + 4 + 16). MENUS was made
  // first, so it holds the first slot listed.
  EXPECT_EQ(all.substr(0, 6), "MENUS ");
  // Matched as one unbroken piece, so an extra line for GONE.MEN or for a long-name slot between
  // these entries would make it fail.
  EXPECT_NE(all.find("\nHELP.HLP 20 " + stamp + " 700\nALONGN~1.MEN 20 " + stamp +
                     " 10\nHIDDEN.MEN 22 " + stamp + " 10\nSYSTEM.MEN 24 " + stamp +
                     " 10\nREADONLY.MEN 21 " + stamp + " 10\nNOARC.MEN 00 " + stamp + " 10\n"),
            std::string::npos)
      << all;
  // With mask 0 the hidden, system and directory entries drop out, but the read-only file stays:
  // that bit does not exclude a file from a search.
  EXPECT_EQ(list(dos, m.record, "A:\\*.*", 0), "HELP.HLP 20 " + stamp + " 700\nALONGN~1.MEN 20 " +
                                                   stamp + " 10\nREADONLY.MEN 21 " + stamp +
                                                   " 10\nNOARC.MEN 00 " + stamp + " 10\n");
  EXPECT_NE(list(dos, m.record, "A:\\*.*", 0x02).find("\nHIDDEN.MEN 22"), std::string::npos);
  EXPECT_EQ(list(dos, m.record, "A:\\GONE.MEN", 0x17), "");
  EXPECT_EQ(dos.sys_find_first("A:\\GONE.MEN", 0x17), kErrFileNotFound);
  const std::string label = list(dos, m.record, "A:\\*.*", kAttrVolumeLabel);
  EXPECT_EQ(label.substr(0, 8), "DATA 08 ");
  // "." and ".." from the disk, in a sub-directory.
  const std::string menus = list(dos, m.record, "A:\\MENUS\\*.*", 0x10);
  EXPECT_EQ(menus.substr(0, 5), ". 10 ");
  EXPECT_NE(menus.find("\n.. 10 "), std::string::npos);
  EXPECT_NE(menus.find("\nMAIN.MEN 20 " + stamp + " 3000\n"), std::string::npos);
  // A missing directory in the path and a missing name in an existing directory, as for GONE.MEN
  // above, give different codes.
  EXPECT_EQ(dos.sys_find_first("A:\\NONE\\*.*", 0x10), kErrPathNotFound);
  EXPECT_EQ(dos.sys_get_attributes("A:\\MENUS"), 0x10);
  EXPECT_EQ(dos.sys_get_attributes("a:\\menus\\main.men"), 0x20);
  // The root has no directory entry of its own, yet it must answer as a directory.
  EXPECT_EQ(dos.sys_get_attributes("A:\\"), 0x10);
  EXPECT_EQ(dos.sys_get_attributes("A:\\GONE.MEN"), -1);
  EXPECT_EQ(dos.sys_get_attributes("A:\\DATA"), -1);  // the label is no file
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS"), -1);
  char cwd[80];
  // Drive 0 means the current drive; 3 is C, which this backend, mounted as A, does not serve.
  EXPECT_EQ(dos.sys_current_directory(cwd, 0), 0);
  EXPECT_STREQ(cwd, "A:\\");
  EXPECT_EQ(dos.sys_current_directory(cwd, 3), kErrInvalidDrive);
}

TEST(FatDos, WritesInPlaceAndStampsTheEntryOnClose) {
  for (const char* options : {"-F 12", "-F 16", "-F 32"}) {
    Mounted m(make_volume(options, std::string(options) == "-F 32" ? 40000 : 20000));
    ASSERT_EQ(m.error, VolumeError::kNone);
    Dos& dos = *m.dos;
    const std::vector<uint8_t> before = m.image.bytes();

    // Opened and closed without a write: nothing changes.
    int16_t h = dos.sys_open("A:\\MENUS\\MAIN.MEN", kOpenReadWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos.sys_close(h), 0);
    EXPECT_EQ(m.image.bytes(), before);

    h = dos.sys_open("A:\\MENUS\\MAIN.MEN", kOpenReadWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 3000);
    std::vector<uint8_t> changed = bytes_of(3000, 1);
    // Complementing changes every byte, so no written byte can go unseen in the comparison of
    // images below.
    for (auto& b : changed) b = static_cast<uint8_t>(~b);
    EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromStart), 0);
    // Two writes in a row check that the position moves on: the second begins at 2000, in the
    // middle of a sector.
    EXPECT_EQ(dos.sys_write(h, changed.data(), 2000), 2000);
    EXPECT_EQ(dos.sys_write(h, changed.data() + 2000, 1000), 1000);
    EXPECT_EQ(dos.sys_write(h, changed.data(), 1), -1);  // nothing is allocated
    // Reads through the same handle before the close, so the new bytes must already be visible.
    EXPECT_EQ(dos.sys_seek(h, 10, kSeekFromStart), 10);
    std::array<uint8_t, 4> back{};
    EXPECT_EQ(dos.sys_read(h, back.data(), 4), 4);
    EXPECT_EQ(back[0], changed[10]);
    EXPECT_EQ(dos.sys_close(h), 0);
    EXPECT_EQ(read_all(dos, "A:\\MENUS\\MAIN.MEN"), changed);

    // Only the file's bytes and its entry's attribute, time and date.
    std::size_t entry = 0;
    // Looks for the entry in the old image at steps of 32 bytes, because MENUS lies in the data
    // area, where root_slot does not look.
    for (std::size_t at = m.layout.root_offset; at + 32 <= before.size(); at += 32) {
      if (std::memcmp(&before[at], "MAIN    MEN", 11) == 0) entry = at;
    }
    ASSERT_NE(entry, 0u);
    const std::vector<std::size_t> diff = differences(before, m.image.bytes());
    std::size_t data = 0;
    std::vector<std::size_t> other;
    for (std::size_t at : diff) {
      // In a directory entry, byte 11 is the attribute, bytes 22 and 23 the time, and bytes 24 and
      // 25 the date.
      if (at == entry + 11 || (at >= entry + 22 && at <= entry + 25)) continue;
      // A changed byte in the data area must be the complement of its old value. A change in front
      // of it, such as in the FAT or boot sector, counts as stray at once.
      if (at >= m.layout.data_offset) {
        ++data;
        if (m.image.bytes()[at] != static_cast<uint8_t>(~before[at])) other.push_back(at);
      } else {
        other.push_back(at);
      }
    }
    // All 3000 bytes of the file changed, so the bound is a loose one; it shows that the loop did
    // see the writes.
    EXPECT_GT(data, 2900u) << options;
    EXPECT_TRUE(other.empty()) << options;
    ASSERT_EQ(dos.sys_find_first("A:\\MENUS\\MAIN.MEN", 0), 0);
    EXPECT_EQ(m.record.attributes, 0x20);
    EXPECT_EQ(m.record.packed_date(), kNow.date);
    EXPECT_EQ(m.record.packed_time(), kNow.time);
  }
}

TEST(FatDos, ArchiveBitSetOnAFileThatHadNone) {
  Mounted m(make_volume("-F 12", 1440));
  Dos& dos = *m.dos;
  const int16_t h = dos.sys_open("A:\\NOARC.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  const std::vector<uint8_t> data = bytes_of(10, 42);
  EXPECT_EQ(dos.sys_write(h, data.data(), 10), 10);
  EXPECT_EQ(dos.sys_close(h), 0);
  // NOARC.MEN began with attribute 0, and the write is exactly its length. HIDDEN.MEN, which was
  // not opened, keeps its 0x22.
  EXPECT_EQ(dos.sys_get_attributes("A:\\NOARC.MEN"), 0x20);
  EXPECT_EQ(dos.sys_get_attributes("A:\\HIDDEN.MEN"), 0x22);
}

TEST(FatDos, RefusesToWriteReadOnlyFilesAndImages) {
  Mounted m(make_volume("-F 12", 1440));
  EXPECT_EQ(m.dos->sys_open("A:\\READONLY.MEN", kOpenReadWrite), -1);
  EXPECT_GE(m.dos->sys_open("A:\\READONLY.MEN", kOpenRead), 0);
  // A directory cannot be opened as a file, not even for reading.
  EXPECT_EQ(m.dos->sys_open("A:\\MENUS", kOpenRead), -1);
  Mounted r(make_volume("-F 12", 1440), 0, false);
  EXPECT_EQ(r.dos->sys_open("A:\\HELP.HLP", kOpenReadWrite), -1);
  EXPECT_EQ(read_all(*r.dos, "A:\\HELP.HLP"), bytes_of(700, 2));
}

// A FAT16 volume with A.MEN (3 clusters of 512), B.MEN (2), and SUB\IN.MEN.
struct Damaged {
  // Mounts the undamaged bytes once to learn the layout and the slots. These offsets stay valid
  // while tests patch the bytes in place.
  Damaged() : bytes(make()) {
    Mounted m(bytes);
    layout = m.layout;
    a_slot = root_slot(m, "A       MEN");
    b_slot = root_slot(m, "B       MEN");
    sub_slot = root_slot(m, "SUB        ");
  }
  static std::vector<uint8_t> make() {
    ImageDir dir;
    EXPECT_EQ(testkit::run_tool("mkfs.fat -C -F 16 -s 1 " + dir.path("d.img") + " 4000"), 0);
    EXPECT_TRUE(dir.put("d.img", "::A.MEN", bytes_of(1500, 1)));
    EXPECT_TRUE(dir.put("d.img", "::B.MEN", bytes_of(1000, 2)));
    EXPECT_TRUE(dir.mtools("mmd", "d.img", "::SUB"));
    EXPECT_TRUE(dir.put("d.img", "::SUB/IN.MEN", bytes_of(100, 3)));
    return testkit::read_host_file(dir.path("d.img"));
  }
  // Reads the first cluster from the current bytes, so after a patch of the slot it returns the
  // patched number. On FAT16 this one word holds the whole cluster number.
  uint16_t cluster(std::size_t slot) const { return u16_at(bytes, slot + 26); }
  std::size_t fat(uint32_t c) const {
    return layout.fat_offset + fat_entry_place(layout.fat_bits, c).offset;
  }
  // Changes a single entry in the FAT at fat_offset; a second copy of the FAT keeps the old link.
  void link(uint32_t c, uint16_t next) {
    encode_fat_entry(layout.fat_bits, c, next, bytes.data() + fat(c));
  }
  uint16_t next(uint32_t c) const {
    return static_cast<uint16_t>(decode_fat_entry(layout.fat_bits, c, bytes.data() + fat(c)));
  }
  // Data clusters count from 2, so cluster 2 lies at data_offset and cluster 5 lies 1536 bytes
  // after it.
  uint64_t data(uint32_t c) const { return layout.data_offset + uint64_t{c - 2} * 512; }

  std::vector<uint8_t> bytes;
  FatLayout layout;
  std::size_t a_slot = 0, b_slot = 0, sub_slot = 0;
};

TEST(FatDos, DamagedImagesFailLikeDosAndAreNeverWrittenOutsideTheFile) {
  struct Case {
    const char* name;
    void (*damage)(Damaged&);
    bool a_writable;
    int32_t a_readable;  // bytes of A.MEN a whole read gives; -1 for a failing read
  };
  // A.MEN's 1500 bytes lie in three clusters. A read gives what comes before the break: 1024 when
  // the second cluster leads back to the first, 512 when the first leads nowhere valid or the
  // second is cut off, and 1536 when the size of 4000 exceeds the chain. Without a first cluster
  // nothing can be read, hence -1. Where B.MEN shares clusters, A.MEN still reads whole, but
  // writing it would change B.MEN too, so only the open for writing is refused.
  const Case cases[] = {
      {"intact", [](Damaged&) {}, true, 1500},
      {"loop", [](Damaged& d) { d.link(d.next(d.cluster(d.a_slot)), d.cluster(d.a_slot)); }, false,
       1024},
      {"ends early", [](Damaged& d) { d.link(d.cluster(d.a_slot), 0xFFFF); }, false, 512},
      {"outside", [](Damaged& d) { d.link(d.cluster(d.a_slot), 0xF000); }, false, 512},
      {"free mark", [](Damaged& d) { d.link(d.cluster(d.a_slot), 0); }, false, 512},
      {"into another chain",
       [](Damaged& d) { d.link(d.cluster(d.b_slot), d.next(d.cluster(d.a_slot))); }, false, 1500},
      {"first cluster shared",
       [](Damaged& d) { put16(d.bytes, d.b_slot + 26, d.cluster(d.a_slot)); }, false, 1500},
      {"size beyond chain", [](Damaged& d) { put16(d.bytes, d.a_slot + 28, 4000); }, false, 1536},
      {"no cluster", [](Damaged& d) { put16(d.bytes, d.a_slot + 26, 0); }, false, -1},
      {"cut short", [](Damaged& d) { d.bytes.resize(d.data(d.next(d.cluster(d.a_slot))) + 100); },
       false, 512},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh image, so damage does not add up.
    Damaged d;
    c.damage(d);
    Mounted m(d.bytes);
    ASSERT_EQ(m.error, VolumeError::kNone) << c.name;
    Dos& dos = *m.dos;
    const int16_t r = dos.sys_open("A:\\A.MEN", kOpenRead);
    ASSERT_GE(r, 0) << c.name;
    std::vector<uint8_t> buffer(5000);
    EXPECT_EQ(dos.sys_read(r, buffer.data(), 5000), c.a_readable) << c.name;
    dos.sys_close(r);
    // The check says what the open for writing meets, and why.
    std::string detail;
    EXPECT_EQ(m.dos->check_open("A:\\A.MEN", kOpenReadWrite, detail),
              c.a_writable ? OpenRefusal::kNone : OpenRefusal::kDamagedChain)
        << c.name;
    EXPECT_EQ(m.dos->check_open("A:\\A.MEN", kOpenRead, detail), OpenRefusal::kNone) << c.name;
    const int16_t w = dos.sys_open("A:\\A.MEN", kOpenReadWrite);
    EXPECT_EQ(w >= 0, c.a_writable) << c.name;
    if (w >= 0) {
      EXPECT_EQ(dos.sys_write(w, buffer.data(), 1500), 1500);
      dos.sys_close(w);
    }
    // Whatever else is written, B's and SUB's bytes stay.
    const std::vector<uint8_t> before = m.image.bytes();
    const int16_t b = dos.sys_open("A:\\B.MEN", kOpenReadWrite);
    // In the cases that damage B.MEN's own chain this open may be refused, and then there is
    // nothing to compare.
    if (b >= 0) {
      std::vector<uint8_t> ones(1000, 0x11);
      dos.sys_write(b, ones.data(), 1000);
      dos.sys_close(b);
      for (std::size_t at : differences(before, m.image.bytes())) {
        const bool in_b =
            at >= d.data(d.cluster(d.b_slot)) && at < d.data(d.cluster(d.b_slot)) + 1024;
        const bool in_b2 = at >= d.data(d.next(d.cluster(d.b_slot))) &&
                           at < d.data(d.next(d.cluster(d.b_slot))) + 512;
        const bool entry = at == d.b_slot + 11 || (at >= d.b_slot + 22 && at <= d.b_slot + 25);
        EXPECT_TRUE(in_b || in_b2 || entry) << c.name << " at " << at;
      }
    }
  }
}

TEST(FatDos, TellsWhyAnOpenWouldFailAndWhichFileAPathReaches) {
  Damaged d;
  put16(d.bytes, d.b_slot + 11, 0);
  // Must follow the put16 above, which clears bytes 11 and 12 and would wipe the attribute again.
  d.bytes[d.b_slot + 11] = kAttrReadOnly | kAttrArchive;
  Mounted writable(d.bytes);
  Mounted read_only(d.bytes, 0, false);
  std::string detail;
  EXPECT_EQ(writable.dos->check_open("A:\\B.MEN", kOpenReadWrite, detail), OpenRefusal::kReadOnly);
  EXPECT_EQ(writable.dos->check_open("A:\\NONE.MEN", kOpenRead, detail), OpenRefusal::kNotFound);
  // A directory is reported as not found, the same reason as for a missing name.
  EXPECT_EQ(writable.dos->check_open("A:\\SUB", kOpenRead, detail), OpenRefusal::kNotFound);
  EXPECT_EQ(read_only.dos->check_open("A:\\A.MEN", kOpenReadWrite, detail),
            OpenRefusal::kImageReadOnly);
  EXPECT_EQ(read_only.dos->check_open("A:\\A.MEN", kOpenRead, detail), OpenRefusal::kNone);
  FileIdentity a;
  FileIdentity a_again;
  FileIdentity b;
  FileIdentity other_image;
  ASSERT_TRUE(writable.dos->file_identity("A:\\A.MEN", a));
  // Lower case and a detour through SUB and its ".." entry must end at the same identity.
  ASSERT_TRUE(writable.dos->file_identity("a:\\sub\\..\\a.men", a_again));
  ASSERT_TRUE(writable.dos->file_identity("A:\\B.MEN", b));
  ASSERT_TRUE(read_only.dos->file_identity("A:\\A.MEN", other_image));
  EXPECT_EQ(a, a_again);
  EXPECT_FALSE(a == b);
  // The same path on identical bytes is still another file when the image is another one.
  EXPECT_FALSE(a == other_image);
  EXPECT_FALSE(writable.dos->file_identity("A:\\SUB", a));
}

TEST(FatDos, DirectoriesThatContainThemselvesOrAParentAreNotFollowed) {
  Damaged d;
  // SUB\IN.MEN becomes a directory entry pointing at SUB itself; a second
  // SUB entry in the root at the root's... (FAT16: no root cluster) so a
  // sub-directory of SUB pointing at SUB stands for both cases.
  Mounted before(d.bytes);
  ASSERT_EQ(before.dos->sys_find_first("A:\\SUB\\IN.MEN", 0), 0);
  const uint16_t sub = d.cluster(d.sub_slot);
  // Find IN.MEN's slot in SUB's cluster and make it a directory at SUB.
  for (uint64_t at = d.data(sub); at < d.data(sub) + 512; at += 32) {
    // SUB occupies one cluster of 512 bytes, which is 16 slots.
    if (std::memcmp(&d.bytes[at], "IN      MEN", 11) == 0) {
      d.bytes[at + 11] = 0x10;
      put16(d.bytes, at + 26, sub);
    }
  }
  Mounted m(d.bytes);
  Dos& dos = *m.dos;
  // The entry itself can still be looked up and shows its stored attribute; only going through it
  // is refused, as the next two checks show.
  EXPECT_EQ(dos.sys_get_attributes("A:\\SUB\\IN.MEN"), 0x10);
  EXPECT_EQ(dos.sys_find_first("A:\\SUB\\IN.MEN\\*.*", 0x10), kErrPathNotFound);
  EXPECT_EQ(dos.sys_get_attributes("A:\\SUB\\IN.MEN\\IN.MEN"), -1);
  // A directory chain that loops lists each slot once.
  d.link(sub, sub);
  Mounted looped(d.bytes);
  const std::string entries = list(*looped.dos, looped.record, "A:\\SUB\\*.*", 0x10);
  // One newline per entry: ".", ".." and IN.MEN. A walk that followed the loop would list them
  // again.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 3) << entries;
}

}  // namespace
}  // namespace hueshift::dos

namespace hueshift::dos {
namespace {

// The entries of a directory count in the shared-chain test even when a
// damaged chain runs into the directory's own first cluster.
TEST(FatDos, AChainIntoAFileOfADirectoryThatAChainRunsIntoIsSeen) {
  Damaged d;
  Mounted intact(d.bytes);
  // Shows that the file can be opened for writing before the damage, so the refusal below must
  // come from the two links.
  ASSERT_GE(intact.dos->sys_open("A:\\SUB\\IN.MEN", kOpenReadWrite), 0);
  const uint16_t sub = d.cluster(d.sub_slot);
  uint16_t in = 0;
  for (uint64_t at = d.data(sub); at < d.data(sub) + 512; at += 32) {
    if (std::memcmp(&d.bytes[at], "IN      MEN", 11) == 0) in = u16_at(d.bytes, at + 26);
  }
  // Cluster 0 is no data cluster, so 0 here means that the slot was not found.
  ASSERT_NE(in, 0);
  const uint16_t b_last = d.next(d.cluster(d.b_slot));
  d.link(b_last, sub);                              // B runs into SUB
  // IN.MEN's cluster is now reached both from its directory entry and from the last cluster of
  // A.MEN. The first of these counts only if SUB's entries are scanned although B.MEN's chain also
  // leads into SUB; skipping SUB would leave one predecessor and let the open succeed.
  d.link(d.next(d.next(d.cluster(d.a_slot))), in);  // A runs into SUB\IN.MEN
  Mounted m(d.bytes);
  EXPECT_EQ(m.dos->sys_open("A:\\SUB\\IN.MEN", kOpenReadWrite), -1);
  // Sharing a cluster bars writing only; reading the file still works.
  EXPECT_GE(m.dos->sys_open("A:\\SUB\\IN.MEN", kOpenRead), 0);
}

}  // namespace
}  // namespace hueshift::dos
