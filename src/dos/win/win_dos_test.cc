// The Windows backend on real directories: a scratch tree under the
// temporary folder (on Wine, inside its prefix), made and changed with the
// Windows API.
#include "dos/win/win_dos.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dos/win/win_names.h"
#include "testkit/scratch_dir.h"

namespace hueshift::dos {
namespace {

class WinDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<wchar_t, MAX_PATH + 1> previous{};
    GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data());
    previous_ = previous.data();
    root_ = dir_.wide_root();
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
    std::array<char, 80> cwd{};
    ASSERT_EQ(dos_.sys_current_directory(cwd.data(), 0), 0);
    dos_root_ = cwd.data();
    dos_.sys_set_transfer_area(&record_);
  }
  void TearDown() override { SetCurrentDirectoryW(previous_.c_str()); }

  // `host` names a file for Windows API calls, `path` names the same file for the backend. Both
  // take a name relative to the scratch folder, without a leading backslash.
  std::wstring host(const std::wstring& relative) const { return root_ + L"\\" + relative; }
  std::string path(const std::string& relative) const { return dos_root_ + "\\" + relative; }

  // CREATE_NEW makes a name used twice in one test a failure instead of an overwrite. A failed
  // ASSERT here ends only this helper; the calling test runs on without the file.
  void make_file(const std::wstring& name, const std::string& content,
                 DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = CreateFileW(host(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    if (!content.empty()) {
      ASSERT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr));
    }
    CloseHandle(h);
    // Set after the content is written and the handle closed, so a read-only file can still be
    // given its content.
    ASSERT_TRUE(SetFileAttributesW(host(name).c_str(), attributes));
  }
  void make_dir(const std::wstring& name, DWORD attributes = 0) {
    ASSERT_TRUE(CreateDirectoryW(host(name).c_str(), nullptr));
    if (attributes != 0) {
      ASSERT_TRUE(SetFileAttributesW(host(name).c_str(), attributes));
    }
  }
  // The short name that the file system gave `name`, upper case.
  std::string short_name(const std::wstring& name) {
    // The file must exist already: the file system chooses the short name, so tests ask for it
    // here instead of spelling it out.
    std::array<wchar_t, MAX_PATH + 1> out{};
    const DWORD n = GetShortPathNameW(host(name).c_str(), out.data(), MAX_PATH);
    EXPECT_GT(n, 0u);
    std::wstring full(out.data(), n);
    std::string oem;
    // The call returns the whole path; only the part after the last backslash is the entry's name.
    // If the call failed, `full` is empty, rfind gives npos, npos + 1 wraps to 0 and the result is
    // an empty string.
    EXPECT_TRUE(oem_from_wide(full.substr(full.rfind(L'\\') + 1), oem));
    for (char& c : oem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return oem;
  }

  // The names a search returns, in its order, each with its attribute byte.
  std::vector<std::string> search(const std::string& pattern, uint16_t mask) {
    std::vector<std::string> found;
    // Any non-zero code ends the loop, so a missing directory, no match and the normal end look
    // alike here. Tests that care about the code call sys_find_first themselves.
    for (uint16_t r = dos_.sys_find_first(pattern.c_str(), mask); r == 0;
         r = dos_.sys_find_next()) {
      // Copied at once, because the next step overwrites `record_`. The attribute byte is decimal:
      // a read-only file with the archive bit is 0x21, giving "/33".
      found.push_back(std::string(record_.name.data()) + "/" + std::to_string(record_.attributes));
    }
    return found;
  }
  // For comparisons where the order is not the point, since entries come in whatever order the
  // file system lists them.
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  testkit::ScratchDir dir_{"hs"};  // declared first: removed after the backend closed its files
  // Constructed before SetUp changes the current directory, so the tests also rely on the backend
  // asking Windows for it at each call instead of remembering it.
  WinDos dos_;
  FindRecord record_{};
  std::wstring previous_;
  std::wstring root_;
  // Has no final backslash, which `path` adds; its first character is the drive letter, which some
  // tests take from here.
  std::string dos_root_;
};

TEST_F(WinDosTest, CurrentDirectoryIsTheProcesssInDosFormOnEveryWayOfNamingTheDrive) {
  make_dir(L"Sub Directory");
  make_dir(L"Sub Directory\\inner");
  const std::string sub = short_name(L"Sub Directory");
  ASSERT_TRUE(SetCurrentDirectoryW(host(L"Sub Directory\\inner").c_str()));
  // "Sub Directory" is no 8.3 name and appears by its short name; "inner" is one and is only put
  // in upper case.
  const std::string expected = dos_root_ + "\\" + sub + "\\INNER";
  std::array<char, 80> buffer{};
  ASSERT_EQ(dos_.sys_current_directory(buffer.data(), 0), 0);
  EXPECT_EQ(std::string(buffer.data()), expected);
  // Drives count from 1 for A, with 0 for the current one: 'C' - 'A' + 1 is 3.
  const uint16_t drive = static_cast<uint16_t>(dos_root_[0] - 'A' + 1);
  // Cleared so that the first call's answer cannot pass for the second's.
  buffer.fill('\0');
  ASSERT_EQ(dos_.sys_current_directory(buffer.data(), drive), 0);
  EXPECT_EQ(std::string(buffer.data()), expected);
  EXPECT_EQ(dos_root_.substr(1, 2), ":\\");
}

TEST_F(WinDosTest, ADriveWindowsDoesNotHaveIsInvalid) {
  const DWORD drives = GetLogicalDrives();
  char letter = 0;
  for (char c = 'B'; c <= 'Y'; ++c) {
    // Bit 0 of the mask is A, so E is bit 4; a clear bit is a letter without a drive.
    if ((drives & (DWORD{1} << (c - 'A'))) == 0) {
      letter = c;
      break;
    }
  }
  // With every letter from B to Y in use there is nothing to test, and this fails instead of
  // passing idly.
  ASSERT_NE(letter, 0);
  std::array<char, 80> buffer{};
  EXPECT_EQ(dos_.sys_current_directory(buffer.data(), static_cast<uint16_t>(letter - 'A' + 1)),
            kErrInvalidDrive);
  // The letter is written to the buffer even though the call reports an error.
  EXPECT_EQ(buffer[0], letter);
  const std::string root = std::string(1, letter) + ":\\";
  // The same missing drive is reported in two ways: calls that return a value or a handle give -1,
  // while a search returns the error code itself.
  EXPECT_EQ(dos_.sys_get_attributes(root.c_str()), -1);
  EXPECT_EQ(dos_.sys_find_first((root + "*.*").c_str(), 0x16), kErrPathNotFound);
  EXPECT_EQ(dos_.sys_open((root + "A.MEN").c_str(), kOpenRead), -1);
}

TEST_F(WinDosTest, SearchesSeeTheFileSystemsAttributesUnderTheMask) {
  make_file(L"plain.men", "p");
  make_file(L"ro.men", "r", FILE_ATTRIBUTE_READONLY);
  make_file(L"hidden.men", "h", FILE_ATTRIBUTE_HIDDEN);
  make_file(L"system.men", "s", FILE_ATTRIBUTE_SYSTEM);
  make_dir(L"sub");
  make_dir(L"hidesub", FILE_ATTRIBUTE_HIDDEN);
  const std::string all = path("*.*");
  struct Case {
    uint16_t mask;
    std::vector<std::string> names;
  };
  // Hidden, system and directory entries appear only when the mask has their bits; HIDESUB (0x10 +
  // 0x02 = 18) needs two of them. Read-only and archive never filter: RO.MEN is there under mask
  // 0. The names are in byte order, where "../16" precedes "./16" because '.' (0x2E) is less than
  // '/' (0x2F).
  const Case cases[] = {
      {0, {"PLAIN.MEN/32", "RO.MEN/33"}},
      {kAttrHidden, {"HIDDEN.MEN/34", "PLAIN.MEN/32", "RO.MEN/33"}},
      {kAttrSystem, {"PLAIN.MEN/32", "RO.MEN/33", "SYSTEM.MEN/36"}},
      {kAttrDirectory, {"../16", "./16", "PLAIN.MEN/32", "RO.MEN/33", "SUB/16"}},
      {kAttrDirectory | kAttrHidden | kAttrSystem,
       {"../16", "./16", "HIDDEN.MEN/34", "HIDESUB/18", "PLAIN.MEN/32", "RO.MEN/33", "SUB/16",
        "SYSTEM.MEN/36"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sorted(search(all, c.mask)), c.names) << "mask " << c.mask;
  }
  // A direct query has no mask, so the hidden file is found: 0x20 + 0x02. The lower-case path
  // shows that case does not matter.
  EXPECT_EQ(dos_.sys_get_attributes(path("hidden.men").c_str()), 0x22);
  EXPECT_EQ(dos_.sys_get_attributes(path("RO.MEN").c_str()), 0x21);
  EXPECT_EQ(dos_.sys_get_attributes(path("SUB").c_str()), 0x10);
  EXPECT_EQ(dos_.sys_get_attributes(path("NOSUCH.MEN").c_str()), -1);
  EXPECT_EQ(search(path("*.HLP"), 0x16), std::vector<std::string>{});
  // An existing directory without a match and a directory that is missing give different codes.
  // The mask 0x16 is directory, system and hidden together.
  EXPECT_EQ(dos_.sys_find_first(path("*.HLP").c_str(), 0x16), kErrFileNotFound);
  EXPECT_EQ(dos_.sys_find_first(path("NOSUCH\\*.*").c_str(), 0x16), kErrPathNotFound);
}

TEST_F(WinDosTest, LongNamesAreSeenByTheirShortNamesOnly) {
  make_file(L"a long name.men", "long");
  make_file(L"lower.men", "8.3");
  const std::string short_text = short_name(L"a long name.men");
  // On a volume that makes no short names, Windows hands back the long one; the rest of the test
  // would then prove nothing.
  ASSERT_NE(short_text, "A LONG NAME.MEN");
  EXPECT_EQ(sorted(search(path("*.*"), 0)),
            sorted({short_text + "/32", std::string("LOWER.MEN/32")}));
  EXPECT_EQ(dos_.sys_get_attributes(path(short_text).c_str()), 0x20);
  const int16_t h = dos_.sys_open(path(short_text).c_str(), kOpenRead);
  ASSERT_GE(h, 0);
  std::array<char, 8> buffer{};
  // Eight bytes are asked for and the file has four, so the count is 4. The zeros already in the
  // buffer end the string compared next.
  EXPECT_EQ(dos_.sys_read(h, buffer.data(), 8), 4);
  EXPECT_EQ(std::string(buffer.data()), "long");
  EXPECT_EQ(dos_.sys_close(h), 0);
  // The long name is no DOS name: it names nothing.
  EXPECT_EQ(dos_.sys_open(path("A LONG NAME.MEN").c_str(), kOpenRead), -1);
  EXPECT_EQ(dos_.sys_get_attributes(path("lower.MEN").c_str()), 0x20);
}

TEST_F(WinDosTest, ASubdirectoryListsDotAndDotDotFirstWithItsOwnDate) {
  make_dir(L"sub");
  make_file(L"sub\\x.men", "x");
  const std::vector<std::string> found = search(path("SUB\\*.*"), kAttrDirectory);
  // Compared unsorted, because here the order is what is tested.
  ASSERT_EQ(found, (std::vector<std::string>{"./16", "../16", "X.MEN/32"}));
  ASSERT_EQ(dos_.sys_find_first(path("SUB\\*.*").c_str(), kAttrDirectory), 0);
  const uint16_t dot_date = record_.packed_date();
  // Without a wildcard the pattern matches the directory's own entry in its parent, whose date
  // must be the one that "." showed inside it.
  ASSERT_EQ(dos_.sys_find_first(path("SUB").c_str(), kAttrDirectory), 0);
  EXPECT_EQ(record_.packed_date(), dot_date);
  // The two dot entries are directories too, so they vanish when the mask lacks that bit.
  EXPECT_EQ(search(path("SUB\\*.*"), 0), std::vector<std::string>{"X.MEN/32"});
}

TEST_F(WinDosTest, DatesAreTheLastWriteTimeInLocalTimeWithinTheDosRange) {
  make_file(L"then.men", "t");
  make_file(L"early.men", "e");
  auto set_local = [&](const std::wstring& name, WORD year) {
    SYSTEMTIME local{};
    local.wYear = year;
    local.wMonth = 2;
    local.wDay = 3;
    local.wHour = 4;
    local.wMinute = 5;
    // An odd number of seconds, since DOS time counts in steps of two: 7 / 2 is stored as 3.
    local.wSecond = 7;
    SYSTEMTIME utc{};
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    HANDLE h = CreateFileW(host(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Only the last-write time is changed; the creation and access times stay at the present, so a
    // backend that read one of those would show another date.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  };
  set_local(L"then.men", 2001);
  set_local(L"early.men", 1975);
  ASSERT_EQ(dos_.sys_find_first(path("THEN.MEN").c_str(), 0), 0);
  // A packed date is the year since 1980 in the top seven bits, then four bits of month and five
  // of day: 2001 is 21, giving 10752 + 64 + 3 = 10819.
  EXPECT_EQ(record_.packed_date(), (21 << 9) | (2 << 5) | 3);
  EXPECT_EQ(record_.packed_time(), (4 << 11) | (5 << 5) | 3);
  EXPECT_EQ(record_.file_size(), 1u);
  ASSERT_EQ(dos_.sys_find_first(path("EARLY.MEN").c_str(), 0), 0);
  // 1975 cannot be expressed, as the year field starts at 1980, so the entry shows the earliest
  // date, 1980-01-01 at 00:00.
  EXPECT_EQ(record_.packed_date(), (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(record_.packed_time(), 0);
}

// A zone whose daylight saving rules have changed: New York's summer time
// ran from April to October until 2006 and runs from March to November
// since 2007. A date is converted by the rules of its own year, as the
// Linux build's C library does. The run in that zone is a test of its own
// (src/dos/win/CMakeLists.txt); elsewhere this one is skipped.
TEST_F(WinDosTest, DatesFollowTheDaylightSavingRulesOfTheirOwnYear) {
  TIME_ZONE_INFORMATION zone{};
  GetTimeZoneInformation(&zone);
  const char* tz = std::getenv("TZ");
  // The variable alone does not show which zone Windows took from it, so the offsets are checked
  // too: 300 minutes behind UTC, and one hour less in summer.
  if (tz == nullptr || std::string(tz) != "America/New_York" || zone.Bias != 300 ||
      zone.DaylightBias != -60) {
    GTEST_SKIP() << "not in the time zone of New York";
  }
  struct Case {
    WORD month, day, hour, minute;  // UTC, in 2001
    uint16_t date, time;            // local, as the find record holds them
  };
  // The first two times lie where the rules disagree and close to midnight. With the rules since
  // 2007 both would be UTC-4 and read 00:30 on the next day, so a wrong rule changes the date as
  // well as the time.
  const Case cases[] = {
      // 2001-03-20 04:30 UTC: still standard time (UTC-5) in 2001.
      {3, 20, 4, 30, (21 << 9) | (3 << 5) | 19, (23 << 11) | (30 << 5)},
      // 2001-10-29 04:30 UTC: summer time ended on October 28.
      {10, 29, 4, 30, (21 << 9) | (10 << 5) | 28, (23 << 11) | (30 << 5)},
      // 2001-07-01 12:00 UTC: summer time (UTC-4) under either rule.
      {7, 1, 12, 0, (21 << 9) | (7 << 5) | 1, (8 << 11) | (0 << 5)},
  };
  make_file(L"zone.men", "z");
  for (const Case& c : cases) {
    SYSTEMTIME utc{};
    utc.wYear = 2001;
    utc.wMonth = c.month;
    utc.wDay = c.day;
    utc.wHour = c.hour;
    utc.wMinute = c.minute;
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    HANDLE h = CreateFileW(host(L"zone.men").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
    // The same file gets a new time in each round, so a search answering from an earlier round's
    // listing would fail here.
    ASSERT_EQ(dos_.sys_find_first(path("ZONE.MEN").c_str(), 0), 0);
    EXPECT_EQ(record_.packed_date(), c.date) << "2001-" << c.month << "-" << c.day;
    EXPECT_EQ(record_.packed_time(), c.time) << "2001-" << c.month << "-" << c.day;
  }
}

// And back: a date set through the handle becomes the UTC time that the
// rules of its own year give, so that it reads back as it was set.
TEST_F(WinDosTest, DatesSetFollowTheDaylightSavingRulesOfTheirOwnYear) {
  TIME_ZONE_INFORMATION zone{};
  GetTimeZoneInformation(&zone);
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::string(tz) != "America/New_York" || zone.Bias != 300 ||
      zone.DaylightBias != -60) {
    GTEST_SKIP() << "not in the time zone of New York";
  }
  struct Case {
    uint16_t date, time;  // local
    WORD day, hour;       // UTC, the same month of 2001
  };
  // The first two go forward to 04:30 UTC on the next day. Taken as summer time they would give
  // 03:30, which the hour in the comparison catches.
  const Case cases[] = {
      // 2001-03-19 23:30 local: standard time in 2001 (summer time from April).
      {(21 << 9) | (3 << 5) | 19, (23 << 11) | (30 << 5), 20, 4},
      // 2001-10-28 23:30 local: summer time ended that morning.
      {(21 << 9) | (10 << 5) | 28, (23 << 11) | (30 << 5), 29, 4},
      // 2001-07-01 08:00 local: summer time under either rule.
      {(21 << 9) | (7 << 5) | 1, (8 << 11), 1, 12},
  };
  make_file(L"zone.men", "z");
  for (const Case& c : cases) {
    const int16_t h = dos_.sys_open(path("ZONE.MEN").c_str(), kOpenReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_.sys_set_date_time(h, c.date, c.time), 0);
    // The time takes effect when the handle closes, so the file is looked at only after this.
    ASSERT_EQ(dos_.sys_close(h), 0);
    HANDLE file = CreateFileW(host(L"zone.men").c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME ft{};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &ft));
    CloseHandle(file);
    SYSTEMTIME utc{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &utc));
    // Day and hour are folded into one number to be compared together: the 20th at 04 hours is
    // 2004.
    EXPECT_EQ(utc.wDay * 100 + utc.wHour, c.day * 100 + c.hour) << c.date;
    const int16_t again = dos_.sys_open(path("ZONE.MEN").c_str(), kOpenRead);
    uint16_t date = 0;
    uint16_t time = 0;
    ASSERT_EQ(dos_.sys_get_date_time(again, date, time), 0);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    dos_.sys_close(again);
  }
}

TEST_F(WinDosTest, OpensNeverCreateAndRefuseWritingAReadOnlyFile) {
  make_file(L"ro.men", "data", FILE_ATTRIBUTE_READONLY);
  make_dir(L"sub");
  EXPECT_EQ(dos_.sys_open(path("RO.MEN").c_str(), kOpenReadWrite), -1);
  const int16_t h = dos_.sys_open(path("RO.MEN").c_str(), kOpenRead);
  EXPECT_GE(h, 0);
  EXPECT_EQ(dos_.sys_close(h), 0);
  // Closing frees the handle, so closing it a second time is an error.
  EXPECT_EQ(dos_.sys_close(h), -1);
  EXPECT_EQ(dos_.sys_open(path("NEW.MEN").c_str(), kOpenReadWrite), -1);
  // Asked of Windows directly, to show that the refused open left no file behind.
  EXPECT_EQ(GetFileAttributesW(host(L"NEW.MEN").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(dos_.sys_open(path("SUB").c_str(), kOpenRead), -1);
  EXPECT_EQ(dos_.sys_open(path("SUB\\..\\RO.MEN").c_str(), kOpenRead) >= 0, true);
}

// Makes `link` a junction (a mount point reparse point) to the folder
// `target`. False where the file system or Wine cannot.
bool make_junction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, and
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself instead of what it leads to.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The substitute name is a path of the NT object namespace, which needs this prefix in front of
  // the drive letter.
  const std::wstring substitute = L"\\??\\" + target;
  const std::size_t name_bytes = substitute.size() * sizeof(wchar_t);
  // REPARSE_DATA_BUFFER, mount point form: tag, lengths, then the
  // substitute name and an empty print name, each NUL-terminated.
  std::vector<uint8_t> buffer(8 + 8 + name_bytes + 2 * sizeof(wchar_t), 0);
  // Stores the low byte first, as the structure's 16-bit fields are laid out: 0x0124 becomes 24
  // 01.
  auto put16 = [&](std::size_t at, std::size_t value) {
    buffer[at] = static_cast<uint8_t>(value);
    buffer[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The length leaves out the first eight bytes: tag, length and a reserved field. For the target
  // "C:\T\x" the substitute name has 10 characters or 20 bytes, the buffer 8 + 8 + 20 + 4 = 40,
  // and this field is 32.
  put16(4, buffer.size() - 8);
  put16(8, 0);                              // substitute name offset
  put16(10, name_bytes);                    // substitute name length
  // The offsets count from the start of the names, in bytes. The empty print name comes after the
  // first name and its NUL, at 22 for a name of 20 bytes.
  put16(12, name_bytes + sizeof(wchar_t));  // print name offset
  put16(14, 0);                             // print name length
  // Copied without its NUL; the zero-filled buffer already holds both terminators.
  std::memcpy(buffer.data() + 16, substitute.data(), name_bytes);
  DWORD returned = 0;
  const bool ok =
      DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                      nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(h);
  // Success of the call is not taken as enough: the entry must also show up as a reparse point, or
  // the tests would run against a plain folder.
  return ok && (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction swapped into the middle of a path after the search that found
// the file: the open goes level by level and refuses it.
TEST_F(WinDosTest, AJunctionSwappedIntoThePathAfterASearchIsNeverFollowed) {
  make_dir(L"sw");
  make_file(L"sw\\f.men", "real");
  make_dir(L"elsewhere");
  make_file(L"elsewhere\\f.men", "other");
  EXPECT_EQ(search("SW\\*.MEN", 0), std::vector<std::string>{"F.MEN/32"});
  // Shows that the path can be opened for writing while SW is a real folder, so the later refusals
  // come from the junction.
  const int16_t before = dos_.sys_open(path("SW\\F.MEN").c_str(), kOpenReadWrite);
  ASSERT_GE(before, 0);
  dos_.sys_close(before);
  // Renaming frees the name "sw" for the junction.
  ASSERT_TRUE(MoveFileW(host(L"sw").c_str(), host(L"gone").c_str()));
  if (!make_junction(host(L"sw"), host(L"elsewhere"))) {
    GTEST_SKIP()
        << "this file system makes no junctions (Wine 8: FSCTL_SET_REPARSE_POINT is not supported)";
  }
  // The target holds an F.MEN too, so an open that followed the junction would succeed and be
  // noticed.
  EXPECT_EQ(dos_.sys_open(path("SW\\F.MEN").c_str(), kOpenReadWrite), -1);
  EXPECT_EQ(dos_.sys_open(path("SW\\F.MEN").c_str(), kOpenRead), -1);
  // Takes away the junction and not the folder it leads to, and does so before TearDown, whose
  // remove_tree would walk through it.
  RemoveDirectoryW(host(L"sw").c_str());
}

TEST_F(WinDosTest, AFileOpenForWritingIsWrittenByOneHolderAtATime) {
  make_file(L"a.men", "data");
  const int16_t w = dos_.sys_open(path("A.MEN").c_str(), kOpenReadWrite);
  ASSERT_GE(w, 0);
  // Other writers are denied while it is open; readers are not.
  HANDLE other = CreateFileW(host(L"a.men").c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  // The backend's own second open for writing is refused just like another program's.
  EXPECT_EQ(dos_.sys_open(path("A.MEN").c_str(), kOpenReadWrite), -1);
  const int16_t r = dos_.sys_open(path("A.MEN").c_str(), kOpenRead);
  EXPECT_GE(r, 0);
  dos_.sys_close(r);
  EXPECT_EQ(dos_.sys_close(w), 0);
  // A file another program has open for writing is not opened for writing.
  other = CreateFileW(host(L"a.men").c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The other program permits sharing here, so it is the backend, by not tolerating a writer, that
  // makes the open fail.
  EXPECT_EQ(dos_.sys_open(path("A.MEN").c_str(), kOpenReadWrite), -1);
  CloseHandle(other);
  const int16_t again = dos_.sys_open(path("A.MEN").c_str(), kOpenReadWrite);
  EXPECT_GE(again, 0);
  dos_.sys_close(again);
}

// What hueview asks before the dry run or a verdict: the answer that
// sys_open would give, found without opening for writing.
TEST_F(WinDosTest, CheckOpenAnswersAsTheOpenWould) {
  make_file(L"a.men", "data");
  make_file(L"r.men", "data", FILE_ATTRIBUTE_READONLY);
  make_dir(L"sub");
  std::string detail = "stale";
  struct Case {
    const char* name;
    uint16_t mode;
    OpenRefusal refusal;
  };
  const Case cases[] = {
      {"A.MEN", kOpenReadWrite, OpenRefusal::kNone},
      {"A.MEN", kOpenRead, OpenRefusal::kNone},
      {"R.MEN", kOpenReadWrite, OpenRefusal::kReadOnly},
      {"R.MEN", kOpenRead, OpenRefusal::kNone},
      {"NONE.MEN", kOpenReadWrite, OpenRefusal::kNotFound},
      {"SUB", kOpenRead, OpenRefusal::kNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_.check_open(path(c.name).c_str(), c.mode, detail), c.refusal) << c.name;
    EXPECT_EQ(detail, "");
    EXPECT_EQ(dos_.sys_open(path(c.name).c_str(), c.mode) >= 0, c.refusal == OpenRefusal::kNone)
        << c.name;
    dos_.sys_close(5);
  }
  // Another program writing the file: in use, for writing; readable still.
  HANDLE other = CreateFileW(host(L"a.men").c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(dos_.check_open(path("A.MEN").c_str(), kOpenReadWrite, detail), OpenRefusal::kInUse);
  EXPECT_EQ(dos_.check_open(path("A.MEN").c_str(), kOpenRead, detail), OpenRefusal::kNone);
  CloseHandle(other);
  // A reader that shares the file with readers alone: hueshift's open for
  // writing fails, and so the check says.
  other = CreateFileW(host(L"a.men").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(dos_.sys_open(path("A.MEN").c_str(), kOpenReadWrite), -1);
  EXPECT_EQ(dos_.check_open(path("A.MEN").c_str(), kOpenReadWrite, detail), OpenRefusal::kInUse);
  EXPECT_EQ(dos_.check_open(path("A.MEN").c_str(), kOpenRead, detail), OpenRefusal::kNone);
  CloseHandle(other);
  // The check left nothing open: a writer may open the file again.
  EXPECT_EQ(dos_.check_open(path("A.MEN").c_str(), kOpenReadWrite, detail), OpenRefusal::kNone);
}

TEST_F(WinDosTest, OneFileHasOneIdentityUnderEveryPath) {
  make_file(L"a.men", "data");
  // The same content as A.MEN, so that the two can differ only by being different files.
  make_file(L"b.men", "data");
  make_dir(L"sub");
  FileIdentity a{};
  FileIdentity again{};
  FileIdentity b{};
  ASSERT_TRUE(dos_.file_identity(path("A.MEN").c_str(), a));
  // A relative lower-case name and the full path above must lead to the same identity.
  ASSERT_TRUE(dos_.file_identity("a.men", again));
  ASSERT_TRUE(dos_.file_identity(path("SUB\\..\\B.MEN").c_str(), b));
  EXPECT_EQ(a, again);
  EXPECT_FALSE(a == b);
  // A directory has no identity here, even though it exists, and neither has a missing name.
  EXPECT_FALSE(dos_.file_identity(path("SUB").c_str(), b));
  EXPECT_FALSE(dos_.file_identity(path("NONE.MEN").c_str(), b));
}

// DOS's set-attributes and date-and-time services, as huerestore uses them.
TEST_F(WinDosTest, SetsAttributesAndTheDateAndTimeGivenAtClose) {
  make_file(L"a.men", "data");
  EXPECT_EQ(dos_.sys_set_attributes(path("A.MEN").c_str(), kAttrHidden | kAttrArchive), 0);
  EXPECT_EQ(dos_.sys_get_attributes(path("A.MEN").c_str()), kAttrHidden | kAttrArchive);
  EXPECT_EQ(dos_.sys_set_attributes(path("NONE.MEN").c_str(), kAttrArchive), -1);
  constexpr uint16_t kDate = (21 << 9) | (2 << 5) | 3;  // 2001-02-03
  constexpr uint16_t kTime = (4 << 11) | (5 << 5) | 3;  // 04:05:06
  int16_t h = dos_.sys_open(path("A.MEN").c_str(), kOpenReadWrite);
  ASSERT_GE(h, 0);
  // The write comes before the date is set, and would by itself leave the present time on the
  // file; reading back 2001 shows that the set time wins at close.
  EXPECT_EQ(dos_.sys_write(h, "D", 1), 1);
  EXPECT_EQ(dos_.sys_set_date_time(h, kDate, kTime), 0);
  EXPECT_EQ(dos_.sys_close(h), 0);
  // Read through a new handle, so the values come from the file and not from what the first handle
  // was told.
  h = dos_.sys_open(path("A.MEN").c_str(), kOpenRead);
  ASSERT_GE(h, 0);
  uint16_t date = 0;
  uint16_t time = 0;
  EXPECT_EQ(dos_.sys_get_date_time(h, date, time), 0);
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  dos_.sys_close(h);
}

// The flushes of a WinDos, counted: the DOS names of the files flushed, in
// order (found by their identity), each flushed for real unless `fail`.
class WinDosFlushTest : public WinDosTest {
 protected:
  void SetUp() override {
    WinDosTest::SetUp();
    dos_.set_flush([this](void* h) {
      BY_HANDLE_FILE_INFORMATION info{};
      EXPECT_TRUE(GetFileInformationByHandle(h, &info));
      const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
      std::string name = "(unknown)";
      for (const auto& [known, identity] : files_) {
        if (identity.inode == index) name = known;
      }
      flushed_.push_back(name);
      return !fail_ && FlushFileBuffers(h) != 0;
    });
  }
  // Makes the files `names` ("A.MEN", ...) and learns who they are.
  void make_files(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      make_file(std::wstring(name.begin(), name.end()), "data");
      FileIdentity identity;
      ASSERT_TRUE(dos_.file_identity(path(name).c_str(), identity));
      files_[name] = identity;
    }
  }
  // Opens `name` with `mode`, writes "D" unless `write` is false, gives it
  // a date when `stamp`, and closes it.
  void touch(const std::string& name, uint16_t mode, bool write, bool stamp = false) {
    const int16_t h = dos_.sys_open(path(name).c_str(), mode);
    ASSERT_GE(h, 0) << name;
    if (write) {
      EXPECT_EQ(dos_.sys_write(h, "D", 1), 1);
    } else {
      char byte = 0;
      EXPECT_EQ(dos_.sys_read(h, &byte, 1), 1);
    }
    if (stamp) {
      EXPECT_EQ(dos_.sys_set_date_time(h, (21 << 9) | (2 << 5) | 3, 0), 0);
    }
    EXPECT_EQ(dos_.sys_close(h), 0);
  }
  std::vector<std::string> take_flushed() { return sorted(std::exchange(flushed_, {})); }

  std::map<std::string, FileIdentity> files_;
  std::vector<std::string> flushed_;
  bool fail_ = false;
};

TEST_F(WinDosFlushTest, SyncWritesFlushesEveryFileWrittenSinceTheLastOnceEach) {
  make_files({"WRITTEN.MEN", "TWICE.MEN", "STAMPED.MEN", "OPENED.MEN", "READ.MEN"});
  touch("WRITTEN.MEN", kOpenReadWrite, true);
  touch("TWICE.MEN", kOpenReadWrite, true);
  touch("TWICE.MEN", kOpenReadWrite, true);
  touch("STAMPED.MEN", kOpenReadWrite, false, true);
  touch("OPENED.MEN", kOpenReadWrite, false);
  touch("READ.MEN", kOpenRead, false);
  EXPECT_TRUE(flushed_.empty());  // nothing at close
  EXPECT_TRUE(dos_.sync_writes());
  EXPECT_EQ(take_flushed(), (std::vector<std::string>{"STAMPED.MEN", "TWICE.MEN", "WRITTEN.MEN"}));
  // Since the last: nothing, then what was written since.
  EXPECT_TRUE(dos_.sync_writes());
  EXPECT_TRUE(flushed_.empty());
  touch("READ.MEN", kOpenReadWrite, true);
  EXPECT_TRUE(dos_.sync_writes());
  EXPECT_EQ(take_flushed(), (std::vector<std::string>{"READ.MEN"}));
}

TEST_F(WinDosFlushTest, AFlushThatFailsOrAFileNoLongerThereFailsSyncWrites) {
  make_files({"A.MEN", "B.MEN"});
  touch("A.MEN", kOpenReadWrite, true);
  touch("B.MEN", kOpenReadWrite, true);
  fail_ = true;
  EXPECT_FALSE(dos_.sync_writes());
  EXPECT_EQ(take_flushed(), (std::vector<std::string>{"A.MEN", "B.MEN"}));  // every one tried
  fail_ = false;
  EXPECT_TRUE(dos_.sync_writes());  // a failure is said once
  // Gone, or another file under its name: what was written cannot be
  // flushed.
  touch("A.MEN", kOpenReadWrite, true);
  ASSERT_TRUE(DeleteFileW(host(L"A.MEN").c_str()));
  EXPECT_FALSE(dos_.sync_writes());
  touch("B.MEN", kOpenReadWrite, true);
  ASSERT_TRUE(MoveFileW(host(L"B.MEN").c_str(), host(L"OLD.MEN").c_str()));
  make_file(L"B.MEN", "other");
  EXPECT_FALSE(dos_.sync_writes());
  EXPECT_TRUE(flushed_.empty());
}

TEST_F(WinDosFlushTest, SettingAttributesFlushesTheFileAtOnceWithWhatWasWritten) {
  make_files({"A.MEN", "B.MEN"});
  touch("A.MEN", kOpenReadWrite, true, true);
  touch("B.MEN", kOpenReadWrite, true);
  // Made read-only: no later open for writing could flush it.
  EXPECT_EQ(dos_.sys_set_attributes(path("A.MEN").c_str(), kAttrReadOnly | kAttrArchive), 0);
  EXPECT_EQ(take_flushed(), (std::vector<std::string>{"A.MEN"}));
  EXPECT_EQ(dos_.sys_get_attributes(path("A.MEN").c_str()), kAttrReadOnly | kAttrArchive);
  EXPECT_TRUE(dos_.sync_writes());
  EXPECT_EQ(take_flushed(), (std::vector<std::string>{"B.MEN"}));
  // A failed flush there fails the next sync_writes.
  fail_ = true;
  EXPECT_EQ(dos_.sys_set_attributes(path("B.MEN").c_str(), kAttrHidden), 0);
  fail_ = false;
  EXPECT_EQ(take_flushed(), (std::vector<std::string>{"B.MEN"}));
  EXPECT_FALSE(dos_.sync_writes());
  EXPECT_TRUE(dos_.sync_writes());
  EXPECT_TRUE(SetFileAttributesW(host(L"A.MEN").c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST_F(WinDosTest, RelativePathsStartAtTheDrivesCurrentDirectory) {
  make_dir(L"sub");
  make_file(L"sub\\in.men", "in");
  make_file(L"top.men", "top");
  ASSERT_TRUE(SetCurrentDirectoryW(host(L"sub").c_str()));
  EXPECT_EQ(dos_.sys_get_attributes("IN.MEN"), 0x20);
  EXPECT_EQ(dos_.sys_get_attributes("..\\TOP.MEN"), 0x20);
  // A drive letter without a backslash, such as "C:in.men", starts at that drive's current
  // directory and not at its root.
  const std::string drive_relative = dos_root_.substr(0, 2) + "in.men";
  EXPECT_EQ(dos_.sys_get_attributes(drive_relative.c_str()), 0x20);
  // TOP.MEN matches the pattern too but lies one level up, so its absence shows where the search
  // began.
  EXPECT_EQ(search("*.MEN", 0), std::vector<std::string>{"IN.MEN/32"});
}

TEST_F(WinDosTest, ASavedRecordResumesAfterOtherSearchesEvenWhenItsSnapshotWasDropped) {
  make_dir(L"one");
  make_dir(L"two");
  for (const wchar_t* name : {L"one\\a.men", L"one\\b.men", L"one\\c.men", L"two\\x.men"}) {
    make_file(name, "x");
  }
  // With room for one snapshot, the search in TWO pushes out that of ONE, and resuming has to list
  // the directory again.
  WinDos small(1);
  // `small` has its own record; `record_` belongs to `dos_`.
  FindRecord area{};
  small.sys_set_transfer_area(&area);
  const std::string one = path("ONE\\*.MEN");
  std::vector<std::string> straight;
  for (uint16_t r = small.sys_find_first(one.c_str(), 0); r == 0; r = small.sys_find_next()) {
    straight.push_back(area.name.data());
  }
  ASSERT_EQ(straight.size(), 3u);
  ASSERT_EQ(small.sys_find_first(one.c_str(), 0), 0);
  // Taken after the first entry, as a DOS program would save its record before starting another
  // search.
  const FindRecord saved = area;
  ASSERT_EQ(small.sys_find_first(path("TWO\\*.*").c_str(), 0), 0);
  EXPECT_EQ(std::string(area.name.data()), "X.MEN");
  // Restores the record at the address the backend already has, so the transfer area need not be
  // set again.
  area = saved;
  // The saved record already holds the first name, and sys_find_next goes on from the second. The
  // expected list comes from an undisturbed search, so no order is assumed.
  std::vector<std::string> resumed = {area.name.data()};
  while (small.sys_find_next() == 0) resumed.push_back(area.name.data());
  EXPECT_EQ(resumed, straight);
  // A finished search stays finished when asked again.
  EXPECT_EQ(small.sys_find_next(), kErrNoMoreFiles);
  // A record of zeros, never filled by a find-first, is answered as a search with nothing left.
  FindRecord blank{};
  small.sys_set_transfer_area(&blank);
  EXPECT_EQ(small.sys_find_next(), kErrNoMoreFiles);
}

// A second drive, which scripts/windows-e2e.sh sets up as a drive of the
// Wine prefix and names in HUESHIFT_TEST_DRIVE: X.MEN in its root and the
// volume label "Hueshift E2E" (Wine reads it from .windows-label there).
TEST(WinDosDriveTest, ASecondDriveHasItsOwnRootAndItsVolumeLabel) {
  const char* letter = std::getenv("HUESHIFT_TEST_DRIVE");
  if (letter == nullptr || letter[0] == '\0') {
    GTEST_SKIP() << "HUESHIFT_TEST_DRIVE names no prepared drive";
  }
  const std::string drive(1, letter[0]);
  WinDos dos;
  FindRecord area{};
  dos.sys_set_transfer_area(&area);
  std::array<char, 80> cwd{};
  // The letter must be upper case for this to give a drive number: 'D' - 'A' + 1 is 4.
  EXPECT_EQ(dos.sys_current_directory(cwd.data(), static_cast<uint16_t>(letter[0] - 'A' + 1)), 0);
  EXPECT_EQ(std::string(cwd.data()), drive + ":\\");
  EXPECT_EQ(dos.sys_find_first((drive + ":X.MEN").c_str(), 0), 0);
  EXPECT_EQ(std::string(area.name.data()), "X.MEN");
  // The first eight characters, a dot and the rest, eleven at most, in
  // upper case; one entry only.
  ASSERT_EQ(dos.sys_find_first((drive + ":\\*.*").c_str(), kAttrVolumeLabel), 0);
  // "Hueshift E2E" has 12 characters: eight go before the dot, and of " E2E" only three fit within
  // eleven, so the last E is lost.
  EXPECT_EQ(std::string(area.name.data()), "HUESHIFT. E2");
  EXPECT_EQ(area.attributes, kAttrVolumeLabel);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
  // The label is matched against the pattern like a name, and X does not fit it. The code is "no
  // more files" here, not the "file not found" of an ordinary search.
  EXPECT_EQ(dos.sys_find_first((drive + ":\\X*.*").c_str(), kAttrVolumeLabel), kErrNoMoreFiles);
}

}  // namespace
}  // namespace hueshift::dos
