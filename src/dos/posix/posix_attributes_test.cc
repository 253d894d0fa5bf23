/*
 * Checks how host file metadata becomes DOS attributes, stamps and sizes. The pure conversions run
 * over tables of literal cases, while the extended attribute is read from real files in a scratch
 * folder, with expectations that depend on whether its file system accepts the attribute. The
 * stamp tests change TZ, which belongs to the whole process, so their fixture saves and restores
 * it around each test.
 */
#include "dos/posix/posix_attributes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

TEST(HostAttributes, ParsesDosattribValues) {
  struct Case {
    std::string value;
    bool parsed;
    uint8_t bits;
  };
  // Values holding a NUL are built with an explicit length, because a string made from a plain
  // literal ends at its first NUL. The refused ones show that a lower-case 0x must be the very
  // first bytes, with at least one hex digit after it.
  const Case cases[] = {
      {std::string("0x22\0", 5), true, 0x22},
      {"0x2", true, 0x02},
      {"0x10", true, 0x10},
      {"0xA7", true, 0xA7},
      {"0x6f", true, 0x6F},
      {"0x120", true, 0x20},  // the low byte of the number
      {"0x4 and more", true, 0x04},
      {std::string("0x21\0junk", 9), true, 0x21},
      {"0x", false, 0},
      {"0xg", false, 0},
      {"22", false, 0},
      {"0X22", false, 0},
      {" 0x22", false, 0},
      {std::string("\0\0\3\0", 4), false, 0},  // newer binary form
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 0xEE, so a refused value that still wrote to the output would show.
    uint8_t bits = 0xEE;
    EXPECT_EQ(parse_dosattrib(c.value.data(), c.value.size(), bits), c.parsed) << c.value;
    EXPECT_EQ(bits, c.parsed ? c.bits : 0xEE) << c.value;
  }
}

TEST(HostAttributes, BuildsTheAttributeByte) {
  struct Case {
    bool directory;
    uint32_t mode;
    bool has_bits;
    uint8_t bits;
    uint8_t expected;
  };
  // A file starts from 0x20 and a directory from 0x10, and a missing owner write bit adds 0x01.
  // Stored bits replace the 0x20 but not the other two: a directory with 0x22 gives 0x22 | 0x10 =
  // 0x32, and a file with 0x18 keeps nothing.
  const Case cases[] = {
      {false, S_IFREG | 0644, false, 0, 0x20},
      {false, S_IFREG | 0444, false, 0, 0x21},
      {false, S_IFREG | 0466, false, 0, 0x21},  // only the owner's bit counts
      {true, S_IFDIR | 0755, false, 0, 0x10},
      {true, S_IFDIR | 0555, false, 0, 0x11},
      {false, S_IFREG | 0644, true, 0x00, 0x00},  // the archive default replaced
      {false, S_IFREG | 0644, true, 0x02, 0x02},
      {false, S_IFREG | 0644, true, 0x26, 0x26},
      {false, S_IFREG | 0644, true, 0x01, 0x01},
      {false, S_IFREG | 0444, true, 0x20, 0x21},  // the write bit still counts
      {false, S_IFREG | 0644, true, 0x18, 0x00},  // no directory or label bit from it
      {true, S_IFDIR | 0755, true, 0x00, 0x10},
      {true, S_IFDIR | 0755, true, 0x22, 0x32},
  };
  for (const Case& c : cases) {
    // The byte is widened to int because a uint8_t would be printed as a character.
    EXPECT_EQ(dos_attributes(c.directory, c.mode, c.has_bits, c.bits), c.expected)
        << c.directory << " " << std::oct << c.mode << " " << std::hex << int{c.bits};
  }
}

class HostStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Unset is kept apart from empty, so that TearDown removes the variable instead of leaving an
    // empty one.
    had_tz_ = tz != nullptr;
    // Copied, since a later setenv may invalidate the pointer from getenv.
    if (had_tz_) saved_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library caches the zone, so changing the variable alone might not take effect.
    tzset();
  }
  static void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  bool had_tz_ = false;
  std::string saved_tz_;
};

// Year since 1980 from bit 9, month from bit 5, day in the low five bits: 1995-06-15 is 7680 + 192
// + 15 = 0x1ECF. Years must lie in 1980 to 2107 to fit the seven bits.
constexpr uint16_t date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
// Seconds are stored in pairs to fit five bits: 12:34:56 is 24576 + 1088 + 28 = 0x645C.
constexpr uint16_t time_of(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_F(HostStampTest, ConvertsAndClampsInLocalTime) {
  use_zone("UTC0");
  struct Case {
    int64_t seconds;
    uint16_t date;
    uint16_t time;
  };
  // The limits are tried on both sides. The last second of 2107 is 23:59:59, whose 59 / 2 = 29 is
  // the same field as that of 58.
  const Case cases[] = {
      {803219696, date(1995, 6, 15), time_of(12, 34, 56)},
      {803219697, date(1995, 6, 15), time_of(12, 34, 56)},  // odd seconds round down
      {315532800, date(1980, 1, 1), time_of(0, 0, 0)},
      {315532799, date(1980, 1, 1), time_of(0, 0, 0)},  // 1979: clamped
      {0, date(1980, 1, 1), time_of(0, 0, 0)},
      {-1000000000000, date(1980, 1, 1), time_of(0, 0, 0)},
      {4354819199, date(2107, 12, 31), time_of(23, 59, 58)},  // last second of 2107
      {4354819200, date(2107, 12, 31), time_of(23, 59, 58)},  // 2108: clamped
      {1000000000000, date(2107, 12, 31), time_of(23, 59, 58)},
  };
  for (const Case& c : cases) {
    DosStamp s = dos_stamp(c.seconds);
    EXPECT_EQ(s.date, c.date) << c.seconds;
    EXPECT_EQ(s.time, c.time) << c.seconds;
  }
}

TEST_F(HostStampTest, UsesTheLocalZone) {
  // 1980-01-01 02:00 UTC is still 1979 five hours west of Greenwich.
  use_zone("EST5");
  // 7200 seconds into 1980 by UTC is 21:00 on 1979-12-31 here, so the lower limit must be applied
  // to the local date, not to the UTC seconds.
  DosStamp before = dos_stamp(315540000);
  EXPECT_EQ(before.date, date(1980, 1, 1));
  EXPECT_EQ(before.time, time_of(0, 0, 0));
  // EST5 names no daylight time, so June is also five hours behind: 12:34:56 becomes 07:34:56.
  DosStamp later = dos_stamp(803219696);
  EXPECT_EQ(later.date, date(1995, 6, 15));
  EXPECT_EQ(later.time, time_of(7, 34, 56));
}

TEST(HostAttributes, SizesAboveFourGigabytesSaturate) {
  EXPECT_EQ(dos_size(0), 0u);
  EXPECT_EQ(dos_size(0xFFFFFFFFull), 0xFFFFFFFFu);
  // Plain truncation to 32 bits would give 0 here.
  EXPECT_EQ(dos_size(0x100000000ull), 0xFFFFFFFFu);
}

// Every way of naming the entry reads the same attribute, and none follows
// a symbolic link.
TEST(HostAttributes, ReadsDosattribByEveryWay) {
  testkit::ScratchDir scratch;
  ASSERT_FALSE(scratch.root().empty());
  const std::string& root = scratch.root();
  const std::string marked = root + "/marked.men";
  FILE* f = std::fopen(marked.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  f = std::fopen((root + "/plain.men").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The link leads to the marked file, so a read that followed it would give kFound instead of
  // kAbsent.
  ASSERT_EQ(symlink("marked.men", (root + "/link.men").c_str()), 0);
  std::string long_value = "0x06" + std::string(100, ' ');  // longer than the first buffer
  // A refusal here is no failure of the test: it selects the kUnsupported expectations below.
  bool supported =
      setxattr(marked.c_str(), kDosAttribXattr, long_value.data(), long_value.size(), 0) == 0;
  int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);

  const XattrAccess ways[] = {{true, true}, {false, true}, {false, false}};
  for (const XattrAccess& way : ways) {
    // The call gets a copy, so that `way` still holds the starting flags for the comparison at the
    // end of the loop.
    XattrAccess access = way;
    uint8_t bits = 0;
    if (supported) {
      EXPECT_EQ(read_dosattrib(dir, "marked.men", access, bits), XattrRead::kFound)
          << way.at << way.via_proc;
      EXPECT_EQ(bits, 0x06);
      EXPECT_EQ(read_dosattrib(dir, "plain.men", access, bits), XattrRead::kAbsent)
          << way.at << way.via_proc;
      EXPECT_EQ(read_dosattrib(dir, "link.men", access, bits), XattrRead::kAbsent)
          << way.at << way.via_proc;
    } else {
      EXPECT_EQ(read_dosattrib(dir, "plain.men", access, bits), XattrRead::kUnsupported);
    }
    // Outside the branch above: a missing file is kAbsent even where the attribute is unsupported.
    EXPECT_EQ(read_dosattrib(dir, "none.men", access, bits), XattrRead::kAbsent)
        << way.at << way.via_proc;
    EXPECT_FALSE(access.at && !way.at);  // never turned on
  }
  int fd = ::open(marked.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  uint8_t bits = 0;
  EXPECT_EQ(read_dosattrib_fd(fd, bits), supported ? XattrRead::kFound : XattrRead::kUnsupported);
  ::close(fd);
  ::close(dir);
}

}  // namespace
}  // namespace hueshift::dos
