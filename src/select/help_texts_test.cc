/*
 * Checks the help module's texts character by character, from single messages through the listing
 * to a whole selection written back as options. The reporting and formatting tests run real
 * specifications through the parser on an in-memory DOS with prepared drives, so their expected
 * strings depend on that setup, such as the current directory C:\WORK\MENUS. The last test builds
 * its state by hand to reach the longest possible text.
 */
#include "select/help_texts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "dos/find_record.h"
#include "dos/output.h"
#include "dos/testing/memory_dos.h"
#include "select/file_spec.h"
#include "testkit/expected_text.h"
#include "testkit/parser_drives.h"

namespace hueshift::select {
namespace {

const std::string& kHelpText = hueshift::testkit::kSpecHelp;

TEST(SpecHelpTest, Messages) {
  struct MessageCase {
    int16_t code;
    const char* message;
  };
  // The last two rows lie outside the table: 11 is the first index past its end, and -32768 is the
  // one code whose absolute value does not fit int16_t.
  const MessageCase cases[] = {
      {kSpecOk, ""},
      {kSpecEmpty, ""},
      {kSpecSyntax, "Syntax error"},
      {kSpecInvalidDrive, "Invalid drive specification"},
      {kSpecNameTooLong, "File name too long"},
      {kSpecDateOrder, "Invalid date specification"},
      {kSpecYearRange, "Year out of range"},
      {kSpecMonthRange, "Month out of range"},
      {kSpecDayRange, "Day out of range"},
      {kSpecInvalidName, "Invalid file name specification"},
      {kSpecFileNotFound, "File not found"},
      {11, ""},
      {-32768, ""},
  };
  for (const MessageCase& c : cases) {
    EXPECT_STREQ(spec_error_message(c.code), c.message) << c.code;
  }
}

TEST(SpecHelpTest, PrintsTheHelpListing) {
  dos::StringOutput out;
  print_spec_help(out);
  EXPECT_EQ(out.text(), kHelpText);
}

TEST(SpecHelpTest, WithoutDirectoryOrderTheListingOffersNoO) {
  const std::string without_order =
      "\n"
      "File name and options:\n"
      "\n"
      "[d:][path\\]filename.ext[/A][/S][/R][/H][/Y][/M][/D:mm-dd-yy][/B:mm-dd-yy]\n"
      "\n"
      "/A - same as /S/R/H/Y\n"
      "/S - select including sub-directory files\n"
      "/R - select including read-only files\n"
      "/H - select including hidden files\n"
      "/Y - select including system files\n"
      "/M - select files that have been modified since last backup\n"
      "/D - select files that have been modified on or after  the specified date\n"
      "/B - select files that have been modified on or before the specified date\n";
  dos::StringOutput out;
  print_spec_help(out, 0);
  EXPECT_EQ(out.text(), without_order);

  // The same flag reaches both the parser and the listing: with 0, /O is itself a syntax error,
  // and the help printed after it must not offer the switch either.
  dos::MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  SelectionState state;
  // Drops the listing printed above, so that the next comparison sees the report alone.
  out.clear();
  EXPECT_EQ(parse_and_report(dos, find_record, 0, "*.MEN/O", state, out), kSpecSyntax);
  EXPECT_EQ(out.text(), "\nSyntax error\n" + without_order);
}

TEST(SpecHelpTest, ParseAndReport) {
  struct ReportCase {
    const char* spec;
    int16_t code;
    std::string text;
  };
  // The sign of the code decides whether the listing follows: -1 and -2 bring it, while the
  // positive codes print their message alone.
  const ReportCase cases[] = {
      {"main.men", kSpecOk, ""},
      {"", kSpecEmpty, kHelpText},
      {"X.MEN/Q", kSpecSyntax, "\nSyntax error\n" + kHelpText},
      {"X.MEN", kSpecFileNotFound, "\nFile not found\n"},
      {"q:", kSpecInvalidDrive, "\nInvalid drive specification\n"},
      {"a.b.c", kSpecInvalidName, "\nInvalid file name specification\n"},
  };
  dos::MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  for (const ReportCase& c : cases) {
    dos::StringOutput out;
    SelectionState state;
    EXPECT_EQ(parse_and_report(dos, find_record, 1, c.spec, state, out), c.code) << c.spec;
    EXPECT_EQ(out.text(), c.text) << c.spec;
  }
}

TEST(SpecHelpTest, FormatSelection) {
  struct FormatCase {
    const char* spec;
    const char* text;
  };
  // Switches come out in a fixed order whatever the input order, so /r/s returns as /S/R. The year
  // is printed as years since 1900: 2001 gives 101 and 2107 gives 207. Literals are split inside
  // the question marks because two of them before a slash form a trigraph for a backslash in
  // standards before C++17.
  const FormatCase cases[] = {
      {"*.men/a/d:1-15-88", "C:\\WORK\\MENUS\\????????.MEN/A/D:01-15-88"},
      {"/r/h/y",
       "C:\\WORK\\MENUS\\????????.??"
       "?/R/H/Y"},
      {"/r/s",
       "C:\\WORK\\MENUS\\????????.??"
       "?/S/R"},
      {"/o/m/s",
       "C:\\WORK\\MENUS\\????????.??"
       "?/S/O/M"},
      {"/y/h",
       "C:\\WORK\\MENUS\\????????.??"
       "?/H/Y"},
      {"/s/r/h/y",
       "C:\\WORK\\MENUS\\????????.??"
       "?/A"},
      {"main.men/B:12-31-1989", "C:\\WORK\\MENUS\\MAIN.MEN/B:12-31-89"},
      {"main.men/d:3-4-2001", "C:\\WORK\\MENUS\\MAIN.MEN/D:03-04-101"},
      {"main.men", "C:\\WORK\\MENUS\\MAIN.MEN"},
      {"old\\*.m?n/m/b:12-31-2107/d:1-1-1980",
       "C:\\WORK\\MENUS\\OLD\\????????.M?N"
       "/M/D:01-01-80/B:12-31-207"},
  };
  dos::MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  for (const FormatCase& c : cases) {
    SelectionState state;
    // A failed parse ends the test here, since the state would then be no basis for comparing the
    // formatted text.
    ASSERT_EQ(parse_file_spec(dos, find_record, 1, c.spec, state), kSpecOk) << c.spec;
    std::array<char, kFormatSelectionSize> text{};
    format_selection(state, text.data());
    EXPECT_STREQ(text.data(), c.text) << c.spec;
  }
}

TEST(SpecHelpTest, FormatSelectionFillsTheWholeBuffer) {
  // The longest text: a 69-character path and every switch and date.
  SelectionState state;
  std::string path = "C:\\";
  // Three characters of root plus 66 make 69, which leaves the last element of full_path for the
  // NUL.
  path.append(66, 'A');
  std::copy(path.begin(), path.end(), state.full_path.begin());
  state.full_path[69] = '\0';
  // Two attribute bits rather than three: with the third, /S/R/H would shrink to /A and the text
  // would no longer be the longest.
  state.search_attributes = 0x03;
  state.include_subdirectories = 1;
  state.directory_order = 1;
  state.modified_only = 1;
  state.from_date = 0xFFFF;  // month 15, day 31, year field 127
  // One below 0xFFFF, which as an upper limit means no date and would print nothing. As a lower
  // limit 0xFFFF is an ordinary value, because there 0 is the unset one.
  state.to_date = 0xFFFE;
  std::array<char, kFormatSelectionSize> text{};
  format_selection(state, text.data());
  // 69 + 6 + 4 + 12 + 12 gives 103 characters, so with its NUL the text takes up all 104 bytes and
  // a cut of even one character would show.
  EXPECT_EQ(std::string(text.data()), path + "/S/R/H/O/M/D:15-31-207/B:15-30-207");
}

}  // namespace
}  // namespace hueshift::select
