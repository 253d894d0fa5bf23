/*
 * Checks the date switches in two ways. A table runs whole specifications through the file
 * specification parser, which covers option letters, defaults, repeated switches and the order of
 * the two dates. Two direct tests then check what the date parser does to its cursor and output on
 * success and on failure.
 */
#include "select/date_option.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/find_record.h"
#include "dos/testing/memory_dos.h"
#include "select/file_spec.h"
#include "testkit/parser_drives.h"

namespace hueshift::select {
namespace {

// Day in the low 5 bits, month in the next 4, years since 1980 above them: 1988-01-15 gives 8 *
// 512 + 32 + 15 = 4143.
constexpr PackedDate pack(int year, int month, int day) {
  return static_cast<PackedDate>((year - 1980) * 512 + month * 32 + day);
}

struct DateCase {
  const char* options;  // appended to "MAIN.MEN"
  int16_t code;
  PackedDate from_date;  // checked when code is 0
  PackedDate to_date;
};

// A switch that is not given leaves its default, 0 or 0xFFFF, and a repeated switch overwrites the
// earlier date. 65537 would pass as 1 if it wrapped at 16 bits, so it must be out of range in each
// field. 13-40-70 is wrong throughout and shows that the month is tested first, and 1-40-70 that
// the day comes before the year. 088 has three digits and so means the year 88, not 1988.
constexpr DateCase kDateCases[] = {
    {"/D:01-15-88", kSpecOk, pack(1988, 1, 15), 0xFFFF},
    {"/B:12-31-1989", kSpecOk, 0, pack(1989, 12, 31)},
    {"/d:1-1-88", kSpecOk, pack(1988, 1, 1), 0xFFFF},
    {"/D:2-29-81", kSpecOk, pack(1981, 2, 29), 0xFFFF},
    {"/D:1-1-2107", kSpecOk, 127 * 512 + 1 * 32 + 1, 0xFFFF},
    {"/D:1-1-80", kSpecOk, pack(1980, 1, 1), 0xFFFF},
    {"/D:1-1-1980", kSpecOk, pack(1980, 1, 1), 0xFFFF},
    {"/D:1-1-2108", kSpecYearRange, 0, 0},
    {"/D:1-1-65535", kSpecYearRange, 0, 0},
    {"/D:1-1-65537", kSpecYearRange, 0, 0},
    {"/D:65537-1-88", kSpecMonthRange, 0, 0},
    {"/D:1-65537-88", kSpecDayRange, 0, 0},
    {"/D:0000000000001-1-88", kSpecOk, pack(1988, 1, 1), 0xFFFF},
    {"/D", kSpecSyntax, 0, 0},
    {"/D:", kSpecSyntax, 0, 0},
    {"/D:1", kSpecSyntax, 0, 0},
    {"/D:1-2", kSpecSyntax, 0, 0},
    {"/D:1-2-", kSpecSyntax, 0, 0},
    {"/D-1-2-88", kSpecSyntax, 0, 0},
    {"/D:1/2/88", kSpecSyntax, 0, 0},
    {"/D:-1-2-88", kSpecSyntax, 0, 0},
    {"/D:13-1-88", kSpecMonthRange, 0, 0},
    {"/D:0-1-88", kSpecMonthRange, 0, 0},
    {"/D:13-40-70", kSpecMonthRange, 0, 0},
    {"/D:2-30-88", kSpecDayRange, 0, 0},
    {"/D:4-31-88", kSpecDayRange, 0, 0},
    {"/D:1-0-88", kSpecDayRange, 0, 0},
    {"/D:1-40-70", kSpecDayRange, 0, 0},
    {"/D:1-1-79", kSpecYearRange, 0, 0},
    {"/D:1-2-3", kSpecYearRange, 0, 0},
    {"/D:1-1-088", kSpecYearRange, 0, 0},
    {"/D:1-1-0088", kSpecYearRange, 0, 0},
    {"/D:01-15-88X", kSpecSyntax, 0, 0},
    {"/D:1-1-88/B:1-1-87", kSpecDateOrder, 0, 0},
    {"/D:1-1-88/B:1-1-88", kSpecOk, pack(1988, 1, 1), pack(1988, 1, 1)},
    {"/D:1-1-88/D:6-1-88", kSpecOk, pack(1988, 6, 1), 0xFFFF},
    {"/B:1-1-88/b:12-31-2107", kSpecOk, 0, 0xFF9F},
};

TEST(DateOptionTest, TableThroughTheParser) {
  dos::MemoryDos dos;
  testkit::set_up_parser_drives(dos);
  dos::FindRecord find_record;
  for (const DateCase& c : kDateCases) {
    const std::string spec = std::string("MAIN.MEN") + c.options;
    SelectionState state;
    const int16_t code = parse_file_spec(dos, find_record, 1, spec.c_str(), state);
    EXPECT_EQ(code, c.code) << spec;
    // After a failure the dates may be half set, so they are compared for successful parses only.
    if (code == kSpecOk && c.code == kSpecOk) {
      EXPECT_EQ(state.from_date, c.from_date) << spec;
      EXPECT_EQ(state.to_date, c.to_date) << spec;
    }
  }
}

TEST(DateOptionTest, SuccessMovesCursorPastTheYear) {
  const char text[] = "/D:01-15-1988/S";
  // The parser starts at the colon, index 2, and must stop at index 13, the slash of the next
  // switch.
  std::size_t cursor = 2;
  PackedDate date = 0;
  EXPECT_EQ(parse_date_option(text, cursor, date), kSpecOk);
  EXPECT_EQ(cursor, 13u);
  EXPECT_EQ(date, pack(1988, 1, 15));
}

TEST(DateOptionTest, FailureChangesNeitherDateNorCursor) {
  // These fail at different stages: the grammar, then the month, day and year ranges. Even the
  // last ones, whose digits were read in full, must leave the caller's cursor alone.
  const char* const texts[] = {"/D:1-2-", "/D:13-1-88", "/D:1-32-88", "/D:1-1-79", "/D:1-1-2108"};
  for (const char* text : texts) {
    std::size_t cursor = 2;
    PackedDate date = 0x1234;
    EXPECT_NE(parse_date_option(text, cursor, date), kSpecOk) << text;
    EXPECT_EQ(cursor, 2u) << text;
    EXPECT_EQ(date, 0x1234) << text;
  }
}

}  // namespace
}  // namespace hueshift::select
