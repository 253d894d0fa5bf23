/*
 * Checks how a file specification is resolved into a full path, a name pattern, flags and options.
 * Tables cover the grammar and the order in which errors are found, parsing against an in-memory
 * DOS with prepared drives. Further tests build long paths to reach the length limits from both
 * sides, and use a wrapper that records DOS calls or makes them fail to check the attribute test,
 * the label search and the drive check. An expected path is the final one, after wild cards have
 * been expanded.
 */
#include "select/file_spec.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/find_record.h"
#include "dos/testing/fault_dos.h"
#include "dos/testing/memory_dos.h"
#include "testkit/parser_drives.h"

namespace hueshift::select {
namespace {

using dos::MemoryDos;

struct SpecCase {
  const char* spec;
  int16_t code;
  // Checked for code 0 only.
  const char* full_path;
  // Counts the characters up to and including the last backslash, so it is also the index of the
  // name: "C:\WORK\MENUS\" gives 14.
  uint16_t prefix_length;
  const char* name_pattern;
  uint8_t mode_flags;
};

constexpr SpecCase kSpecCases[] = {
    {"", kSpecEmpty, "", 0, "", 0},
    {"MAIN.MEN", kSpecOk, "C:\\WORK\\MENUS\\MAIN.MEN", 14, "MAIN.MEN", 0},
    {"main.men", kSpecOk, "C:\\WORK\\MENUS\\MAIN.MEN", 14, "MAIN.MEN", 0},
    {".\\main.men", kSpecOk, "C:\\WORK\\MENUS\\MAIN.MEN", 14, "MAIN.MEN", 0},
    {"\\work\\menus\\main.men", kSpecOk, "C:\\WORK\\MENUS\\MAIN.MEN", 14, "MAIN.MEN", 0},
    {"*.men", kSpecOk, "C:\\WORK\\MENUS\\????????.MEN", 14, "????????.MEN", 0x08},
    {"*", kSpecOk, "C:\\WORK\\MENUS\\????????", 14, "????????", 0x08},
    {"*.*", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {".", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {".\\", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {"C:", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {"c:", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {"/S", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {"/A/O/M", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {"..", kSpecOk, "C:\\WORK\\????????.???", 8, "????????.???", 0x0C},
    {"c:..", kSpecOk, "C:\\WORK\\????????.???", 8, "????????.???", 0x0C},
    {"..\\..", kSpecOk, "C:\\????????.???", 3, "????????.???", 0x0C},
    {"\\", kSpecOk, "C:\\????????.???", 3, "????????.???", 0x0C},
    {"c:\\", kSpecOk, "C:\\????????.???", 3, "????????.???", 0x0C},
    {"\\*.*/S", kSpecOk, "C:\\????????.???", 3, "????????.???", 0x0D},
    {"..\\..\\*.*/s", kSpecOk, "C:\\????????.???", 3, "????????.???", 0x0D},
    {"C:\\/A", kSpecOk, "C:\\????????.???", 3, "????????.???", 0x0D},
    {"a:", kSpecOk, "A:\\????????.???", 3, "????????.???", 0x0C},
    {"old", kSpecOk, "C:\\WORK\\MENUS\\OLD\\????????.???", 18, "????????.???", 0x0C},
    {"old\\", kSpecOk, "C:\\WORK\\MENUS\\OLD\\????????.???", 18, "????????.???", 0x0C},
    {"OLD\\.", kSpecOk, "C:\\WORK\\MENUS\\OLD\\????????.???", 18, "????????.???", 0x0C},
    {"old\\.\\", kSpecOk, "C:\\WORK\\MENUS\\OLD\\????????.???", 18, "????????.???", 0x0C},
    {"OLD\\..", kSpecOk, "C:\\WORK\\MENUS\\????????.???", 14, "????????.???", 0x0C},
    {"old\\*.m?n", kSpecOk, "C:\\WORK\\MENUS\\OLD\\????????.M?N", 18, "????????.M?N", 0x08},
    {"..\\help\\*.*", kSpecOk, "C:\\WORK\\HELP\\????????.???", 13, "????????.???", 0x0C},
    {"c:\\work\\menus\\old\\..\\..\\help", kSpecOk, "C:\\WORK\\HELP\\????????.???", 13,
     "????????.???", 0x0C},
    {"ABCDEFGH*.M*N", kSpecOk, "C:\\WORK\\MENUS\\ABCDEFGH.M??", 14, "ABCDEFGH.M??", 0x08},
    {"a*b*.*", kSpecOk, "C:\\WORK\\MENUS\\A???????.???", 14, "A???????.???", 0x08},
    {"a?c", kSpecOk, "C:\\WORK\\MENUS\\A?C", 14, "A?C", 0x08},
    {"x.men", kSpecFileNotFound, "", 0, "", 0},
    {"x.men/s", kSpecOk, "C:\\WORK\\MENUS\\X.MEN", 14, "X.MEN", 0},
    {"..\\..\\..", kSpecInvalidName, "", 0, "", 0},
    {"\\..", kSpecInvalidName, "", 0, "", 0},
    {"abcdefghi.men", kSpecInvalidName, "", 0, "", 0},
    {"abc.menu", kSpecInvalidName, "", 0, "", 0},
    {"a.b.c", kSpecInvalidName, "", 0, "", 0},
    {"*x\\y", kSpecInvalidName, "", 0, "", 0},
    {"old\\\\x", kSpecInvalidName, "", 0, "", 0},
    {".x", kSpecInvalidName, "", 0, "", 0},
    {"...", kSpecInvalidName, "", 0, "", 0},
    {"main.men\\", kSpecInvalidName, "", 0, "", 0},
    {"q:foo", kSpecInvalidDrive, "", 0, "", 0},
    {"1:foo", kSpecSyntax, "", 0, "", 0},
    {"main.men/x", kSpecSyntax, "", 0, "", 0},
    {"main.men/", kSpecSyntax, "", 0, "", 0},
    {"main.men/sx", kSpecSyntax, "", 0, "", 0},
    {"MAIN.MEN/D:1-1-88X", kSpecSyntax, "", 0, "", 0},
    {"main.men/d:1-1-88/b:1-1-87", kSpecDateOrder, "", 0, "", 0},
    // Path errors come before option errors, and those before name tests.
    {"x.men/q", kSpecSyntax, "", 0, "", 0},
    {"abcdefghi.men/q", kSpecInvalidName, "", 0, "", 0},
    // Only a to z are upper-cased; digits, punctuation and high bytes are
    // name characters.
    {"\xe1\x62-1_$.m~n/s", kSpecOk,
     "C:\\WORK\\MENUS\\\xe1"
     "B-1_$.M~N",
     14,
     "\xe1"
     "B-1_$.M~N",
     0},
    // A wild-card selection in a directory that does not exist.
    {"nosuch\\*.*", kSpecInvalidName, "", 0, "", 0},
    {"nosuch\\", kSpecInvalidName, "", 0, "", 0},
    // ".." leaving a parent that is a file, or missing: the name stands as a
    // literal name after the prefix it really has.
    {"main.men\\x\\..", kSpecOk, "C:\\WORK\\MENUS\\MAIN.MEN", 14, "MAIN.MEN", 0},
    {"nosuch\\x\\../s", kSpecOk, "C:\\WORK\\MENUS\\NOSUCH", 14, "NOSUCH", 0},
    {"nosuch\\x\\..", kSpecFileNotFound, "", 0, "", 0},
    // Parts already full drop the characters after a "*".
    {"abcdefgh*", kSpecOk, "C:\\WORK\\MENUS\\ABCDEFGH", 14, "ABCDEFGH", 0x08},
    {"*.men*", kSpecOk, "C:\\WORK\\MENUS\\????????.MEN", 14, "????????.MEN", 0x08},
};

TEST(FileSpecTest, Table) {
  MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  for (const SpecCase& c : kSpecCases) {
    // A new state for each row, so that no field can pass on a value left by the row before.
    SelectionState state;
    const int16_t code = parse_file_spec(dos, find_record, 1, c.spec, state);
    EXPECT_EQ(code, c.code) << '"' << c.spec << '"';
    // The expected fields are placeholders in failing rows, and the parser may have filled the
    // state only partly.
    if (code != kSpecOk || c.code != kSpecOk) continue;
    EXPECT_STREQ(state.full_path.data(), c.full_path) << c.spec;
    EXPECT_EQ(state.prefix_length, c.prefix_length) << c.spec;
    EXPECT_STREQ(state.name_pattern.data(), c.name_pattern) << c.spec;
    EXPECT_EQ(state.mode_flags, c.mode_flags) << c.spec;
  }
}

struct OptionCase {
  const char* spec;
  uint16_t search_attributes;
  uint8_t include_subdirectories;
  uint8_t directory_order;
  uint8_t modified_only;
};

// 0x17 is read-only 0x01, hidden 0x02, system 0x04 and directory 0x10. The directory bit has no
// switch of its own: the parser adds it whenever subdirectories are included, through /S or /A.
// Repeating a switch changes nothing, as "/s/s/O/O" shows.
constexpr OptionCase kOptionCases[] = {
    {"*.*/A", 0x17, 1, 0, 0},   {"*.*/r/h/y", 0x07, 0, 0, 0},   {"*.*/R/S", 0x11, 1, 0, 0},
    {"*.*/H", 0x02, 0, 0, 0},   {"*.*/y", 0x04, 0, 0, 0},       {"x.men/s", 0x10, 1, 0, 0},
    {"*.*/o/m", 0x00, 0, 1, 1}, {"*.*/s/s/O/O", 0x10, 1, 1, 0}, {"main.men", 0x00, 0, 0, 0},
};

TEST(FileSpecTest, OptionFields) {
  MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  for (const OptionCase& c : kOptionCases) {
    SelectionState state;
    ASSERT_EQ(parse_file_spec(dos, find_record, 1, c.spec, state), kSpecOk) << c.spec;
    EXPECT_EQ(state.search_attributes, c.search_attributes) << c.spec;
    EXPECT_EQ(state.include_subdirectories, c.include_subdirectories) << c.spec;
    EXPECT_EQ(state.directory_order, c.directory_order) << c.spec;
    EXPECT_EQ(state.modified_only, c.modified_only) << c.spec;
  }
}

TEST(FileSpecTest, EveryParseResetsTheOptions) {
  MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  SelectionState state;
  // Sets all the fields checked below to something other than their defaults, so the second parse,
  // which has no switches, must reset them itself.
  ASSERT_EQ(parse_file_spec(dos, find_record, 1, "*.*/a/o/m/d:1-1-88/b:1-1-89", state), kSpecOk);
  ASSERT_EQ(parse_file_spec(dos, find_record, 1, "main.men", state), kSpecOk);
  EXPECT_EQ(state.from_date, 0);
  EXPECT_EQ(state.to_date, 0xFFFF);
  EXPECT_EQ(state.search_attributes, 0);
  EXPECT_EQ(state.mode_flags, 0);
  EXPECT_EQ(state.directory_order, 0);
  EXPECT_EQ(state.include_subdirectories, 0);
  EXPECT_EQ(state.modified_only, 0);
}

TEST(FileSpecTest, DirectoryOrderCanBeDisallowed) {
  MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  SelectionState state;
  // With 0 the letter O is refused like an unknown switch, while the other switches keep working.
  EXPECT_EQ(parse_file_spec(dos, find_record, 0, "*.*/o", state), kSpecSyntax);
  EXPECT_EQ(parse_file_spec(dos, find_record, 0, "*.*/s", state), kSpecOk);
}

// A directory path "C:\AAAAAAAA\BBBBBBBB\..." of exactly `length` characters
// including its final backslash (length >= 5).
std::string directory_prefix(std::size_t length) {
  std::string path = "C:\\";
  char letter = 'A';
  while (path.size() < length) {
    // The rest counts the backslash too, so a full component takes 9. For 57 that is 3 + 6 * 9.
    // For 58, five full components leave 10, which is split into 8 and 2 because 9 would leave 1.
    std::size_t rest = length - path.size();
    // Components of up to 8 characters and a backslash; never leave a rest
    // of 1, which could hold no name.
    std::size_t take = rest > 9 ? (rest == 10 ? 8 : 9) : rest;
    // Each component repeats its own letter, one character short of its share to leave room for
    // the backslash.
    path.append(take - 1, letter++);
    path += '\\';
  }
  return path;
}

TEST(FileSpecTest, WildCardPrefixLimit) {
  // The path holds at most 69 characters and the expanded pattern needs 12, so 57 is the longest
  // prefix that fits. With 58 the unexpanded "*.*" still fits; the expansion is what fails.
  for (std::size_t prefix : {57u, 58u}) {
    MemoryDos dos;
    const std::string dir = directory_prefix(prefix);
    ASSERT_EQ(dir.size(), prefix);
    // The directory has to exist, or the parser would report an invalid name before it reaches the
    // length check. The final backslash is left off the name.
    dos.add_directory(dir.substr(0, dir.size() - 1).c_str());
    dos::FindRecord find_record;
    SelectionState state;
    // Drops the "C:", so the path is absolute but takes its drive from the current one.
    const std::string spec = dir.substr(2) + "*.*";
    const int16_t code = parse_file_spec(dos, find_record, 1, spec.c_str(), state);
    if (prefix == 57) {
      ASSERT_EQ(code, kSpecOk);
      EXPECT_EQ(std::string(state.full_path.data()), dir + "????????.???");
      EXPECT_EQ(std::string(state.full_path.data()).size(), 69u);
      EXPECT_EQ(state.prefix_length, 57);
    } else {
      EXPECT_EQ(code, kSpecNameTooLong);
    }
  }
}

TEST(FileSpecTest, LiteralNameLimit) {
  // The same limit for a literal name of 12 characters: 57 + 12 = 69 fits. At 58 the copying of
  // the path already fails, before the file is looked up.
  for (std::size_t prefix : {57u, 58u}) {
    MemoryDos dos;
    const std::string dir = directory_prefix(prefix);
    const std::string file = dir + "ABCDEFGH.IJK";
    dos.add_file(file.c_str(), {0x00});
    dos::FindRecord find_record;
    SelectionState state;
    const std::string spec = file.substr(2);
    const int16_t code = parse_file_spec(dos, find_record, 1, spec.c_str(), state);
    if (prefix == 57) {
      ASSERT_EQ(code, kSpecOk);
      EXPECT_EQ(std::string(state.full_path.data()), file);
      EXPECT_EQ(file.size(), 69u);
      EXPECT_STREQ(state.name_pattern.data(), "ABCDEFGH.IJK");
    } else {
      EXPECT_EQ(code, kSpecNameTooLong);
    }
  }
}

TEST(FileSpecTest, NamedDirectoryNeedsRoomForThePattern) {
  // A directory named as a literal name selects everything in it, so its
  // path needs room for a backslash and the 12-character pattern.
  for (std::size_t length : {56u, 57u}) {
    MemoryDos dos;
    // Cutting off the final backslash makes the last component a plain name, which the parser
    // recognises as a directory by its attributes.
    const std::string dir = directory_prefix(length + 1).substr(0, length);
    dos.add_directory(dir.c_str());
    dos::FindRecord find_record;
    SelectionState state;
    const int16_t code = parse_file_spec(dos, find_record, 1, dir.substr(2).c_str(), state);
    if (length == 56) {
      ASSERT_EQ(code, kSpecOk);
      EXPECT_EQ(std::string(state.full_path.data()), dir + "\\????????.???");
      EXPECT_EQ(state.mode_flags, 0x0C);
    } else {
      // The 57 characters and "\*.*" would still fit, but the backslash makes the prefix 58, and
      // 58 + 12 = 70 is one too many.
      EXPECT_EQ(code, kSpecNameTooLong);
    }
  }
}

TEST(FileSpecTest, FinalDotIsKept) {
  MemoryDos memory;
  dos::FaultDos dos(memory);
  testkit::set_up_parser_drives(memory);
  dos::FindRecord find_record;
  SelectionState state;
  dos.clear_calls();
  EXPECT_EQ(parse_file_spec(dos, find_record, 1, "foo.", state), kSpecFileNotFound);
  // Without this flag the loop would also pass if no attribute call had been made at all.
  bool tested = false;
  for (const dos::FaultDos::Call& call : dos.calls()) {
    if (call.op == dos::FaultDos::Op::kGetAttributes) {
      EXPECT_EQ(call.path, "C:\\WORK\\MENUS\\FOO.");
      tested = true;
    }
  }
  EXPECT_TRUE(tested);
  // With /S a missing file is accepted, which lets the stored path and pattern be checked for the
  // dot as well.
  ASSERT_EQ(parse_file_spec(dos, find_record, 1, "foo./s", state), kSpecOk);
  EXPECT_STREQ(state.full_path.data(), "C:\\WORK\\MENUS\\FOO.");
  EXPECT_STREQ(state.name_pattern.data(), "FOO.");
  EXPECT_EQ(state.mode_flags, 0);
}

TEST(FileSpecTest, VolumeLabel) {
  struct LabelCase {
    const char* reported;  // as DOS reports it; nullptr for none
    const char* label;
  };
  // DOS reports a label in 8.3 form. "DATA.DSK" has its dot replaced by four blanks, which fill
  // the first part to 8 characters; in "ABCDEFGH.IJK" that part is already full, so the dot just
  // disappears. A label without a dot is copied unchanged.
  const LabelCase cases[] = {
      {"DATA.DSK", "DATA    DSK"},
      {"ABCDEFGH.IJK", "ABCDEFGHIJK"},
      {"NOEXT", "NOEXT"},
      {nullptr, ""},
  };
  for (const LabelCase& c : cases) {
    MemoryDos memory;
    dos::FaultDos dos(memory);
    testkit::set_up_parser_drives(memory);
    if (c.reported != nullptr) memory.set_volume_label('A', c.reported);
    dos::FindRecord find_record;
    SelectionState state;
    // Leftover text, which must not survive when the drive has no label. The parser also builds
    // its search path in this buffer, so it has to clear it before storing a result.
    state.volume_label[0] = 'X';
    dos.clear_calls();
    ASSERT_EQ(parse_file_spec(dos, find_record, 1, "a:", state), kSpecOk);
    EXPECT_STREQ(state.volume_label.data(), c.label);
    bool searched = false;
    for (const dos::FaultDos::Call& call : dos.calls()) {
      if (call.op == dos::FaultDos::Op::kFindFirst) {
        EXPECT_EQ(call.path, "A:\\*.*");
        // The volume label attribute alone, so that the search asks for the label and not for
        // ordinary files.
        EXPECT_EQ(call.argument, 0x08);
        searched = true;
      }
    }
    EXPECT_TRUE(searched);
  }
}

TEST(FileSpecTest, FailingLabelSearchIsNoError) {
  MemoryDos memory;
  dos::FaultDos dos(memory);
  testkit::set_up_parser_drives(memory);
  memory.set_volume_label('C', "DATA.DSK");
  // The drive does have a label, so the empty text below can only come from the failed search.
  dos.fail_call(dos::FaultDos::Op::kFindFirst, 1, -1, dos::kErrFileNotFound);
  dos::FindRecord find_record;
  SelectionState state;
  ASSERT_EQ(parse_file_spec(dos, find_record, 1, "main.men", state), kSpecOk);
  EXPECT_STREQ(state.volume_label.data(), "");
}

TEST(FileSpecTest, UnreadableCurrentDirectoryIsAnInvalidDrive) {
  MemoryDos memory;
  dos::FaultDos dos(memory);
  testkit::set_up_parser_drives(memory);
  dos.fail_call(dos::FaultDos::Op::kCurrentDirectory, 1, -1, dos::kErrInvalidDrive);
  dos::FindRecord find_record;
  SelectionState state;
  // An absolute path does not use the current directory, but the parser fetches it anyway to
  // validate the drive and get its letter. The failure must therefore show here too.
  EXPECT_EQ(parse_file_spec(dos, find_record, 1, "\\main.men", state), kSpecInvalidDrive);
}

TEST(FileSpecTest, RelativeToADeepCurrentDirectory) {
  // A current directory of 63 characters (the most DOS reports) leaves a
  // 67-character prefix: a literal name cannot fit, and the path part
  // reports the length.
  MemoryDos dos;
  const std::string dir = directory_prefix(67);
  dos.add_directory(dir.substr(0, 66).c_str());
  // Takes the 64 characters from the root's backslash up to, but not including, the final one. The
  // parser puts that last backslash back itself, which makes the prefix 67.
  dos.set_current_directory('C', dir.substr(2, 64).c_str());
  dos::FindRecord find_record;
  SelectionState state;
  // 67 + 2 = 69 characters just fit, so the parser gets as far as looking the file up. One more
  // letter makes 70.
  EXPECT_EQ(parse_file_spec(dos, find_record, 1, "ab", state), kSpecFileNotFound);
  EXPECT_EQ(parse_file_spec(dos, find_record, 1, "abc", state), kSpecNameTooLong);
  EXPECT_EQ(parse_file_spec(dos, find_record, 1, "*.*", state), kSpecNameTooLong);
  // A lone dot adds no character, so the copying succeeds. The error comes from the later check
  // that four more characters fit for "\*.*".
  EXPECT_EQ(parse_file_spec(dos, find_record, 1, ".", state), kSpecNameTooLong);
}

}  // namespace
}  // namespace hueshift::select
