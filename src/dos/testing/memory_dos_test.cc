/*
 * Checks the in-memory DOS through its public calls, mostly with tables of cases run in a loop.
 * The file tests cover opening, path resolution, attributes and writing; others cover set-up, the
 * current directory and searches. Search tests turn a whole run into one line of text, so that a
 * single comparison checks the entries, their order, their attributes and the code that ended the
 * run.
 */
#include "dos/testing/memory_dos.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace hueshift::dos {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string text_of(const std::vector<uint8_t>* data) {
  return data == nullptr ? "<none>" : std::string(data->begin(), data->end());
}

// --- Set-up and file operations ------------------------------------------------

TEST(MemoryDosFileTest, OpenModesAndReadOnly) {
  struct Case {
    uint8_t attributes;
    uint16_t mode;
    bool opens;
  };
  const Case cases[] = {
      {kAttrArchive, kOpenRead, true},
      {kAttrArchive, kOpenReadWrite, true},
      {kAttrReadOnly, kOpenRead, true},
      {kAttrReadOnly, kOpenReadWrite, false},
      {kAttrReadOnly | kAttrArchive, 1, false},
      {kAttrHidden | kAttrSystem, kOpenReadWrite, true},
      {kAttrArchive, 0x0102, true},  // only the low byte counts
      {kAttrArchive, 3, false},
  };
  for (const Case& c : cases) {
    // A new system for each case, so no attribute or open handle is carried over from the one
    // before.
    MemoryDos dos;
    dos.add_file("C:\\F.MEN", bytes("x"), c.attributes);
    const int16_t h = dos.sys_open("C:\\F.MEN", c.mode);
    EXPECT_EQ(h >= 0, c.opens) << "attributes " << int{c.attributes} << " mode " << c.mode;
  }
}

// Opening must fail for a missing file without adding it, for a directory, for the root and for a
// null path, and none of these may leave a handle in use.
TEST(MemoryDosFileTest, OpenNeverCreatesAndRefusesDirectories) {
  MemoryDos dos;
  dos.add_directory("C:\\MENUS");
  EXPECT_EQ(dos.sys_open("C:\\NEW.MEN", kOpenReadWrite), -1);
  EXPECT_EQ(dos.file("C:\\NEW.MEN"), nullptr);
  EXPECT_EQ(dos.sys_open("C:\\MENUS", kOpenRead), -1);
  EXPECT_EQ(dos.sys_open("C:\\", kOpenRead), -1);
  EXPECT_EQ(dos.sys_open(nullptr, kOpenRead), -1);
  EXPECT_EQ(dos.open_handles(), 0);
}

TEST(MemoryDosFileTest, PathsResolveLikeDos) {
  MemoryDos dos;
  dos.add_file("C:\\WORK\\MENUS\\MAIN.MEN", bytes("m"));
  dos.add_file("C:\\WORK\\TOP", bytes("t"));
  dos.add_file("C:\\README", bytes("r"));
  dos.add_drive('D');
  dos.add_file("D:\\DATA\\X.HLP", bytes("x"));
  // Each drive gets its own current directory while C stays the current drive. "MAIN.MEN" and
  // "C:MAIN.MEN" therefore both start in \WORK\MENUS, and "D:X.HLP" starts in \DATA.
  dos.set_current_directory('C', "\\WORK\\MENUS");
  dos.set_current_directory('D', "\\DATA");
  struct Case {
    const char* path;
    const char* contents;  // nullptr: no file there
  };
  const Case cases[] = {
      {"C:\\WORK\\MENUS\\MAIN.MEN", "m"},
      {"c:\\work\\menus\\main.men", "m"},
      {"C:/WORK/MENUS/Main.Men", "m"},
      {"MAIN.MEN", "m"},  // relative to the current directory
      {"C:MAIN.MEN", "m"},
      {"..\\TOP", "t"},
      {"..\\..\\README", "r"},
      {".\\MAIN.MEN", "m"},
      {"\\README", "r"},
      {"C:\\WORK\\.\\TOP.", "t"},  // "TOP." names TOP
      {"D:X.HLP", "x"},            // relative to D:'s own current directory
      {"D:\\DATA\\X.HLP", "x"},
      {"..\\..\\..\\README", nullptr},  // above the root
      {"C:\\WORK\\\\TOP", nullptr},
      {"C:\\README\\X", nullptr},  // through a file
      {"C:\\WORK\\MENUS\\MAIN.MENU", nullptr},
      {"C:\\WORK\\MENUS\\MAIN.ME?", nullptr},
      {"E:\\README", nullptr},  // no such drive
      {"README", nullptr},
  };
  for (const Case& c : cases) {
    const int16_t h = dos.sys_open(c.path, kOpenRead);
    if (c.contents == nullptr) {
      EXPECT_EQ(h, -1) << c.path;
      continue;
    }
    ASSERT_GE(h, 0) << c.path;
    char byte = 0;
    EXPECT_EQ(dos.sys_read(h, &byte, 1), 1) << c.path;
    // Each file holds one letter of its own, so the byte read shows which file the path reached,
    // not just that some file opened.
    EXPECT_EQ(std::string(1, byte), c.contents) << c.path;
    // Closing after each case keeps the handle table from filling up as the list grows.
    dos.sys_close(h);
  }
}

TEST(MemoryDosFileTest, GetAttributes) {
  MemoryDos dos;
  dos.add_file("C:\\RO.MEN", bytes(""), kAttrReadOnly | kAttrArchive);
  dos.add_directory("C:\\HIDDEN", kAttrDirectory | kAttrHidden);
  // Adds SUB only as a missing parent, which must come out with the plain directory attribute.
  dos.add_file("C:\\SUB\\F", bytes(""), kAttrArchive);
  struct Case {
    const char* path;
    int32_t attributes;
  };
  const Case cases[] = {
      {"C:\\RO.MEN", kAttrReadOnly | kAttrArchive},
      {"C:\\HIDDEN", kAttrDirectory | kAttrHidden},
      {"C:\\HIDDEN\\", kAttrDirectory | kAttrHidden},
      {"C:\\SUB", kAttrDirectory},  // added as a parent
      {"C:\\", kAttrDirectory},
      {"C:", kAttrDirectory},
      {"C:\\NONE", -1},
      {"B:\\", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(dos.sys_get_attributes(c.path), c.attributes) << c.path;
  // An open file's, as its path gives them, also once changed.
  const int16_t h = dos.sys_open("C:\\SUB\\F", kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.file_attributes(h), kAttrArchive);
  // Changes the file by its path while the handle is open; the handle must show the new value, as
  // it refers to the same file and holds no attributes of its own.
  ASSERT_EQ(dos.sys_set_attributes("C:\\SUB\\F", kAttrHidden), 0);
  EXPECT_EQ(dos.file_attributes(h), kAttrHidden);
  EXPECT_EQ(dos.sys_close(h), 0);
  EXPECT_EQ(dos.file_attributes(h), -1);
}

TEST(MemoryDosFileTest, WriteOverwritesAndExtends) {
  MemoryDos dos;
  dos.add_file("C:\\F", bytes("abcdef"));
  const int16_t h = dos.sys_open("C:\\F", kOpenReadWrite);
  // Two bytes written at 2 replace "cd" and move the position to 4, with the size still 6.
  EXPECT_EQ(dos.sys_seek(h, 2, kSeekFromStart), 2);
  EXPECT_EQ(dos.sys_write(h, "XY", 2), 2);
  EXPECT_EQ(dos.sys_seek(h, 0, kSeekFromCurrent), 4);
  EXPECT_EQ(text_of(dos.file("C:\\F")), "abXYef");
  // Position 8 is two bytes past the end. The seek alone adds nothing; the write then fills the
  // gap with zeros and brings the size to 9.
  EXPECT_EQ(dos.sys_seek(h, 8, kSeekFromStart), 8);
  EXPECT_EQ(dos.sys_write(h, "Z", 1), 1);
  // The length is given because the text holds NULs, at which a plain conversion from the literal
  // would stop.
  EXPECT_EQ(text_of(dos.file("C:\\F")), std::string("abXYef\0\0Z", 9));
  // A write of no bytes must neither fail nor cut the file at the position.
  EXPECT_EQ(dos.sys_write(h, "", 0), 0);
  EXPECT_EQ(dos.file("C:\\F")->size(), 9u);
}

TEST(MemoryDosSetupTest, RefusesWhatCannotBeSetUp) {
  MemoryDos dos;
  // This file has to exist first: the next two lines and the current directory below fail because
  // F.MEN is a file.
  EXPECT_TRUE(dos.add_file("C:\\A\\F.MEN", bytes("")));
  EXPECT_FALSE(dos.add_file("C:\\A\\F.MEN\\G", bytes("")));  // a file as a directory
  EXPECT_FALSE(dos.add_directory("C:\\A\\F.MEN"));
  EXPECT_FALSE(dos.add_file("C:\\A\\LONGFILENAME", bytes("")));
  EXPECT_FALSE(dos.add_file("C:\\A\\*.MEN", bytes("")));
  EXPECT_FALSE(dos.add_file("C:\\", bytes("")));
  EXPECT_FALSE(dos.add_drive('1'));
  EXPECT_FALSE(dos.set_current_directory('C', "\\A\\F.MEN"));
  // Seven times "\DIRECTRY" is 63 characters and "\D" makes 65, against the 64 allowed with the
  // leading backslash. The call after it drops the last part and must pass, so the limit is tested
  // from both sides.
  EXPECT_FALSE(dos.set_current_directory(
      'C', "\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\D"));
  EXPECT_TRUE(dos.set_current_directory(
      'C', "\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY\\DIRECTRY"));
  EXPECT_FALSE(dos.set_file("C:\\A\\NONE", bytes("")));
}

TEST(MemoryDosSetupTest, AddingAgainReplacesInPlace) {
  MemoryDos dos;
  dos.add_file("C:\\F", bytes("old"), kAttrArchive);
  // The second call must replace both the contents and the attributes; archive does not stay
  // beside read-only.
  dos.add_file("C:\\F", bytes("new"), kAttrReadOnly);
  EXPECT_EQ(text_of(dos.file("C:\\F")), "new");
  EXPECT_EQ(dos.sys_get_attributes("C:\\F"), kAttrReadOnly);
  // Added in lower case and found in upper case: set-up folds names as lookups do.
  dos.add_file("c:\\lower.men", bytes("l"));
  EXPECT_EQ(text_of(dos.file("C:\\LOWER.MEN")), "l");
}

// --- Current directory ----------------------------------------------------------

TEST(MemoryDosCurrentDirectoryTest, DrivesAndDirectories) {
  MemoryDos dos;
  dos.set_current_directory('C', "\\WORK\\MENUS");
  dos.add_drive('A');
  dos.add_drive('D');
  // The byte 0x81 is above the ASCII letters and must come back unchanged. The escape ends before
  // K, which is no hexadecimal digit.
  dos.set_current_directory('D', "\\\x81KE");
  struct Case {
    uint16_t drive;
    uint16_t result;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "C:\\WORK\\MENUS"}, {3, 0, "C:\\WORK\\MENUS"},     {1, 0, "A:\\"},
      {4, 0, "D:\\\x81KE"},      {2, kErrInvalidDrive, "B:\\"}, {27, kErrInvalidDrive, "[:\\"},
  };
  for (const Case& c : cases) {
    std::array<char, 67> buffer;
    // The filler shows which bytes a call has written. The NUL in the last place keeps the buffer
    // a valid string even when a failing call writes no terminator.
    buffer.fill('#');
    buffer[66] = '\0';
    EXPECT_EQ(dos.sys_current_directory(buffer.data(), c.drive), c.result) << c.drive;
    const std::string expected = c.text;
    if (c.result == 0) {
      EXPECT_EQ(std::string(buffer.data()), expected);
    } else {
      // A failing call writes the three bytes of drive and root but no NUL, so the fourth is still
      // the filler.
      EXPECT_EQ(std::string(buffer.data(), 4), expected + "#");  // stale bytes stay
    }
  }
  // Drive 0 must follow the current drive, so the same call now reports D.
  dos.set_current_drive('D');
  std::array<char, 67> buffer{};
  EXPECT_EQ(dos.sys_current_directory(buffer.data(), 0), 0);
  EXPECT_EQ(std::string(buffer.data()), "D:\\\x81KE");
}

// --- Searches ---------------------------------------------------------------------

// Runs a whole search and lists "NAME attributes" of every entry found, then
// the code that ended it.
std::string search(MemoryDos& dos, const char* pattern, uint16_t mask) {
  // The record lives only as long as this call, so a test that searches on its own afterwards must
  // set its own transfer area first.
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  std::string out;
  uint16_t code = dos.sys_find_first(pattern, mask);
  // Any code but 0 ends the run and goes into the text: 18 when a search runs out, 2 when nothing
  // matched at first, 3 when the directory is missing.
  while (code == 0) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %02x|", record.name.data(), record.attributes);
    out += line;
    code = dos.sys_find_next();
  }
  return out + "end " + std::to_string(code);
}

class MemoryDosSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of these calls is the directory order that the expected lists follow, and it is
    // deliberately not alphabetical. Moving or adding an entry in the root or in WORK changes many
    // of the expected texts.
    dos.add_file("C:\\ZETA.MEN", bytes("z"));
    // A date and time other than the defaults, so that RecordFields can tell that ".." carries
    // them.
    dos.add_directory("C:\\WORK", kAttrDirectory, 0x1421, 0x6000);
    dos.add_file("C:\\ALPHA.HLP", bytes("a"), kAttrReadOnly);
    dos.add_file("C:\\HID.MEN", bytes("h"), kAttrHidden);
    dos.add_file("C:\\SYS.MEN", bytes("s"), kAttrSystem | kAttrArchive);
    // Needs both bits in the mask: a search for hidden entries alone, or for system entries alone,
    // must pass over it.
    dos.add_file("C:\\HS.MEN", bytes("b"), kAttrHidden | kAttrSystem);
    dos.add_directory("C:\\SECRET", kAttrDirectory | kAttrHidden);
    dos.add_file("C:\\README", bytes("r"), 0);
    dos.add_file("C:\\WORK\\B.MEN", bytes("bb"));
    dos.add_file("C:\\WORK\\A.MEN", bytes("aaa"), kAttrArchive, 0x1234, 0x5678);
    dos.add_directory("C:\\WORK\\SUB");
  }
  MemoryDos dos;
};

TEST_F(MemoryDosSearchTest, MasksInDirectoryOrder) {
  struct Case {
    const char* pattern;
    uint16_t mask;
    const char* found;
  };
  // Read-only and archive files show up with any mask here, while hidden, system and directory
  // entries need their own bits. The root lists no "." or "..", but WORK and SUB do when
  // directories are asked for; that is why SUB without the directory bit ends with 2.
  const Case cases[] = {
      {"C:\\*.*", 0, "ZETA.MEN 20|ALPHA.HLP 01|README 00|end 18"},
      {"C:\\*.*", kAttrReadOnly | kAttrArchive, "ZETA.MEN 20|ALPHA.HLP 01|README 00|end 18"},
      {"C:\\*.*", kAttrHidden, "ZETA.MEN 20|ALPHA.HLP 01|HID.MEN 02|README 00|end 18"},
      {"C:\\*.*", kAttrSystem, "ZETA.MEN 20|ALPHA.HLP 01|SYS.MEN 24|README 00|end 18"},
      {"C:\\*.*", kAttrHidden | kAttrSystem,
       "ZETA.MEN 20|ALPHA.HLP 01|HID.MEN 02|SYS.MEN 24|HS.MEN 06|README 00|end 18"},
      {"C:\\*.*", kAttrDirectory, "ZETA.MEN 20|WORK 10|ALPHA.HLP 01|README 00|end 18"},
      {"C:\\*.*", kAttrDirectory | kAttrHidden,
       "ZETA.MEN 20|WORK 10|ALPHA.HLP 01|HID.MEN 02|SECRET 12|README 00|end 18"},
      {"C:\\*.MEN", 0x16, "ZETA.MEN 20|HID.MEN 02|SYS.MEN 24|HS.MEN 06|end 18"},
      {"C:\\????????", 0x10, "WORK 10|README 00|end 18"},
      {"C:\\*", 0x10, "WORK 10|README 00|end 18"},
      {"C:\\?E*.*", 0x12, "ZETA.MEN 20|SECRET 12|README 00|end 18"},
      {"C:\\README", 0, "README 00|end 18"},
      {"C:\\readme.", 0, "README 00|end 18"},
      {"C:\\NOTHING.*", 0x16, "end 2"},
      {"C:\\WORK", 0, "end 2"},  // a directory needs the directory bit
      {"C:\\WORK", 0x10, "WORK 10|end 18"},
      {"C:\\WORK\\*.*", 0, "B.MEN 20|A.MEN 20|end 18"},
      {"C:\\WORK\\*.*", 0x10, ". 10|.. 10|B.MEN 20|A.MEN 20|SUB 10|end 18"},
      {"C:\\WORK\\SUB\\*.*", 0x10, ". 10|.. 10|end 18"},
      {"C:\\WORK\\SUB\\*.*", 0, "end 2"},
      {"C:\\WORK\\?.MEN", 0, "B.MEN 20|A.MEN 20|end 18"},
      {"C:\\NOWHERE\\*.*", 0x10, "end 3"},
      {"C:\\README\\*.*", 0x10, "end 3"},
      {"Q:\\*.*", 0x10, "end 3"},
      {"C:\\WORK\\TOOLONGNAME.*", 0x10, "end 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(search(dos, c.pattern, c.mask), c.found) << c.pattern << " mask " << c.mask;
  }
}

TEST_F(MemoryDosSearchTest, RelativePatternsUseTheCurrentDirectory) {
  // The drive's current directory applies with and without "C:" in front, and ".." climbs from it
  // to the root.
  dos.set_current_directory('C', "\\WORK");
  EXPECT_EQ(search(dos, "*.MEN", 0), "B.MEN 20|A.MEN 20|end 18");
  EXPECT_EQ(search(dos, "C:*.MEN", 0), "B.MEN 20|A.MEN 20|end 18");
  EXPECT_EQ(search(dos, "SUB\\*.*", 0x10), ". 10|.. 10|end 18");
  EXPECT_EQ(search(dos, "..\\Z*.*", 0), "ZETA.MEN 20|end 18");
}

TEST_F(MemoryDosSearchTest, RecordFields) {
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  // The name has no wild card, so the record must describe just this file; size 3 comes from
  // "aaa".
  ASSERT_EQ(dos.sys_find_first("C:\\WORK\\A.MEN", 0), 0);
  EXPECT_EQ(record.attributes, kAttrArchive);
  EXPECT_EQ(record.packed_date(), 0x1234);
  EXPECT_EQ(record.packed_time(), 0x5678);
  EXPECT_EQ(record.file_size(), 3u);
  EXPECT_EQ(std::string(record.name.data()), "A.MEN");
  // "." and ".." carry the sub-directory's own date and time.
  ASSERT_EQ(dos.sys_find_first("C:\\WORK\\..", 0x10), 0);
  EXPECT_EQ(std::string(record.name.data()), "..");
  EXPECT_EQ(record.packed_date(), 0x1421);
  EXPECT_EQ(record.packed_time(), 0x6000);
  EXPECT_EQ(record.file_size(), 0u);
  // A shorter name leaves no bytes of the longer one behind.
  std::array<char, 13> expected{};
  // The rest of the array is zero, so comparing it whole shows that nothing of "A.MEN" from the
  // earlier search is left after the two dots.
  std::memcpy(expected.data(), "..", 2);
  EXPECT_EQ(record.name, expected);
}

TEST_F(MemoryDosSearchTest, FindNextWithoutSearch) {
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
  // 0xD1 is also the mark of a directory search, so this record passes the check of the kind. It
  // must be refused because the directory number made of the same bytes is far beyond the
  // directories there are.
  record.reserved.fill(0xD1);  // garbage state
  EXPECT_EQ(dos.sys_find_next(), kErrNoMoreFiles);
}

TEST_F(MemoryDosSearchTest, EntriesAddedLaterAreFoundByARunningSearch) {
  FindRecord record;
  dos.sys_set_transfer_area(&record);
  ASSERT_EQ(dos.sys_find_first("C:\\WORK\\*.MEN", 0), 0);
  // The running search has stored index 3, after ".", ".." and B.MEN. C.MEN joins at the end with
  // index 5, so find_next still reaches it, passing SUB because the mask lacks the directory bit.
  dos.add_file("C:\\WORK\\C.MEN", bytes("c"));
  std::string rest;
  while (dos.sys_find_next() == 0) rest += std::string(record.name.data()) + "|";
  EXPECT_EQ(rest, "A.MEN|C.MEN|");
}

TEST(MemoryDosLabelTest, LabelSearch) {
  MemoryDos dos;
  dos.add_file("C:\\F.MEN", bytes("f"));
  // Without a label the search must end with 18, although F.MEN would fit the pattern.
  EXPECT_EQ(search(dos, "C:\\*.*", kAttrVolumeLabel), "end 18");
  dos.set_volume_label('C', "DATA.DSK");
  dos.add_drive('D');
  // A second label shows that each search reports the one of the drive in its pattern.
  dos.set_volume_label('D', "MENUS");
  EXPECT_EQ(search(dos, "C:\\*.*", kAttrVolumeLabel), "DATA.DSK 08|end 18");
  EXPECT_EQ(search(dos, "D:\\*.*", kAttrVolumeLabel), "MENUS 08|end 18");
  // With the directory bit added this is an ordinary search, so it finds the file and leaves out
  // the label.
  EXPECT_EQ(search(dos, "C:\\*.*", kAttrVolumeLabel | kAttrDirectory), "F.MEN 20|end 18");
  EXPECT_EQ(search(dos, "E:\\*.*", kAttrVolumeLabel), "end 3");
  // An empty text removes the label, which brings back the result from the start of the test.
  dos.set_volume_label('C', "");
  EXPECT_EQ(search(dos, "C:\\*.*", kAttrVolumeLabel), "end 18");
}
}  // namespace
}  // namespace hueshift::dos
