#include "dos/posix/posix_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dos/posix/posix_snapshot.h"
#include "testkit/lock_holder.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

constexpr uint16_t date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t time_of(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
constexpr int64_t k1995 = 803219696;  // 1995-06-15 12:34:56 UTC

// A scratch directory per test, as drive C:, with local time
// set to UTC so that dates are fixed.
class HostDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    ASSERT_FALSE(scratch_.root().empty());
    root_ = scratch_.root();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  std::string host(const std::string& relative) const { return root_ + "/" + relative; }

  void make_file(const std::string& relative, const std::string& contents = "") {
    FILE* f = std::fopen(host(relative).c_str(), "wb");
    ASSERT_NE(f, nullptr) << relative;
    ASSERT_EQ(std::fwrite(contents.data(), 1, contents.size(), f), contents.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  void make_dir(const std::string& relative) {
    ASSERT_EQ(mkdir(host(relative).c_str(), 0755), 0) << relative;
  }
  void set_mtime(const std::string& relative, int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << relative;
  }
  // False when the file system keeps no user extended attributes.
  bool set_dosattrib(const std::string& relative, const std::string& value) {
    if (setxattr(host(relative).c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0)
      return true;
    EXPECT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << relative << ": " << errno;
    return false;
  }
  std::string contents_of(const std::string& relative) const {
    std::string text;
    FILE* f = std::fopen(host(relative).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
  }
  // Birth times must differ for creation order to show; the clock that
  // stamps them may tick only every few milliseconds.
  static void next_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

  testkit::ScratchDir scratch_;
  std::string root_;
  bool had_tz_ = false;
  std::string saved_tz_;
};

std::string entry_text(const FindRecord& r, bool attributes) {
  std::string text = r.name.data();
  if (attributes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%02X", r.attributes);
    text += hex;
  }
  return text;
}

// Every entry that a search returns, blank-separated, then the final code.
std::string search(Dos& dos, const char* pattern, uint16_t mask, bool attributes = false) {
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  std::string text;
  uint16_t rc = dos.sys_find_first(pattern, mask);
  while (rc == 0) {
    text += entry_text(record, attributes) + " ";
    rc = dos.sys_find_next();
  }
  return text + "(" + std::to_string(rc) + ")";
}

// A snapshot entry keeps a name as its 11-byte form and the letters that
// are lower case on the host, and gives both names back whole.
TEST(HostEntryName, GivesTheHostAndTheDosNameBack) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"a.men", "A.MEN"},
      {"Main.Men", "MAIN.MEN"},
      {"README", "README"},
      {"x.Y", "X.Y"},
      {"abcdefgh.ijk", "ABCDEFGH.IJK"},
      {"1_$~.9z", "1_$~.9Z"},
      {"\xE9t\xE9.txt", "\xE9T\xE9.TXT"},
      {".", "."},
      {"..", ".."},
  };
  for (const Case& c : cases) {
    HostEntry e;
    e.set_name(c.host);
    EXPECT_STREQ(e.host_name().data(), c.host);
    EXPECT_STREQ(e.dos_name().data(), c.dos);
    FcbName fcb{};
    ASSERT_TRUE(to_fcb_name(c.dos, fcb)) << c.dos;
    EXPECT_EQ(e.fcb, fcb) << c.host;
  }
}

TEST_F(HostDosTest, ShowsOnlyRegularFilesAndDirectoriesWithDosNames) {
  make_file("main.men", "first");
  next_tick();
  make_file("MAIN.MEN", "second");
  make_file("longfilename.men");
  make_file("with blank");
  make_file(".profile");
  make_file("trail.");
  make_file("a.b.c");
  make_file("abc.defg");
  make_file("x+y.men");
  make_dir("sub");
  make_dir("long_directory");
  ASSERT_EQ(symlink("main.men", host("link.men").c_str()), 0);
  ASSERT_EQ(symlink("sub", host("linkdir").c_str()), 0);
  ASSERT_EQ(symlink("/", host("escape").c_str()), 0);
  ASSERT_EQ(mkfifo(host("pipe.men").c_str(), 0644), 0);
  make_file("sub/inner.hlp", "inner");
  HostDos dos(root_);

  EXPECT_EQ(search(dos, "C:\\*.*", 0x16), "MAIN.MEN SUB (18)");
  EXPECT_EQ(dos.sys_get_attributes("C:\\LINK.MEN"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\PIPE.MEN"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\LINKDIR"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\LINKDIR\\INNER.HLP"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\ESCAPE\\ETC"), -1);
  EXPECT_EQ(dos.sys_open("C:\\LINK.MEN", kOpenRead), -1);
  EXPECT_EQ(dos.sys_open("C:\\PIPE.MEN", kOpenRead), -1);  // and does not block
  EXPECT_EQ(search(dos, "C:\\LINKDIR\\*.*", 0x16), "(3)");
  EXPECT_EQ(dos.sys_get_attributes("C:\\SUB\\INNER.HLP"), 0x20);

  // Of the two names for MAIN.MEN only the first created exists.
  int16_t h = dos.sys_open("C:\\MAIN.MEN", kOpenRead);
  ASSERT_GE(h, 0);
  char buffer[16] = {};
  EXPECT_EQ(dos.sys_read(h, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer), "first");
  EXPECT_EQ(dos.sys_close(h), 0);
}

TEST_F(HostDosTest, LooksNamesUpWithoutRegardToCase) {
  make_dir("Menus");
  make_file("Menus/Main.Men", "x");
  make_file("Menus/readme");
  HostDos dos(root_);
  const char* same[] = {"C:\\MENUS\\MAIN.MEN", "c:\\menus\\main.men",
                        "\\Menus\\Main.Men",   "menus/MAIN.men",
                        "C:MENUS\\MAIN.MEN",   "C:\\MENUS\\.\\SUB\\..\\MAIN.MEN"};
  for (const char* path : same) EXPECT_EQ(dos.sys_get_attributes(path), 0x20) << path;
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS\\README."), 0x20);  // a final dot: no extension
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS"), 0x10);
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS\\"), 0x10);
  EXPECT_EQ(dos.sys_get_attributes("C:\\"), 0x10);
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS\\MAIN"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\MAIN.MEN"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS\\MAIN.MEN\\X"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\.."), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS\\..\\.."), -1);
  EXPECT_EQ(dos.sys_get_attributes("A:\\MENUS"), -1);
  EXPECT_EQ(dos.sys_get_attributes("C:\\MENUS\\MAIN.ME?"), -1);
  EXPECT_EQ(search(dos, "c:\\menus\\main.*", 0), "MAIN.MEN (18)");
}

TEST_F(HostDosTest, FollowsChangesOfTheTree) {
  make_file("one.men");
  HostDos dos(root_);
  EXPECT_EQ(dos.sys_get_attributes("C:\\ONE.MEN"), 0x20);
  EXPECT_EQ(dos.sys_get_attributes("C:\\TWO.MEN"), -1);
  make_file("two.men");
  EXPECT_EQ(dos.sys_get_attributes("C:\\TWO.MEN"), 0x20);
  ASSERT_EQ(unlink(host("one.men").c_str()), 0);
  EXPECT_EQ(dos.sys_get_attributes("C:\\ONE.MEN"), -1);
  ASSERT_EQ(mkfifo(host("one.men").c_str(), 0644), 0);
  EXPECT_EQ(dos.sys_open("C:\\ONE.MEN", kOpenReadWrite), -1);
  ASSERT_EQ(chmod(host("two.men").c_str(), 0444), 0);
  EXPECT_EQ(dos.sys_get_attributes("C:\\TWO.MEN"), 0x21);
}

TEST_F(HostDosTest, RefusesToWriteReadOnlyFilesEvenForRoot) {
  make_file("locked.men", "data");
  ASSERT_EQ(chmod(host("locked.men").c_str(), 0444), 0);
  make_file("free.men", "data");
  HostDos dos(root_);
  EXPECT_EQ(dos.sys_get_attributes("C:\\LOCKED.MEN"), 0x21);
  EXPECT_EQ(dos.sys_open("C:\\LOCKED.MEN", kOpenReadWrite), -1);
  EXPECT_EQ(dos.sys_open("C:\\LOCKED.MEN", 1), -1);
  int16_t h = dos.sys_open("C:\\LOCKED.MEN", kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.sys_write(h, "XXXX", 4), -1);  // opened for reading only
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(contents_of("locked.men"), "data");

  if (set_dosattrib("free.men", "0x21")) {
    EXPECT_EQ(dos.sys_get_attributes("C:\\FREE.MEN"), 0x21);
    EXPECT_EQ(dos.sys_open("C:\\FREE.MEN", kOpenReadWrite), -1);
  }
}

// DOS's set-attributes and date-and-time services, as huerestore uses them:
// hidden, system and archive in user.DOSATTRIB, read-only as the owner's
// write bit, the date given to a handle kept at its close.
TEST_F(HostDosTest, SetsAttributesAndTheDateAndTimeGivenAtClose) {
  make_file("A.MEN", "data");
  HostDos dos(root_);
  EXPECT_EQ(dos.sys_set_attributes("C:\\A.MEN", kAttrArchive), 0);
  char value[16] = {};
  EXPECT_LT(getxattr(host("A.MEN").c_str(), "user.DOSATTRIB", value, sizeof value), 0);
  if (dos.sys_set_attributes("C:\\A.MEN", kAttrHidden | kAttrArchive) == 0) {
    EXPECT_EQ(getxattr(host("A.MEN").c_str(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_EQ(std::string(value), "0x22");
  }
  EXPECT_EQ(dos.sys_set_attributes("C:\\NONE.MEN", kAttrArchive), -1);
  constexpr uint16_t kDate = (21 << 9) | (2 << 5) | 3;  // 2001-02-03
  constexpr uint16_t kTime = (4 << 11) | (5 << 5) | 3;  // 04:05:06
  int16_t h = dos.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.sys_write(h, "D", 1), 1);
  EXPECT_EQ(dos.sys_set_date_time(h, kDate, kTime), 0);
  FileLocation where;
  EXPECT_TRUE(dos.file_location(h, where));
  EXPECT_EQ(where.host_path, host("A.MEN"));
  EXPECT_EQ(dos.sys_close(h), 0);
  struct stat st {};
  ASSERT_EQ(stat(host("A.MEN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 981173106);  // 2001-02-03 04:05:06 UTC
  EXPECT_EQ(where.inode, static_cast<uint64_t>(st.st_ino));
  h = dos.sys_open("C:\\A.MEN", kOpenRead);
  uint16_t date = 0;
  uint16_t time = 0;
  EXPECT_EQ(dos.sys_get_date_time(h, date, time), 0);
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  dos.sys_close(h);
  EXPECT_EQ(dos.sys_set_attributes("C:\\A.MEN", kAttrReadOnly | kAttrArchive), 0);
  ASSERT_EQ(stat(host("A.MEN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
}

// An open handle tells where its file lives and its attributes from what
// its open found, as a path's look-up would tell them, whether the open
// took the file from a search's listing or looked it up itself: the host
// path is the one the open went through, below the root's own path (a
// symbolic link to the root resolved). A change of the attributes through
// the backend shows on the handles already open.
TEST_F(HostDosTest, TellsAnOpenFilesPlaceAndAttributesAsItsOpenFoundThem) {
  make_dir("tree");
  make_dir("tree/sub");
  make_file("tree/A.MEN", "a");
  make_file("tree/sub/b.men", "b");
  make_file("tree/sub/RO.MEN", "ro");
  ASSERT_EQ(chmod(host("tree/sub/RO.MEN").c_str(), 0444), 0);
  make_file("tree/sub/HID.MEN", "hidden");
  const bool xattrs = set_dosattrib("tree/sub/HID.MEN", "0x22");
  ASSERT_EQ(symlink("tree", host("lnk").c_str()), 0);
  // The directories' times well in the past: their snapshots are trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  struct Case {
    const char* path;
    const char* host;  // below tree/
    uint16_t mode;
    bool listed;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\A.MEN", "A.MEN", kOpenReadWrite, false, "attributes 20"},
      {"C:\\A.MEN", "A.MEN", kOpenRead, true, "attributes 20"},
      {"C:\\SUB\\B.MEN", "sub/b.men", kOpenReadWrite, true, "attributes 20"},
      {"C:\\SUB\\B.MEN", "sub/b.men", kOpenRead, false, "attributes 20"},
      {"C:\\SUB\\RO.MEN", "sub/RO.MEN", kOpenRead, true, "attributes 21"},
      {"C:\\SUB\\RO.MEN", "sub/RO.MEN", kOpenRead, false, "attributes 21"},
      {"C:\\SUB\\HID.MEN", "sub/HID.MEN", kOpenReadWrite, true,
       xattrs ? "attributes 22" : "attributes 20"},
      {"C:\\SUB\\HID.MEN", "sub/HID.MEN", kOpenRead, false,
       xattrs ? "attributes 22" : "attributes 20"},
  };
  const auto told = [&](HostDos& dos, int16_t h, const char* path, const std::string& host_path) {
    char text[64];
    std::snprintf(text, sizeof text, "attributes %02X",
                  static_cast<unsigned>(dos.file_attributes(h)));
    std::string line = text;
    if (dos.file_attributes(h) != dos.sys_get_attributes(path)) line += " (the path's differ)";
    FileLocation where;
    struct stat st {};
    if (!dos.file_location(h, where) || stat(host_path.c_str(), &st) != 0)
      return line + " no place";
    if (where.host_path != host_path) line += " at " + where.host_path;
    if (where.device != static_cast<uint64_t>(st.st_dev) ||
        where.inode != static_cast<uint64_t>(st.st_ino)) {
      line += " another file";
    }
    return line;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.listed ? " listed" : "") + " mode " +
                 std::to_string(c.mode));
    HostDos dos(host("lnk"));
    if (c.listed) {
      const std::string path = c.path;
      const std::string folder = path.substr(0, path.rfind('\\')) + "\\*.*";
      ASSERT_NE(search(dos, folder.c_str(), 0), "(18)");
    }
    const int16_t h = dos.sys_open(c.path, c.mode);
    ASSERT_GE(h, 0);
    EXPECT_EQ(told(dos, h, c.path, host(std::string("tree/") + c.host)), c.expected);
    EXPECT_EQ(dos.sys_close(h), 0);
    EXPECT_EQ(dos.file_attributes(h), -1);
  }
  HostDos dos(host("lnk"));
  ASSERT_NE(search(dos, "C:\\*.*", 0), "(18)");
  const int16_t reader = dos.sys_open("C:\\A.MEN", kOpenRead);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(dos.sys_set_attributes("C:\\A.MEN", kAttrReadOnly | kAttrArchive), 0);
  EXPECT_EQ(told(dos, reader, "C:\\A.MEN", host("tree/A.MEN")), "attributes 21");
  EXPECT_EQ(dos.sys_close(reader), 0);
  FileLocation where;
  EXPECT_FALSE(dos.file_location(reader, where));
}

// Host files grow when written beyond their end (an image's never do), and
// a seek from the end follows the handle's own writes.
TEST_F(HostDosTest, WritingBeyondTheEndGrowsTheFile) {
  make_file("page.men", "0123456789");
  HostDos dos(root_);
  const int16_t h = dos.sys_open("c:\\page.men", 0x42);  // a sharing mode in the low byte
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.sys_seek(h, 2, kSeekFromStart), 2);
  EXPECT_EQ(dos.sys_write(h, "ab", 2), 2);
  EXPECT_EQ(dos.sys_seek(h, 9, kSeekFromStart), 9);
  EXPECT_EQ(dos.sys_write(h, "xyz", 3), 3);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 12);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromStart), 0);
  EXPECT_EQ(dos.sys_write(h, "0", 1), 1);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 12);
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(contents_of("page.men"), "01ab45678xyz");
}

TEST_F(HostDosTest, CannotSeekToTheEndOfTwoGigabytes) {
  struct Case {
    off_t size;
    int32_t end;
  };
  const Case cases[] = {
      {0, 0}, {11616, 11616}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000LL, -1}, {0x100000010LL, -1}};
  for (const Case& c : cases) {
    make_file("big.men");
    ASSERT_EQ(truncate(host("big.men").c_str(), c.size), 0);
    HostDos dos(root_);
    int16_t h = dos.sys_open("C:\\BIG.MEN", kOpenReadWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), c.end) << c.size;
    EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromStart), 0);
    EXPECT_EQ(dos.sys_close(h), 0);
  }
  HostDos dos(root_);
  int16_t h = dos.sys_open("C:\\BIG.MEN", kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.sys_seek(h, 0x7FFFFFFF, kSeekFromStart), 0x7FFFFFFF);
  EXPECT_EQ(dos.sys_seek(h, 1, kSeekFromCurrent), -1);
  EXPECT_EQ(search(dos, "C:\\BIG.MEN", 0), "BIG.MEN (18)");
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  ASSERT_EQ(dos.sys_find_first("C:\\BIG.MEN", 0), 0);
  EXPECT_EQ(record.file_size(), 0xFFFFFFFFu);
  EXPECT_EQ(dos.sys_close(h), 0);
}

TEST_F(HostDosTest, ReturnsEntriesInCreationOrder) {
  make_file("zeta.men");
  next_tick();
  make_dir("sub");
  next_tick();
  make_file("alpha.men");
  next_tick();
  make_file("sub/c.hlp");
  next_tick();
  make_file("sub/a.hlp");
  next_tick();
  make_file("mid.men");
  next_tick();
  make_file("sub/b.hlp");
  ASSERT_EQ(rename(host("zeta.men").c_str(), host("omega.men").c_str()), 0);  // keeps its place
  HostDos dos(root_);
  EXPECT_EQ(search(dos, "C:\\*.*", 0x10), "OMEGA.MEN SUB ALPHA.MEN MID.MEN (18)");
  EXPECT_EQ(search(dos, "C:\\*.*", 0), "OMEGA.MEN ALPHA.MEN MID.MEN (18)");
  EXPECT_EQ(search(dos, "C:\\SUB\\*.*", 0x10), ". .. C.HLP A.HLP B.HLP (18)");
  EXPECT_EQ(search(dos, "C:\\SUB\\*.*", 0), "C.HLP A.HLP B.HLP (18)");
  EXPECT_EQ(search(dos, "\\SUB\\?.HLP", 0), "C.HLP A.HLP B.HLP (18)");
  EXPECT_EQ(search(dos, "C:*.MEN", 0), "OMEGA.MEN ALPHA.MEN MID.MEN (18)");
  EXPECT_EQ(search(dos, "*.MEN", 0), "OMEGA.MEN ALPHA.MEN MID.MEN (18)");
}

TEST_F(HostDosTest, GivesDotEntriesTheSubdirectoryDate) {
  make_dir("sub");
  make_file("sub/file.men", "12345");
  set_mtime("sub/file.men", k1995 + 3600);
  set_mtime("sub", k1995);
  HostDos dos(root_);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  struct Expected {
    const char* name;
    uint8_t attributes;
    uint16_t date;
    uint16_t time;
    uint32_t size;
  };
  const Expected expected[] = {
      {".", 0x10, date(1995, 6, 15), time_of(12, 34, 56), 0},
      {"..", 0x10, date(1995, 6, 15), time_of(12, 34, 56), 0},
      {"FILE.MEN", 0x20, date(1995, 6, 15), time_of(13, 34, 56), 5},
  };
  uint16_t rc = dos.sys_find_first("C:\\SUB\\*.*", 0x10);
  for (const Expected& e : expected) {
    ASSERT_EQ(rc, 0) << e.name;
    EXPECT_EQ(std::string(record.name.data()), e.name);
    EXPECT_EQ(record.attributes, e.attributes) << e.name;
    EXPECT_EQ(record.packed_date(), e.date) << e.name;
    EXPECT_EQ(record.packed_time(), e.time) << e.name;
    EXPECT_EQ(record.file_size(), e.size) << e.name;
    rc = dos.sys_find_next();
  }
  EXPECT_EQ(rc, kErrNoMoreFiles);
  EXPECT_EQ(search(dos, "C:\\SUB\\..", 0x10), ".. (18)");
}

TEST_F(HostDosTest, ClampsDatesToTheDosRange) {
  struct Case {
    const char* name;
    int64_t mtime;
    uint16_t date;
    uint16_t time;
  };
  const Case cases[] = {
      {"old.men", 86400, date(1980, 1, 1), time_of(0, 0, 0)},
      {"first.men", 315532800, date(1980, 1, 1), time_of(0, 0, 0)},
      {"mid.men", k1995 + 1, date(1995, 6, 15), time_of(12, 34, 56)},
      {"last.men", 4354819199, date(2107, 12, 31), time_of(23, 59, 58)},
      {"future.men", 4354819200 + 86400 * 400LL, date(2107, 12, 31), time_of(23, 59, 58)},
  };
  for (const Case& c : cases) {
    make_file(c.name);
    set_mtime(c.name, c.mtime);
  }
  HostDos dos(root_);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  for (const Case& c : cases) {
    ASSERT_EQ(dos.sys_find_first(c.name, 0), 0) << c.name;
    EXPECT_EQ(record.packed_date(), c.date) << c.name;
    EXPECT_EQ(record.packed_time(), c.time) << c.name;
  }
}

TEST_F(HostDosTest, TakesHiddenAndSystemBitsFromDosattrib) {
  // Entries made within one clock tick share a birth time and would stand in
  // inode order: one tick apart, they stand in the order made.
  for (const char* name : {"plain.men", "hidden.men", "system.men", "both.men", "noarch.men",
                           "binary.men", "text.men"}) {
    make_file(name);
    next_tick();
  }
  make_dir("hdir");
  next_tick();
  make_dir("adir");
  if (!set_dosattrib("hidden.men", std::string("0x22\0", 5)))
    GTEST_SKIP() << "no user extended attributes";
  ASSERT_TRUE(set_dosattrib("system.men", "0x24"));
  ASSERT_TRUE(set_dosattrib("both.men", "0x27"));
  ASSERT_TRUE(set_dosattrib("noarch.men", "0x0"));
  ASSERT_TRUE(set_dosattrib("binary.men", std::string("\0\0\3\0\x26\0\0\0", 8)));
  ASSERT_TRUE(set_dosattrib("text.men", "hidden"));
  ASSERT_TRUE(set_dosattrib("hdir", "0x12"));
  ASSERT_TRUE(set_dosattrib("adir", "0x20 archived"));
  HostDos dos(root_);
  struct Case {
    uint16_t mask;
    const char* listing;
  };
  const Case cases[] = {
      {0x00, "PLAIN.MEN:20 NOARCH.MEN:00 BINARY.MEN:20 TEXT.MEN:20 (18)"},
      {0x21, "PLAIN.MEN:20 NOARCH.MEN:00 BINARY.MEN:20 TEXT.MEN:20 (18)"},
      {0x02, "PLAIN.MEN:20 HIDDEN.MEN:22 NOARCH.MEN:00 BINARY.MEN:20 TEXT.MEN:20 (18)"},
      {0x04, "PLAIN.MEN:20 SYSTEM.MEN:24 NOARCH.MEN:00 BINARY.MEN:20 TEXT.MEN:20 (18)"},
      {0x06,
       "PLAIN.MEN:20 HIDDEN.MEN:22 SYSTEM.MEN:24 BOTH.MEN:27 NOARCH.MEN:00 BINARY.MEN:20 "
       "TEXT.MEN:20 (18)"},
      {0x10, "PLAIN.MEN:20 NOARCH.MEN:00 BINARY.MEN:20 TEXT.MEN:20 ADIR:30 (18)"},
      {0x12,
       "PLAIN.MEN:20 HIDDEN.MEN:22 NOARCH.MEN:00 BINARY.MEN:20 TEXT.MEN:20 HDIR:12 ADIR:30 (18)"},
  };
  for (const Case& c : cases) EXPECT_EQ(search(dos, "C:\\*.*", c.mask, true), c.listing) << c.mask;
  EXPECT_EQ(dos.sys_get_attributes("C:\\BOTH.MEN"), 0x27);
  EXPECT_EQ(dos.sys_get_attributes("C:\\HDIR"), 0x12);
  EXPECT_EQ(dos.sys_open("C:\\BOTH.MEN", kOpenReadWrite), -1);  // 0x01 in the value
  int16_t h = dos.sys_open("C:\\HIDDEN.MEN", kOpenReadWrite);
  EXPECT_GE(h, 0);
  EXPECT_EQ(dos.sys_close(h), 0);
}

// A search looks up only the entries it can return, and every entry whose
// name another shares; the first created of those still decides, whatever
// the mask or pattern, and lookups agree with the searches.
TEST_F(HostDosTest, TheFirstOfCollidingNamesWinsWhateverTheSearchLooksFor) {
  make_dir("d");
  make_dir("d/MAIN.MEN");  // a directory first, then a file of the same DOS name
  next_tick();
  make_file("d/main.men", "file");
  make_file("d/other.txt");
  make_dir("f");
  make_file("f/main.men", "file");  // a file first, then a directory
  next_tick();
  make_dir("f/MAIN.MEN");
  make_file("f/other.txt");
  struct Case {
    const char* pattern;
    uint16_t mask;
    const char* listing;
  };
  const Case cases[] = {
      {"C:\\D\\*.MEN", 0x00, "(2)"},
      {"C:\\D\\*.MEN", 0x10, "MAIN.MEN:10 (18)"},
      {"C:\\D\\*.*", 0x00, "OTHER.TXT:20 (18)"},
      {"C:\\D\\MAIN.MEN", 0x00, "(2)"},
      {"C:\\F\\*.MEN", 0x00, "MAIN.MEN:20 (18)"},
      {"C:\\F\\*.MEN", 0x10, "MAIN.MEN:20 (18)"},
      {"C:\\F\\*.*", 0x10, ".:10 ..:10 MAIN.MEN:20 OTHER.TXT:20 (18)"},
  };
  for (const Case& c : cases) {
    HostDos fresh(root_);  // no snapshot from another search to lean on
    EXPECT_EQ(search(fresh, c.pattern, c.mask, true), c.listing) << c.pattern << " " << c.mask;
  }
  // Lookups with no search before them, and after each kind of search.
  for (const char* before : {"", "C:\\D\\*.TXT", "C:\\D\\*.MEN", "C:\\F\\*.TXT"}) {
    HostDos dos(root_);
    if (*before != '\0') search(dos, before, 0);
    EXPECT_EQ(dos.sys_get_attributes("C:\\D\\MAIN.MEN"), 0x10) << before;
    EXPECT_EQ(dos.sys_open("C:\\D\\MAIN.MEN", kOpenRead), -1) << before;
    EXPECT_EQ(dos.sys_get_attributes("C:\\F\\MAIN.MEN"), 0x20) << before;
    EXPECT_EQ(dos.sys_get_attributes("C:\\F\\MAIN.MEN\\X"), -1) << before;
    const int16_t h = dos.sys_open("C:\\F\\MAIN.MEN", kOpenRead);
    EXPECT_GE(h, 0) << before;
    EXPECT_EQ(dos.sys_close(h), 0);
    EXPECT_EQ(dos.sys_get_attributes("C:\\F\\OTHER.TXT"), 0x20) << before;
  }
}

// A search with a pattern, resumed from a copy after its snapshot was
// dropped, goes on at the same entry: the snapshot taken again looks up
// the same entries and puts them at the same places.
TEST_F(HostDosTest, ResumesAPatternSearchWhoseSnapshotWasDropped) {
  for (const char* name : {"x1.men", "note.txt", "x2.men", "y.hlp", "x3.men", "x4.men"}) {
    make_file(name);
    next_tick();
  }
  make_dir("sub");
  make_file("sub/z.men");
  if (!set_dosattrib("x3.men", "0x22")) GTEST_SKIP() << "no user extended attributes";
  HostDos dos(root_, 1);
  EXPECT_EQ(search(dos, "C:\\X*.MEN", 0x02, true), "X1.MEN:20 X2.MEN:20 X3.MEN:22 X4.MEN:20 (18)");
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  ASSERT_EQ(dos.sys_find_first("C:\\X*.MEN", 0), 0);
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "X2.MEN");
  const FindRecord copy = record;
  EXPECT_EQ(search(dos, "C:\\SUB\\*.*", 0), "Z.MEN (18)");  // the one snapshot is SUB's now
  dos.sys_set_transfer_area(&record);
  record = copy;
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "X4.MEN");  // X3.MEN is hidden
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

// A search told which files its caller keeps (a walk under /S) returns the
// directories and only those files, in the same order as without the hint;
// a copy of its record resumes it with the same hint after its snapshot was
// dropped.
TEST_F(HostDosTest, AHintedSearchLeavesOutTheFilesItsCallerDropsAndKeepsItsHint) {
  make_dir("d1");
  next_tick();
  for (const char* name : {"a.hlp", "b.men", "c.hlp", "d.txt", "e.hlp"}) {
    make_file(name);
    next_tick();
  }
  make_dir("d2");
  make_file("d2/z.men");
  HostDos dos(root_, 1);
  FcbName hlp{};
  ASSERT_TRUE(to_fcb_name("????????.HLP", hlp));
  EXPECT_EQ(search(dos, "C:\\*.*", 0x10), "D1 A.HLP B.MEN C.HLP D.TXT E.HLP D2 (18)");
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  std::string text;
  for (uint16_t rc = dos.sys_find_first_hinted("C:\\*.*", 0x10, hlp); rc == 0;
       rc = dos.sys_find_next()) {
    text += std::string(record.name.data()) + " ";
  }
  EXPECT_EQ(text, "D1 A.HLP C.HLP E.HLP D2 ");

  ASSERT_EQ(dos.sys_find_first_hinted("C:\\*.*", 0x10, hlp), 0);
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "A.HLP");
  const FindRecord copy = record;
  EXPECT_EQ(search(dos, "C:\\D2\\*.*", 0), "Z.MEN (18)");  // the one snapshot is D2's now
  dos.sys_set_transfer_area(&record);
  record = copy;
  text.clear();
  while (dos.sys_find_next() == 0) text += std::string(record.name.data()) + " ";
  EXPECT_EQ(text, "C.HLP E.HLP D2 ");
}

TEST_F(HostDosTest, TakesADroppedSnapshotAgain) {
  make_dir("one");
  make_dir("two");
  make_file("one/a.men");
  next_tick();
  make_file("one/b.men");
  make_file("two/c.men");
  HostDos dos(root_, 1);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  ASSERT_EQ(dos.sys_find_first("C:\\ONE\\*.MEN", 0), 0);
  EXPECT_STREQ(record.name.data(), "A.MEN");
  const FindRecord copy = record;
  EXPECT_EQ(search(dos, "C:\\TWO\\*.*", 0), "C.MEN (18)");  // the one snapshot is TWO's now
  next_tick();
  make_file("one/d.men");
  dos.sys_set_transfer_area(&record);
  record = copy;
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "B.MEN");
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "D.MEN");  // taken again from the directory
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);

  // A directory replaced under the same name is not the one searched.
  record = copy;
  std::filesystem::remove_all(host("one"));
  make_dir("one");
  make_file("one/a.men");
  EXPECT_EQ(search(dos, "C:\\TWO\\*.*", 0), "C.MEN (18)");
  dos.sys_set_transfer_area(&record);
  record = copy;
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

TEST_F(HostDosTest, ForgetsSearchesLongPast) {
  make_file("a.men");
  make_file("b.men");
  HostDos dos(root_, 1);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  ASSERT_EQ(dos.sys_find_first("*.MEN", 0), 0);
  const FindRecord copy = record;
  for (int i = 0; i < 1023; ++i) ASSERT_EQ(dos.sys_find_first("A.MEN", 0), 0);
  record = copy;
  EXPECT_EQ(dos.sys_find_next(), 0);  // still remembered
  // Searches unused for 1024 find_first calls are forgotten (swept once
  // twice that many are held).
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(dos.sys_find_first("A.MEN", 0), 0);
  record = copy;
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

// A walk's search of a directory is resumed after its first sub-directory's
// whole subtree, however many searches that took: every search below a
// directory keeps the directory's search remembered.
TEST_F(HostDosTest, ResumesAParentAfterALargeSubtree) {
  make_dir("a");
  next_tick();  // so that b stands after a
  make_dir("b");
  for (int i = 0; i < 1500; ++i) make_dir("a/d" + std::to_string(i));
  HostDos dos(root_, 1);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  ASSERT_EQ(dos.sys_find_first("C:\\*.*", kAttrDirectory), 0);
  EXPECT_STREQ(record.name.data(), "A");
  const FindRecord top = record;
  ASSERT_EQ(dos.sys_find_first("C:\\A\\*.*", kAttrDirectory), 0);
  const FindRecord middle = record;
  for (int i = 0; i < 1500; ++i) {
    const std::string pattern = "C:\\A\\D" + std::to_string(i) + "\\*.*";
    ASSERT_EQ(dos.sys_find_first(pattern.c_str(), kAttrDirectory), 0) << pattern;
  }
  record = middle;
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "..");
  record = top;
  ASSERT_EQ(dos.sys_find_next(), 0);
  EXPECT_STREQ(record.name.data(), "B");
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

TEST_F(HostDosTest, ReportsSearchErrors) {
  make_file("a.men");
  make_dir("sub");
  HostDos dos(root_);
  struct Case {
    const char* pattern;
    uint16_t mask;
    const char* result;
  };
  const Case cases[] = {
      {"C:\\NONE\\*.*", 0, "(3)"},       {"C:\\A.MEN\\*.*", 0, "(3)"},
      {"C:\\..\\*.*", 0, "(3)"},         {"A:\\*.*", 0, "(3)"},
      {"C:\\*.HLP", 0, "(2)"},           {"C:\\SUB\\*.*", 0, "(2)"},
      {"C:\\TOOLONGNAME", 0, "(2)"},     {"C:\\*.*", kAttrVolumeLabel, "(18)"},
      {"C:\\SUB\\", 0x10, "(2)"},        {"C:\\S?B", 0x10, "SUB (18)"},
      {"c:/sub/*.*", 0x10, ". .. (18)"},
  };
  for (const Case& c : cases) EXPECT_EQ(search(dos, c.pattern, c.mask), c.result) << c.pattern;
}

TEST_F(HostDosTest, HasOnlyDriveC) {
  HostDos dos(root_);
  struct Case {
    uint16_t drive;
    uint16_t result;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "C:\\"}, {3, 0, "C:\\"}, {1, 15, "A:\\#"}, {4, 15, "D:\\#"}, {26, 15, "Z:\\#"}};
  for (const Case& c : cases) {
    char buffer[67];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    buffer[66] = '\0';
    EXPECT_EQ(dos.sys_current_directory(buffer, c.drive), c.result) << c.drive;
    EXPECT_EQ(std::string(buffer).substr(0, 4), c.text) << c.drive;
  }
}

// Reads the whole of an open file through the DOS layer.
std::string read_all(Dos& dos, const char* path) {
  int16_t h = dos.sys_open(path, kOpenReadWrite);
  if (h < 0) return "<no open>";
  char buffer[64] = {};
  int32_t n = dos.sys_read(h, buffer, sizeof buffer);
  dos.sys_close(h);
  return n < 0 ? "<no read>" : std::string(buffer, static_cast<std::size_t>(n));
}

// Lookups answered from a snapshot taken moments before: each open must
// still see what the directory holds now.
TEST_F(HostDosTest, OpensWhatTheDirectoryHoldsNowAfterChanges) {
  make_dir("sub");
  make_file("sub/one.men", "one");
  next_tick();
  make_file("sub/gone.men", "gone");
  HostDos dos(root_);
  EXPECT_EQ(search(dos, "C:\\SUB\\*.MEN", 0), "ONE.MEN GONE.MEN (18)");
  EXPECT_EQ(read_all(dos, "C:\\SUB\\ONE.MEN"), "one");

  make_file("sub/new.men", "new");  // a miss in the old snapshot
  EXPECT_EQ(read_all(dos, "C:\\SUB\\NEW.MEN"), "new");
  ASSERT_EQ(unlink(host("sub/gone.men").c_str()), 0);  // a hit in it that is gone
  EXPECT_EQ(read_all(dos, "C:\\SUB\\GONE.MEN"), "<no open>");
  EXPECT_EQ(dos.sys_get_attributes("C:\\SUB\\GONE.MEN"), -1);
  make_file("sub/other.tmp", "replaced");  // another file under the same name
  ASSERT_EQ(rename(host("sub/other.tmp").c_str(), host("sub/one.men").c_str()), 0);
  EXPECT_EQ(read_all(dos, "C:\\SUB\\ONE.MEN"), "replaced");
  ASSERT_EQ(unlink(host("sub/one.men").c_str()), 0);  // a twin by another case
  make_file("sub/ONE.MEN", "upper");
  EXPECT_EQ(read_all(dos, "C:\\SUB\\ONE.MEN"), "upper");
  ASSERT_EQ(unlink(host("sub/new.men").c_str()), 0);  // a FIFO in a file's place
  ASSERT_EQ(mkfifo(host("sub/new.men").c_str(), 0644), 0);
  EXPECT_EQ(read_all(dos, "C:\\SUB\\NEW.MEN"), "<no open>");
  EXPECT_EQ(dos.sys_open("C:\\SUB\\NEW.MEN", kOpenRead), -1);
}

// The last directory resolved is kept open; it must not outlive its name.
TEST_F(HostDosTest, ReachesADirectoryOnlyUnderItsNameNow) {
  make_dir("old");
  make_file("old/a.men", "a");
  HostDos dos(root_);
  EXPECT_EQ(read_all(dos, "C:\\OLD\\A.MEN"), "a");
  next_tick();
  ASSERT_EQ(rename(host("old").c_str(), host("moved").c_str()), 0);
  EXPECT_EQ(read_all(dos, "C:\\OLD\\A.MEN"), "<no open>");
  EXPECT_EQ(dos.sys_get_attributes("C:\\OLD\\A.MEN"), -1);
  EXPECT_EQ(read_all(dos, "C:\\MOVED\\A.MEN"), "a");

  ASSERT_EQ(unlink(host("moved/a.men").c_str()), 0);  // removed: its descriptor shows no links
  ASSERT_EQ(rmdir(host("moved").c_str()), 0);
  EXPECT_EQ(read_all(dos, "C:\\MOVED\\A.MEN"), "<no open>");
  EXPECT_EQ(search(dos, "C:\\MOVED\\*.*", 0), "(3)");
  make_dir("moved");  // a new directory of the same name
  make_file("moved/a.men", "new");
  EXPECT_EQ(read_all(dos, "C:\\MOVED\\A.MEN"), "new");
}

// A directory whose records do not fit in one read of the directory.
TEST_F(HostDosTest, ReadsLargeDirectoriesWhole) {
  constexpr int kFiles = 3000;
  make_dir("big");
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/f%04d.men", i);
    make_file(name, name + 4);
  }
  make_file("big/F0007.MEN", "twin");  // the later of two names for F0007.MEN
  HostDos dos(root_);
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  int found = 0;
  for (uint16_t rc = dos.sys_find_first("C:\\BIG\\*.MEN", 0); rc == 0; rc = dos.sys_find_next())
    ++found;
  EXPECT_EQ(found, kFiles);
  EXPECT_EQ(read_all(dos, "C:\\BIG\\F0007.MEN"), "f0007.men");
  EXPECT_EQ(read_all(dos, "C:\\BIG\\F2999.MEN"), "f2999.men");
  EXPECT_EQ(dos.sys_get_attributes("C:\\BIG\\F3000.MEN"), -1);
}

// The diagnostic query names every entry that searches and paths never
// show, and why, without changing what they show.
TEST_F(HostDosTest, ReportsTheEntriesItHides) {
  make_file("main.men", "first");
  next_tick();
  make_file("MAIN.MEN", "second");
  make_file("longfilename.men");
  make_file("with blank");
  make_dir("sub");
  make_dir("BAK");
  make_file("sub/inner.hlp");
  ASSERT_EQ(symlink("main.men", host("link.men").c_str()), 0);
  ASSERT_EQ(mkfifo(host("pipe.men").c_str(), 0644), 0);
  const std::vector<std::string> expected = {
      "BAK: the backup folder",    "MAIN.MEN: shadowed by a name differing in case main.men",
      "link.men: a symbolic link", "longfilename.men: not an 8.3 name",
      "pipe.men: a FIFO",          "with blank: not an 8.3 name",
  };
  const auto lines_of = [](const std::vector<HiddenEntry>& entries) {
    std::vector<std::string> lines;
    for (const HiddenEntry& e : entries) {
      lines.push_back(e.host_name + ": " + hidden_reason_text(e.reason) +
                      (e.shadowed_by.empty() ? "" : " " + e.shadowed_by));
    }
    return lines;
  };
  // The same from a search that noted them, with and without a hint.
  for (const char* hint : {"", "????????.HLP"}) {
    HostDos noting(root_);
    ASSERT_TRUE(noting.hide_directory(host("BAK")));
    noting.note_hidden_entries();
    FindRecord record;
    noting.sys_set_transfer_area(&record);
    FcbName files{};
    if (hint[0] != '\0') {
      ASSERT_TRUE(to_fcb_name(hint, files));
      ASSERT_EQ(noting.sys_find_first_hinted("C:\\*.*", 0x16, files), 0);
    } else {
      ASSERT_EQ(noting.sys_find_first("C:\\*.*", 0x16), 0);
    }
    std::vector<HiddenEntry> noted;
    ASSERT_TRUE(noting.hidden_entries("C:\\", noted));
    EXPECT_EQ(lines_of(noted), expected) << "hint " << hint;
  }

  HostDos dos(root_);
  ASSERT_TRUE(dos.hide_directory(host("BAK")));
  EXPECT_FALSE(dos.hide_directory(host("NOWHERE")));

  std::vector<HiddenEntry> entries;
  ASSERT_TRUE(dos.hidden_entries("C:\\", entries));
  EXPECT_EQ(lines_of(entries), expected);
  EXPECT_TRUE(dos.hidden_entries("C:\\SUB\\", entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(dos.hidden_entries("C:\\NOWHERE\\", entries));
  EXPECT_FALSE(dos.hidden_entries("C:\\BAK\\", entries)) << "the backup folder is not there";

  // Searches and paths are as they were, the backup folder gone from both.
  EXPECT_EQ(search(dos, "C:\\*.*", 0x16), "MAIN.MEN SUB (18)");
  EXPECT_EQ(dos.sys_get_attributes("C:\\BAK"), -1);
  EXPECT_EQ(search(dos, "C:\\BAK\\*.*", 0x16), "(3)");
}

// Another holder of a file: an open of its own with one kind of lock.
class Holder {
 public:
  Holder(const std::string& path, bool exclusive, bool use_flock) {
    fd_ = ::open(path.c_str(), O_RDWR);
    if (use_flock) {
      locked_ = ::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    } else {
      struct flock lock {};
      lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      lock.l_len = 1;  // a part of the file is enough
      locked_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
  }
  ~Holder() { ::close(fd_); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

TEST_F(HostDosTest, AFileIsWrittenByOneHolderAtATime) {
  make_file("a.men", "data");
  HostDos dos(root_);
  std::string detail;
  // Another process's lock of each kind: a writer's keeps every open out, a
  // reader's only the opens for writing; the check says so as the open
  // does, a reader's lock included.
  for (const testkit::LockKind kind : testkit::kLockKinds) {
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(testkit::lock_kind_name(kind)) +
                   (exclusive ? " writer" : " reader"));
      testkit::LockHolder other(host("a.men"), kind, exclusive);
      ASSERT_TRUE(other.locked());
      EXPECT_EQ(dos.sys_open("C:\\A.MEN", kOpenReadWrite), -1);
      EXPECT_EQ(dos.check_open("C:\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kInUse);
      const int16_t h = dos.sys_open("C:\\A.MEN", kOpenRead);
      EXPECT_EQ(h >= 0, !exclusive);
      EXPECT_EQ(dos.check_open("C:\\A.MEN", kOpenRead, detail),
                exclusive ? OpenRefusal::kInUse : OpenRefusal::kNone);
      // Read alongside a reader, by this backend's own handle.
      if (h >= 0) {
        EXPECT_EQ(dos.check_open("C:\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kInUse);
        dos.sys_close(h);
      }
    }
  }
  // The checks took no lock that stayed: the file is free again.
  EXPECT_EQ(dos.check_open("C:\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kNone);
  // Held for writing by the run, from the open to the close: nobody else
  // may lock it meanwhile, and a second open for writing is refused too.
  const int16_t h = dos.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  {
    Holder reader(host("a.men"), false, true);
    EXPECT_FALSE(reader.locked());
    Holder ofd_reader(host("a.men"), false, false);
    EXPECT_FALSE(ofd_reader.locked());
  }
  // The same run reads it alongside (the backup copy), and its lock holds
  // until the last of its handles is closed.
  const int16_t copy = dos.sys_open("C:\\A.MEN", kOpenRead);
  EXPECT_GE(copy, 0);
  EXPECT_EQ(dos.check_open("C:\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kNone);
  EXPECT_EQ(dos.sys_close(h), 0);
  {
    Holder writer(host("a.men"), true, true);
    EXPECT_FALSE(writer.locked());
  }
  const int16_t again = dos.sys_open("C:\\A.MEN", kOpenReadWrite);
  ASSERT_GE(again, 0);
  EXPECT_EQ(dos.sys_close(copy), 0);
  HostDos second(root_);
  EXPECT_EQ(second.sys_open("C:\\A.MEN", kOpenReadWrite), -1);
  EXPECT_EQ(second.check_open("C:\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kInUse);
  EXPECT_EQ(second.check_open("C:\\A.MEN", kOpenRead, detail), OpenRefusal::kInUse);
  EXPECT_EQ(dos.sys_close(again), 0);
  Holder after(host("a.men"), true, true);
  EXPECT_TRUE(after.locked());
}

// What open_work_file and a whole-file read make of a file: its size from
// a seek from the end, then that many bytes from the start.
std::string opened_as_the_converter_does(Dos& dos, const char* path, uint16_t mode) {
  const int16_t h = dos.sys_open(path, mode);
  if (h < 0) return "<no open>";
  const int32_t size = dos.sys_seek(h, 0, kSeekFromEnd);
  std::string text = "<no seek>";
  if (size >= 0 && size < 64 && dos.sys_seek(h, 0, kSeekFromStart) == 0) {
    char buffer[64] = {};
    const int32_t n = dos.sys_read(h, buffer, static_cast<uint32_t>(size));
    text = std::to_string(size) + " " +
           (n < 0 ? "<no read>" : std::string(buffer, static_cast<std::size_t>(n)));
  }
  dos.sys_close(h);
  return text;
}

// A file that a search has just listed, in a directory whose times are
// well in the past, is opened with no status of its own: the directory's
// times, read after the open, vouch that the name still reaches the file
// listed. Whatever changes the directory (a file renamed over it, a
// symbolic link, a FIFO or a hard link of another file in its place) is
// met as a fresh lookup meets it; what changes the file alone is told from
// the reads and the locks. The cases that change the file alone show that
// the open took the listing's size.
TEST_F(HostDosTest, OpensAFileAsItsSearchListedItWhileItsDirectoryIsUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;  // given the directory's host path
    const char* opened;                              // opened_as_the_converter_does, for writing
  };
  const auto replace_with = [](const char* how) {
    return [how](const std::string& dir) {
      const std::string a = dir + "/a.men";
      ASSERT_EQ(unlink(a.c_str()), 0);
      if (std::string(how) == "symlink") {
        ASSERT_EQ(symlink("other.men", a.c_str()), 0);
      } else if (std::string(how) == "fifo") {
        ASSERT_EQ(mkfifo(a.c_str(), 0644), 0);
      } else {
        ASSERT_EQ(link((dir + "/" + how).c_str(), a.c_str()), 0);
      }
    };
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, "6 listed"},
      {"another file renamed over it",
       [](const std::string& dir) {
         ASSERT_EQ(rename((dir + "/other.men").c_str(), (dir + "/a.men").c_str()), 0);
       },
       "13 other content"},
      {"a symbolic link in its place", replace_with("symlink"), "<no open>"},
      {"a FIFO in its place", replace_with("fifo"), "<no open>"},
      {"a hard link of a read-only file in its place", replace_with("ro.men"), "<no open>"},
      {"a hard link of another file in its place", replace_with("other.men"), "13 other content"},
      {"grown since (the size given out is the listing's)",
       [](const std::string& dir) {
         FILE* f = std::fopen((dir + "/a.men").c_str(), "ab");
         ASSERT_NE(f, nullptr);
         std::fputs(" more", f);
         std::fclose(f);
       },
       "6 <no read>"},
      {"cut short since",
       [](const std::string& dir) { ASSERT_EQ(truncate((dir + "/a.men").c_str(), 3), 0); },
       "6 lis"},
      {"made read-only since (root may still open it for writing)",
       [](const std::string& dir) { ASSERT_EQ(chmod((dir + "/a.men").c_str(), 0444), 0); },
       "<no open>"},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const std::string dir = "c" + std::to_string(n);
    make_dir(dir);
    make_file(dir + "/a.men", "listed");
    make_file(dir + "/other.men", "other content");
    make_file(dir + "/ro.men", "read-only");
    ASSERT_EQ(chmod(host(dir + "/ro.men").c_str(), 0444), 0);
  }
  make_dir("links");
  make_file("links/a.men", "listed");
  ASSERT_EQ(link(host("links/a.men").c_str(), host("links/b.men").c_str()), 0);
  make_dir("locks");
  make_file("locks/a.men", "listed");
  make_file("a.men", "listed");
  make_file("other.men", "other content");
  // The directories' times well in the past: their snapshots are trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));

  HostDos dos(root_);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "c" + std::to_string(n++);
    const std::string pattern = "C:\\" + dir + "\\*.*";
    ASSERT_EQ(search(dos, pattern.c_str(), 0), "A.MEN OTHER.MEN RO.MEN (18)");
    c.change(host(dir));
    const std::string path = "C:\\" + dir + "\\A.MEN";
    // The dry run's check says "cannot open" exactly where the open fails.
    std::string detail;
    FileIdentity identity;
    bool identified = false;
    int16_t handle = -1;
    const OpenRefusal verdict =
        dos.check_open_reading(path.c_str(), kOpenReadWrite, detail, identity, identified, &handle);
    if (handle >= 0) {
      EXPECT_EQ(dos.sys_close(handle), 0);
    }
    EXPECT_EQ(verdict == OpenRefusal::kNone, std::string(c.opened) != "<no open>");
    EXPECT_EQ(opened_as_the_converter_does(dos, path.c_str(), kOpenReadWrite), c.opened);
  }
  {
    SCOPED_TRACE("another file renamed over it, in the root");
    ASSERT_EQ(search(dos, "C:\\*.*", 0), "A.MEN OTHER.MEN (18)");
    EXPECT_EQ(opened_as_the_converter_does(dos, "C:\\A.MEN", kOpenRead), "6 listed");
    ASSERT_EQ(rename(host("other.men").c_str(), host("a.men").c_str()), 0);
    EXPECT_EQ(opened_as_the_converter_does(dos, "C:\\A.MEN", kOpenRead), "13 other content");
  }
  {
    SCOPED_TRACE("grown since, its size not given out");
    ASSERT_EQ(search(dos, "C:\\C6\\*.*", 0), "A.MEN OTHER.MEN RO.MEN (18)");
    ASSERT_EQ(truncate(host("c6/a.men").c_str(), 6), 0);
    FILE* f = std::fopen(host("c6/a.men").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs(" again", f);
    std::fclose(f);
    const int16_t h = dos.sys_open("C:\\C6\\A.MEN", kOpenRead);
    ASSERT_GE(h, 0);
    char buffer[64] = {};
    EXPECT_EQ(dos.sys_read(h, buffer, 6), 6);
    EXPECT_EQ(dos.sys_read(h, buffer + 6, 32), 6);
    EXPECT_STREQ(buffer, "listed again");
    EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 12);
    dos.sys_close(h);
  }
  {
    SCOPED_TRACE("empty when listed, grown since");
    ASSERT_EQ(truncate(host("c6/a.men").c_str(), 0), 0);  // the file changes, not its directory
    ASSERT_EQ(search(dos, "C:\\C6\\*.*", 0), "A.MEN OTHER.MEN RO.MEN (18)");
    FILE* f = std::fopen(host("c6/a.men").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("grown", f);
    std::fclose(f);
    EXPECT_EQ(opened_as_the_converter_does(dos, "C:\\C6\\A.MEN", kOpenReadWrite), "5 grown");
  }
  {
    SCOPED_TRACE("changed by this backend since its listing");
    ASSERT_EQ(search(dos, "C:\\C0\\*.*", 0), "A.MEN OTHER.MEN RO.MEN (18)");
    ASSERT_EQ(dos.sys_set_attributes("C:\\C0\\A.MEN", kAttrReadOnly | kAttrArchive), 0);
    EXPECT_EQ(dos.sys_open("C:\\C0\\A.MEN", kOpenReadWrite), -1);
    ASSERT_EQ(dos.sys_set_attributes("C:\\C0\\A.MEN", kAttrArchive), 0);
    ASSERT_EQ(search(dos, "C:\\C0\\*.*", 0), "A.MEN OTHER.MEN RO.MEN (18)");
    const int16_t h = dos.sys_open("C:\\C0\\A.MEN", kOpenReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos.sys_seek(h, 0, kSeekFromEnd), 6);
    EXPECT_EQ(dos.sys_write(h, " grown", 6), 6);  // by a write of its own
    dos.sys_close(h);
    EXPECT_EQ(opened_as_the_converter_does(dos, "C:\\C0\\A.MEN", kOpenRead), "12 listed grown");
  }
  {
    SCOPED_TRACE("two names of one file");
    ASSERT_EQ(search(dos, "C:\\LINKS\\*.*", 0), "A.MEN B.MEN (18)");
    const int16_t a = dos.sys_open("C:\\LINKS\\A.MEN", kOpenReadWrite);
    ASSERT_GE(a, 0);
    // The same file: this run's own lock, not another holder's.
    const int16_t b = dos.sys_open("C:\\LINKS\\B.MEN", kOpenReadWrite);
    EXPECT_GE(b, 0);
    HostDos second(root_);
    EXPECT_EQ(second.sys_open("C:\\LINKS\\B.MEN", kOpenRead), -1);
    EXPECT_EQ(dos.sys_write(a, "LISTED", 6), 6);
    dos.sys_close(a);
    EXPECT_EQ(opened_as_the_converter_does(dos, "C:\\LINKS\\B.MEN", kOpenRead), "6 LISTED");
    if (b >= 0) dos.sys_close(b);
    EXPECT_EQ(opened_as_the_converter_does(second, "C:\\LINKS\\B.MEN", kOpenRead), "6 LISTED");
  }
  ASSERT_EQ(search(dos, "C:\\LOCKS\\*.*", 0), "A.MEN (18)");
  std::string detail;
  for (const bool use_flock : {true, false}) {
    for (const bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(use_flock ? "flock" : "OFD") + (exclusive ? " writer" : " reader"));
      Holder other(host("locks/a.men"), exclusive, use_flock);
      ASSERT_TRUE(other.locked());
      EXPECT_EQ(dos.sys_open("C:\\LOCKS\\A.MEN", kOpenReadWrite), -1);
      EXPECT_EQ(dos.check_open("C:\\LOCKS\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kInUse);
    }
  }
  const int16_t h = dos.sys_open("C:\\LOCKS\\A.MEN", kOpenReadWrite);
  ASSERT_GE(h, 0);
  for (const bool use_flock : {true, false}) {
    Holder reader(host("locks/a.men"), false, use_flock);
    EXPECT_FALSE(reader.locked()) << (use_flock ? "flock" : "OFD");
  }
  EXPECT_EQ(dos.sys_close(h), 0);
}

// A handle closed with sys_close_keeping leaves its file open and locked,
// and the next open of the path with the same access takes it over where a
// fresh open would reach the same file; otherwise the open goes its usual
// way, and a kept file the path no longer reaches is let go. release_kept
// lets the others go.
// A folder above the one opened last renamed, and another put under its
// name: the path names the new folder's file, and the place told is where
// the file is.
TEST_F(HostDosTest, APathWhoseUpperFolderWasRenamedReachesTheFolderNowUnderItsName) {
  make_dir("A");
  make_dir("A/B");
  make_file("A/B/F.MEN", "first");
  HostDos dos(root_);
  int16_t handle = dos.sys_open("C:\\A\\B\\F.MEN", kOpenRead);
  ASSERT_GE(handle, 0);
  dos.sys_close(handle);
  ASSERT_EQ(rename(host("A").c_str(), host("OLD").c_str()), 0);
  make_dir("A");
  make_dir("A/B");
  make_file("A/B/F.MEN", "second");
  handle = dos.sys_open("C:\\A\\B\\F.MEN", kOpenRead);
  ASSERT_GE(handle, 0);
  char text[16] = {};
  EXPECT_EQ(dos.sys_read(handle, text, sizeof text - 1), 6);
  FileLocation where;
  ASSERT_TRUE(dos.file_location(handle, where));
  dos.sys_close(handle);
  ASSERT_EQ(rename(host("OLD").c_str(), host("A2").c_str()), 0);
  struct stat st {};
  ASSERT_EQ(stat(host("A/B/F.MEN").c_str(), &st), 0);
  EXPECT_EQ(std::string(text) + " " + where.host_path, "second " + host("A/B/F.MEN"));
  EXPECT_EQ(where.inode, static_cast<uint64_t>(st.st_ino));
}

TEST_F(HostDosTest, KeepsAClosedFileForItsNextOpenWhileThePathStillReachesIt) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;  // given the folder's host path
    uint16_t mode;                                   // of the second open
    // Whether another open file description may lock the file while it is
    // kept, then what the second open read and whether it may lock while
    // that is open, after its close, after release_kept.
    const char* expected;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string&) {}, kOpenReadWrite, "held 6 listed held free free"},
      {"another file renamed over it",
       [](const std::string& dir) {
         ASSERT_EQ(rename((dir + "/other.men").c_str(), (dir + "/a.men").c_str()), 0);
       },
       kOpenReadWrite, "held 13 other content held free free"},
      {"a symbolic link in its place",
       [](const std::string& dir) {
         ASSERT_EQ(rename((dir + "/a.men").c_str(), (dir + "/moved.men").c_str()), 0);
         ASSERT_EQ(symlink("moved.men", (dir + "/a.men").c_str()), 0);
       },
       kOpenReadWrite, "held <no open> free free free"},
      {"made read-only since",
       [](const std::string& dir) { ASSERT_EQ(chmod((dir + "/a.men").c_str(), 0444), 0); },
       kOpenReadWrite, "held <no open> free free free"},
      {"its folder moved away and another put in its place",
       [](const std::string& dir) {
         ASSERT_EQ(rename(dir.c_str(), (dir + ".old").c_str()), 0);
         ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
         FILE* f = std::fopen((dir + "/a.men").c_str(), "wb");
         ASSERT_NE(f, nullptr);
         std::fputs("new", f);
         std::fclose(f);
       },
       kOpenReadWrite, "held 3 new held free free"},
      {"opened again for reading", [](const std::string&) {}, kOpenRead,
       "held 6 listed held held free"},
  };
  // Whether another open file description could lock the host file now.
  const auto lockable = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return locked ? std::string("free") : std::string("held");
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "k" + std::to_string(n++);
    make_dir(dir);
    make_file(dir + "/a.men", "listed");
    make_file(dir + "/other.men", "other content");
    const std::string path = "C:\\" + dir + "\\A.MEN";
    HostDos dos(root_);
    const int16_t h = dos.sys_open(path.c_str(), kOpenReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos.sys_close_keeping(h), 0);
    EXPECT_EQ(dos.sys_close(h), -1);  // the handle itself is closed
    const std::string a = host(dir + "/a.men");
    std::string line = lockable(a);
    c.change(host(dir));
    const int16_t again = dos.sys_open(path.c_str(), c.mode);
    if (again < 0) {
      line += " <no open> " + lockable(a);
    } else {
      const int32_t size = dos.sys_seek(again, 0, kSeekFromEnd);
      char buffer[64] = {};
      EXPECT_EQ(dos.sys_seek(again, 0, kSeekFromStart), 0);
      const int32_t got = dos.sys_read(again, buffer, sizeof buffer);
      line += " " + std::to_string(size) + " " +
              std::string(buffer, static_cast<std::size_t>(std::max(got, 0))) + " " + lockable(a);
      EXPECT_EQ(dos.sys_close(again), 0);
    }
    line += " " + lockable(a);
    dos.release_kept();
    line += " " + lockable(a);
    EXPECT_EQ(line, c.expected);
  }
  {
    SCOPED_TRACE("a check's handle, and a handle whose date is given at its close");
    HostDos dos(root_);
    std::string detail;
    FileIdentity identity;
    bool identified = false;
    int16_t checked = -1;
    ASSERT_EQ(dos.check_open_reading("C:\\K0\\A.MEN", kOpenReadWrite, detail, identity, identified,
                                     &checked),
              OpenRefusal::kNone);
    ASSERT_GE(checked, 0);
    EXPECT_EQ(dos.sys_close_keeping(checked), 0);
    EXPECT_EQ(lockable(host("k0/a.men")), "free");
    const int16_t dated = dos.sys_open("C:\\K0\\A.MEN", kOpenReadWrite);
    ASSERT_GE(dated, 0);
    EXPECT_EQ(dos.sys_set_date_time(dated, date(2001, 2, 3), time_of(4, 5, 6)), 0);
    EXPECT_EQ(dos.sys_close_keeping(dated), 0);
    EXPECT_EQ(lockable(host("k0/a.men")), "free");
    struct stat st {};
    ASSERT_EQ(stat(host("k0/a.men").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 981173106);  // 2001-02-03 04:05:06 UTC
    EXPECT_EQ(dos.sys_close_keeping(dated), -1);
  }
}

// No more files are kept than the descriptors the process may have, less
// 256 for the rest of the run: beyond that, sys_close_keeping closes. In a
// child of its own, whose hard limit is lowered for good.
void keep_files_under_a_limit_of_300(const std::string& root) {
  rlimit small{300, 300};  // 300 - 256 = 44 kept at most
  if (setrlimit(RLIMIT_NOFILE, &small) != 0) std::_Exit(2);
  std::vector<std::string> kept;
  HostDos dos(root);
  for (int i = 0; i < 50; ++i) {
    std::string name = std::to_string(i);  // (not "F" + ...: GCC 12's -O3 -Wrestrict)
    name.insert(name.begin(), 'F');
    name += ".MEN";
    std::string host_path = root;
    host_path += '/';
    host_path += name;
    std::string dos_path = "C:\\";
    dos_path += name;
    FILE* made = std::fopen(host_path.c_str(), "wb");
    if (made == nullptr || std::fclose(made) != 0) std::_Exit(4);
    const int16_t h = dos.sys_open(dos_path.c_str(), kOpenReadWrite);
    if (h < 0 || dos.sys_close_keeping(h) != 0) std::_Exit(5);
    const int fd = ::open(host_path.c_str(), O_RDONLY);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) kept.push_back(name);
    if (fd >= 0) ::close(fd);
  }
  std::fprintf(stderr, "kept %zu, the last %s\n", kept.size(),
               kept.empty() ? "-" : kept.back().c_str());
  std::_Exit(0);
}

TEST_F(HostDosTest, KeepsNoMoreFilesThanItsBound) {
  EXPECT_EXIT(keep_files_under_a_limit_of_300(root_), ::testing::ExitedWithCode(0),
              "kept 44, the last F43.MEN");
}

// The date of an open file is the one its open read, and read from the
// file again once the backend has written or dated a file since.
TEST_F(HostDosTest, TellsTheDateItsOpenReadUntilAWriteOfTheBackend) {
  make_file("A.MEN", "a");
  make_file("B.MEN", "b");
  set_mtime("A.MEN", k1995);
  HostDos dos(root_);
  const int16_t a = dos.sys_open("C:\\A.MEN", kOpenRead);
  ASSERT_GE(a, 0);
  uint16_t day = 0;
  uint16_t moment = 0;
  EXPECT_EQ(dos.sys_get_date_time(a, day, moment), 0);
  EXPECT_EQ(day, date(1995, 6, 15));
  EXPECT_EQ(moment, time_of(12, 34, 56));
  set_mtime("A.MEN", 981173106);  // 2001-02-03 04:05:06 UTC
  const int16_t b = dos.sys_open("C:\\B.MEN", kOpenReadWrite);
  ASSERT_GE(b, 0);
  EXPECT_EQ(dos.sys_write(b, "B", 1), 1);
  EXPECT_EQ(dos.sys_get_date_time(a, day, moment), 0);
  EXPECT_EQ(day, date(2001, 2, 3));
  EXPECT_EQ(moment, time_of(4, 5, 6));
  EXPECT_EQ(dos.sys_close(b), 0);
  EXPECT_EQ(dos.sys_close(a), 0);
}

TEST_F(HostDosTest, ChecksAnOpenWithoutWritingAndTellsFilesApart) {
  make_file("a.men", "data");
  make_file("ro.men", "data");
  ASSERT_EQ(chmod(host("ro.men").c_str(), 0444), 0);
  ASSERT_EQ(::link(host("a.men").c_str(), host("b.men").c_str()), 0);
  HostDos dos(root_);
  std::string detail;
  EXPECT_EQ(dos.check_open("C:\\A.MEN", kOpenReadWrite, detail), OpenRefusal::kNone);
  EXPECT_EQ(dos.check_open("C:\\RO.MEN", kOpenReadWrite, detail), OpenRefusal::kReadOnly);
  EXPECT_EQ(dos.check_open("C:\\RO.MEN", kOpenRead, detail), OpenRefusal::kNone);
  EXPECT_EQ(dos.check_open("C:\\NONE.MEN", kOpenReadWrite, detail), OpenRefusal::kNotFound);
  FileIdentity a;
  FileIdentity b;
  FileIdentity ro;
  ASSERT_TRUE(dos.file_identity("C:\\A.MEN", a));
  ASSERT_TRUE(dos.file_identity("c:\\b.men", b));
  ASSERT_TRUE(dos.file_identity("C:\\RO.MEN", ro));
  EXPECT_EQ(a, b);  // a hard link is the same file
  EXPECT_FALSE(a == ro);
  EXPECT_FALSE(dos.file_identity("C:\\NONE.MEN", a));
  // Both at once: the same answers.
  struct Case {
    const char* path;
    OpenRefusal refusal;
    bool identified;
    const FileIdentity* identity;
  };
  const Case cases[] = {{"C:\\B.MEN", OpenRefusal::kNone, true, &b},
                        {"C:\\RO.MEN", OpenRefusal::kReadOnly, true, &ro},
                        {"C:\\NONE.MEN", OpenRefusal::kNotFound, false, nullptr}};
  for (const Case& c : cases) {
    FileIdentity identity;
    bool identified = !c.identified;
    EXPECT_EQ(dos.check_open_identified(c.path, kOpenReadWrite, detail, identity, identified),
              c.refusal)
        << c.path;
    EXPECT_EQ(identified, c.identified) << c.path;
    if (c.identity != nullptr) {
      EXPECT_EQ(identity, *c.identity) << c.path;
    }
  }
  EXPECT_EQ(contents_of("a.men"), "data");
}

// What a read through a handle gives, whole.
std::string read_handle(Dos& dos, int16_t handle) {
  std::string text;
  char buffer[64];
  int32_t n = 0;
  while ((n = dos.sys_read(handle, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The dry run's check hands its open over: the handle reads the very file
// checked and holds no lock, so that a run meets nothing of the dry run's
// but the check's moment; it is given for no other answer, nor where the
// table is full.
TEST_F(HostDosTest, TheCheckHandsItsOpenOverAsAReadHandle) {
  make_file("a.men", "checked");
  make_file("b.men", "data");
  make_file("ro.men", "data");
  make_file("other.tmp", "put in its place");
  ASSERT_EQ(chmod(host("ro.men").c_str(), 0444), 0);
  HostDos dos(root_);
  ASSERT_EQ(search(dos, "C:\\*.MEN", 0), "A.MEN B.MEN RO.MEN (18)");
  std::string detail;
  FileIdentity identity;
  FileIdentity expected;
  bool identified = false;
  int16_t handle = 99;
  ASSERT_TRUE(dos.file_identity("C:\\A.MEN", expected));
  EXPECT_EQ(
      dos.check_open_reading("C:\\A.MEN", kOpenReadWrite, detail, identity, identified, &handle),
      OpenRefusal::kNone);
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(identified);
  EXPECT_EQ(identity, expected);
  // Another file renamed over it between the check and the read: the read
  // is still of the file checked.
  ASSERT_EQ(::rename(host("other.tmp").c_str(), host("a.men").c_str()), 0);
  EXPECT_EQ(read_handle(dos, handle), "checked");
  EXPECT_EQ(dos.sys_close(handle), 0);

  // No lock while the handle is open: another process may write the file,
  // and the check of a second open says so.
  for (const uint16_t mode : {kOpenReadWrite, kOpenRead}) {
    EXPECT_EQ(dos.check_open_reading("C:\\B.MEN", mode, detail, identity, identified, &handle),
              OpenRefusal::kNone);
    ASSERT_GE(handle, 0);
    for (const testkit::LockKind kind : testkit::kLockKinds) {
      EXPECT_TRUE(testkit::LockHolder(host("b.men"), kind, true).locked())
          << testkit::lock_kind_name(kind);
    }
    int16_t second = 99;
    EXPECT_EQ(
        dos.check_open_reading("C:\\B.MEN", kOpenReadWrite, detail, identity, identified, &second),
        OpenRefusal::kNone);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, handle);
    EXPECT_EQ(read_handle(dos, handle), "data");
    EXPECT_EQ(dos.sys_close(second), 0);
    EXPECT_EQ(dos.sys_close(handle), 0);
  }

  // Refused: no handle, and nothing left held.
  handle = 99;
  EXPECT_EQ(
      dos.check_open_reading("C:\\RO.MEN", kOpenReadWrite, detail, identity, identified, &handle),
      OpenRefusal::kReadOnly);
  EXPECT_EQ(handle, -1);
  handle = 99;
  EXPECT_EQ(
      dos.check_open_reading("C:\\NONE.MEN", kOpenReadWrite, detail, identity, identified, &handle),
      OpenRefusal::kNotFound);
  EXPECT_EQ(handle, -1);
  for (const testkit::LockKind kind : testkit::kLockKinds) {
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(testkit::lock_kind_name(kind)) +
                   (exclusive ? " writer" : " reader"));
      {
        testkit::LockHolder other(host("b.men"), kind, exclusive);
        ASSERT_TRUE(other.locked());
        handle = 99;
        EXPECT_EQ(dos.check_open_reading("C:\\B.MEN", kOpenReadWrite, detail, identity, identified,
                                         &handle),
                  OpenRefusal::kInUse);
        EXPECT_EQ(handle, -1);
      }
      EXPECT_TRUE(testkit::LockHolder(host("b.men"), kind, true).locked());
    }
  }

  // A file this backend holds for reading: asked through its own lock, and
  // the handle kept takes no share of it, which goes with the reader.
  const int16_t reader = dos.sys_open("C:\\B.MEN", kOpenRead);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(
      dos.check_open_reading("C:\\B.MEN", kOpenReadWrite, detail, identity, identified, &handle),
      OpenRefusal::kNone);
  ASSERT_GE(handle, 0);
  EXPECT_FALSE(testkit::LockHolder(host("b.men"), testkit::LockKind::kFlock, true).locked());
  EXPECT_EQ(dos.sys_close(reader), 0);
  for (const testkit::LockKind kind : testkit::kLockKinds) {
    EXPECT_TRUE(testkit::LockHolder(host("b.men"), kind, true).locked())
        << testkit::lock_kind_name(kind);
  }
  EXPECT_EQ(read_handle(dos, handle), "data");
  EXPECT_EQ(dos.sys_close(handle), 0);

  // Every handle taken: answered all the same, no handle, nothing held.
  std::vector<int16_t> taken;
  for (int16_t h = dos.sys_open("C:\\RO.MEN", kOpenRead); h >= 0;
       h = dos.sys_open("C:\\RO.MEN", kOpenRead)) {
    taken.push_back(h);
  }
  EXPECT_EQ(taken.size(), 20U);
  handle = 99;
  EXPECT_EQ(
      dos.check_open_reading("C:\\B.MEN", kOpenReadWrite, detail, identity, identified, &handle),
      OpenRefusal::kNone);
  EXPECT_EQ(handle, -1);
  for (const testkit::LockKind kind : testkit::kLockKinds) {
    EXPECT_TRUE(testkit::LockHolder(host("b.men"), kind, true).locked())
        << testkit::lock_kind_name(kind);
  }
  for (const int16_t h : taken) EXPECT_EQ(dos.sys_close(h), 0);
}

}  // namespace
}  // namespace hueshift::dos
